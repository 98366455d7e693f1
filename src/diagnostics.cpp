// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "diagnostics.h"

#include <cstdarg>

#include "kovacore.h"

namespace kovaafp {

void logMessage(int priority, const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // Every format is a literal of a message table (checked by the reliability
    // suite's constant-format test), never text from a file or a caller.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    vsyslog(priority, format, arguments);
#pragma GCC diagnostic pop
    va_end(arguments);
}

void recordLastError(int code, const char *sourceFile, int line) {
    KORECErrSetEx(code, sourceFile, line);
}

} // namespace kovaafp
