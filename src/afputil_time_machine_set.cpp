// KOVAAFPTimeMachineSet: stores newShare as the one Time Machine share, with
// Time Machine over AFP on, if oldShare names the current share.
#include <syslog.h>

#include "diagnostics.h"
#include "kovaafp.h"
#include "kovacore.h"
#include "kovasdutils.h"
#include "scope_guard.h"
#include "time_machine_share.h"

namespace {

constexpr const char *kSourceFile = "afputil_time_machine_set";

constexpr int kBadArgumentRecordLine = 19;
constexpr int kBadArgumentLine = 20;
constexpr int kCurrentShareFailedLine = 27;
constexpr int kInitFailedLine = 39;
constexpr int kEnableFailedLine = 45;
constexpr int kAppendFailedLine = 51;
constexpr int kStoreFailedLine = 56;

constexpr int kSwitchOn = 1;

} // namespace

extern "C" int KOVAAFPTimeMachineSet(const char *oldShare, const char *newShare) noexcept {
    using namespace kovaafp;

    TimeMachineConfig config{};

    if (newShare == nullptr) {
        recordThenLog(kErrorBadArgument, kSourceFile, kBadArgumentRecordLine, LOG_ERR,
                      "%s:%d bad parameters", kSourceFile, kBadArgumentLine);
        return -1;
    }
    ScopeExit freeConfig([&config] { KOVASDTimeMachineFree(&config); });

    char currentShare[kCurrentShareSize] = {};
    if (KOVAAFPTimeMachineGet(currentShare, kCurrentShareSize) < 0) {
        logMessage(LOG_ERR, "%s:%d Failed to get time machine share, errno=0x[%X]", kSourceFile,
                   kCurrentShareFailedLine, static_cast<unsigned>(KORECErrGet()));
        return -1;
    }
    // With no current share the buffer is empty, so only an empty oldShare
    // passes; a NULL oldShare sets newShare whatever is current.
    if (oldShare != nullptr && KORECUnicodeUTF8StrCaseCmp(oldShare, currentShare) != 0) {
        return 0;
    }

    // A fresh record, never the stored one: newShare becomes entry 0.
    if (KOVASDTimeMachineInit(&config) < 0) {
        logMessage(LOG_ERR, "%s:%d Init time machine config failed.", kSourceFile, kInitFailedLine);
        return -1;
    }
    if (KOVASDTimeMachineEnableAFP(&config, kSwitchOn) < 0) {
        logMessage(LOG_ERR, "%s:%d Enable AFP time machine failed.", kSourceFile,
                   kEnableFailedLine);
        return -1;
    }
    if (KOVASDTimeMachineAppendShare(&config, newShare) < 0) {
        logMessage(LOG_ERR, "%s:%d Failed to append %s to share list.", kSourceFile,
                   kAppendFailedLine, newShare);
        return -1;
    }
    if (KOVASDTimeMachineSet(config) < 0) {
        logMessage(LOG_ERR, "%s:%d Set time machine config failed.", kSourceFile, kStoreFailedLine);
        return -1;
    }
    return 0;
}
