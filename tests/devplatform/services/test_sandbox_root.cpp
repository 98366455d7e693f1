// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Every stand-in entry that maps a fixed path refuses a sandbox root that is not an
// absolute path of an existing folder: it fails with the core's last error and errno
// saying why, and creates nothing, neither under the root nor beside the caller.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kovacore_dev.h"
#include "kovanetsdk.h"
#include "kovasdk.h"
#include "kovasdutils.h"
#include "kovasystemd.h"
#include "temp_root.h"

namespace {

using testing_support::TempRoot;

// The caller's current folder for the scope, put back after.
class WorkingFolder {
  public:
    // Opening the folder comes first because member initialisers run before the body. A descriptor
    // still leads back to the folder if it is renamed meanwhile, which a stored path would not.
    explicit WorkingFolder(const std::string &folder)
        : previous_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        EXPECT_EQ(::chdir(folder.c_str()), 0) << std::strerror(errno);
    }
    // In the test below, `inside` is declared after `folder` and so destroyed before it: the
    // process has left the temporary folder by the time TempRoot's destructor runs.
    ~WorkingFolder() {
        EXPECT_EQ(::fchdir(previous_), 0) << std::strerror(errno);
        ::close(previous_);
    }
    // A copy would close the same descriptor a second time.
    WorkingFolder(const WorkingFolder &) = delete;
    WorkingFolder &operator=(const WorkingFolder &) = delete;

  private:
    int previous_;
};

struct Entry {
    const char *name;
    // True when the call reported failure as its contract says.
    std::function<bool()> failed;
};

char buffer[256];
constexpr int kEveryInterface = 1;

// The entries report failure differently (-1, a negative number or false), so a lambda per entry
// folds its own convention into one bool that the test can ask for.
const Entry kEntries[] = {
    {"KORECFileGetKeyValue",
     [] { return KORECFileGetKeyValue("/etc/afp.conf", "k", buffer, sizeof buffer, 0) == -1; }},
    {"KORECFileSetKeyValue",
     [] { return KORECFileSetKeyValue("/etc/afp.conf", "k", "v", "%s=%s\n") == -1; }},
    {"KORECFileGetLine",
     [] { return KORECFileGetLine("/etc/afp.conf", "k", buffer, sizeof buffer, 0) == -1; }},
    {"KORECFileSetLine", [] { return KORECFileSetLine("/etc/afp.conf", "k", "k=v", 0) == -1; }},
    {"KORECFileWriteAtomic", [] { return KORECFileWriteAtomic("/etc/afp.conf", "x\n", 2) == -1; }},
    {"KORECFileLock", [] { return KORECFileLock(0x1002, 0) == -1; }},
    {"KORECExec",
     [] { return KORECExec("/usr/kova/sbin/afpd", nullptr, nullptr, nullptr, nullptr) == -1; }},
    {"KORECKill", [] { return KORECKill("afpd", 0) == -1; }},
    {"KORENetGetInterfaceInfo",
     [] {
         KORENetInterfaceInfo records[4];
         return KORENetGetInterfaceInfo(records, 4, kEveryInterface) == -1;
     }},
    {"KOVALogSet1", [] { return KOVALogSet1(1, 2, 0x11, "a", "b", "c", "d") == -1; }},
    {"KOVACSystemdEnable", [] { return !KOVACSystemdEnable("bonjour"); }},
    {"KOVACSystemdStart", [] { return !KOVACSystemdStart("bonjour"); }},
    {"KOVACSystemdActiveStatusGet", [] { return KOVACSystemdActiveStatusGet("bonjour") == -1; }},
    {"KOVASDTimeMachineGet",
     [] {
         TimeMachineConfig config = {};
         // Init has to succeed before Get is judged; a failing Init makes this false, so it can't
         // pass for a refusal by Get.
         bool failed = KOVASDTimeMachineInit(&config) == 0 && KOVASDTimeMachineGet(&config) < 0;
         // The test reads errno and the last error after this lambda returns, so Free must leave
         // both as the failing call set them.
         KOVASDTimeMachineFree(&config);
         return failed;
     }},
    {"KOVASDTimeMachineSet",
     [] {
         TimeMachineConfig config = {};
         // The order matters: Init gives the record the list that AppendShare needs, and Set then
         // has a share to store when it meets the bad root.
         bool failed = KOVASDTimeMachineInit(&config) == 0 &&
                       KOVASDTimeMachineAppendShare(&config, "Backups") == 0 &&
                       KOVASDTimeMachineSet(config) < 0;
         KOVASDTimeMachineFree(&config);
         return failed;
     }},
};

struct BadRoot {
    const char *what;
    const char *root; // relative to the test's folder unless it begins with '/'
    int error;
};

// The relative root is tried from inside the test's folder, so a "typo" folder created by mistake
// would show up in the same listing as one made under "/missing".
const BadRoot kBadRoots[] = {
    {"relative", "typo", EINVAL},
    {"missing", "/missing", ENOENT},
    {"a regular file", "/plain-file", ENOTDIR},
};

class RefusedRoot : public testing::TestWithParam<Entry> {};

// One test instance covers one entry and walks through the three bad roots with it.
TEST_P(RefusedRoot, failsWithTheReasonAndCreatesNothing) {
    TempRoot folder;
    folder.write("/plain-file", "not a folder\n");
    WorkingFolder inside(folder.path());
    for (const BadRoot &bad : kBadRoots) {
        SCOPED_TRACE(std::string("a root that is ") + bad.what);
        // "/missing" becomes a path below the temporary folder, while "typo" stays relative and
        // reaches the environment as it is.
        std::string root = bad.root[0] == '/' ? folder.at(bad.root) : bad.root;
        ASSERT_EQ(::setenv("KOVA_ROOT", root.c_str(), 1), 0);
        // Known values replace the last error and errno, so the checks below can't pass on what
        // the previous root left behind.
        KORECErrSetEx(0, "before", 0);
        errno = 0;

        EXPECT_TRUE(GetParam().failed());
        // Copied at once, since the assertions that follow may change errno themselves.
        int reason = errno;

        EXPECT_EQ(KORECErrGet(), KORECDEV_ERR_SANDBOX_ROOT);
        EXPECT_STREQ(KORECErrGetFile(), "KORECDevResolvePath");
        EXPECT_EQ(reason, bad.error) << std::strerror(reason);
        EXPECT_EQ(folder.listFolder("/"), "plain-file");
    }
}

// The entry's name becomes part of the test's name, where gtest takes letters, digits and
// underscores; names in the table must also be unique.
INSTANTIATE_TEST_SUITE_P(EveryMappedEntry, RefusedRoot, testing::ValuesIn(kEntries),
                         [](const testing::TestParamInfo<Entry> &entry) {
                             return std::string(entry.param.name);
                         });

TEST(UsableRoot, anAbsoluteFolderWithATrailingSlashStillMaps) {
    TempRoot folder;
    folder.write("/etc/afp.conf", "k=old\n");
    std::string root = folder.path() + "/";
    ASSERT_EQ(::setenv("KOVA_ROOT", root.c_str(), 1), 0);
    // The old line "k=old" is replaced, not joined by a second one, and the read below finds the
    // result at the usual place under the folder.
    EXPECT_EQ(KORECFileSetKeyValue("/etc/afp.conf", "k", "v", "%s=%s\n"), 0);
    EXPECT_EQ(folder.read("/etc/afp.conf"), "k=v\n");
}

} // namespace
