// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The machine's backend in a build without sd-bus: there is no service
// manager to reach, so every call fails.
#include "service_backends.h"

namespace kovasystemd {

int busStatus(const std::string &, UnitProperty) {
    return -1;
}
bool busChange(const std::string &, UnitChange) {
    return false;
}

} // namespace kovasystemd
