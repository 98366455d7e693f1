#include <cstdlib>

#include "diagnostics.h"
#include "disconnect_time.h"
#include "kovaafp.h"
#include "kovacore.h"

namespace {

constexpr const char *kSourceFile = "afputil_disconnect_quick_get";
constexpr int kBadParametersErrorLine = 14;
constexpr int kBadParametersMessageLine = 15;
constexpr int kReadFailedMessageLine = 20;

} // namespace

extern "C" int KOVAAFPDisconnectQuickGet(int *quick) noexcept {
    using namespace kovaafp;
    char disconnectTime[kDisconnectTimeBufferSize] = {};
    if (quick == nullptr) {
        recordThenLog(kErrorBadArgument, kSourceFile, kBadParametersErrorLine, LOG_ERR,
                      "%s:%d bad parameters", kSourceFile, kBadParametersMessageLine);
        return -1;
    }

    // 0 (no such key) is no failure: the buffer stays empty and reads as time 0.
    if (KORECFileGetKeyValue(kAfpConfPath, kDisconnectTimeKey, disconnectTime,
                             kDisconnectTimeBufferSize, 0) == -1) {
        logMessage(LOG_ERR, "%s:%d cannot get disconnect time value", kSourceFile,
                   kReadFailedMessageLine);
        return -1;
    }
    disconnectTime[kDisconnectTimeBufferSize - 1] = '\0'; // the number must end inside the buffer

    // The setting is a time, not a flag: only a leading number of 0 (or none) means quick.
    *quick = std::strtol(disconnectTime, nullptr, 10) == 0 ? 1 : 0;
    return 0;
}
