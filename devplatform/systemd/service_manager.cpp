// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Development stand-in of libkovasystemd.so.7: the service manager.
//
// Choices made here:
// - Status queries give 1 (yes), 0 (no) or -1 (error); switching calls give
//   true on success, false on failure.
// - A unit name is refused (-1 / false, nothing touched) unless it is 1 to
//   255 bytes of [A-Za-z0-9:_.@-] without "..", so it can name neither a
//   path outside the unit folder nor anything odd on the bus.
// - Under a sandbox root (KOVA_ROOT) the state of a unit lives in
//   /etc/kova/units/<unit>.state, the unit name taken as given:
//     enabled=yes|no
//     active=yes|no
//   A missing file, or a missing line, reads as "no". Enable and Start create
//   the file; Stop and Disable of a unit without a file succeed and create
//   nothing, as there is nothing to switch off. Changes are read, changed and
//   replaced atomically under an flock of /etc/kova/units/.lock, so
//   concurrent switches of one unit never lose each other's part.
// - Otherwise the calls go to systemd's manager over the system bus
//   (systemd_bus.cpp), a name without a unit-type suffix taken as
//   "<name>.service": active is LoadUnit, then the unit's ActiveState, and
//   exactly "active" is 1; enabled is GetUnitFileState, exactly "enabled" is
//   1; Start and Stop are StartUnit/StopUnit with mode "replace", Enable is
//   EnableUnitFiles([name], runtime false, force true), Disable is
//   DisableUnitFiles([name], runtime false). A switch succeeds when the
//   manager accepts the call; the queued job is not waited for. In a build
//   without sd-bus (KOVAAFP_SDBUS off) these calls fail.
// - No state is kept between calls, so any thread may call.
#include <cstring>
#include <string>

#include "kovasystemd.h"
#include "resolved_path.h"
#include "service_backends.h"

namespace {

using kovasystemd::UnitChange;
using kovasystemd::UnitProperty;

constexpr size_t kUnitNameMax = 255;
constexpr char kUnitFolder[] = "/etc/kova/units";

bool isValidUnitName(const char *unit) {
    if (unit == nullptr) {
        return false;
    }
    size_t length = std::strlen(unit);
    if (length == 0 || length > kUnitNameMax || std::strstr(unit, "..") != nullptr) {
        return false;
    }
    for (const char *cursor = unit; *cursor != '\0'; ++cursor) {
        char c = *cursor;
        bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       std::strchr(":_.@-", c) != nullptr;
        if (!allowed) {
            return false;
        }
    }
    return true;
}

// A sandbox root maps the fixed unit folder somewhere else.
bool underSandboxRoot() {
    std::string resolved;
    return !kovadev::resolvePath(kUnitFolder, resolved) || resolved != kUnitFolder;
}

int status(const char *unit, UnitProperty property) {
    if (!isValidUnitName(unit)) {
        return -1;
    }
    try {
        return underSandboxRoot() ? kovasystemd::sandboxStatus(unit, property)
                                  : kovasystemd::busStatus(unit, property);
    } catch (...) {
        return -1; // allocation failure
    }
}

bool change(const char *unit, UnitChange what) {
    if (!isValidUnitName(unit)) {
        return false;
    }
    try {
        return underSandboxRoot() ? kovasystemd::sandboxChange(unit, what)
                                  : kovasystemd::busChange(unit, what);
    } catch (...) {
        return false; // allocation failure
    }
}

} // namespace

extern "C" int KOVACSystemdActiveStatusGet(const char *unit) {
    return status(unit, UnitProperty::active);
}
extern "C" int KOVACSystemdEnableStatusGet(const char *unit) {
    return status(unit, UnitProperty::enabled);
}
extern "C" bool KOVACSystemdEnable(const char *unit) {
    return change(unit, UnitChange::enable);
}
extern "C" bool KOVACSystemdStart(const char *unit) {
    return change(unit, UnitChange::start);
}
extern "C" bool KOVACSystemdStop(const char *unit) {
    return change(unit, UnitChange::stop);
}
extern "C" bool KOVACSystemdDisable(const char *unit) {
    return change(unit, UnitChange::disable);
}
