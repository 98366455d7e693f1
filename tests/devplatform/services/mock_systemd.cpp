// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "mock_systemd.h"

#include "test_files.h"

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

// Passed to spawned children, so a variable set with setenv beforehand reaches them.
extern char **environ;

namespace mock_systemd {
namespace {

constexpr char kDaemon[] = "/usr/bin/dbus-daemon";
// Debian's python3-dbusmock belongs to the system's interpreter.
constexpr char kPython[] = "/usr/bin/python3";
constexpr char kSystemdName[] = "org.freedesktop.systemd1";
constexpr char kManagerPath[] = "/org/freedesktop/systemd1";
constexpr char kManagerInterface[] = "org.freedesktop.systemd1.Manager";
constexpr char kUnitInterface[] = "org.freedesktop.systemd1.Unit";
constexpr char kMockInterface[] = "org.freedesktop.DBus.Mock";
constexpr auto kStartTimeout = std::chrono::seconds(20);
constexpr auto kStopTimeout = std::chrono::seconds(5);
constexpr auto kPollInterval = std::chrono::milliseconds(20);

// Refers to a Python variable n, so a body that includes this text must assign n first.
const char kNoSuchUnit[] = "raise dbus.exceptions.DBusException('Unit ' + n + ' not found.', "
                           "name='org.freedesktop.systemd1.NoSuchUnit')";

// Python bodies of the manager methods the template lacks.
const std::string kLoadUnit = "ret = self.units[args[0]]";
// A known unit without a recorded state reports "disabled". The getattr default covers the time
// before any state has been stored.
const std::string kGetUnitFileState =
    "n = args[0]\n"
    "if n not in self.units: " +
    std::string(kNoSuchUnit) +
    "\n"
    "ret = getattr(self, 'unit_file_states', {}).get(n, 'disabled')";
const std::string kSetUnitFileState =
    "self.unit_file_states = getattr(self, 'unit_file_states', {})\n"
    "self.unit_file_states[args[0]] = args[1]";
// Returns a boolean and a list of (type, link, target) triples, matching the "ba(sss)" signature
// given in addUnit. The loop checks and switches one unit at a time, so an unknown name raises
// after earlier names have already changed.
const std::string kEnableUnitFiles =
    "self.unit_file_states = getattr(self, 'unit_file_states', {})\n"
    "for n in args[0]:\n"
    "    if n not in self.units: " +
    std::string(kNoSuchUnit) +
    "\n"
    "    self.unit_file_states[n] = 'enabled'\n"
    "ret = (False, [('symlink', '/etc/systemd/system/multi-user.target.wants/' + n, "
    "'/lib/systemd/system/' + n) for n in args[0]])";
const std::string kDisableUnitFiles =
    "self.unit_file_states = getattr(self, 'unit_file_states', {})\n"
    "for n in args[0]:\n"
    "    if n not in self.units: " +
    std::string(kNoSuchUnit) +
    "\n"
    "    self.unit_file_states[n] = 'disabled'\n"
    "ret = [('unlink', '/etc/systemd/system/multi-user.target.wants/' + n, '') for n in args[0]]";
const std::string kRefuse = "raise dbus.exceptions.DBusException('Refused by the test.', "
                            "name='org.freedesktop.DBus.Error.AccessDenied')";

// Ties the file actions to a scope, so they are destroyed on early returns too. Copying is
// disabled because two owners would destroy the same actions.
struct SpawnFiles {
    posix_spawn_file_actions_t actions;
    SpawnFiles() { posix_spawn_file_actions_init(&actions); }
    SpawnFiles(const SpawnFiles &) = delete;
    SpawnFiles &operator=(const SpawnFiles &) = delete;
    ~SpawnFiles() { posix_spawn_file_actions_destroy(&actions); }
};

// Starts argv[0] without a PATH search, so it must be a full path. Returns the child's process id,
// or -1 when the spawn fails.
pid_t spawn(const std::vector<std::string> &argv, SpawnFiles &files) {
    std::vector<char *> args;
    for (const std::string &arg : argv) {
        // These pointers borrow from argv, which outlives the spawn call. The cast only satisfies
        // the char * interface.
        args.push_back(const_cast<char *>(arg.c_str()));
    }
    // The argument array must end in a null pointer.
    args.push_back(nullptr);
    pid_t child = -1;
    if (posix_spawn(&child, args[0], &files.actions, nullptr, args.data(), environ) != 0) {
        return -1;
    }
    return child;
}

// Output of a helper goes to a file, so a failure can show it.
void redirectOutput(SpawnFiles &files, const std::string &path) {
    posix_spawn_file_actions_addopen(&files.actions, STDOUT_FILENO, path.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Runs after the open action, so stderr joins stdout in the same file. In the opposite order
    // it would keep the parent's stdout.
    posix_spawn_file_actions_adddup2(&files.actions, STDOUT_FILENO, STDERR_FILENO);
}

bool exitedWith(pid_t child, int wanted) {
    int status = 0;
    // The check for a positive id comes first because waitpid(-1) would wait for any child, not
    // report a failed spawn.
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == wanted;
}

// Polls without blocking. A true result also reaps the child, so its id must not be waited for or
// signalled again.
bool hasExited(pid_t child) {
    int status = 0;
    return ::waitpid(child, &status, WNOHANG) == child;
}

// Asks the child to end, polls for up to five seconds, then kills it and waits for it. Setting the
// caller's id to -1 makes a repeated call do nothing.
void endProcess(pid_t &child) {
    // kill() with zero or a negative id addresses process groups or many processes, so such values
    // must not get through.
    if (child <= 0) {
        return;
    }
    ::kill(child, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
    while (!hasExited(child)) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    child = -1;
}

using testing_support::readFile;

// The template's object path of a unit.
std::string unitPath(const std::string &unit) {
    // Maps dots and dashes to underscores: "my-app.service" becomes
    // "/org/freedesktop/systemd1/unit/my_app_service".
    std::string escaped = unit;
    for (char &c : escaped) {
        if (c == '.' || c == '-') {
            c = '_';
        }
    }
    return std::string(kManagerPath) + "/unit/" + escaped;
}

// Reads the address line dbus-daemon prints once it listens.
std::string readAddress(int fd) {
    std::string address;
    auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (address.find('\n') == std::string::npos) {
        // The remaining time is recomputed on each round, so output arriving in small pieces
        // cannot stretch the total wait beyond the one deadline.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        struct pollfd ready = {fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            return {};
        }
        char chunk[256];
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        // Zero means that the write end was closed, as when the daemon exits before printing an
        // address.
        if (got <= 0) {
            return {};
        }
        address.append(chunk, static_cast<size_t>(got));
    }
    // Cuts off the newline and anything read after it.
    return address.substr(0, address.find('\n'));
}

} // namespace

// Tests the two requirements in turn: an executable daemon, and a Python interpreter that can
// import both modules. The import runs in a child with its output discarded, and its exit code
// gives the answer.
std::string whyUnavailable() {
    if (::access(kDaemon, X_OK) != 0) {
        return std::string(kDaemon) + " is not installed";
    }
    SpawnFiles files;
    posix_spawn_file_actions_addopen(&files.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&files.actions, STDOUT_FILENO, STDERR_FILENO);
    if (!exitedWith(spawn({kPython, "-c", "import dbusmock, dbus"}, files), 0)) {
        return std::string("python3-dbusmock is not installed for ") + kPython;
    }
    return {};
}

MockSystemd::~MockSystemd() {
    // Also cleans up after a start() that failed halfway, since stop() skips a null connection,
    // unset process ids and an empty folder name.
    stop();
}

std::string MockSystemd::start() {
    folder_ = testing_support::makeTemporaryFolder("kova-bus");
    if (folder_.empty()) {
        return "mkdtemp failed";
    }
    logFile_ = folder_ + "/calls.log";
    std::string config = folder_ + "/bus.conf";
    std::ofstream(config)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <listen>unix:path="
        << folder_
        << "/socket</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow user=\"*\"/>\n"
           "    <allow own=\"*\"/>\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";

    int addressPipe[2];
    // Close-on-exec keeps both original pipe ends out of spawned programs. The daemon gets just
    // the duplicate made below.
    if (::pipe2(addressPipe, O_CLOEXEC) != 0) {
        return "pipe failed";
    }
    {
        SpawnFiles files;
        redirectOutput(files, folder_ + "/daemon.out");
        // The child's copy of the write end has no close-on-exec; ours keeps it.
        constexpr int kAddressFd = 3;
        // The number must match the --print-address argument, which tells the daemon where to
        // write its address.
        posix_spawn_file_actions_adddup2(&files.actions, addressPipe[1], kAddressFd);
        daemon_ =
            spawn({kDaemon, "--nofork", "--config-file=" + config, "--print-address=3"}, files);
    }
    ::close(addressPipe[1]);
    // The parent's write end is closed by now, so the read sees end of file if the daemon dies,
    // without waiting for the timeout.
    address_ = daemon_ > 0 ? readAddress(addressPipe[0]) : std::string();
    ::close(addressPipe[0]);
    if (address_.empty()) {
        return "dbus-daemon did not start: " + readFile(folder_ + "/daemon.out", "");
    }
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);

    {
        SpawnFiles files;
        redirectOutput(files, folder_ + "/mock.out");
        // The mock inherits the bus address exported just above, so that step has to come before
        // this spawn.
        mock_ = spawn({kPython, "-m", "dbusmock", "--template", "systemd", "--logfile", logFile_},
                      files);
    }
    if (mock_ <= 0) {
        return "the mock could not be started";
    }
    // Opens a connection of its own through the same exported address. The helpers use it to
    // control the mock.
    if (sd_bus_open_system(&control_) < 0) {
        return "cannot connect to the private bus at " + address_;
    }
    // A running mock process may not have claimed its name yet, so the bus is asked repeatedly
    // until the name has an owner. This wait gets a fresh 20 seconds, separate from the daemon's.
    auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    for (;;) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message *reply = nullptr;
        // Stays 0 when the call fails, which makes a failed query count as "not yet". The D-Bus
        // type "b" is read into an int.
        int owned = 0;
        if (sd_bus_call_method(control_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "NameHasOwner", &error, &reply, "s",
                               kSystemdName) >= 0) {
            sd_bus_message_read(reply, "b", &owned);
        }
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        if (owned) {
            return {};
        }
        if (hasExited(mock_)) {
            // hasExited() has already reaped this process, so clearing the id keeps stop() from
            // signalling or waiting for it.
            mock_ = -1;
            return "the mock ended: " + readFile(folder_ + "/mock.out", "");
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return "the mock did not take its bus name in time: " +
                   readFile(folder_ + "/mock.out", "");
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

// Closes the connection first, then ends the mock, then the daemon it talks to. The folder goes
// last because it holds the bus socket and the files of both processes.
void MockSystemd::stop() {
    if (control_ != nullptr) {
        sd_bus_flush_close_unref(control_);
        control_ = nullptr;
    }
    endProcess(mock_);
    endProcess(daemon_);
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (!folder_.empty()) {
        testing_support::removeTree(folder_);
        folder_.clear();
    }
}

// Calls a method of the mock's control interface on the object at path. The types string is a
// D-Bus signature, and the variadic arguments must match it: strings as const char *, and an array
// as its element count followed by the elements. A failure is recorded with the mock's output, and
// the test continues.
void MockSystemd::callMock(const char *path, const char *method, const char *types, ...) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message *reply = nullptr;
    va_list args;
    va_start(args, types);
    int result = sd_bus_call_methodv(control_, kSystemdName, path, kMockInterface, method, &error,
                                     &reply, types, args);
    va_end(args);
    if (result < 0) {
        ADD_FAILURE() << "mock call " << method
                      << " failed: " << (error.message ? error.message : "") << "\n"
                      << readFile(folder_ + "/mock.out", "");
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
}

void MockSystemd::addMethod(const std::string &name, const std::string &in, const std::string &out,
                            const std::string &code) {
    // The five strings are the interface, the method name, its input and output signatures, and
    // the Python body.
    callMock(kManagerPath, "AddMethod", "sssss", kManagerInterface, name.c_str(), in.c_str(),
             out.c_str(), code.c_str());
}

void MockSystemd::addUnit(const std::string &unit) {
    // The extra manager methods are installed once, with the first unit. A refusal set earlier
    // through makeMethodFail() for one of them would be replaced here, so add a unit first.
    if (!methodsAdded_) {
        addMethod("LoadUnit", "s", "o", kLoadUnit);
        addMethod("GetUnitFileState", "s", "s", kGetUnitFileState);
        addMethod("EnableUnitFiles", "asbb", "ba(sss)", kEnableUnitFiles);
        addMethod("DisableUnitFiles", "asb", "a(sss)", kDisableUnitFiles);
        addMethod("SetUnitFileStateForTest", "ss", "", kSetUnitFileState);
        methodsAdded_ = true;
    }
    callMock(kManagerPath, "AddMockUnit", "s", unit.c_str());
}

void MockSystemd::setActiveState(const std::string &unit, const std::string &state) {
    // The 1 is the number of entries in the a{sv} dictionary. Its single entry is the key
    // "ActiveState" with a variant of type "s".
    callMock(unitPath(unit).c_str(), "UpdateProperties", "sa{sv}", kUnitInterface, 1, "ActiveState",
             "s", state.c_str());
}

// Uses the helper method that addUnit() installs, so at least one unit must have been added.
void MockSystemd::setUnitFileState(const std::string &unit, const std::string &state) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    if (sd_bus_call_method(control_, kSystemdName, kManagerPath, kManagerInterface,
                           "SetUnitFileStateForTest", &error, nullptr, "ss", unit.c_str(),
                           state.c_str()) < 0) {
        ADD_FAILURE() << "setting the unit file state failed: "
                      << (error.message ? error.message : "");
    }
    sd_bus_error_free(&error);
}

void MockSystemd::makeMethodFail(const std::string &method, const std::string &signature,
                                 const std::string &result) {
    addMethod(method, signature, result, kRefuse);
}

void MockSystemd::markCalls() {
    std::string log = readFile(logFile_, "");
    // The mark is a byte offset into the log. Nothing is removed, so earlier calls stay in the
    // file.
    mark_ = log.size();
}

std::vector<std::string> MockSystemd::callsSinceMark() const {
    std::string log = readFile(logFile_, "");
    std::vector<std::string> calls;
    // A log no longer than the mark gives an empty stream, which also avoids calling substr() with
    // an offset past the end.
    std::istringstream lines(log.size() > mark_ ? log.substr(mark_) : std::string());
    std::string line;
    while (std::getline(lines, line)) {
        size_t space = line.find(' '); // after the time stamp
        // A line "12.5 LoadUnit x" becomes "LoadUnit x". A line without a space is kept whole.
        std::string call = space == std::string::npos ? line : line.substr(space + 1);
        // Signals come later from the mock's idle loop, GetAll from its own Get,
        // "raised" repeats a failed call: none is a call of the stand-in's.
        bool own = call.rfind("emit ", 0) == 0 || call.rfind("GetAll ", 0) == 0 ||
                   call.find(" raised: ") != std::string::npos;
        if (!own) {
            calls.push_back(call);
        }
    }
    return calls;
}

} // namespace mock_systemd
