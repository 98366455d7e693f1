// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The machine's backend: systemd's manager over the system bus (sd-bus).
// Each call opens a connection of its own, so threads share nothing;
// DBUS_SYSTEM_BUS_ADDRESS points it at another bus (the tests' mock).
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <systemd/sd-bus.h>

#include "service_backends.h"

namespace kovasystemd {
namespace {

// Turns each status query or switch into method calls on systemd's manager object. busStatus and
// busChange open a connection, complete the unit name with busUnitName and lend the raw bus
// pointer to a helper, so the connection outlives every message read from it. callForText serves
// the two queries, callManager the four switches. Replies, error structures and the connection are
// held by owning types, so early returns release them too. A failed step ends as -1 or false and
// the text of the bus error is dropped.
constexpr char kDestination[] = "org.freedesktop.systemd1";
constexpr char kManagerPath[] = "/org/freedesktop/systemd1";
constexpr char kManagerInterface[] = "org.freedesktop.systemd1.Manager";
constexpr char kUnitInterface[] = "org.freedesktop.systemd1.Unit";
constexpr char kJobMode[] = "replace";
constexpr char kDefaultSuffix[] = ".service";
constexpr char kActive[] = "active";
constexpr char kEnabled[] = "enabled";
// Both enable and disable act on /etc, not on /run, and enable replaces
// symlinks that point elsewhere.
constexpr int kRuntimeOnly = 0;
constexpr int kForce = 1;

// Queued outgoing messages are sent before the connection closes. unique_ptr skips the deleter for
// a null bus.
struct BusCloser {
    void operator()(sd_bus *bus) const noexcept { sd_bus_flush_close_unref(bus); }
};
using UniqueBus = std::unique_ptr<sd_bus, BusCloser>;

struct MessageUnref {
    void operator()(sd_bus_message *message) const noexcept { sd_bus_message_unref(message); }
};
using UniqueMessage = std::unique_ptr<sd_bus_message, MessageUnref>;

struct FreeDeleter {
    void operator()(char *text) const noexcept { std::free(text); }
};

// Owns the strings sd-bus may put in an error during one call. It cannot be copied, because two
// copies would free the same strings.
class BusError {
  public:
    BusError() = default;
    BusError(const BusError &) = delete;
    BusError &operator=(const BusError &) = delete;
    ~BusError() { sd_bus_error_free(&error_); }
    sd_bus_error *get() noexcept { return &error_; }

  private:
    sd_bus_error error_{}; // SD_BUS_ERROR_NULL, without the C compound literal
};

// A null result means that no connection could be made; both callers test it before use.
UniqueBus openSystemBus() {
    sd_bus *bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) {
        return nullptr;
    }
    return UniqueBus(bus);
}

// systemd takes a name without a unit-type suffix as a service.
std::string busUnitName(const std::string &unit) {
    static const char *const kUnitSuffixes[] = {".service", ".socket",    ".target", ".device",
                                                ".mount",   ".automount", ".swap",   ".timer",
                                                ".path",    ".slice",     ".scope"};
    // Only the text from the last dot on is compared, exactly and with case. "backup.timer" stays
    // as it is, "foo.bar" becomes "foo.bar.service", and "web" without a dot becomes
    // "web.service".
    size_t dot = unit.rfind('.');
    if (dot != std::string::npos) {
        for (const char *suffix : kUnitSuffixes) {
            if (unit.compare(dot, std::string::npos, suffix) == 0) {
                return unit;
            }
        }
    }
    return unit + kDefaultSuffix;
}

// Calls a manager method and reads one string-like result ("s" or "o").
bool callForText(sd_bus *bus, const char *method, const char *resultType, const std::string &unit,
                 std::string &result) {
    BusError error;
    sd_bus_message *rawReply = nullptr;
    if (sd_bus_call_method(bus, kDestination, kManagerPath, kManagerInterface, method, error.get(),
                           &rawReply, "s", unit.c_str()) < 0) {
        return false;
    }
    UniqueMessage reply(rawReply);
    const char *text = nullptr;
    // A read that finds nothing may return 0 rather than an error, which leaves text null, so both
    // are tested.
    if (sd_bus_message_read(reply.get(), resultType, &text) < 0 || text == nullptr) {
        return false;
    }
    // text points into the reply's own memory, so it must be copied before reply is released on
    // return.
    result = text;
    return true;
}

// Needs two calls on one connection: LoadUnit gives the object path of the unit, and ActiveState
// is then read from that object. LoadUnit also works for a unit that is not in memory yet.
int activeStatus(sd_bus *bus, const std::string &unit) {
    std::string unitPath;
    if (!callForText(bus, "LoadUnit", "o", unit, unitPath)) {
        return -1;
    }
    BusError error;
    char *rawState = nullptr;
    if (sd_bus_get_property_string(bus, kDestination, unitPath.c_str(), kUnitInterface,
                                   "ActiveState", error.get(), &rawState) < 0) {
        return -1;
    }
    // sd-bus hands over a malloc'ed string that the caller has to free.
    std::unique_ptr<char, FreeDeleter> state(rawState);
    // The whole word must match, so "activating" and "inactive" both give 0.
    return std::strcmp(state.get(), kActive) == 0 ? 1 : 0;
}

int enableStatus(sd_bus *bus, const std::string &unit) {
    std::string fileState;
    if (!callForText(bus, "GetUnitFileState", "s", unit, fileState)) {
        return -1;
    }
    // States such as "enabled-runtime" or "static" give 0; an error reply has already given -1
    // above, so the two stay apart.
    return fileState == kEnabled ? 1 : 0;
}

// The reply (a job path, or the changes made) is not needed: success is the call's.
bool callManager(sd_bus *bus, UnitChange change, const std::string &unit) {
    BusError error;
    sd_bus_message *rawReply = nullptr;
    const char *name = unit.c_str();
    // Starts as a failure, so a change that matches no case is reported as false.
    int result = -1;
    switch (change) {
    case UnitChange::start:
        result = sd_bus_call_method(bus, kDestination, kManagerPath, kManagerInterface, "StartUnit",
                                    error.get(), &rawReply, "ss", name, kJobMode);
        break;
    case UnitChange::stop:
        result = sd_bus_call_method(bus, kDestination, kManagerPath, kManagerInterface, "StopUnit",
                                    error.get(), &rawReply, "ss", name, kJobMode);
        break;
    case UnitChange::enable:
        // In "asbb" the array takes its element count first, then its elements: 1 and name are the
        // list, and the two flags fill the booleans. Signature and arguments must change together,
        // as the compiler does not match them up.
        result = sd_bus_call_method(bus, kDestination, kManagerPath, kManagerInterface,
                                    "EnableUnitFiles", error.get(), &rawReply, "asbb", 1, name,
                                    kRuntimeOnly, kForce);
        break;
    case UnitChange::disable:
        result = sd_bus_call_method(bus, kDestination, kManagerPath, kManagerInterface,
                                    "DisableUnitFiles", error.get(), &rawReply, "asb", 1, name,
                                    kRuntimeOnly);
        break;
    }
    // Taken over before the result is judged; rawReply is still null if the call set no reply, and
    // the guard accepts that.
    UniqueMessage reply(rawReply);
    return result >= 0;
}

} // namespace

int busStatus(const std::string &unit, UnitProperty property) {
    UniqueBus bus = openSystemBus();
    if (!bus) {
        return -1;
    }
    std::string name = busUnitName(unit);
    return property == UnitProperty::active ? activeStatus(bus.get(), name)
                                            : enableStatus(bus.get(), name);
}

bool busChange(const std::string &unit, UnitChange change) {
    UniqueBus bus = openSystemBus();
    // The test of bus comes first, so callManager does not get a null connection.
    return bus && callManager(bus.get(), change, busUnitName(unit));
}

} // namespace kovasystemd
