// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The one place where the library logs and records last errors: each export keeps
// a table of its messages, and a failure path is one fail(...) of an entry.
#ifndef KOVAAFP_DIAGNOSTICS_H
#define KOVAAFP_DIAGNOSTICS_H

#include <syslog.h>

#include "kovaafp.h"

namespace kovaafp {

// Last-error codes, as the public header names them for callers.
constexpr int kErrorBadArgument = KOVAAFP_ERROR_BAD_ARGUMENT;
constexpr int kErrorOutOfMemory = KOVAAFP_ERROR_OUT_OF_MEMORY;
constexpr int kErrorLockNotTaken = KOVAAFP_ERROR_LOCK_NOT_TAKEN;
constexpr int kErrorLockNotReleased = KOVAAFP_ERROR_LOCK_NOT_RELEASED;

// A last error recorded with KORECErrSetEx; code 0 records nothing.
struct LastError {
    int code;
    int line;
};
constexpr LastError kNoLastError{0, 0};

// One entry of an export's message table. The format's first two conversions take
// origin and line; the rest take the extra arguments of fail(...) or report(...).
// The origin is the source file's name ("%s:%d ", "%s (%d) ") or the function's
// ("%s(%d): "), and the last error is recorded with it, before anything is logged.
struct Message {
    const char *origin;
    LastError lastError;
    int line;
    int priority;
    const char *format; // nullptr: nothing is logged
};

// An entry that records the last error only.
constexpr Message recordOnly(const char *origin, LastError lastError) {
    return Message{origin, lastError, 0, 0, nullptr};
}

// syslog(3) of a table's format; the caller's openlog (if any) names the log.
void logMessage(int priority, const char *format, ...);

// KORECErrSetEx with the source file's name and the line the table gives.
void recordLastError(int code, const char *sourceFile, int line);

// Records the entry's last error, then logs its message.
template <typename... Extra> void report(const Message &message, Extra... extra) noexcept {
    if (message.lastError.code != 0) {
        recordLastError(message.lastError.code, message.origin, message.lastError.line);
    }
    if (message.format != nullptr) {
        logMessage(message.priority, message.format, message.origin, message.line, extra...);
    }
}

// report(...), then the exports' failure result.
template <typename... Extra> int fail(const Message &message, Extra... extra) noexcept {
    report(message, extra...);
    return -1;
}

} // namespace kovaafp

#endif
