// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef KOVASDUTILS_SHARE_NAME_H
#define KOVASDUTILS_SHARE_NAME_H

namespace kovasdutils {

// A non-empty, strictly valid UTF-8 name without control characters.
bool isValidShareName(const char *name);

// A name as stored names may be read back: non-empty and without control
// characters, its bytes that are not UTF-8 kept as they are.
bool isReadableShareName(const char *name);

} // namespace kovasdutils

#endif
