// The one place where the library logs and records last errors.
#ifndef KOVAAFP_DIAGNOSTICS_H
#define KOVAAFP_DIAGNOSTICS_H

#include <syslog.h>

namespace kovaafp {

// Last-error codes shared with the core utility library's callers.
constexpr int kErrorBadArgument = 0x0D00;
constexpr int kErrorOutOfMemory = 0x0200;
constexpr int kErrorLockNotTaken = 0x0400;
constexpr int kErrorLockNotReleased = 0x0500;

// syslog(3) at the given priority; the caller's openlog (if any) names the log.
void logMessage(int priority, const char *format, ...) __attribute__((format(printf, 2, 3)));

// KORECErrSetEx with the source file's name and the line the contract gives.
void recordLastError(int code, const char *sourceFile, int line);

// The usual bad-argument path: the last error is recorded first, then logged.
void recordThenLog(int code, const char *sourceFile, int errorLine, int priority,
                   const char *format, ...) __attribute__((format(printf, 5, 6)));

} // namespace kovaafp

#endif
