// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Files and temporary folders for tests and fuzz targets alike.
#ifndef KOVAAFP_TESTS_TEST_FILES_H
#define KOVAAFP_TESTS_TEST_FILES_H

#include <string>

namespace testing_support {

// $TMPDIR when it is set, else /tmp.
std::string temporaryBase();

// A fresh folder base/<prefix>-XXXXXX; the empty text when it cannot be made.
std::string makeTemporaryFolder(const std::string &prefix,
                                const std::string &base = temporaryBase());

// Removes the folder and everything in it, links as links (never what they point to).
void removeTree(const std::string &folder);

// The file's bytes, or whenMissing when it cannot be read.
std::string readFile(const std::string &path, const std::string &whenMissing = "<missing>");

// Writes the file whole, its folders made as needed, and gives it mode; false on failure.
bool writeFile(const std::string &path, const std::string &content, int mode = 0644);

} // namespace testing_support

#endif
