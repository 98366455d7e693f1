// KOVAUISetBonjourSupport: switches the "bonjour" unit and writes an event
// when it has changed it.
#include <syslog.h>

#include "diagnostics.h"
#include "kovaafp.h"
#include "kovasdk.h"
#include "kovasystemd.h"

namespace {

constexpr const char *kSourceFile = "afputil_ui_set_bonjour_support";
constexpr const char *kUnit = "bonjour";

constexpr int kRequestOff = 0;
constexpr int kRequestOn = 1;
// Only an enable status of exactly 1 counts as on; a failed query counts as off.
constexpr int kEnabledStatus = 1;

constexpr int kInvalidRequestLine = 15;
constexpr int kEnableFailedLine = 21;
constexpr int kStartFailedLine = 25;
constexpr int kStopFailedLine = 30;
constexpr int kDisableFailedLine = 34;

constexpr int kEventLogSelectorA = 2;
constexpr int kEventLogSelectorB = 1;
constexpr unsigned kEventSwitchedOn = 0x11800508u;
constexpr unsigned kEventSwitchedOff = 0x11800509u;
constexpr const char *kEventText = "Bonjour Printer Broadcast";

} // namespace

extern "C" int KOVAUISetBonjourSupport(int enable, int *changed) noexcept {
    using namespace kovaafp;

    // Any other value would take the switch-off steps yet log the switch-on
    // event, so it is refused before the unit is touched.
    if (enable != kRequestOff && enable != kRequestOn) {
        logMessage(LOG_ERR, "%s:%d Invalid Bonjour request %d.", kSourceFile, kInvalidRequestLine,
                   enable);
        return -1;
    }

    int current = KOVACSystemdEnableStatusGet(kUnit) == kEnabledStatus ? kRequestOn : kRequestOff;
    if (enable == current) {
        return 0;
    }

    unsigned eventCode = 0;
    if (enable == kRequestOn) {
        if (!KOVACSystemdEnable(kUnit)) {
            logMessage(LOG_ERR, "%s:%d Failed to enable Bonjour Service.", kSourceFile,
                       kEnableFailedLine);
            return -1;
        }
        if (!KOVACSystemdStart(kUnit)) {
            logMessage(LOG_ERR, "%s:%d Failed to start Bonjour Service.", kSourceFile,
                       kStartFailedLine);
            return -1;
        }
        eventCode = kEventSwitchedOn;
    } else {
        if (!KOVACSystemdStop(kUnit)) {
            logMessage(LOG_ERR, "%s:%d Failed to stop Bonjour Service.", kSourceFile,
                       kStopFailedLine);
            return -1;
        }
        if (!KOVACSystemdDisable(kUnit)) {
            logMessage(LOG_ERR, "%s:%d Failed to disable Bonjour Service.", kSourceFile,
                       kDisableFailedLine);
            return -1;
        }
        eventCode = kEventSwitchedOff;
    }

    // The switch has happened; a lost event does not undo it.
    KOVALogSet1(kEventLogSelectorA, kEventLogSelectorB, eventCode, kEventText, "", "", "");
    if (changed != nullptr) {
        *changed = 1;
    }
    return 0;
}
