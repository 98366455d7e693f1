// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Turning a library result into the command's exit status, and a failure into words.
#ifndef KOVAAFP_TOOLS_CALL_REPORT_H
#define KOVAAFP_TOOLS_CALL_REPORT_H

#include <string>

namespace kovaafp_cli {

enum ExitStatus : int {
    kExitSuccess = 0,
    kExitFailure = 1,
    kExitUsage = 2,
};

// Every export signals failure with a negative result.
inline bool callFailed(int result) {
    return result < 0;
}

// Before each call whose failure is reported: its messages and its last error are its own.
void startCall();

// "0x0E03 (no such file, or no line to replace)": a core last-error code and its words.
std::string lastErrorInWords(int code);

// On stderr: the failing call's own log messages (unless --verbose showed them already),
// then "kovaafp: <what>: <exportName> returned <result>, last error 0x.... (<words>)",
// with the core library's last error of this thread.
void reportFailedCall(const char *what, const char *exportName, int result);

// The exit status of a call whose only output is success or failure.
int exitStatusOf(const char *what, const char *exportName, int result);

} // namespace kovaafp_cli

#endif
