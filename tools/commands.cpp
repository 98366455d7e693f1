#include "commands.h"

#include <cstdio>
#include <memory>

#include "call_report.h"
#include "event_log_view.h"
#include "json_text.h"
#include "kovaafp.h"

namespace kovaafp_cli {

namespace {

// The server line is read into 2048 bytes, so no zone is longer than this.
constexpr int kZoneBufferSize = 2048;
// Larger than the library's own 492 bytes, so the tool never cuts a share name.
constexpr int kShareBufferSize = 4096;

struct ZoneListFree {
    void operator()(KOVAAppleZone *list) const { KOVAAppleZoneFree(list); }
};
using ZoneList = std::unique_ptr<KOVAAppleZone, ZoneListFree>;

void printOptionalText(const char *key, const char *text, bool json) {
    if (json) {
        std::printf("{\"%s\":%s}\n", key, text == nullptr ? "null" : jsonString(text).c_str());
    } else {
        std::printf("%s\n", text == nullptr ? "(none)" : text);
    }
}

void printFlag(const char *key, bool value, const char *yes, const char *no, bool json) {
    if (json) {
        std::printf("{\"%s\":%s}\n", key, jsonBool(value));
    } else {
        std::printf("%s\n", value ? yes : no);
    }
}

std::string zoneMarks(uint32_t flags) {
    std::string marks;
    if ((flags & KOVA_APPLE_ZONE_CURRENT) != 0) {
        marks = "current";
    }
    if ((flags & KOVA_APPLE_ZONE_FIRST) != 0) {
        marks += marks.empty() ? "first" : ", first";
    }
    return marks;
}

void printZones(const KOVAAppleZone *list, bool json) {
    if (json) {
        std::printf("[");
        for (const KOVAAppleZone *zone = list; zone != nullptr; zone = zone->next) {
            std::printf("%s\n  {\"name\":%s,\"current\":%s,\"first\":%s}", zone == list ? "" : ",",
                        jsonString(zone->name).c_str(),
                        jsonBool((zone->flags & KOVA_APPLE_ZONE_CURRENT) != 0),
                        jsonBool((zone->flags & KOVA_APPLE_ZONE_FIRST) != 0));
        }
        std::printf("%s]\n", list == nullptr ? "" : "\n");
        return;
    }
    if (list == nullptr) {
        std::printf("(no zones)\n");
    }
    for (const KOVAAppleZone *zone = list; zone != nullptr; zone = zone->next) {
        const std::string marks = zoneMarks(zone->flags);
        if (marks.empty()) {
            std::printf("%s\n", zone->name);
        } else {
            std::printf("%s (%s)\n", zone->name, marks.c_str());
        }
    }
}

} // namespace

int showQuickDisconnect(bool json) {
    int quick = 0;
    const int result = KOVAAFPDisconnectQuickGet(&quick);
    if (callFailed(result)) {
        reportFailedCall("cannot read quick disconnect", "KOVAAFPDisconnectQuickGet", result);
        return kExitFailure;
    }
    printFlag("quick_disconnect", quick == 1, "on", "off", json);
    return kExitSuccess;
}

int setQuickDisconnect(bool on) {
    return exitStatusOf("cannot switch quick disconnect", "KOVAAFPDisconnectQuickSet",
                        KOVAAFPDisconnectQuickSet(on ? 1 : 0));
}

int listZones(const std::optional<std::string> &interfaceName, bool json) {
    KOVAAppleZone *first = nullptr; // stays null when atalkd.conf does not exist
    const int result = KOVAAppleZoneGet(interfaceName ? interfaceName->c_str() : nullptr, &first);
    const ZoneList zones(first);
    if (callFailed(result)) {
        reportFailedCall("cannot list the zones", "KOVAAppleZoneGet", result);
        return kExitFailure;
    }
    printZones(zones.get(), json);
    return kExitSuccess;
}

int showServerZone(bool json) {
    char zone[kZoneBufferSize] = {};
    const int result = KOVAAppleGetZoneValue(zone, sizeof zone);
    if (callFailed(result)) {
        reportFailedCall("cannot read the server's zone", "KOVAAppleGetZoneValue", result);
        return kExitFailure;
    }
    printOptionalText("zone", zone[0] == '\0' ? nullptr : zone, json);
    return kExitSuccess;
}

int setServerZone(const std::string &zone) {
    return exitStatusOf("cannot set the server's zone", "KOVAAppleSetZoneValue",
                        KOVAAppleSetZoneValue(zone.c_str()));
}

int clearServerZone() {
    return exitStatusOf("cannot clear the server's zone", "KOVAAppleClearZoneValue",
                        KOVAAppleClearZoneValue());
}

int applyAppleTalk(const std::string &appleTalk, const std::string &zone) {
    return exitStatusOf("cannot apply the AppleTalk setting", "KOREAppleSetZone",
                        KOREAppleSetZone(appleTalk.c_str(), zone.c_str()));
}

int showAppleTalkRunning(bool json) {
    // No failure result: a service-manager error reads as not running.
    printFlag("running", KOVAAppleTestAppleRunning() == 1, "yes", "no", json);
    return kExitSuccess;
}

int showTimeMachineShare(bool json) {
    char share[kShareBufferSize] = {};
    const int result = KOVAAFPTimeMachineGet(share, sizeof share);
    if (callFailed(result)) {
        reportFailedCall("cannot read the Time Machine share", "KOVAAFPTimeMachineGet", result);
        return kExitFailure;
    }
    printOptionalText("share", result == 1 ? share : nullptr, json);
    return kExitSuccess;
}

int setTimeMachineShare(const std::optional<std::string> &oldShare, const std::string &share) {
    return exitStatusOf(
        "cannot set the Time Machine share", "KOVAAFPTimeMachineSet",
        KOVAAFPTimeMachineSet(oldShare ? oldShare->c_str() : nullptr, share.c_str()));
}

int deleteTimeMachineShare(const std::string &share) {
    return exitStatusOf("cannot remove the Time Machine share", "KOVAAFPTimeMachineDel",
                        KOVAAFPTimeMachineDel(share.c_str()));
}

int applyAfpPage(const std::string &share) {
    constexpr int kApply = 1;
    return exitStatusOf("cannot apply the AFP page", "KOVAUISetAFP",
                        KOVAUISetAFP(kApply, share.c_str()));
}

int switchBonjour(bool on, bool json) {
    int changed = 0;
    const int result = KOVAUISetBonjourSupport(on ? 1 : 0, &changed);
    if (callFailed(result)) {
        reportFailedCall(on ? "cannot switch Bonjour on" : "cannot switch Bonjour off",
                         "KOVAUISetBonjourSupport", result);
        return kExitFailure;
    }
    if (json) {
        std::printf("{\"bonjour\":%s,\"changed\":%s}\n", jsonBool(on), jsonBool(changed == 1));
    } else {
        std::printf("bonjour %s %s\n", changed == 1 ? "switched" : "already", on ? "on" : "off");
    }
    return kExitSuccess;
}

int showEvents(bool json) {
    return printEventLog(json);
}

} // namespace kovaafp_cli
