// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "sandbox_snapshot.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <sstream>

#include "reliability_support.h"

namespace reliability {
namespace {

// Compared with the whole path under the root, so only the top folder /run is skipped, with
// everything below it; a path such as /var/run stays in the snapshot.
constexpr char kLeftOut[] = "/run";
constexpr char kLockSuffix[] = ".lock";

// The stand-ins' lock files are made on first use and hold nothing.
bool isLockFile(const std::string &name) {
    // sizeof counts the terminating zero, so the suffix is 5 characters long. The size test comes
    // first because a shorter name would make the start position wrap around and compare throw.
    const size_t suffix = sizeof kLockSuffix - 1;
    return name.size() >= suffix && name.compare(name.size() - suffix, suffix, kLockSuffix) == 0;
}

// Adds what lies below top + relative to the snapshot and calls itself for the folders it finds.
// Keys are built from relative alone, so sandboxes under different roots can be compared. A folder
// that cannot be opened adds nothing below its own entry.
void walk(const std::string &top, const std::string &relative, SandboxSnapshot &snapshot) {
    DIR *dir = ::opendir((top + relative).c_str());
    if (dir == nullptr) {
        return;
    }
    while (const dirent *entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        const std::string path = relative + "/" + name;
        struct stat info;
        // lstat does not follow links, so a link is recorded by its target and a link to a folder
        // is not walked, which also rules out endless loops through links.
        if (path == kLeftOut || isLockFile(name) || ::lstat((top + path).c_str(), &info) != 0) {
            continue;
        }
        if (S_ISLNK(info.st_mode)) {
            char target[PATH_MAX] = {};
            ssize_t length = ::readlink((top + path).c_str(), target, sizeof target - 1);
            snapshot[path] =
                "-> " + std::string(target, length > 0 ? static_cast<size_t>(length) : 0);
        } else if (S_ISDIR(info.st_mode)) {
            // The folder gets its own entry before its contents, so an empty folder that appears
            // or vanishes still shows up as a difference.
            snapshot[path] = "<folder>";
            walk(top, path, snapshot);
        } else {
            snapshot[path] = readFile(top + path);
        }
    }
    ::closedir(dir);
}

} // namespace

SandboxSnapshot snapshotOf(const testing_support::TempRoot &root) {
    SandboxSnapshot snapshot;
    walk(root.path(), "", snapshot);
    return snapshot;
}

// The first loop finds entries lost or changed, the second those only in actual. Equal snapshots
// give an empty string, which is what callers test for.
std::string differences(const SandboxSnapshot &actual, const SandboxSnapshot &expected) {
    std::ostringstream text;
    for (const auto &entry : expected) {
        auto found = actual.find(entry.first);
        if (found == actual.end()) {
            text << "missing: " << entry.first << "\n";
        } else if (found->second != entry.second) {
            text << "changed: " << entry.first << ": "
                 << describeDifference(found->second, entry.second) << "\n";
        }
    }
    for (const auto &entry : actual) {
        if (expected.count(entry.first) == 0) {
            text << "new: " << entry.first << "\n";
        }
    }
    return text.str();
}

void writeFullSandbox(const testing_support::TempRoot &root) {
    root.write("/etc/afp.conf", "[Global]\ndisconnect time= 48\nguest account = nobody\n");
    root.write("/usr/kova/etc/afpd.conf",
               "; AFP servers\nold:AFPServer@Old -tcp -nouservol\nbackup -tcp\n");
    root.write("/usr/kova/etc/atalkd.conf", "eth0 -zone Sales -zone Lab\n");
    root.write("/etc/kovainfo.conf", "Model=\"N5\"\nAppleTalk=\"yes\"\nBonjour=\"no\"\n");
    root.write("/etc/kova/interfaces", "eth0\n");
    root.write("/etc/kova/timemachine.conf",
               "smb_enabled=yes\nafp_enabled=yes\nafp_share=Backup\n");
    root.write("/etc/kova/units/bonjour.state", "enabled=no\nactive=no\n");
    root.write("/etc/kova/units/atalk.state", "enabled=yes\nactive=yes\n");
    root.write("/var/log/kova/events.log",
               "2026-01-01T00:00:00Z\t2\t1\t0x11800509\tBonjour Printer Broadcast\t\t\t\n", 0640);
    root.write("/usr/kova/sbin/afpd", "#!/bin/sh\nexit 0\n", 0755);
    root.write("/usr/kova/etc/rc.atalk", "#!/bin/sh\nexit 0\n", 0755);
}

} // namespace reliability
