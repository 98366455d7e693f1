// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// A fixed path under the sandbox root (or as it is without one), as a string.
#ifndef KOVADEV_RESOLVED_PATH_H
#define KOVADEV_RESOLVED_PATH_H

#include <string>

namespace kovadev {

// KORECDevResolvePath into resolved; false when the mapping refuses the path.
bool resolvePath(const std::string &fixedPath, std::string &resolved);

} // namespace kovadev

#endif
