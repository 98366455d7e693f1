// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The stored Time Machine settings: /etc/kova/timemachine.conf.
#ifndef KOVASDUTILS_SETTINGS_FILE_H
#define KOVASDUTILS_SETTINGS_FILE_H

#include <string>
#include <vector>

namespace kovasdutils {

// What this library owns of the file.
struct TimeMachineSettings {
    bool afpEnabled = false;
    std::vector<std::string> shares;
};

// false when the file cannot be read or holds a share name that cannot be
// read back (empty, a control character); a missing file gives AFP off and no
// shares.
bool loadSettings(TimeMachineSettings &settings);

// Replaces this library's lines and keeps everyone else's, under the lock;
// false for a name that is not valid unless it is stored now as it is.
bool storeSettings(const TimeMachineSettings &settings);

} // namespace kovasdutils

#endif
