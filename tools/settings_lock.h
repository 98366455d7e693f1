// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later
// The settings-wide lock that every writer of the command and of the Python binding takes,
// so that a change checked against one reading is never lost to another writer's.
#ifndef KOVAAFP_TOOLS_SETTINGS_LOCK_H
#define KOVAAFP_TOOLS_SETTINGS_LOCK_H

#include <functional>

namespace kovaafp_cli {

// Runs work while holding the lock (an flock of /run/lock/kova/settings.lock under the
// root) and returns its exit status; kExitFailure with a line on stderr, and work not run,
// when another writer holds the lock for longer than the wait.
int underSettingsLock(const std::function<int()> &work);

} // namespace kovaafp_cli

#endif
