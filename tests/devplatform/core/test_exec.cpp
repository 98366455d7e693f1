/*
 * Runs small shell scripts through KORECExec and checks the result, the arguments and the
 * environment they get, and the recorded error when they cannot run. Each test makes its own
 * TempRoot first, because program paths are looked up under that root; scripts report back through
 * their exit status or through a file that the test reads from the root. Exit statuses come back
 * as they are, from 0 to 255, so failures of the call itself are negative.
 */
#include <gtest/gtest.h>
#include <string>

#include "core_test_support.h"
#include "kovacore_dev.h"
#include "temp_root.h"

namespace {

using core_test::errorText;
using core_test::lastError;
using testing_support::TempRoot;

constexpr const char *kProgram = "/usr/kova/etc/rc.test";

struct ExitCase {
    const char *what;
    const char *script;
    int expected;
};

class ExecExit : public testing::TestWithParam<ExitCase> {};

TEST_P(ExecExit, returnsTheProgramsExitStatus) {
    TempRoot root;
    root.write(kProgram, GetParam().script, 0755);
    EXPECT_EQ(KORECExec(kProgram, nullptr, nullptr, nullptr, nullptr), GetParam().expected)
        << lastError();
}

INSTANTIATE_TEST_SUITE_P(Statuses, ExecExit,
                         testing::Values(ExitCase{"success", "#!/bin/sh\nexit 0\n", 0},
                                         ExitCase{"failure", "#!/bin/sh\nexit 7\n", 7},
                                         ExitCase{"highest status", "#!/bin/sh\nexit 255\n", 255}),
                         [](const testing::TestParamInfo<ExitCase> &tested) {
                             return core_test::caseName(tested.param.what);
                         });

TEST(Exec, passesTheArgumentsUpToTheFirstNullWithoutAShell) {
    TempRoot root;
    root.write(kProgram, "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"$KOVA_ROOT/args\"\n", 0755);
    ASSERT_EQ(KORECExec(kProgram, "a b", "$HOME;x", nullptr, "ignored"), 0) << lastError();
    // The script prints the argument count first, then each argument. The null in third place ends
    // the list at 2, the space does not split "a b", and $HOME stays as written because no shell
    // expands it.
    EXPECT_EQ(root.read("/args"), "2|a b|$HOME;x|");
    ASSERT_EQ(KORECExec(kProgram, nullptr, "ignored", nullptr, nullptr), 0);
    EXPECT_EQ(root.read("/args"), "0|");
}

TEST(Exec, theProgramInheritsTheEnvironment) {
    TempRoot root;
    // The bracket test is the script's last command, so its status becomes the exit status: 0 with
    // the mark set, 1 without it.
    root.write(kProgram, "#!/bin/sh\n[ \"$KOVACORE_TEST_MARK\" = here ]\n", 0755);
    ::setenv("KOVACORE_TEST_MARK", "here", 1);
    EXPECT_EQ(KORECExec(kProgram, nullptr, nullptr, nullptr, nullptr), 0);
    ::unsetenv("KOVACORE_TEST_MARK");
    EXPECT_EQ(KORECExec(kProgram, nullptr, nullptr, nullptr, nullptr), 1);
}

TEST(Exec, aProgramKilledByASignalIsAFailure) {
    TempRoot root;
    root.write(kProgram, "#!/bin/sh\nkill -KILL $$\n", 0755);
    // Signal 9 gives -137, which differs from the -1 of a program that never started.
    EXPECT_EQ(KORECExec(kProgram, nullptr, nullptr, nullptr, nullptr), -(128 + 9));
    EXPECT_EQ(lastError(), errorText(KORECDEV_ERR_EXEC_SIGNAL, "KORECExec"));
}

TEST(Exec, aProgramThatCannotStartFails) {
    TempRoot root;
    // Mode 0644 leaves out the execute bit; the loop also tries a path that does not exist and a
    // folder.
    root.write("/usr/kova/etc/not-executable", "#!/bin/sh\nexit 0\n", 0644);
    for (const char *program :
         {"/usr/kova/etc/missing", "/usr/kova/etc/not-executable", "/usr/kova/etc"}) {
        EXPECT_EQ(KORECExec(program, nullptr, nullptr, nullptr, nullptr), -1) << program;
        EXPECT_EQ(lastError(), errorText(KORECDEV_ERR_EXEC, "KORECExec")) << program;
    }
}

TEST(Exec, theProgramPathLiesUnderTheSandboxRoot) {
    TempRoot root;
    // /bin/true exists on the host, not under the root.
    EXPECT_EQ(KORECExec("/bin/true", nullptr, nullptr, nullptr, nullptr), -1);
}

TEST(Exec, refusesAMissingOrRelativePath) {
    TempRoot root;
    EXPECT_EQ(KORECExec(nullptr, nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(KORECExec("", nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(KORECExec("sh", nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(lastError(), errorText(KORECDEV_ERR_INVALID_ARGUMENT, "KORECExec"));
}

} // namespace
