// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// A temporary sandbox root (KOVA_ROOT) for tests that touch files.
#ifndef KOVAAFP_TESTS_TEMP_ROOT_H
#define KOVAAFP_TESTS_TEMP_ROOT_H

#include <string>

namespace testing_support {

// Creates a fresh folder, points KOVA_ROOT at it, and removes both on destruction.
class TempRoot {
  public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot &) = delete;
    TempRoot &operator=(const TempRoot &) = delete;

    const std::string &path() const { return root_; }
    // The sandbox path of a fixed absolute path: root + "/etc/afp.conf".
    std::string at(const std::string &fixedPath) const { return root_ + fixedPath; }
    // Writes a file (folders created as needed) at root + fixedPath.
    void write(const std::string &fixedPath, const std::string &content, int mode = 0644) const;
    // The file's bytes; "<missing>" when it cannot be read.
    std::string read(const std::string &fixedPath) const;
    bool exists(const std::string &fixedPath) const;
    // Names in root + folder other than "." and "..", sorted.
    std::string listFolder(const std::string &folder) const;

  private:
    std::string root_;
    std::string previousRoot_;
    bool hadPreviousRoot_ = false;
};

} // namespace testing_support

#endif
