// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The sandbox backend: unit state in /etc/kova/units/<unit>.state.
#include <string>

#include <sys/types.h>

#include "exclusive_lock.h"
#include "folders.h"
#include "kovacore_dev.h"
#include "resolved_path.h"
#include "service_backends.h"
#include "text_lines.h"
#include "whole_file.h"

namespace kovasystemd {
namespace {

// Keeps each unit's state as two yes/no lines in a file of its own, read into a UnitState and
// written back from one. sandboxStatus only reads and takes no lock, relying on the file being
// replaced atomically. sandboxChange makes the folder, takes the one lock shared by all units,
// then reads, alters one flag and writes while still holding it.
constexpr char kUnitFolder[] = "/etc/kova/units";
constexpr char kLockFile[] = "/etc/kova/units/.lock";
constexpr char kStateSuffix[] = ".state";
constexpr char kEnabledKey[] = "enabled";
constexpr char kActiveKey[] = "active";
constexpr char kYes[] = "yes";
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kLockFileMode = 0644;

// exists tells a unit without a file from one whose file says no to both; sandboxChange needs the
// difference.
struct UnitState {
    bool exists = false;
    bool enabled = false;
    bool active = false;
};

using kovadev::ExclusiveFileLock;
using kovadev::LineBounds;
using kovadev::LineCursor;
using kovadev::resolvePath;

// The name is joined in unchecked, so it must be validated before: a slash in it would lead out of
// the folder. Even a unit called ".lock" gets ".lock.state" and misses the lock file.
std::string stateFile(const std::string &unit) {
    return std::string(kUnitFolder) + "/" + unit + kStateSuffix;
}

// False means that the path or the file could not be read; a missing file is a success with every
// flag off.
bool readState(const std::string &unit, UnitState &state) {
    std::string path;
    if (!resolvePath(stateFile(unit), path)) {
        return false;
    }
    state = UnitState{};
    std::string content;
    kovadev::ReadOutcome read = kovadev::readWholeFile(path.c_str(), content);
    if (read != kovadev::ReadOutcome::Read) {
        // A unit without a file is neither enabled nor active.
        return read == kovadev::ReadOutcome::Missing;
    }
    state.exists = true;
    LineCursor cursor(content);
    for (LineBounds line; cursor.next(line);) {
        std::string text = content.substr(line.begin, line.textEnd - line.begin);
        while (!text.empty() && text.back() == '\r') {
            text.pop_back();
        }
        size_t equals = text.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        std::string key = text.substr(0, equals);
        // The value is all that follows the first equals sign and must be exactly "yes":
        // "active=yes\r" counts, as the CR is gone by now, but "active=Yes" is off. When a key is
        // repeated, the last line wins.
        bool yes = text.compare(equals + 1, std::string::npos, kYes) == 0;
        if (key == kEnabledKey) {
            state.enabled = yes;
        } else if (key == kActiveKey) {
            state.active = yes;
        }
    }
    return true;
}

// Writes the whole file anew from the two flags, so lines with other keys are not carried over.
bool writeState(const std::string &unit, const UnitState &state) {
    std::string content = std::string(kEnabledKey) + "=" + (state.enabled ? "yes" : "no") + "\n" +
                          kActiveKey + "=" + (state.active ? "yes" : "no") + "\n";
    return KORECFileWriteAtomic(stateFile(unit).c_str(), content.data(), content.size()) == 0;
}

} // namespace

int sandboxStatus(const std::string &unit, UnitProperty property) {
    UnitState state;
    if (!readState(unit, state)) {
        return -1;
    }
    return (property == UnitProperty::active ? state.active : state.enabled) ? 1 : 0;
}

bool sandboxChange(const std::string &unit, UnitChange change) {
    std::string folder;
    std::string lockFile;
    // The folder has to exist before the lock file in it can be opened.
    if (!resolvePath(kUnitFolder, folder) || !resolvePath(kLockFile, lockFile) ||
        !kovadev::makeFolders(folder, kFolderMode)) {
        return false;
    }
    // Held until return. Without it, an enable and a start could both read no/no, and the later
    // write would undo the earlier one.
    ExclusiveFileLock lock(lockFile.c_str(), kLockFileMode);
    if (!lock.held()) {
        return false;
    }
    UnitState state;
    if (!readState(unit, state)) {
        return false;
    }
    bool switchingOff = change == UnitChange::stop || change == UnitChange::disable;
    if (switchingOff && !state.exists) {
        return true; // nothing to switch off
    }
    // Only one flag changes and the other keeps what was read: start on enabled=yes, active=no
    // stores yes for both, while start on a unit without a file stores enabled=no, active=yes.
    switch (change) {
    case UnitChange::enable:
        state.enabled = true;
        break;
    case UnitChange::start:
        state.active = true;
        break;
    case UnitChange::stop:
        state.active = false;
        break;
    case UnitChange::disable:
        state.enabled = false;
        break;
    }
    return writeState(unit, state);
}

} // namespace kovasystemd
