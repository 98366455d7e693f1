// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// How every writer replaces a file: atomically, durably, in place, and never beside a link.
#include <cerrno>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core_test_support.h"
#include "kovacore_dev.h"
#include "temp_root.h"

namespace {

using core_test::errorText;
using core_test::lastError;
using testing_support::TempRoot;

// Parent of kFile. Tests that don't write the file through TempRoot make /etc and then this folder
// themselves, parent first, because mkdir creates one level at a time.
constexpr const char *kFolder = "/etc/kova";
constexpr const char *kFile = "/etc/kova/test.conf";
// One key line and one option line, so that each writer finds something to change: SetKeyValue
// replaces the first line, SetLine the second, WriteAtomic both.
constexpr const char *kOriginal = "key=1\nsrv -nouservol\n";

// One writer, called the way the other code calls it.
struct Writer {
    // Also the function name that errorText puts into the expected message, so it must be spelled
    // exactly like the function that write calls.
    const char *entry;
    // Takes no argument because each lambda fixes its path and new content; this lets one loop run
    // every writer. Gives the writer's own result, 0 or -1.
    std::function<int()> write;
    const char *written; // the file afterwards, from kOriginal
};

// Every call here is valid for a file that holds kOriginal, so a -1 comes from the fault or the
// path that the test set up. A writer added to this list is picked up by the tests that loop over
// it. The 6 is the length of "whole\n" without its terminator.
std::vector<Writer> writers() {
    return {
        {"KORECFileSetKeyValue", [] { return KORECFileSetKeyValue(kFile, "key", "2", "%s=%s\n"); },
         "key=2\nsrv -nouservol\n"},
        {"KORECFileSetLine",
         [] { return KORECFileSetLine(kFile, "-nouservol", "new -nouservol\n", 0); },
         "key=1\nnew -nouservol\n"},
        {"KORECFileWriteAtomic", [] { return KORECFileWriteAtomic(kFile, "whole\n", 6); },
         "whole\n"},
    };
}

struct FaultCase {
    const char *step;
    KORECDevFaultStep fault;
};

class FailedReplace : public testing::TestWithParam<FaultCase> {};

TEST_P(FailedReplace, leavesTheOriginalAndNoTemporaryFile) {
    for (const Writer &writer : writers()) {
        SCOPED_TRACE(writer.entry);
        // A new root for each writer, so that a file left by one cannot show up in the listing of
        // the next.
        TempRoot root;
        root.write(kFile, kOriginal);
        KORECDevInjectFault(GetParam().fault, EIO);
        EXPECT_EQ(writer.write(), -1);
        int expectedCode =
            GetParam().fault == KORECDEV_FAULT_READ ? KORECDEV_ERR_READ : KORECDEV_ERR_WRITE;
        EXPECT_EQ(lastError(), errorText(expectedCode, writer.entry));
        EXPECT_EQ(root.read(kFile), kOriginal);
        // The listing names everything in the folder, so a temporary file left behind would appear
        // beside test.conf.
        EXPECT_EQ(root.listFolder(kFolder), "test.conf");
        // Disarms the fault in case the writer failed before reaching it; otherwise it could hit
        // the next writer in the loop.
        KORECDevInjectFault(KORECDEV_FAULT_NONE, 0);
    }
}

// The steps up to and including the rename, where a failure must keep the old content. The folder
// sync comes after the rename and leaves the new content, so it has its own test below.
INSTANTIATE_TEST_SUITE_P(Steps, FailedReplace,
                         testing::Values(FaultCase{"CreateTemp", KORECDEV_FAULT_CREATE_TEMP},
                                         FaultCase{"Write", KORECDEV_FAULT_WRITE},
                                         FaultCase{"Fsync", KORECDEV_FAULT_FSYNC},
                                         FaultCase{"Rename", KORECDEV_FAULT_RENAME}),
                         [](const testing::TestParamInfo<FaultCase> &tested) {
                             // Becomes part of the test name, where GoogleTest accepts only
                             // letters, digits and underscores, and no name twice.
                             return tested.param.step;
                         });

TEST(FileReplace, aFailedReadLeavesTheOriginal) {
    // WriteAtomic does not read the file it replaces.
    for (const Writer &writer : writers()) {
        // Wrapped in std::string so that the text is compared and not the two pointers.
        if (std::string(writer.entry) == "KORECFileWriteAtomic") {
            continue;
        }
        SCOPED_TRACE(writer.entry);
        TempRoot root;
        root.write(kFile, kOriginal);
        KORECDevInjectFault(KORECDEV_FAULT_READ, EIO);
        EXPECT_EQ(writer.write(), -1);
        EXPECT_EQ(lastError(), errorText(KORECDEV_ERR_READ, writer.entry));
        EXPECT_EQ(root.read(kFile), kOriginal);
    }
}

TEST(FileReplace, aFailedReadFailsTheReaders) {
    TempRoot root;
    root.write(kFile, kOriginal);
    char text[64];
    KORECDevInjectFault(KORECDEV_FAULT_READ, EIO);
    EXPECT_EQ(KORECFileGetKeyValue(kFile, "key", text, sizeof text, 0), -1);
    EXPECT_EQ(lastError(), errorText(KORECDEV_ERR_READ, "KORECFileGetKeyValue"));
    // Armed a second time, because the failure of the first reader has used the fault up.
    KORECDevInjectFault(KORECDEV_FAULT_READ, EIO);
    EXPECT_EQ(KORECFileGetLine(kFile, "-nouservol", text, sizeof text, 0), -1);
    EXPECT_EQ(lastError(), errorText(KORECDEV_ERR_READ, "KORECFileGetLine"));
}

TEST(FileReplace, aFaultIsUsedUpByOneFailure) {
    TempRoot root;
    root.write(kFile, kOriginal);
    KORECDevInjectFault(KORECDEV_FAULT_WRITE, ENOSPC);
    EXPECT_EQ(KORECFileWriteAtomic(kFile, "a\n", 2), -1);
    // Nothing disarms the fault between the two calls, so this success shows that the first
    // failure did.
    EXPECT_EQ(KORECFileWriteAtomic(kFile, "b\n", 2), 0) << lastError();
    EXPECT_EQ(root.read(kFile), "b\n");
}

TEST(FileReplace, aFailedFolderSyncIsReportedAfterTheRename) {
    TempRoot root;
    root.write(kFile, kOriginal);
    KORECDevInjectFault(KORECDEV_FAULT_FOLDER_SYNC, EIO);
    // A result of -1 therefore does not prove that the old content is still there: here the caller
    // gets an error although the new file is already in place.
    EXPECT_EQ(KORECFileWriteAtomic(kFile, "new\n", 4), -1);
    EXPECT_EQ(lastError(), errorText(KORECDEV_ERR_WRITE, "KORECFileWriteAtomic"));
    EXPECT_EQ(root.read(kFile), "new\n")
        << "the rename had happened; only its durability is in doubt";
    EXPECT_EQ(root.listFolder(kFolder), "test.conf");
}

TEST(FileReplace, aNewFileThatFailsLeavesNothing) {
    for (KORECDevFaultStep fault : {KORECDEV_FAULT_CREATE_TEMP, KORECDEV_FAULT_WRITE,
                                    KORECDEV_FAULT_FSYNC, KORECDEV_FAULT_RENAME}) {
        SCOPED_TRACE(fault);
        TempRoot root;
        ::mkdir(root.at("/etc").c_str(), 0755);
        ::mkdir(root.at(kFolder).c_str(), 0755);
        KORECDevInjectFault(fault, EIO);
        EXPECT_EQ(KORECFileSetKeyValue(kFile, "key", "1", "%s=%s\n"), -1);
        // Without an earlier file there is nothing to keep, so the folder must be empty: neither a
        // partial test.conf nor a temporary file.
        EXPECT_EQ(root.listFolder(kFolder), "");
    }
}

TEST(FileReplace, theFileIsReplacedNotRewritten) {
    TempRoot root;
    root.write(kFile, kOriginal);
    struct stat before;
    ASSERT_EQ(::stat(root.at(kFile).c_str(), &before), 0);
    ASSERT_EQ(KORECFileSetKeyValue(kFile, "key", "2", "%s=%s\n"), 0) << lastError();
    struct stat after;
    ASSERT_EQ(::stat(root.at(kFile).c_str(), &after), 0);
    // A write in place would keep the inode. With a rename the old and the new file exist side by
    // side until the switch, so their inode numbers cannot be equal.
    EXPECT_NE(before.st_ino, after.st_ino)
        << "a reader holding the old file must keep seeing it whole";
}

TEST(FileReplace, modeAndOwnerAreKept) {
    for (const Writer &writer : writers()) {
        SCOPED_TRACE(writer.entry);
        TempRoot root;
        // 0640 differs from the 0644 that a newly created file gets, so a writer that did not
        // carry the mode over would be noticed.
        root.write(kFile, kOriginal, 0640);
        const uid_t owner = 1234;
        const gid_t group = 5678;
        // Giving a file to another user needs privilege. The skip returns from the whole test, not
        // just from this round of the loop.
        if (::chown(root.at(kFile).c_str(), owner, group) != 0) {
            GTEST_SKIP() << "changing the owner needs root";
        }
        ASSERT_EQ(writer.write(), 0) << lastError();
        EXPECT_EQ(root.read(kFile), writer.written);
        struct stat info;
        ASSERT_EQ(::stat(root.at(kFile).c_str(), &info), 0);
        // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits:
        // 0100640 of a regular file becomes 0640.
        EXPECT_EQ(info.st_mode & 07777, 0640u);
        EXPECT_EQ(info.st_uid, owner);
        EXPECT_EQ(info.st_gid, group);
    }
}

TEST(FileReplace, writersRefuseASymbolicLink) {
    for (const Writer &writer : writers()) {
        SCOPED_TRACE(writer.entry);
        TempRoot root;
        root.write("/elsewhere/target.conf", kOriginal);
        ::mkdir(root.at("/etc").c_str(), 0755);
        ::mkdir(root.at(kFolder).c_str(), 0755);
        // The target is given with the root's own path, because the kernel resolves the link and
        // knows nothing of the temporary root.
        ASSERT_EQ(::symlink(root.at("/elsewhere/target.conf").c_str(), root.at(kFile).c_str()), 0);
        EXPECT_EQ(writer.write(), -1);
        EXPECT_EQ(lastError(), errorText(KORECDEV_ERR_PATH_REFUSED, writer.entry));
        EXPECT_EQ(root.read("/elsewhere/target.conf"), kOriginal);
        // Both folders are listed, since a temporary file could have been made beside the target
        // as well as beside the link.
        EXPECT_EQ(root.listFolder("/elsewhere"), "target.conf");
        EXPECT_EQ(root.listFolder(kFolder), "test.conf");
    }
}

TEST(FileReplace, readersFollowASymbolicLink) {
    TempRoot root;
    root.write("/elsewhere/target.conf", kOriginal);
    ::mkdir(root.at("/etc").c_str(), 0755);
    ::mkdir(root.at(kFolder).c_str(), 0755);
    ASSERT_EQ(::symlink(root.at("/elsewhere/target.conf").c_str(), root.at(kFile).c_str()), 0);
    char value[16];
    // Reading through a link replaces nothing, so it is allowed where writing is refused; 1 means
    // that the key was found.
    EXPECT_EQ(KORECFileGetKeyValue(kFile, "key", value, sizeof value, 0), 1);
    EXPECT_STREQ(value, "1");
}

TEST(FileReplace, writersRefuseAFolder) {
    TempRoot root;
    ::mkdir(root.at("/etc").c_str(), 0755);
    ::mkdir(root.at(kFolder).c_str(), 0755);
    ::mkdir(root.at(kFile).c_str(), 0755);
    // The refusal must come from the check of the path: a failure at a later step would be
    // reported as KORECDEV_ERR_WRITE.
    EXPECT_EQ(KORECFileWriteAtomic(kFile, "x", 1), -1);
    EXPECT_EQ(lastError(), errorText(KORECDEV_ERR_PATH_REFUSED, "KORECFileWriteAtomic"));
}

TEST(FileReplace, writeAtomicWritesEveryByte) {
    TempRoot root;
    ::mkdir(root.at("/etc").c_str(), 0755);
    ::mkdir(root.at(kFolder).c_str(), 0755);
    // The explicit length keeps the NUL byte; without it the string would end after "a". The five
    // bytes also include a carriage return, which must not be converted.
    const std::string data("a\0b\r\n", 5);
    ASSERT_EQ(KORECFileWriteAtomic(kFile, data.data(), data.size()), 0) << lastError();
    EXPECT_EQ(root.read(kFile), data);
    // A null pointer is valid only together with length 0, and then empties the file; the same
    // pointer with length 1 is refused below.
    ASSERT_EQ(KORECFileWriteAtomic(kFile, nullptr, 0), 0) << lastError();
    EXPECT_EQ(root.read(kFile), "");
    EXPECT_EQ(KORECFileWriteAtomic(kFile, nullptr, 1), -1);
    EXPECT_EQ(KORECFileWriteAtomic(nullptr, "x", 1), -1);
    EXPECT_EQ(lastError(), errorText(KORECDEV_ERR_INVALID_ARGUMENT, "KORECFileWriteAtomic"));
}

constexpr int kEditors = 6;
// Edits count from 0, so the last value of each editor is 39. Six editors make 240 replacements of
// the same file.
constexpr int kEditsEach = 40;

// One key for each editor, key0 to key5. No editor writes another's key, so a missing or older
// value means that an edit was lost.
std::string keyOf(int editor) {
    return "key" + std::to_string(editor);
}

// Every editor's last value must be there: no edit was lost to another's replace.
void expectEveryLastEdit() {
    for (int editor = 0; editor < kEditors; ++editor) {
        // Zeroed because a read that finds no key leaves the buffer alone, and the comparison
        // below needs a terminated string.
        char value[16] = {};
        EXPECT_EQ(KORECFileGetKeyValue(kFile, keyOf(editor).c_str(), value, sizeof value, 0), 1)
            << keyOf(editor);
        EXPECT_STREQ(value, std::to_string(kEditsEach - 1).c_str()) << keyOf(editor);
    }
}

// Each call changes one line and replaces the whole file, so an editor working from an older copy
// would undo another's edit. Reports by its result and not by an expectation, since it also runs
// in forked children, whose failed expectations would not reach the parent.
bool editRepeatedly(int editor) {
    for (int edit = 0; edit < kEditsEach; ++edit) {
        if (KORECFileSetKeyValue(kFile, keyOf(editor).c_str(), std::to_string(edit).c_str(),
                                 "%s=%s\n") != 0) {
            return false;
        }
    }
    return true;
}

TEST(FileReplace, concurrentEditsInThreadsAreNeverLost) {
    TempRoot root;
    root.write(kFile, "# shared\n");
    std::vector<std::thread> editors;
    // Each thread writes only its own element and the test reads them after the joins, so no lock
    // is needed.
    bool succeeded[kEditors] = {};
    for (int editor = 0; editor < kEditors; ++editor) {
        // The index is captured by value because the loop goes on changing it while the thread
        // runs.
        editors.emplace_back([editor, &succeeded] { succeeded[editor] = editRepeatedly(editor); });
    }
    for (std::thread &editor : editors) {
        // Needed before the vector goes away: destroying a thread that is still joinable ends the
        // program.
        editor.join();
    }
    for (int editor = 0; editor < kEditors; ++editor) {
        EXPECT_TRUE(succeeded[editor]) << keyOf(editor);
    }
    expectEveryLastEdit();
    EXPECT_EQ(root.listFolder(kFolder), "test.conf");
}

TEST(FileReplace, concurrentEditsInProcessesAreNeverLost) {
    TempRoot root;
    ::mkdir(root.at("/etc").c_str(), 0755);
    ::mkdir(root.at(kFolder).c_str(), 0755); // the first editor creates the file
    std::vector<pid_t> children;
    for (int editor = 0; editor < kEditors; ++editor) {
        // Forked editors share no memory, so a lock held only inside one process would pass the
        // thread test and fail here.
        pid_t child = ::fork();
        if (child == 0) {
            // The child must end in _exit: it then neither returns into the parent's part of the
            // test nor destroys its copy of the root.
            bool edited = editRepeatedly(editor);
            if (!edited) {
                std::fprintf(stderr, "editor %d failed: %s\n", editor,
                             core_test::lastError().c_str());
            }
            ::_exit(edited ? 0 : 1);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        // All children must have ended before the values are checked, or an edit still under way
        // would look like a lost one.
        EXPECT_EQ(core_test::waitForChild(child), 0);
    }
    expectEveryLastEdit();
    EXPECT_EQ(root.listFolder(kFolder), "test.conf");
}

} // namespace
