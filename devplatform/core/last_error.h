// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The calling thread's last error, as the stand-in's own entries record it.
#ifndef KOVACORE_LAST_ERROR_H
#define KOVACORE_LAST_ERROR_H

#include "kovacore_dev.h"

namespace kovacore {

// Records code with the failing entry's name (line 0: the entry names the place)
// and returns -1, so a failure path reads `return fail(code, kEntry);`.
int fail(int code, const char *entry) noexcept;

} // namespace kovacore

#endif
