// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The contract cases' world over the scriptable fake: each state is the reply
// the fake gives, so the cases check what the fake itself adds to a reply.
#include "fake_platform.h"
#include "platform_world.h"

namespace contract {

// Empty because the replies live in the fake, but it must be a complete type here for make_unique
// and for the destructor below.
struct World::State {};

World::World() : state_(std::make_unique<State>()) {
    // Drops what an earlier case scripted, so it has to run before the case adds its own replies.
    fake::reset();
}
World::~World() = default;

// Path and key are ignored: the reply is tied to the function name alone.
void World::storedKey(const std::string &, const std::string &, const std::string &value) {
    fake::push("KORECFileGetKeyValue", fake::text(1, value));
}
void World::missingKey(const std::string &, const std::string &) {
    fake::push("KORECFileGetKeyValue", fake::result(0));
}
// Scripts both readers, since the caller does not say which one the case will use.
void World::unreadableFile(const std::string &) {
    fake::push("KORECFileGetKeyValue", fake::result(-1));
    fake::push("KORECFileGetLine", fake::result(-1));
}
void World::storedLine(const std::string &, const std::string &line) {
    // The line end is added here because cases pass the line without it and expect it back.
    fake::push("KORECFileGetLine", fake::text(1, line + "\n"));
}
void World::missingFile(const std::string &) {
    fake::push("KORECFileGetLine", fake::result(-1));
}
void World::program(const std::string &, int exitStatus) {
    fake::push("KORECExec", fake::result(exitStatus));
}
void World::missingProgram(const std::string &) {
    fake::push("KORECExec", fake::result(-1));
}
// Bit 0 of the flags carries the AFP switch.
void World::timeMachine(bool afpOn, const std::vector<std::string> &shares) {
    fake::setDefault("KOVASDTimeMachineGet", fake::timeMachine(afpOn ? 1u : 0u, shares));
}
void World::reportedInterfaces(const std::vector<std::string> &names) {
    fake::push("KORENetGetInterfaceInfo", fake::interfaces(names));
}
void World::unitEnabled(const std::string &, bool enabled) {
    fake::setDefault("KOVACSystemdEnableStatusGet", fake::result(enabled ? 1 : 0));
}

} // namespace contract
