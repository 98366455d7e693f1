#include <cstdio>

#include "diagnostics.h"
#include "disconnect_time.h"
#include "kovaafp.h"
#include "kovacore.h"

namespace {

constexpr const char *kSourceFile = "afputil_disconnect_quick_set";
constexpr int kWriteFailedMessageLine = 19;
constexpr int kQuickDisconnectTime = 0;
constexpr int kNormalDisconnectTime = 48;

} // namespace

extern "C" int KOVAAFPDisconnectQuickSet(int quick) noexcept {
    using namespace kovaafp;
    const int disconnectTime = quick == 1 ? kQuickDisconnectTime : kNormalDisconnectTime;
    char disconnectTimeText[kDisconnectTimeBufferSize] = {};
    std::snprintf(disconnectTimeText, sizeof disconnectTimeText, "%i", disconnectTime);

    if (KORECFileSetKeyValue(kAfpConfPath, kDisconnectTimeKey, disconnectTimeText, "%s= %s\n") ==
        -1) {
        logMessage(LOG_ERR, "%s:%d Failed to set afp disconnect quick.", kSourceFile,
                   kWriteFailedMessageLine);
        return -1;
    }
    return 0;
}
