#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "diagnostics.h"
#include "kovaafp.h"
#include "kovacore.h"
#include "server_line.h"

namespace {

constexpr const char *kFunctionName = "KOVAAppleSetZoneValue";
constexpr int kInvalidParameterMessageLine = 24;
constexpr int kLineReadFailedMessageLine = 34;
constexpr int kNoDelimiterMessageLine = 47;
constexpr int kHostNameFailedMessageLine = 53;
constexpr int kLineTooLongMessageLine = 61;
constexpr int kLineWriteFailedMessageLine = 68;

constexpr char kOptionPrefix = '-';

// Up to 64 characters and the terminator.
constexpr int kHostNameSize = 65;

} // namespace

extern "C" int KOVAAppleSetZoneValue(const char *zone) noexcept {
    using namespace kovaafp;
    if (!isUsableZone(zone)) {
        logMessage(LOG_ERR, "%s(%d): invalid parameter", kFunctionName,
                   kInvalidParameterMessageLine);
        return -1;
    }

    char serverLine[kServerLineSize] = {};
    char newServerLine[kServerLineSize] = {};
    char hostName[kHostNameSize] = {};

    if (KORECFileGetLine(kAfpdConfPath, kServerLineMarker, serverLine, kServerLineSize, 0) == -1) {
        logMessage(LOG_ERR, "%s(%d): fail to get a line from afpd.conf", kFunctionName,
                   kLineReadFailedMessageLine);
        return -1;
    }
    serverLine[kServerLineSize - 1] = '\0';

    // Leading blanks and tabs are skipped, as the reader does, so that an indented
    // old server name is replaced rather than carried into the options.
    char *lineAfterIndent = serverLine + std::strspn(serverLine, " \t");
    // The old server name is dropped; everything after its first delimiter is kept byte for byte.
    // A first word that begins with '-' is an option, not a server name: the line names no
    // server yet, and dropping that word would lose it ("-nouservol" itself, at worst).
    char *restOfLine = lineAfterIndent;
    if (*lineAfterIndent != kOptionPrefix) {
        strsep(&restOfLine, kServerLineDelimiters);
    }
    if (restOfLine == nullptr) {
        logMessage(LOG_ERR, "%s(%d): fail to get a line from afpd.conf(2)", kFunctionName,
                   kNoDelimiterMessageLine);
        return -1;
    }

    if (gethostname(hostName, kHostNameSize) == -1) {
        const int cause = errno;
        logMessage(LOG_ERR, "%s(%d): fail to get host name(%s)", kFunctionName,
                   kHostNameFailedMessageLine, std::strerror(cause));
        return -1;
    }
    hostName[kHostNameSize - 1] = '\0';
    char *firstDot = std::strchr(hostName, '.');
    if (firstDot != nullptr) {
        *firstDot = '\0';
    }

    int length = 0;
    if (zone[0] == '\0') {
        length = std::snprintf(newServerLine, kServerLineSize, "%s %s", hostName, restOfLine);
    } else {
        length = std::snprintf(newServerLine, kServerLineSize, "%s:AFPServer@%s %s", hostName, zone,
                               restOfLine);
    }
    // A cut line would lose the server's options: store it whole or not at all.
    if (length < 0 || length >= kServerLineSize) {
        logMessage(LOG_ERR, "%s(%d): server line too long", kFunctionName, kLineTooLongMessageLine);
        return -1;
    }

    if (KORECFileSetLine(kAfpdConfPath, kServerLineMarker, newServerLine, 0) == -1) {
        logMessage(LOG_ERR, "%s(%d): fail to set a line in afpd.conf", kFunctionName,
                   kLineWriteFailedMessageLine);
        return -1;
    }
    return 0;
}
