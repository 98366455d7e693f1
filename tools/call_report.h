// Turning a library result into the command's exit status.
#ifndef KOVAAFP_TOOLS_CALL_REPORT_H
#define KOVAAFP_TOOLS_CALL_REPORT_H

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

// Prints "kovaafp: <what>: <exportName> returned <result> (last error 0x....)" on
// stderr, with the core library's last error of this thread.
void reportFailedCall(const char *what, const char *exportName, int result);

// The exit status of a call whose only output is success or failure.
int exitStatusOf(const char *what, const char *exportName, int result);

} // namespace kovaafp_cli

#endif
