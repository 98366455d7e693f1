// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Folders that the stand-ins make for their state.
#ifndef KOVADEV_FOLDERS_H
#define KOVADEV_FOLDERS_H

#include <string>
#include <sys/types.h>

namespace kovadev {

// mkdir -p: each missing folder of the path is made with exactly mode, whatever
// the umask. One stat first, for the usual case of a folder already there.
bool makeFolders(const std::string &folder, mode_t mode);

} // namespace kovadev

#endif
