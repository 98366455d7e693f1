// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "temp_root.h"

#include "test_files.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace testing_support {

TempRoot::TempRoot() : root_(makeTemporaryFolder("kova-root")) {
    // Thrown before KOVA_ROOT is touched, because the destructor does not run for an object whose
    // constructor threw.
    if (root_.empty()) {
        throw std::runtime_error("mkdtemp failed");
    }
    // Copied before setenv below, which may invalidate the pointer from getenv. The flag tells a
    // variable that was set but empty from one that was not set.
    if (const char *previous = std::getenv("KOVA_ROOT")) {
        hadPreviousRoot_ = true;
        previousRoot_ = previous;
    }
    ::setenv("KOVA_ROOT", root_.c_str(), 1);
}

TempRoot::~TempRoot() {
    // Putting the earlier value back lets roots nest, as long as they are destroyed in reverse
    // order.
    if (hadPreviousRoot_) {
        ::setenv("KOVA_ROOT", previousRoot_.c_str(), 1);
    } else {
        ::unsetenv("KOVA_ROOT");
    }
    removeTree(root_);
}

void TempRoot::write(const std::string &fixedPath, const std::string &content, int mode) const {
    writeFile(at(fixedPath), content, mode);
}

std::string TempRoot::read(const std::string &fixedPath) const {
    return readFile(at(fixedPath));
}

bool TempRoot::exists(const std::string &fixedPath) const {
    struct stat info;
    // lstat looks at the link itself, so a dangling symbolic link counts as existing.
    return ::lstat(at(fixedPath).c_str(), &info) == 0;
}

std::string TempRoot::listFolder(const std::string &folder) const {
    std::vector<std::string> names;
    // A folder that cannot be opened gives the same empty text as an empty one.
    if (DIR *dir = ::opendir(at(folder).c_str())) {
        while (struct dirent *entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        ::closedir(dir);
    }
    // readdir promises no order; sorting lets tests compare the joined text directly.
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const std::string &name : names) {
        joined += (joined.empty() ? "" : " ") + name;
    }
    return joined;
}

} // namespace testing_support
