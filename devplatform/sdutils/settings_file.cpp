// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "settings_file.h"

#include <algorithm>
#include <cstring>

#include "exclusive_lock.h"
#include "failure.h"
#include "folders.h"
#include "kovacore_dev.h"
#include "resolved_path.h"
#include "share_name.h"
#include "text_lines.h"
#include "whole_file.h"

namespace kovasdutils {
namespace {

constexpr char kSettingsPath[] = "/etc/kova/timemachine.conf";
constexpr char kSettingsFolder[] = "/etc/kova";
constexpr char kLockPath[] = "/etc/kova/.timemachine.conf.lock";
constexpr char kEnabledKey[] = "afp_enabled";
constexpr char kShareKey[] = "afp_share";
constexpr char kYes[] = "yes";
constexpr char kNo[] = "no";
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kLockFileMode = 0600;

using kovadev::ExclusiveFileLock;
using kovadev::LineBounds;
using kovadev::LineCursor;
using kovadev::resolvePath;

// The whole settings file; a missing one is empty.
bool readSettingsFile(const std::string &path, std::string &content) {
    return kovadev::readWholeFile(path.c_str(), content) != kovadev::ReadOutcome::Failed;
}

// A line of the file with its line end (the last may lack one).
std::string wholeLine(const std::string &content, const LineBounds &line) {
    return content.substr(line.begin, line.end - line.begin);
}

// The key of a line this library owns, or nullptr for someone else's line;
// value receives the text after '=' without the line end.
const char *ownedKey(const std::string &line, std::string &value) {
    size_t equals = line.find('=');
    if (equals == std::string::npos) {
        return nullptr;
    }
    std::string key = line.substr(0, equals);
    const char *owned = key == kEnabledKey ? kEnabledKey : key == kShareKey ? kShareKey : nullptr;
    if (owned != nullptr) {
        value = line.substr(equals + 1);
        if (!value.empty() && value.back() == '\n') {
            value.pop_back();
        }
        if (!value.empty() && value.back() == '\r') {
            value.pop_back();
        }
    }
    return owned;
}

bool parseSettings(const std::string &content, TimeMachineSettings &settings) {
    LineCursor cursor(content);
    for (LineBounds bounds; cursor.next(bounds);) {
        std::string value;
        const char *key = ownedKey(wholeLine(content, bounds), value);
        if (key == kEnabledKey) {
            settings.afpEnabled = value == kYes;
        } else if (key == kShareKey) {
            if (!isReadableShareName(value.c_str()) || value.size() != std::strlen(value.c_str())) {
                return false;
            }
            settings.shares.push_back(value);
        }
    }
    return true;
}

// A readable name Set may write: a valid one, or one read back that is stored now.
bool mayStore(const std::string &share, const TimeMachineSettings &stored) {
    return isValidShareName(share.c_str()) ||
           std::find(stored.shares.begin(), stored.shares.end(), share) != stored.shares.end();
}

std::string ownedLines(const TimeMachineSettings &settings) {
    std::string block = std::string(kEnabledKey) + "=" + (settings.afpEnabled ? kYes : kNo) + "\n";
    for (const std::string &share : settings.shares) {
        block += std::string(kShareKey) + "=" + share + "\n";
    }
    return block;
}

// Someone else's lines as they were; ours replaced where the first of them stood.
std::string mergedSettings(const std::string &current, const std::string &block) {
    std::string merged;
    bool blockWritten = false;
    auto append = [&merged](const std::string &text) {
        if (!merged.empty() && merged.back() != '\n') {
            merged += '\n'; // a last line without newline that is no longer last
        }
        merged += text;
    };
    LineCursor cursor(current);
    for (LineBounds bounds; cursor.next(bounds);) {
        std::string line = wholeLine(current, bounds);
        std::string value;
        if (ownedKey(line, value) == nullptr) {
            append(line);
        } else if (!blockWritten) {
            append(block);
            blockWritten = true;
        }
    }
    if (!blockWritten) {
        append(block);
    }
    return merged;
}

} // namespace

bool loadSettings(TimeMachineSettings &settings) {
    std::string content;
    settings = TimeMachineSettings{};
    std::string path;
    if (!resolvePath(kSettingsPath, path)) {
        return false; // the mapping recorded why
    }
    if (!readSettingsFile(path, content) || !parseSettings(content, settings)) {
        recordFailure(KORECDEV_ERR_READ, kGetEntry);
        return false;
    }
    return true;
}

bool storeSettings(const TimeMachineSettings &settings) {
    // Also names that reached the list past AppendShare: none may break the file.
    for (const std::string &share : settings.shares) {
        if (!isReadableShareName(share.c_str()) || share.size() != std::strlen(share.c_str())) {
            recordFailure(KORECDEV_ERR_INVALID_ARGUMENT, kSetEntry);
            return false;
        }
    }
    std::string block = ownedLines(settings);
    std::string folder;
    std::string lockPath;
    std::string path;
    if (!resolvePath(kSettingsFolder, folder) || !resolvePath(kLockPath, lockPath) ||
        !resolvePath(kSettingsPath, path)) {
        return false; // the mapping recorded why
    }
    if (!kovadev::makeFolders(folder, kFolderMode)) {
        recordFailure(KORECDEV_ERR_WRITE, kSetEntry);
        return false;
    }
    ExclusiveFileLock lock(lockPath.c_str(), kLockFileMode);
    if (!lock.held()) {
        recordFailure(KORECDEV_ERR_WRITE, kSetEntry);
        return false;
    }
    std::string current;
    if (!readSettingsFile(path, current)) {
        recordFailure(KORECDEV_ERR_READ, kSetEntry);
        return false;
    }
    // A name that is not UTF-8 may only be written back as it is stored now,
    // under the lock: a file Get cannot read keeps none.
    TimeMachineSettings stored;
    if (!parseSettings(current, stored)) {
        stored = TimeMachineSettings{};
    }
    for (const std::string &share : settings.shares) {
        if (!mayStore(share, stored)) {
            recordFailure(KORECDEV_ERR_INVALID_ARGUMENT, kSetEntry);
            return false;
        }
    }
    std::string merged = mergedSettings(current, block);
    return KORECFileWriteAtomic(kSettingsPath, merged.data(), merged.size()) ==
           0; // records its own failure
}

} // namespace kovasdutils
