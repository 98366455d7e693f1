// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The contract cases' world over the stand-ins: each state is a file of a
// temporary sandbox root, in the format the stand-in reads.
#include <sys/stat.h>

#include "platform_world.h"
#include "temp_root.h"

namespace contract {

struct World::State {
    testing_support::TempRoot root;
};

World::World() : state_(std::make_unique<State>()) {}
World::~World() = default;

void World::storedKey(const std::string &path, const std::string &key, const std::string &value) {
    state_->root.write(path, "# settings\n" + key + "=" + value + "\n");
}
void World::missingKey(const std::string &path, const std::string &) {
    state_->root.write(path, "other key=1\n");
}
void World::unreadableFile(const std::string &path) {
    // A folder where the file should be: it opens, but cannot be read as one.
    state_->root.write(path + "/.keep", "");
}
void World::storedLine(const std::string &path, const std::string &line) {
    state_->root.write(path, "# first line\n" + line + "\n");
}
void World::missingFile(const std::string &) {}
void World::program(const std::string &path, int exitStatus) {
    state_->root.write(path, "#!/bin/sh\nexit " + std::to_string(exitStatus) + "\n", 0755);
}
void World::missingProgram(const std::string &) {}
void World::timeMachine(bool afpOn, const std::vector<std::string> &shares) {
    std::string settings = std::string("afp_enabled=") + (afpOn ? "yes" : "no") + "\n";
    for (const std::string &share : shares) {
        settings += "afp_share=" + share + "\n";
    }
    state_->root.write("/etc/kova/timemachine.conf", settings);
}
void World::reportedInterfaces(const std::vector<std::string> &names) {
    std::string list;
    for (const std::string &name : names) {
        list += name + "\n";
    }
    state_->root.write("/etc/kova/interfaces", list);
}
void World::unitEnabled(const std::string &unit, bool enabled) {
    state_->root.write("/etc/kova/units/" + unit + ".state",
                       std::string("enabled=") + (enabled ? "yes" : "no") + "\nactive=no\n");
}

} // namespace contract
