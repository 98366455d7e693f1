#include "commands.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <vector>

#include "call_report.h"
#include "event_log_view.h"
#include "input_checks.h"
#include "json_text.h"
#include "kovaafp.h"
#include "kovacore.h"
#include "kovanetsdk.h"
#include "library_messages.h"

namespace kovaafp_cli {

namespace {

// The server line is read whole, so no zone is longer than this.
constexpr int kZoneBufferSize = KOVAAFP_SERVER_LINE_SIZE;
// Set and Del see the current share cut to this many bytes.
constexpr std::size_t kComparedShareBytes = KOVAAFP_COMPARED_SHARE_SIZE - 1;
// Larger than the library's own buffer; a share that fills it is read again with more.
constexpr int kFirstShareBufferSize = 4096;
constexpr int kSharePresent = 1;

struct ZoneListFree {
    void operator()(KOVAAppleZone *list) const { KOVAAppleZoneFree(list); }
};
using ZoneList = std::unique_ptr<KOVAAppleZone, ZoneListFree>;

// The interfaces the zone list looks at: as the library asks, up to 32 that can
// carry AppleTalk. Nothing when they cannot be listed.
std::optional<std::vector<std::string>> reportedInterfaces() {
    constexpr int kInterfaceCapacity = KOVA_APPLE_ZONE_INTERFACE_CAPACITY;
    KORENetInterfaceInfo records[kInterfaceCapacity] = {};
    const int count =
        KORENetGetInterfaceInfo(records, kInterfaceCapacity, KOVA_APPLE_ZONE_INTERFACE_SELECTOR);
    if (count < 0) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (int i = 0; i < count && i < kInterfaceCapacity; ++i) {
        names.emplace_back(records[i].name, strnlen(records[i].name, sizeof records[i].name));
    }
    return names;
}

// One line on stderr when an interface named for the zone list is not reported.
void noteUnreportedInterface(const std::string &interfaceName) {
    std::optional<std::vector<std::string>> reported = reportedInterfaces();
    if (!reported) {
        return;
    }
    std::string names;
    for (const std::string &name : *reported) {
        if (name == interfaceName) {
            return;
        }
        names += (names.empty() ? "" : ", ") + name;
    }
    std::fprintf(stderr, "kovaafp: no zones found: interface '%s' is not reported (reported: %s)\n",
                 interfaceName.c_str(), names.empty() ? "none" : names.c_str());
}

// KOVAAFPTimeMachineGet's result, with the share whole in share when it is 1: the export
// cuts a share to the buffer, so one that fills it is read again with more room.
int readTimeMachineShare(std::string &share) {
    for (int size = kFirstShareBufferSize;; size *= 2) {
        std::vector<char> buffer(static_cast<std::size_t>(size), '\0');
        const int result = KOVAAFPTimeMachineGet(buffer.data(), size);
        share.assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
        if (result != kSharePresent || share.size() < static_cast<std::size_t>(size) - 1) {
            return result;
        }
    }
}

// The current Time Machine share, for telling a no-op apart from a change; nothing when
// there is none or it cannot be read.
std::optional<std::string> currentTimeMachineShare() {
    std::string share;
    if (readTimeMachineShare(share) != kSharePresent) {
        return std::nullopt;
    }
    return share;
}

// named as Set and Del compare it: a share stored longer than they read (by another
// program) is named whole when read back, so its name is cut as they cut it.
std::string asCompared(const std::string &named, const std::optional<std::string> &current) {
    if (current && current->size() > kComparedShareBytes &&
        KORECUnicodeUTF8StrCaseCmp(named.c_str(), current->c_str()) == 0) {
        return current->substr(0, kComparedShareBytes);
    }
    return named;
}

// A zone that the current server line has no room for is bad usage: the writer would
// refuse it with nothing but a log line.
bool refusedForServerLine(const std::string &zone) {
    const std::optional<std::string> refusal = serverLineRefusal(zone);
    if (refusal) {
        std::fprintf(stderr, "kovaafp: %s\n", refusal->c_str());
    }
    return refusal.has_value();
}

// "the current share is 'X'", or that there is none.
std::string describeCurrentShare(const std::optional<std::string> &share) {
    return share ? "the current Time Machine share is '" + *share + "'"
                 : "there is no current Time Machine share";
}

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

// Whether a process that KORECKill would end runs, by the stand-in's read-only twin of it;
// "null" on a platform without one, or when it fails.
const char *daemonRunsJson(const char *name) {
    using ProcessRuns = int (*)(const char *);
    static const auto processRuns =
        reinterpret_cast<ProcessRuns>(::dlsym(RTLD_DEFAULT, "KORECDevProcessRuns"));
    if (processRuns == nullptr) {
        return "null";
    }
    const int runs = processRuns(name);
    return runs < 0 ? "null" : jsonBool(runs == 1);
}

} // namespace

int showQuickDisconnect(bool json) {
    int quick = 0;
    startCall();
    const int result = KOVAAFPDisconnectQuickGet(&quick);
    if (callFailed(result)) {
        reportFailedCall("cannot read quick disconnect", "KOVAAFPDisconnectQuickGet", result);
        return kExitFailure;
    }
    printFlag("quick_disconnect", quick == 1, "on", "off", json);
    return kExitSuccess;
}

int setQuickDisconnect(bool on) {
    startCall();
    return exitStatusOf("cannot switch quick disconnect", "KOVAAFPDisconnectQuickSet",
                        KOVAAFPDisconnectQuickSet(on ? 1 : 0));
}

int listZones(const std::optional<std::string> &interfaceName, bool json) {
    KOVAAppleZone *first = nullptr; // stays null when atalkd.conf does not exist
    startCall();
    const int result = KOVAAppleZoneGet(interfaceName ? interfaceName->c_str() : nullptr, &first);
    const ZoneList zones(first);
    if (callFailed(result)) {
        reportFailedCall("cannot list the zones", "KOVAAppleZoneGet", result);
        return kExitFailure;
    }
    printZones(zones.get(), json);
    if (interfaceName && zones == nullptr) {
        noteUnreportedInterface(*interfaceName);
    }
    return kExitSuccess;
}

int showServerZone(bool json) {
    char zone[kZoneBufferSize] = {};
    startCall();
    const int result = KOVAAppleGetZoneValue(zone, sizeof zone);
    if (callFailed(result)) {
        reportFailedCall("cannot read the server's zone", "KOVAAppleGetZoneValue", result);
        return kExitFailure;
    }
    printOptionalText("zone", zone[0] == '\0' ? nullptr : zone, json);
    return kExitSuccess;
}

int setServerZone(const std::string &zone) {
    if (refusedForServerLine(zone)) {
        return kExitUsage;
    }
    startCall();
    return exitStatusOf("cannot set the server's zone", "KOVAAppleSetZoneValue",
                        KOVAAppleSetZoneValue(zone.c_str()));
}

int clearServerZone() {
    if (refusedForServerLine("")) {
        return kExitUsage;
    }
    startCall();
    return exitStatusOf("cannot clear the server's zone", "KOVAAppleClearZoneValue",
                        KOVAAppleClearZoneValue());
}

int applyAppleTalk(const std::string &appleTalk, const std::string &zone) {
    if (refusedForServerLine(zone)) {
        return kExitUsage;
    }
    startCall();
    const int status = exitStatusOf("cannot apply the AppleTalk setting", "KOREAppleSetZone",
                                    KOREAppleSetZone(appleTalk.c_str(), zone.c_str()));
    // The one failure that leaves neither a message nor a last error behind.
    if (status == kExitFailure && messagesOfCall().empty() && KORECErrGet() == 0) {
        std::fprintf(stderr, "kovaafp: no message and no last error: the \"AppleTalk\" key of "
                             "/etc/kovainfo.conf is missing\n");
    }
    return status;
}

int showAppleTalkRunning(bool json) {
    // No failure result: a service-manager error reads as not running.
    const bool running = KOVAAppleTestAppleRunning() == 1;
    if (json) {
        // The unit's state and, apart from it, whether each daemon's process runs.
        std::printf("{\"running\":%s,\"daemons\":{\"afpd\":%s,\"atalkd\":%s}}\n", jsonBool(running),
                    daemonRunsJson("afpd"), daemonRunsJson("atalkd"));
    } else {
        std::printf("%s\n", running ? "yes" : "no");
    }
    return kExitSuccess;
}

int showTimeMachineShare(bool json) {
    std::string share;
    startCall();
    const int result = readTimeMachineShare(share);
    if (callFailed(result)) {
        reportFailedCall("cannot read the Time Machine share", "KOVAAFPTimeMachineGet", result);
        return kExitFailure;
    }
    printOptionalText("share", result == kSharePresent ? share.c_str() : nullptr, json);
    return kExitSuccess;
}

// Both succeed without a change when the share named is not the current one: the share
// is read before and after, so the command can say so.
int setTimeMachineShare(const std::optional<std::string> &oldShare, const std::string &share) {
    const std::optional<std::string> before = currentTimeMachineShare();
    const std::optional<std::string> compared =
        oldShare ? std::optional<std::string>(asCompared(*oldShare, before)) : std::nullopt;
    startCall();
    const int status =
        exitStatusOf("cannot set the Time Machine share", "KOVAAFPTimeMachineSet",
                     KOVAAFPTimeMachineSet(compared ? compared->c_str() : nullptr, share.c_str()));
    if (status == kExitSuccess && oldShare && before != share &&
        currentTimeMachineShare() == before) {
        std::fprintf(stderr, "kovaafp: nothing changed: --old '%s' does not match: %s\n",
                     oldShare->c_str(), describeCurrentShare(before).c_str());
    }
    return status;
}

int deleteTimeMachineShare(const std::string &share) {
    const std::optional<std::string> before = currentTimeMachineShare();
    startCall();
    const int status = exitStatusOf("cannot remove the Time Machine share", "KOVAAFPTimeMachineDel",
                                    KOVAAFPTimeMachineDel(asCompared(share, before).c_str()));
    if (status == kExitSuccess && currentTimeMachineShare() == before) {
        std::fprintf(stderr, "kovaafp: nothing changed: '%s' is not the current share: %s\n",
                     share.c_str(), describeCurrentShare(before).c_str());
    }
    return status;
}

int applyAfpPage(const std::string &share) {
    constexpr int kApply = 1;
    startCall();
    return exitStatusOf("cannot apply the AFP page", "KOVAUISetAFP",
                        KOVAUISetAFP(kApply, share.c_str()));
}

int switchBonjour(bool on, bool json) {
    int changed = 0;
    startCall();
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
