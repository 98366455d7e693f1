// The sandbox backend: unit state in /etc/kova/units/<unit>.state.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kovacore_dev.h"
#include "service_backends.h"

namespace kovasystemd {
namespace {

constexpr char kUnitFolder[] = "/etc/kova/units";
constexpr char kLockFile[] = "/etc/kova/units/.lock";
constexpr char kStateSuffix[] = ".state";
constexpr char kEnabledKey[] = "enabled";
constexpr char kActiveKey[] = "active";
constexpr char kYes[] = "yes";
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kLockFileMode = 0644;

struct UnitState {
    bool exists = false;
    bool enabled = false;
    bool active = false;
};

struct FileCloser {
    void operator()(std::FILE *file) const noexcept { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

struct LineBuffer {
    char *text = nullptr;
    size_t capacity = 0;
    LineBuffer() = default;
    LineBuffer(const LineBuffer &) = delete;
    LineBuffer &operator=(const LineBuffer &) = delete;
    ~LineBuffer() { std::free(text); }
};

// An exclusive flock on a descriptor of its own: threads exclude each other too.
class FolderLock {
  public:
    explicit FolderLock(const char *path) noexcept {
        fd_ = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, kLockFileMode);
        if (fd_ < 0) {
            return;
        }
        int result;
        do {
            result = ::flock(fd_, LOCK_EX);
        } while (result != 0 && errno == EINTR);
        if (result != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;
    ~FolderLock() {
        if (fd_ >= 0) {
            ::close(fd_);  // closing the last descriptor drops the flock
        }
    }
    bool held() const noexcept { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

std::string stateFile(const std::string &unit) { return std::string(kUnitFolder) + "/" + unit + kStateSuffix; }

bool resolve(const std::string &fixedPath, std::string &resolved) {
    char buffer[PATH_MAX];
    if (KORECDevResolvePath(fixedPath.c_str(), buffer, sizeof buffer) != 0) {
        return false;
    }
    resolved = buffer;
    return true;
}

// mkdir -p, after one stat for the usual case of a folder already there.
bool makeFolders(const std::string &folder) {
    struct stat existing;
    if (::stat(folder.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        return true;
    }
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        std::string prefix = folder.substr(0, slash);
        if (::mkdir(prefix.c_str(), kFolderMode) != 0 && errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
    }
}

bool readState(const std::string &unit, UnitState &state) {
    std::string path;
    if (!resolve(stateFile(unit), path)) {
        return false;
    }
    state = UnitState{};
    UniqueFile file(std::fopen(path.c_str(), "re"));
    if (!file) {
        return errno == ENOENT;  // a unit without a file is neither enabled nor active
    }
    state.exists = true;
    LineBuffer line;
    ssize_t length;
    while ((length = ::getline(&line.text, &line.capacity, file.get())) >= 0) {
        std::string text(line.text, static_cast<size_t>(length));
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        size_t equals = text.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        std::string key = text.substr(0, equals);
        bool yes = text.compare(equals + 1, std::string::npos, kYes) == 0;
        if (key == kEnabledKey) {
            state.enabled = yes;
        } else if (key == kActiveKey) {
            state.active = yes;
        }
    }
    return !std::ferror(file.get());
}

bool writeState(const std::string &unit, const UnitState &state) {
    std::string content = std::string(kEnabledKey) + "=" + (state.enabled ? "yes" : "no") + "\n" + kActiveKey +
                          "=" + (state.active ? "yes" : "no") + "\n";
    return KORECFileWriteAtomic(stateFile(unit).c_str(), content.data(), content.size()) == 0;
}

} // namespace

int sandboxStatus(const std::string &unit, UnitProperty property) {
    UnitState state;
    if (!readState(unit, state)) {
        return -1;
    }
    return (property == UnitProperty::active ? state.active : state.enabled) ? 1 : 0;
}

bool sandboxChange(const std::string &unit, UnitChange change) {
    std::string folder;
    std::string lockFile;
    if (!resolve(kUnitFolder, folder) || !resolve(kLockFile, lockFile) || !makeFolders(folder)) {
        return false;
    }
    FolderLock lock(lockFile.c_str());
    if (!lock.held()) {
        return false;
    }
    UnitState state;
    if (!readState(unit, state)) {
        return false;
    }
    bool switchingOff = change == UnitChange::stop || change == UnitChange::disable;
    if (switchingOff && !state.exists) {
        return true;  // nothing to switch off
    }
    switch (change) {
    case UnitChange::enable: state.enabled = true; break;
    case UnitChange::start: state.active = true; break;
    case UnitChange::stop: state.active = false; break;
    case UnitChange::disable: state.enabled = false; break;
    }
    return writeState(unit, state);
}

} // namespace kovasystemd
