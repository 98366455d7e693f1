// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Fixed paths under the development sandbox root (KOVA_ROOT), as the platform does.
#ifndef KOVAAFP_SANDBOX_PATH_H
#define KOVAAFP_SANDBOX_PATH_H

#include <cstddef>

namespace kovaafp {

// Writes the path to open into out: KOVA_ROOT + path when KOVA_ROOT is set
// (and the process is not set-uid), else path itself. False when it does not fit.
bool sandboxPath(const char *path, char *out, std::size_t size);

} // namespace kovaafp

#endif
