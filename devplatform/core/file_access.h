// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Reading a whole file, and editing one under its lock with an atomic replace.
#ifndef KOVACORE_FILE_ACCESS_H
#define KOVACORE_FILE_ACCESS_H

#include <functional>
#include <string>

#include "whole_file.h"

namespace kovacore {

// kovadev::readWholeFile, through the fault seam of the calling thread's next read.
kovadev::ReadOutcome readWholeFile(const char *path, std::string &bytes);

// What an edit does with a file's current text: 0 with the new text in `replacement`, or the
// last-error code that ends the edit. `current` is null when the file is missing (or its
// text was not asked for).
using Editor = std::function<int(const std::string *current, std::string &replacement)>;

enum class MissingFile { Create, Fail };
enum class CurrentText { Read, NotNeeded };

// Locks the file at `path` (already mapped), hands its text to `edit` and puts the result
// in place atomically. 0, or -1 with the last error recorded for `entry`.
int editFile(const char *path, const char *entry, MissingFile missing, CurrentText current,
             const Editor &edit);

} // namespace kovacore

#endif
