// KOVAAFPTimeMachineGet: the Time Machine share is entry 0 of the platform's
// share list, and counts only while Time Machine over AFP is on.
#include <cstdint>
#include <cstdio>

#include "diagnostics.h"
#include "kovaafp.h"
#include "kovacore.h"
#include "kovasdutils.h"
#include "scope_guard.h"

namespace {

constexpr const char *kSourceFile = "afputil_time_machine_get";
constexpr const char *kFunctionName = "KOVAAFPTimeMachineGet";

constexpr int kBadArgumentRecordLine = 24;
constexpr int kBadArgumentLine = 25;
constexpr int kInitFailedLine = 36;
constexpr int kGetFailedLine = 42;
constexpr int kNoShareLine = 54;

constexpr std::uint32_t kAfpEnabledFlag = 0x1u;
constexpr int kTimeMachineShareIndex = 0;

} // namespace

extern "C" int KOVAAFPTimeMachineGet(char *buffer, int size) noexcept {
    using namespace kovaafp;

    // Zeroed before anything else: Free must be able to take it on every path.
    TimeMachineConfig config{};

    if (buffer == nullptr || size < 1) {
        recordThenLog(kErrorBadArgument, kSourceFile, kBadArgumentRecordLine, LOG_ERR,
                      "%s:%d bad parameters", kSourceFile, kBadArgumentLine);
        return -1;
    }
    // Runs after the result is taken, so the share is copied out before the
    // record (which owns the list) is released.
    ScopeExit freeConfig([&config] { KOVASDTimeMachineFree(&config); });

    if (KOVASDTimeMachineInit(&config) < 0) {
        logMessage(LOG_ERR, "%s:%d %s init time machine config error", kSourceFile, kInitFailedLine,
                   kFunctionName);
        return -1;
    }
    if (KOVASDTimeMachineGet(&config) < 0) {
        logMessage(LOG_ERR, "%s:%d %s get time machine config failed.", kSourceFile, kGetFailedLine,
                   kFunctionName);
        return -1;
    }
    if ((config.flags & kAfpEnabledFlag) == 0) {
        return 0;
    }
    const char *share = KORECSzListGet(config.shareList, kTimeMachineShareIndex);
    if (share == nullptr) {
        logMessage(LOG_DEBUG, "%s:%d No time machine share has been found", kSourceFile,
                   kNoShareLine);
        return 0;
    }
    // A longer name is cut to size - 1 bytes; it still counts as found.
    std::snprintf(buffer, static_cast<std::size_t>(size), "%s", share);
    return 1;
}
