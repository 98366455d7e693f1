// KOVAAFPTimeMachineDel: switches Time Machine over AFP off when share is the
// current Time Machine share.
#include <syslog.h>

#include "diagnostics.h"
#include "kovaafp.h"
#include "kovacore.h"
#include "kovasdutils.h"
#include "scope_guard.h"
#include "time_machine_share.h"

namespace {

constexpr const char *kSourceFile = "afputil_time_machine_del";

constexpr int kBadArgumentRecordLine = 19;
constexpr int kBadArgumentLine = 20;
constexpr int kCurrentShareFailedLine = 27;
constexpr int kInitFailedLine = 39;
constexpr int kDisableFailedLine = 45;
constexpr int kStoreFailedLine = 51;

constexpr int kSwitchOff = 0;
constexpr int kNoCurrentShare = 0;

} // namespace

extern "C" int KOVAAFPTimeMachineDel(const char *share) noexcept {
    using namespace kovaafp;

    TimeMachineConfig config{};

    if (share == nullptr) {
        recordThenLog(kErrorBadArgument, kSourceFile, kBadArgumentRecordLine, LOG_ERR,
                      "%s:%d bad parameters", kSourceFile, kBadArgumentLine);
        return -1;
    }
    ScopeExit freeConfig([&config] { KOVASDTimeMachineFree(&config); });

    char currentShare[kCurrentShareSize] = {};
    int found = KOVAAFPTimeMachineGet(currentShare, kCurrentShareSize);
    if (found < 0) {
        logMessage(LOG_ERR, "%s:%d Failed to get time machine share, errno=0x[%X]", kSourceFile,
                   kCurrentShareFailedLine, static_cast<unsigned>(KORECErrGet()));
        return -1;
    }
    if (found == kNoCurrentShare) {
        return 0;
    }
    if (KORECUnicodeUTF8StrCaseCmp(share, currentShare) != 0) {
        return 0; // another share is the Time Machine share
    }

    // A fresh record with the AFP bit off and no share is what gets stored.
    if (KOVASDTimeMachineInit(&config) < 0) {
        logMessage(LOG_ERR, "%s:%d Failed to init time machine config object.", kSourceFile,
                   kInitFailedLine);
        return -1;
    }
    if (KOVASDTimeMachineEnableAFP(&config, kSwitchOff) < 0) {
        logMessage(LOG_ERR, "%s:%d Failed to disable AFP time machine", kSourceFile,
                   kDisableFailedLine);
        return -1;
    }
    if (KOVASDTimeMachineSet(config) < 0) {
        logMessage(LOG_ERR, "%s:%d Failed to cleanup time machine share", kSourceFile,
                   kStoreFailedLine);
        return -1;
    }
    return 0;
}
