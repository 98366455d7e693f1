// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The platform's state that a contract case starts from, set up one way for the
// scriptable fake (scripted replies) and another for the stand-ins (files in a
// temporary sandbox root). Each test binary links one of the two.
#ifndef KOVAAFP_TESTS_PLATFORM_WORLD_H
#define KOVAAFP_TESTS_PLATFORM_WORLD_H

#include <memory>
#include <string>
#include <vector>

namespace contract {

class World {
  public:
    World();
    ~World();
    World(const World &) = delete;
    World &operator=(const World &) = delete;

    // Key/value files, as the next KORECFileGetKeyValue of path finds them.
    void storedKey(const std::string &path, const std::string &key, const std::string &value);
    void missingKey(const std::string &path, const std::string &key);
    void unreadableFile(const std::string &path);

    // Line files, as the next KORECFileGetLine of path finds them.
    void storedLine(const std::string &path, const std::string &line);
    void missingFile(const std::string &path);

    // Programs for KORECExec: one that exits with status, or none at path.
    void program(const std::string &path, int exitStatus);
    void missingProgram(const std::string &path);

    // The stored Time Machine settings.
    void timeMachine(bool afpOn, const std::vector<std::string> &shares);

    // The interfaces the network information reports, in order.
    void reportedInterfaces(const std::vector<std::string> &names);

    // A service unit's enable status.
    void unitEnabled(const std::string &unit, bool enabled);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace contract

#endif
