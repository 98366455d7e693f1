// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "test_files.h"

#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace testing_support {
namespace {

void makeParents(const std::string &file) {
    // The search starts after the leading slash and the last part is never made: "/a/b/c" makes
    // "/a" and "/a/b". Folders that already exist just make mkdir fail, which is ignored.
    for (size_t slash = file.find('/', 1); slash != std::string::npos;
         slash = file.find('/', slash + 1)) {
        ::mkdir(file.substr(0, slash).c_str(), 0755);
    }
}

int removeEntry(const char *path, const struct stat *, int, struct FTW *) {
    // A nonzero result stops the nftw walk at that entry.
    return ::remove(path);
}

} // namespace

std::string temporaryBase() {
    const char *tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp";
}

std::string makeTemporaryFolder(const std::string &prefix, const std::string &base) {
    std::string pattern = base + "/" + prefix + "-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        return {};
    }
    return buffer.data();
}

// FTW_DEPTH visits contents before their folder, which remove() needs to find empty; FTW_PHYS
// keeps the walk from following links.
void removeTree(const std::string &folder) {
    ::nftw(folder.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string readFile(const std::string &path, const std::string &whenMissing) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return whenMissing;
    }
    std::ostringstream content;
    // An empty file sets the fail bit on content, yet str() still gives "", so empty and missing
    // files stay distinct.
    content << in.rdbuf();
    return content.str();
}

bool writeFile(const std::string &path, const std::string &content, int mode) {
    makeParents(path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // Closing flushes the buffer, so a late write error shows in good() below. chmod then sets the
    // exact mode, whatever the umask or the file's earlier mode.
    out.close();
    return out.good() && ::chmod(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

} // namespace testing_support
