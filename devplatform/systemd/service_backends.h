// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The two backends behind the service-manager calls. Unit names reach them
// already validated.
#ifndef KOVASYSTEMD_SERVICE_BACKENDS_H
#define KOVASYSTEMD_SERVICE_BACKENDS_H

#include <string>

namespace kovasystemd {

// Results of a status query: 1 yes, 0 no, -1 error.
enum class UnitProperty { active, enabled };
enum class UnitChange { enable, start, stop, disable };

// Unit state kept in files of the sandbox root.
int sandboxStatus(const std::string &unit, UnitProperty property);
bool sandboxChange(const std::string &unit, UnitChange change);

// The machine's own service manager over the system bus.
int busStatus(const std::string &unit, UnitProperty property);
bool busChange(const std::string &unit, UnitChange change);

} // namespace kovasystemd

#endif
