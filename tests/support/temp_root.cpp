#include "temp_root.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace testing_support {
namespace {

int removeEntry(const char *path, const struct stat *, int, struct FTW *) {
    return ::remove(path);
}

void makeParents(const std::string &file) {
    for (size_t slash = file.find('/', 1); slash != std::string::npos;
         slash = file.find('/', slash + 1)) {
        ::mkdir(file.substr(0, slash).c_str(), 0755);
    }
}

} // namespace

TempRoot::TempRoot() {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/kova-root-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    root_ = buffer.data();
    if (const char *previous = std::getenv("KOVA_ROOT")) {
        hadPreviousRoot_ = true;
        previousRoot_ = previous;
    }
    ::setenv("KOVA_ROOT", root_.c_str(), 1);
}

TempRoot::~TempRoot() {
    if (hadPreviousRoot_) {
        ::setenv("KOVA_ROOT", previousRoot_.c_str(), 1);
    } else {
        ::unsetenv("KOVA_ROOT");
    }
    ::nftw(root_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void TempRoot::write(const std::string &fixedPath, const std::string &content, int mode) const {
    std::string file = at(fixedPath);
    makeParents(file);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    ::chmod(file.c_str(), static_cast<mode_t>(mode));
}

std::string TempRoot::read(const std::string &fixedPath) const {
    std::ifstream in(at(fixedPath), std::ios::binary);
    if (!in) {
        return "<missing>";
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool TempRoot::exists(const std::string &fixedPath) const {
    struct stat info;
    return ::lstat(at(fixedPath).c_str(), &info) == 0;
}

std::string TempRoot::listFolder(const std::string &folder) const {
    std::vector<std::string> names;
    if (DIR *dir = ::opendir(at(folder).c_str())) {
        while (struct dirent *entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const std::string &name : names) {
        joined += (joined.empty() ? "" : " ") + name;
    }
    return joined;
}

} // namespace testing_support
