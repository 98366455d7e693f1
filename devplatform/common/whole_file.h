// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Small files read whole: one open, one fstat, one read, one close (stdio would
// add a second fstat and a read that only finds the end).
#ifndef KOVADEV_WHOLE_FILE_H
#define KOVADEV_WHOLE_FILE_H

#include <string>

#include "unique_fd.h"

namespace kovadev {

enum class ReadOutcome { Read, Missing, Failed };

// Opens path for reading and learns its size. Anything but a regular file is a
// failure (errno EINVAL); O_NONBLOCK keeps a FIFO in the file's place from
// hanging the open.
ReadOutcome openRegularFile(const char *path, UniqueFd &fd, unsigned long long &size);

// Reads size bytes of an open file (fewer when it shrank since its size was taken).
bool readOpenFile(int fd, unsigned long long size, std::string &bytes);

// Both, with the bytes in `bytes`.
ReadOutcome readWholeFile(const char *path, std::string &bytes);

} // namespace kovadev

#endif
