// Running a program and waiting for it, without a shell.
#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

#include "kovacore_dev.h"
#include "last_error.h"
#include "mapped_path.h"

extern char **environ;

namespace {

constexpr const char *kEntry = "KORECExec";
constexpr int kMaxArguments = 4;
// Like a shell's 128 + signal, but negative: a signal is a failure to the caller.
constexpr int kSignalResultBase = 128;

} // namespace

extern "C" int KORECExec(const char *path, const char *arg1, const char *arg2, const char *arg3,
                         const char *arg4) {
    kovacore::MappedPath program(path, kEntry);
    if (!program.ok()) {
        return -1;
    }
    // Absolute only: no search along PATH, no dependence on the caller's folder.
    if (path[0] != '/') {
        return kovacore::fail(KORECDEV_ERR_INVALID_ARGUMENT, kEntry);
    }
    const char *given[kMaxArguments] = {arg1, arg2, arg3, arg4};
    char *argv[kMaxArguments + 2] = {const_cast<char *>(program.c_str())};
    for (int i = 0; i < kMaxArguments && given[i] != nullptr; ++i) {
        argv[i + 1] = const_cast<char *>(given[i]);
    }

    pid_t child;
    int spawnError = ::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ);
    if (spawnError != 0) {
        errno = spawnError;
        return kovacore::fail(KORECDEV_ERR_EXEC, kEntry);
    }
    int status;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return kovacore::fail(KORECDEV_ERR_EXEC, kEntry);
        }
    }
    if (WIFSIGNALED(status)) {
        // It ran: "cannot be run" would send the reader to the wrong cause.
        kovacore::fail(KORECDEV_ERR_EXEC_SIGNAL, kEntry);
        return -(kSignalResultBase + WTERMSIG(status));
    }
    return WEXITSTATUS(status);
}
