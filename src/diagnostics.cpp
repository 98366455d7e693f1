#include "diagnostics.h"

#include <cstdarg>

#include "kovacore.h"

namespace kovaafp {

void logMessage(int priority, const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    vsyslog(priority, format, arguments);
    va_end(arguments);
}

void recordLastError(int code, const char *sourceFile, int line) {
    KORECErrSetEx(code, sourceFile, line);
}

void recordThenLog(int code, const char *sourceFile, int errorLine, int priority,
                   const char *format, ...) {
    recordLastError(code, sourceFile, errorLine);
    va_list arguments;
    va_start(arguments, format);
    vsyslog(priority, format, arguments);
    va_end(arguments);
}

} // namespace kovaafp
