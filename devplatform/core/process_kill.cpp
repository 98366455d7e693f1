// Ending processes by name: the sandbox's own daemons, or every match on the host.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/pidfd.h>
#include <unistd.h>
#include <vector>

#include "file_access.h"
#include "kovacore_dev.h"
#include "last_error.h"
#include "unique_fd.h"

namespace {

constexpr const char *kEntry = "KORECKill";
constexpr const char *kRunsEntry = "KORECDevProcessRuns";
constexpr const char *kPidFolder = "/run/";
constexpr const char *kPidFileSuffix = ".pid";
// The kernel keeps the first 15 bytes of a process name (TASK_COMM_LEN 16 with the NUL).
constexpr size_t kCommLength = 15;
constexpr size_t kMaxNameLength = 255;
constexpr size_t kProcReadLimit = 4096;
// How long a process may take to end after SIGTERM, then after SIGKILL.
constexpr int kTermGraceMilliseconds = 3000;
constexpr int kKillGraceMilliseconds = 1000;
// How often a process without a pidfd is looked at while it is given time to end.
constexpr int kPidPollMilliseconds = 10;

// A process picked to be ended; its pidfd pins it, so a reused pid is never signalled.
// Without pidfds (kernels before 5.3, or under valgrind) it is signalled by pid, its
// name checked again right before each signal.
struct Target {
    kovadev::UniqueFd pidfd;
    pid_t pid = -1;
    std::string pidFile; // the sandbox's pid file, removed once the process is gone
    bool ended = false;
};

// /proc files report no size, so they are read to their end, at most a page:
// enough for comm, stat, and the argv[0] at the start of cmdline.
std::string readProcFile(pid_t pid, const char *entry) {
    std::string path = "/proc/" + std::to_string(pid) + "/" + entry;
    kovadev::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    char page[kProcReadLimit];
    size_t filled = 0;
    while (fd.valid() && filled < sizeof page) {
        ssize_t got = ::read(fd.get(), page + filled, sizeof page - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        filled += static_cast<size_t>(got);
    }
    return std::string(page, filled);
}

std::string_view baseName(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string executableBaseName(pid_t pid) {
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char target[PATH_MAX];
    ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    return length <= 0
               ? std::string()
               : std::string(baseName(std::string_view(target, static_cast<size_t>(length))));
}

std::string argumentZeroBaseName(pid_t pid) {
    std::string commandLine = readProcFile(pid, "cmdline");
    return std::string(baseName(commandLine.c_str())); // argv[0] ends at the first NUL
}

// The kernel cuts long names, so a cut match must be confirmed by the program's own name.
bool isNamed(pid_t pid, const std::string &name) {
    std::string comm = readProcFile(pid, "comm");
    if (!comm.empty() && comm.back() == '\n') {
        comm.pop_back();
    }
    if (name.size() <= kCommLength) {
        return comm == name;
    }
    return comm == name.substr(0, kCommLength) &&
           (executableBaseName(pid) == name || argumentZeroBaseName(pid) == name);
}

// A zombie has ended already; only its parent's wait is missing.
bool isZombie(pid_t pid) {
    std::string stat = readProcFile(pid, "stat");
    size_t nameEnd = stat.rfind(')');
    return nameEnd == std::string::npos || nameEnd + 2 >= stat.size() || stat[nameEnd + 2] == 'Z' ||
           stat[nameEnd + 2] == 'X';
}

// Opens the pidfd first and checks the name after, so the check is about the pinned process.
// A kernel without pidfds must not make a running process look gone.
bool pin(pid_t pid, const std::string &name, Target &target) {
    target.pid = pid;
    target.pidfd.reset(::pidfd_open(pid, 0));
    if (!target.pidfd.valid() && errno != ENOSYS) {
        return false;
    }
    return isNamed(pid, name) && !isZombie(pid);
}

// For a target without a pidfd: gone, a zombie, or its pid now names another process.
bool endedByPid(const Target &target, const std::string &name) {
    return !isNamed(target.pid, name) || isZombie(target.pid);
}

int sendSignal(Target &target, const std::string &name, int signal) {
    if (target.pidfd.valid()) {
        return ::pidfd_send_signal(target.pidfd.get(), signal, nullptr, 0);
    }
    if (endedByPid(target, name)) {
        errno = ESRCH;
        return -1;
    }
    return ::kill(target.pid, signal);
}

bool parsePid(const std::string &text, pid_t &pid) {
    char *end = nullptr;
    errno = 0;
    long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || value <= 0 || value > INT_MAX ||
        std::string_view(end).find_first_not_of(" \t\r\n") != std::string_view::npos) {
        return false;
    }
    pid = static_cast<pid_t>(value);
    return true;
}

// What to do with a pid file that names no running process of the name.
enum class StalePidFile { Remove, Keep };

// Under a sandbox root only the process named by the sandbox's pid file counts.
bool findSandboxTarget(const std::string &pidFile, const std::string &name,
                       std::vector<Target> &targets, StalePidFile stale) {
    std::string text;
    switch (kovacore::readWholeFile(pidFile.c_str(), text)) {
    case kovadev::ReadOutcome::Missing:
        return true;
    case kovadev::ReadOutcome::Failed:
        return false;
    case kovadev::ReadOutcome::Read:
        break;
    }
    Target target;
    pid_t pid;
    if (!parsePid(text, pid) || pid == ::getpid() || !pin(pid, name, target)) {
        if (stale == StalePidFile::Remove) {
            // The daemon is gone, or its pid now names another process.
            ::unlink(pidFile.c_str());
        }
        return true;
    }
    target.pidFile = pidFile;
    targets.push_back(std::move(target));
    return true;
}

bool findHostTargets(const std::string &name, std::vector<Target> &targets) {
    std::unique_ptr<DIR, int (*)(DIR *)> proc(::opendir("/proc"), ::closedir);
    if (!proc) {
        return false;
    }
    const pid_t self = ::getpid();
    while (const dirent *entry = ::readdir(proc.get())) {
        pid_t pid;
        if (!parsePid(entry->d_name, pid) || pid == self || !isNamed(pid, name)) {
            continue;
        }
        Target target;
        if (pin(pid, name, target)) {
            targets.push_back(std::move(target));
        }
    }
    return true;
}

bool signalAll(std::vector<Target> &targets, const std::string &name, int signal) {
    bool sent = true;
    for (Target &target : targets) {
        if (target.ended || sendSignal(target, name, signal) == 0) {
            continue;
        }
        if (errno == ESRCH) {
            target.ended = true;
        } else {
            sent = false;
        }
    }
    return sent;
}

// Waits until every target has ended or the time is up; a pidfd turns readable at the end,
// a target without one is looked at every few milliseconds.
void awaitEnd(std::vector<Target> &targets, const std::string &name, int milliseconds) {
    std::vector<pollfd> watched;
    bool anyByPid = false;
    for (Target &target : targets) {
        watched.push_back({target.ended ? -1 : target.pidfd.get(), POLLIN, 0});
        anyByPid = anyByPid || (!target.ended && !target.pidfd.valid());
    }
    timespec start;
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        timespec now;
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        bool waiting = false;
        for (size_t i = 0; i < targets.size(); ++i) {
            Target &target = targets[i];
            if (watched[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                target.ended = true;
                watched[i].fd = -1;
            }
            if (!target.ended && !target.pidfd.valid() && endedByPid(target, name)) {
                target.ended = true;
            }
            waiting = waiting || !target.ended;
        }
        if (!waiting || elapsed >= milliseconds) {
            return;
        }
        long slice = milliseconds - elapsed;
        if (anyByPid && slice > kPidPollMilliseconds) {
            slice = kPidPollMilliseconds;
        }
        if (::poll(watched.data(), watched.size(), static_cast<int>(slice)) < 0 && errno != EINTR) {
            return;
        }
    }
}

int endTargets(std::vector<Target> &targets, const std::string &name) {
    bool sent = signalAll(targets, name, SIGTERM);
    awaitEnd(targets, name, kTermGraceMilliseconds);
    sent = signalAll(targets, name, SIGKILL) && sent;
    awaitEnd(targets, name, kKillGraceMilliseconds);

    int ended = 0;
    bool survivors = false;
    for (Target &target : targets) {
        if (!target.ended) {
            survivors = true;
            continue;
        }
        ++ended;
        if (!target.pidFile.empty()) {
            ::unlink(target.pidFile.c_str());
        }
    }
    return sent && !survivors ? ended : kovacore::fail(KORECDEV_ERR_KILL, kEntry);
}

bool isValidName(const char *name) {
    return name != nullptr && name[0] != '\0' && std::strchr(name, '/') == nullptr &&
           std::strlen(name) <= kMaxNameLength;
}

// The processes Kill ends for name: the sandbox's pid file under a root, else every match.
// -1 with the last error recorded when they cannot be looked for.
int findTargets(const std::string &name, StalePidFile stale, std::vector<Target> &targets,
                const char *entry) {
    const std::string fixedPidFile = kPidFolder + name + kPidFileSuffix;
    char pidFile[PATH_MAX];
    if (KORECDevResolvePath(fixedPidFile.c_str(), pidFile, sizeof pidFile) != 0) {
        return -1; // the mapping recorded why
    }
    // A mapped path differs from the fixed one exactly when a sandbox root is set.
    bool sandboxed = fixedPidFile != pidFile;
    bool found = sandboxed ? findSandboxTarget(pidFile, name, targets, stale)
                           : findHostTargets(name, targets);
    return found ? 0 : kovacore::fail(KORECDEV_ERR_KILL, entry);
}

} // namespace

extern "C" int KORECKill(const char *name, int flags) {
    if (!isValidName(name) || flags != 0) {
        return kovacore::fail(KORECDEV_ERR_INVALID_ARGUMENT, kEntry);
    }
    try {
        const std::string processName = name;
        std::vector<Target> targets;
        if (findTargets(processName, StalePidFile::Remove, targets, kEntry) != 0) {
            return -1;
        }
        return endTargets(targets, processName);
    } catch (const std::exception &) {
        return kovacore::fail(KORECDEV_ERR_NO_MEMORY, kEntry);
    }
}

extern "C" int KORECDevProcessRuns(const char *name) {
    if (!isValidName(name)) {
        return kovacore::fail(KORECDEV_ERR_INVALID_ARGUMENT, kRunsEntry);
    }
    try {
        std::vector<Target> targets;
        if (findTargets(name, StalePidFile::Keep, targets, kRunsEntry) != 0) {
            return -1;
        }
        return targets.empty() ? 0 : 1;
    } catch (const std::exception &) {
        return kovacore::fail(KORECDEV_ERR_NO_MEMORY, kRunsEntry);
    }
}
