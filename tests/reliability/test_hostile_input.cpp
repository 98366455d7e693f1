// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Hostile arguments and hostile files: every call gives a clear result, a
// refused one writes nothing, and no file or list comes out malformed.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kovaafp.h"
#include "kovacore.h"
#include "kovacore_dev.h"
#include "kovasdk.h"
#include "reliability_support.h"
#include "sandbox_snapshot.h"
#include "temp_root.h"

namespace reliability {
namespace {

using testing_support::TempRoot;

// Both paths are relative to the sandbox root. Library calls and root.read or root.write take them
// as they stand, while direct system calls and streams need root.at() around them.
constexpr char kAfpdConf[] = "/usr/kova/etc/afpd.conf";
constexpr char kAtalkdConf[] = "/usr/kova/etc/atalkd.conf";
// Room for the longest zone name, 35 bytes, and its terminator. The two constants must change
// together.
constexpr int kZoneBufferSize = 36;
constexpr size_t kLongestZoneName = 35;
// A share name read into this buffer keeps at most 491 bytes, the last byte being the terminator.
constexpr int kShareBufferSize = 492;
// The second byte (0x10) picks the lock and the low byte the way it is taken. A low byte of 0, as
// in the next constant, is what the unlock call gets.
constexpr int kZoneListLockTry = 0x1002; // exclusive, one try: fails while anyone holds it
constexpr int kZoneListRelease = 0x1000;
// Used as both user and group id by the child that gives up root.
constexpr uid_t kNobody = 65534;

std::string serverLine(const TempRoot &root) {
    std::ifstream in(root.at(kAfpdConf));
    std::string text;
    while (std::getline(in, text)) {
        if (text.find("-nouservol") != std::string::npos) {
            return text;
        }
    }
    return "<none>";
}

// ---- Arguments with line ends, control bytes, quotes and blanks ----

struct TextCase {
    // Becomes the last part of the test's name, so it must be unique in the list and made of
    // letters and digits, as gtest demands.
    const char *label;
    // Held as a function because the list of cases is built before any sandbox exists. The call
    // may run only once the test body has set one up.
    std::function<int()> call;
    int expected;
    bool writes; // false: the sandbox must stay byte for byte as it was
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of TextCase.
// Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const TextCase &tested, std::ostream *out) {
    *out << tested.label;
}

class HostileText : public ::testing::TestWithParam<TextCase> {};

// Runs one case in a fresh full sandbox. The return value is checked for every case, the file
// comparison only for those that may not write.
TEST_P(HostileText, givesItsResultAndWritesOnlyWhatItMay) {
    TempRoot root;
    writeFullSandbox(root);
    // The programs the switch runs would leave a trace of their run.
    root.write("/usr/kova/sbin/afpd", "#!/bin/sh\necho ran >\"$KOVA_ROOT/afpd.ran\"\n", 0755);
    root.write("/usr/kova/etc/rc.atalk", "#!/bin/sh\necho ran >\"$KOVA_ROOT/rc.atalk.ran\"\n",
               0755);
    // Taken after the two scripts are in place, so they belong to the expected state. If either
    // one ran, its ".ran" file would be an extra entry and show up as a difference.
    const SandboxSnapshot before = snapshotOf(root);
    // The error text is fetched only when the comparison fails, which is after the call, so it
    // describes this call and not an earlier one.
    EXPECT_EQ(GetParam().call(), GetParam().expected) << lastErrorText();
    if (!GetParam().writes) {
        EXPECT_EQ(differences(snapshotOf(root), before), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, HostileText,
    ::testing::Values(
        TextCase{"ZoneWithNewline", [] { return KOVAAppleSetZoneValue("Lab\n-evil"); }, -1, false},
        TextCase{"ZoneWithCarriageReturn", [] { return KOVAAppleSetZoneValue("Lab\r"); }, -1,
                 false},
        TextCase{"ZoneWithBlank", [] { return KOVAAppleSetZoneValue("My Zone"); }, -1, false},
        TextCase{"ZoneWithTab", [] { return KOVAAppleSetZoneValue("My\tZone"); }, -1, false},
        TextCase{"SwitchValueWithNewline", [] { return KOREAppleSetZone("yes\nevil=1", "Lab"); },
                 -1, false},
        TextCase{"SwitchValueWithQuote", [] { return KOREAppleSetZone("ye\"s", "Lab"); }, -1,
                 false},
        TextCase{"SwitchValueWithCarriageReturn", [] { return KOREAppleSetZone("yes\r", "Lab"); },
                 -1, false},
        TextCase{"SwitchZoneWithBlank", [] { return KOREAppleSetZone("yes", "a b"); }, -1, false},
        TextCase{"ShareWithNewline",
                 [] { return KOVAAFPTimeMachineSet(nullptr, "a\nafp_share=b"); }, -1, false},
        TextCase{"ShareWithCarriageReturn", [] { return KOVAAFPTimeMachineSet(nullptr, "a\r"); },
                 -1, false},
        TextCase{"ShareWithControlByte", [] { return KOVAAFPTimeMachineSet(nullptr, "a\x01"); }, -1,
                 false},
        TextCase{"ShareOfInvalidUtf8", [] { return KOVAAFPTimeMachineSet(nullptr, "\xff\xfe"); },
                 -1, false},
        TextCase{"ShareOverlongUtf8", [] { return KOVAAFPTimeMachineSet(nullptr, "\xc0\xaf"); }, -1,
                 false},
        TextCase{"EmptyShare", [] { return KOVAAFPTimeMachineSet(nullptr, ""); }, -1, false},
        TextCase{"PageShareWithNewline", [] { return KOVAUISetAFP(1, "bad\nname"); }, -1, false},
        TextCase{"DeleteOfAShareWithNewline", [] { return KOVAAFPTimeMachineDel("Backup\n"); }, 0,
                 false},
        TextCase{"KeyValueWithNewline",
                 [] {
                     // Put through the format, this value would come out as two lines, "disconnect
                     // time= 0" and "guest=1", the second being a setting of its own.
                     return KORECFileSetKeyValue("/etc/afp.conf", "disconnect time", "0\nguest=1",
                                                 "%s= %s\n");
                 },
                 -1, false},
        TextCase{"KeyWithEquals",
                 [] { return KORECFileSetKeyValue("/etc/afp.conf", "a=b", "1", "%s=%s\n"); }, -1,
                 false},
        TextCase{"FormatWithDirective",
                 [] { return KORECFileSetKeyValue("/etc/afp.conf", "k", "1", "%s=%s%n\n"); }, -1,
                 false},
        TextCase{"LineWithInnerNewline",
                 [] { return KORECFileSetLine(kAfpdConf, "-nouservol", "a -nouservol\nb\n", 0); },
                 -1, false},
        // Accepted: quotes cannot end the server name, and UTF-8 is not the zone writer's to judge.
        TextCase{"ZoneWithQuotes", [] { return KOVAAppleSetZoneValue("\"Lab\""); }, 0, true},
        TextCase{"ZoneOfInvalidUtf8", [] { return KOVAAppleSetZoneValue("\xff\xfe"); }, 0, true},
        TextCase{"ShareWithBlanks", [] { return KOVAAFPTimeMachineSet(nullptr, "Time Machine"); },
                 0, true}),
    [](const ::testing::TestParamInfo<TextCase> &tested) {
        return std::string(tested.param.label);
    });

// The table above checks just the result of the accepted texts. Here each is read back through the
// getter, to show that it was stored without being quoted, escaped or cut.
TEST(HostileText, acceptedTextsReadBackAsTheyWereStored) {
    TempRoot root;
    writeFullSandbox(root);
    // Both rounds share one sandbox, so the second name must also replace the first.
    for (const std::string zone : {"\"Lab\"", "\xff\xfe"}) {
        ASSERT_EQ(KOVAAppleSetZoneValue(zone.c_str()), 0);
        char read[kZoneBufferSize] = {};
        ASSERT_EQ(KOVAAppleGetZoneValue(read, sizeof read), 0);
        EXPECT_EQ(read, zone);
    }
    ASSERT_EQ(KOVAAFPTimeMachineSet(nullptr, "Time Machine"), 0);
    char share[kShareBufferSize] = {};
    EXPECT_EQ(KOVAAFPTimeMachineGet(share, sizeof share), 1);
    EXPECT_STREQ(share, "Time Machine");
}

// ---- Zones and share names of 0, 35, 36 and 10,000 bytes ----

TEST(HostileLengths, zoneNamesAreStoredWholeAndReadBackOnlyWhenTheyFit) {
    for (size_t length : {size_t{0}, size_t{35}, size_t{36}, size_t{10000}}) {
        SCOPED_TRACE(length);
        TempRoot root;
        writeFullSandbox(root);
        const std::string before = root.read(kAfpdConf);
        const std::string zone(length, 'z');
        // The two sizeof terms count 12 and 17 bytes, each with its terminating NUL. Those two
        // extra bytes stand for the line's newline and the terminator in the buffer. With a host
        // name of 4 bytes, a zone of 36 needs 4 + 12 + 36 + 17 = 69 bytes and fits, while one of
        // 10,000 needs 10,033 and is refused.
        const bool fits =
            shortHostName().size() + sizeof ":AFPServer@" + length + sizeof " -tcp -nouservol" <=
            2048;
        ASSERT_EQ(KOVAAppleSetZoneValue(zone.c_str()), fits ? 0 : -1);
        if (!fits) {
            EXPECT_EQ(root.read(kAfpdConf), before) << "a line too long is not stored cut";
            continue;
        }
        char read[kZoneBufferSize];
        // Filled with a visible byte so that an empty result must have been written by the call,
        // and cannot come from a buffer that was zero to begin with.
        std::memset(read, '#', sizeof read);
        ASSERT_EQ(KOVAAppleGetZoneValue(read, sizeof read), 0);
        EXPECT_EQ(std::string(read), length <= kLongestZoneName ? zone : "")
            << "a zone that does not fit reads as none";
    }
}

// Unlike the single zone value, which reads as empty when it is too long, a name in the list is
// cut to 35 bytes and kept.
TEST(HostileLengths, zoneListNamesAreCutTo35BytesAndTerminated) {
    TempRoot root;
    writeFullSandbox(root);
    const std::string z35(35, 'a'), z36(36, 'a'), z10000(10000, 'a');
    root.write(kAtalkdConf,
               "eth0 -zone " + z35 + "\neth0 -zone " + z36 + " -zone " + z10000 + " -zone Short\n");
    KOVAAppleZone *list = nullptr;
    ASSERT_EQ(KOVAAppleZoneGet(nullptr, &list), 0);
    std::vector<std::string> names;
    for (const KOVAAppleZone *zone = list; zone != nullptr; zone = zone->next) {
        // Proves that a terminator lies inside the array before the name is used as a C string on
        // the next line. ASSERT stops the test here, since reading on would run past the field.
        ASSERT_NE(std::memchr(zone->name, '\0', sizeof zone->name), nullptr);
        names.push_back(zone->name);
    }
    KOVAAppleZoneFree(list);
    // Repeats are found on the whole text, so three distinct texts give three records.
    EXPECT_EQ(names, (std::vector<std::string>{z35, z35, z35, "Short"}));
}

// Share names have no upper limit among the lengths tried. The reader's buffer cuts what is
// returned, not what is stored: of 10,000 bytes, 491 come back.
TEST(HostileLengths, shareNamesOfEveryLength) {
    TempRoot root;
    writeFullSandbox(root);
    EXPECT_EQ(KOVAAFPTimeMachineSet(nullptr, ""), -1) << "an empty name is no share";
    for (size_t length : {size_t{35}, size_t{36}, size_t{10000}}) {
        SCOPED_TRACE(length);
        const std::string share(length, 's');
        ASSERT_EQ(KOVAAFPTimeMachineSet(nullptr, share.c_str()), 0) << lastErrorText();
        char read[kShareBufferSize];
        ASSERT_EQ(KOVAAFPTimeMachineGet(read, sizeof read), 1);
        EXPECT_EQ(std::string(read), share.substr(0, kShareBufferSize - 1))
            << "cut to the buffer, terminated";
        // The key in front and the newline behind make this match the whole name. A name cut in
        // the store would be followed by its newline too early and not be found.
        EXPECT_NE(root.read("/etc/kova/timemachine.conf").find("afp_share=" + share + "\n"),
                  std::string::npos)
            << "the store keeps the whole name";
    }
}

// ---- Server lines of 2047, 2048 and 100,000 bytes (with the newline) ----

std::string serverLineOf(size_t bytes) {
    const std::string head = "old -nouservol -opt ";
    return head + std::string(bytes - head.size() - 1, 'o') + "\n";
}

TEST(HostileLengths, aServerLineIsReadAndRewrittenWholeOrNotAtAll) {
    for (size_t bytes : {size_t{2047}, size_t{2048}, size_t{100000}}) {
        SCOPED_TRACE(bytes);
        TempRoot root;
        writeFullSandbox(root);
        // A line on either side shows whether the rewrite drops or joins its neighbours.
        const std::string before = "; first\n" + serverLineOf(bytes) + "last -tcp\n";
        root.write(kAfpdConf, before);
        const bool readable = bytes < 2048; // the line and its terminator fit the 2048-byte buffer

        // A known text, to tell a call that failed and left the buffer alone from one that stored
        // an empty zone. The line has no zone, so success must give "".
        char zone[kZoneBufferSize] = "untouched";
        EXPECT_EQ(KOVAAppleGetZoneValue(zone, sizeof zone), readable ? 0 : -1);
        EXPECT_STREQ(zone, readable ? "" : "untouched");

        // The rest of the line is carried over; with the host name it no longer fits.
        const std::string rest = serverLineOf(bytes).substr(4);
        // For 2047 bytes the rest is 2043. A host name of 3 bytes gives 3 + 1 + 2043 = 2047, which
        // still fits; one of 4 gives 2048, which does not. The expected result therefore depends
        // on the machine the test runs on.
        const bool fits = readable && shortHostName().size() + 1 + rest.size() < 2048;
        EXPECT_EQ(KOVAAppleClearZoneValue(), fits ? 0 : -1);
        EXPECT_EQ(root.read(kAfpdConf),
                  fits ? "; first\n" + shortHostName() + " " + rest + "last -tcp\n" : before);
    }
}

// ---- atalkd.conf that is no text file ----

bool zoneListLockIsFree() {
    if (KORECFileLock(kZoneListLockTry, 0) != 0) {
        return false;
    }
    return KORECFileUnlock(kZoneListRelease) == 0;
}

// The names of a list, after checking that it is well formed; freed.
std::vector<std::string> checkedNames(KOVAAppleZone *list) {
    std::vector<std::string> names;
    for (const KOVAAppleZone *zone = list; zone != nullptr; zone = zone->next) {
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        // This way the list is also freed after a failed check.
        EXPECT_NE(std::memchr(zone->name, '\0', sizeof zone->name), nullptr);
        // No bits other than the two known flags may be set, whatever bytes the file held.
        EXPECT_EQ(zone->flags & ~uint32_t{KOVA_APPLE_ZONE_CURRENT | KOVA_APPLE_ZONE_FIRST}, 0u);
        // The first record must carry the FIRST flag and no later one may.
        EXPECT_EQ((zone->flags & KOVA_APPLE_ZONE_FIRST) != 0, zone == list);
        names.push_back(zone->name);
    }
    KOVAAppleZoneFree(list);
    return names;
}

TEST(HostileZoneFile, aFolderIsAFailureAndTheLockIsReleased) {
    TempRoot root;
    writeFullSandbox(root);
    ::unlink(root.at(kAtalkdConf).c_str());
    ASSERT_EQ(::mkdir(root.at(kAtalkdConf).c_str(), 0755), 0);
    // Its address gives the out pointer a value that is neither null nor a real list, so storing
    // even a null pointer on failure would be noticed.
    KOVAAppleZone sentinel = {};
    KOVAAppleZone *list = &sentinel;
    // On Linux a folder can be opened for reading and fails only at the read, so a successful open
    // does not yet mean a usable file.
    EXPECT_EQ(KOVAAppleZoneGet(nullptr, &list), -1);
    EXPECT_EQ(list, &sentinel) << "nothing is stored on failure";
    EXPECT_TRUE(zoneListLockIsFree());
}

// A FIFO would block the open until someone writes, holding the zone list's lock;
// a device such as /dev/zero would be one endless line. Both are refused at once.
TEST(HostileZoneFile, aFifoOrADeviceIsAFailureAtOnce) {
    for (const char *kind : {"fifo", "device"}) {
        SCOPED_TRACE(kind);
        TempRoot root;
        writeFullSandbox(root);
        ::unlink(root.at(kAtalkdConf).c_str());
        if (std::string(kind) == "fifo") {
            ASSERT_EQ(::mkfifo(root.at(kAtalkdConf).c_str(), 0644), 0);
        } else {
            // A link to the device is enough, as creating a device node would need root.
            ASSERT_EQ(::symlink("/dev/zero", root.at(kAtalkdConf).c_str()), 0);
        }
        // The forked child inherits the sandbox and runs the call on its own, so a call that
        // blocks or dies cannot take the test program with it.
        ForkedProcess child([] {
            ::alarm(5); // a blocked call ends the child with SIGALRM rather than hanging the test
            KOVAAppleZone sentinel = {};
            KOVAAppleZone *list = &sentinel;
            int result = KOVAAppleZoneGet(nullptr, &list);
            // Exit code 0 needs all three: the call failed, nothing was stored, and the lock is
            // free again.
            return result == -1 && list == &sentinel && zoneListLockIsFree() ? 0 : 1;
        });
        // 142 is 128 plus 14, the number of SIGALRM.
        EXPECT_EQ(child.wait(), 0) << "142: the call blocked; 1: it did not fail cleanly";
    }
}

// Mixes known zone lines into 64 KiB of random bytes. The noise may yield names of its own, so the
// test asks for a well-formed list that contains the known names, not for an exact one.
TEST(HostileZoneFile, binaryBytesAndNulsGiveAWellFormedList) {
    TempRoot root;
    writeFullSandbox(root);
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(20261222);
    std::string bytes;
    for (int i = 0; i < 64 * 1024; ++i) {
        bytes += static_cast<char>(random() & 0xFF);
        // True at 0, 4096 and so on up to 61440, which makes 16 known lines. The newline in front
        // ends whatever random line came before, so "eth0" starts a line of its own.
        if (i % 4096 == 0) {
            bytes += "\neth0 -zone Z" + std::to_string(i) + "\n";
        }
    }
    root.write(kAtalkdConf, bytes);
    KOVAAppleZone *list = nullptr;
    ASSERT_EQ(KOVAAppleZoneGet(nullptr, &list), 0);
    std::vector<std::string> names = checkedNames(list);
    for (int i = 0; i < 64 * 1024; i += 4096) {
        EXPECT_NE(std::find(names.begin(), names.end(), "Z" + std::to_string(i)), names.end()) << i;
    }
    EXPECT_TRUE(zoneListLockIsFree());
}

TEST(HostileZoneFile, aNulByteEndsTheLineForTheTokenizer) {
    TempRoot root;
    writeFullSandbox(root);
    // The length must be given, since the constructor would otherwise stop at the NUL after 12
    // bytes. The 40 bytes are 13 up to and including the NUL, 14 for the rest of that line and 13
    // for the second line.
    root.write(kAtalkdConf, std::string("eth0 -zone A\0 -zone Hidden\neth0 -zone B\n", 40));
    KOVAAppleZone *list = nullptr;
    ASSERT_EQ(KOVAAppleZoneGet(nullptr, &list), 0);
    // "Hidden" is lost with the rest of its line, but "B" shows that the NUL ends just that line
    // and not the reading of the file.
    EXPECT_EQ(checkedNames(list), (std::vector<std::string>{"A", "B"}));
}

TEST(HostileZoneFile, aLineOf100MegabytesIsReadWhole) {
    TempRoot root;
    writeFullSandbox(root);
    {
        // The stream lives in a block of its own so that it is flushed and closed before the
        // library reads the file.
        std::ofstream out(root.at(kAtalkdConf), std::ios::binary);
        out << "eth0 -zone First ";
        const std::string chunk(1 << 20, 'x');
        // Writes 100 times 1 MiB of "x" with no blank between, so the line holds one huge word
        // that is not a zone name. "Last" comes after it and is found only if the line is read to
        // its end.
        for (int i = 0; i < 100; ++i) {
            out << chunk;
        }
        out << " -zone Last\n";
    }
    KOVAAppleZone *list = nullptr;
    ASSERT_EQ(KOVAAppleZoneGet(nullptr, &list), 0);
    EXPECT_EQ(checkedNames(list), (std::vector<std::string>{"First", "Last"}));
}

// As root, a mode of 0 hides nothing: the call runs in a child that has become nobody.
TEST(HostileZoneFile, anUnreadableFileIsAFailure) {
    TempRoot root;
    writeFullSandbox(root);
    ::chmod(root.path().c_str(), 0755);
    ASSERT_EQ(::mkdir(root.at("/run").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(root.at("/run/lock").c_str(), 0755), 0);
    // The lock folder is made beforehand and open to all, since nobody could not create it in the
    // sandbox. The chmod that follows is needed because mkdir's mode is reduced by the umask.
    ASSERT_EQ(::mkdir(root.at("/run/lock/kova").c_str(), 0777), 0);
    ::chmod(root.at("/run/lock/kova").c_str(), 0777);
    // Sets the file's mode, then calls the library in a child and returns its exit code. The
    // parent keeps its own user, so it can change the mode again for the next round.
    auto zoneGetAsNobody = [&](mode_t mode) {
        ::chmod(root.at(kAtalkdConf).c_str(), mode);
        ForkedProcess child([] {
            // The order matters: the groups and the group id must go first, because after setuid
            // the process may no longer change them. A test not run as root skips this, as a mode
            // of 0 already shuts out the file's owner.
            if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 ||
                                     ::setuid(kNobody) != 0)) {
                return 10;
            }
            KOVAAppleZone sentinel = {};
            KOVAAppleZone *list = &sentinel;
            int result = KOVAAppleZoneGet(nullptr, &list);
            if (result == 0 && list != &sentinel) {
                KOVAAppleZoneFree(list);
            }
            if (!zoneListLockIsFree()) {
                return 11;
            }
            // 0 means the file was read, 1 that the call failed and stored nothing, 12 any other
            // outcome.
            return result == 0 ? 0 : result == -1 && list == &sentinel ? 1 : 12;
        });
        return child.wait();
    };
    // This round comes first to show that nobody can reach everything else the call needs. Only
    // then does the failure in the next round point to the file's mode.
    ASSERT_EQ(zoneGetAsNobody(0644), 0)
        << "the sandbox must work for nobody when the file is readable";
    EXPECT_EQ(zoneGetAsNobody(0), 1)
        << "10: cannot become nobody, 11: lock held, 12: stored on failure";
}

// ---- Configuration files that are symbolic links ----

struct LinkCase {
    const char *label;
    // The path that the test replaces by a link. It is either the file the call writes or the lock
    // file it takes first.
    const char *file;
    std::function<int()> write;
};

void PrintTo(const LinkCase &tested, std::ostream *out) {
    *out << tested.label;
}

class LinkedFile : public ::testing::TestWithParam<LinkCase> {};

// A writer refuses the link: it would otherwise put its temporary file, and
// then the new file, beside the link and not beside what it points at.
TEST_P(LinkedFile, isRefusedByItsWriterAndNeitherItNorItsTargetChanges) {
    TempRoot root;
    writeFullSandbox(root);
    const std::string file = GetParam().file;
    const std::string target = "/opt/elsewhere/" + file.substr(file.rfind('/') + 1);
    // The target gets the file's own content, so the link leads to valid data and a refusal cannot
    // be blamed on a missing or empty target.
    root.write(target, root.read(file), 0644);
    ::unlink(root.at(file).c_str());
    ASSERT_EQ(::symlink(root.at(target).c_str(), root.at(file).c_str()), 0);
    // Taken once the link is in place, so the comparison covers the link, its target and any
    // temporary file left beside either.
    const SandboxSnapshot before = snapshotOf(root);

    EXPECT_EQ(GetParam().write(), -1);
    EXPECT_EQ(differences(snapshotOf(root), before), "");
}

TEST_P(LinkedFile, thatDanglesIsNotCreatedThroughTheLink) {
    TempRoot root;
    writeFullSandbox(root);
    const std::string file = GetParam().file;
    ::unlink(root.at(file).c_str());
    // The folders on the way to the target are made next, so that just the last name is missing.
    // An open that creates files would then succeed through the link and leave "new-file" behind.
    ASSERT_EQ(::symlink(root.at("/opt/missing/new-file").c_str(), root.at(file).c_str()), 0);
    ::mkdir(root.at("/opt").c_str(), 0755);
    ::mkdir(root.at("/opt/missing").c_str(), 0755);
    const SandboxSnapshot before = snapshotOf(root);

    EXPECT_EQ(GetParam().write(), -1);
    EXPECT_EQ(differences(snapshotOf(root), before), "");
}

// The last two cases link the lock file instead of the data file, with calls already used above.
// The refusal must hold there too, or taking the lock would touch a file elsewhere.
INSTANTIATE_TEST_SUITE_P(
    Writers, LinkedFile,
    ::testing::Values(LinkCase{"KeyValue", "/etc/afp.conf",
                               [] { return KOVAAFPDisconnectQuickSet(1); }},
                      LinkCase{"Line", kAfpdConf, [] { return KOVAAppleSetZoneValue("Lab"); }},
                      LinkCase{"TimeMachineStore", "/etc/kova/timemachine.conf",
                               [] { return KOVAAFPTimeMachineSet(nullptr, "Other"); }},
                      LinkCase{"UnitState", "/etc/kova/units/bonjour.state",
                               [] { return KOVAUISetBonjourSupport(1, nullptr); }},
                      LinkCase{"EventLog", "/var/log/kova/events.log",
                               [] { return KOVALogSet1(2, 1, 1, "x", "", "", ""); }},
                      LinkCase{"TimeMachineLock", "/etc/kova/.timemachine.conf.lock",
                               [] { return KOVAAFPTimeMachineSet(nullptr, "Other"); }},
                      LinkCase{"UnitLock", "/etc/kova/units/.lock",
                               [] { return KOVAUISetBonjourSupport(1, nullptr); }}),
    [](const ::testing::TestParamInfo<LinkCase> &tested) {
        return std::string(tested.param.label);
    });

// A link in the folder part of the path is accepted, unlike a link in place of the file itself.
// Here afpd.conf remains an ordinary file that is reached through a linked folder.
TEST(LinkedFolder, theTemporaryFileLiesBesideTheFileInTheFolderTheLinkNames) {
    TempRoot root;
    writeFullSandbox(root);
    ASSERT_EQ(::mkdir(root.at("/opt").c_str(), 0755), 0);
    ASSERT_EQ(::rename(root.at("/usr/kova/etc").c_str(), root.at("/opt/kova-etc").c_str()), 0);
    ASSERT_EQ(::symlink(root.at("/opt/kova-etc").c_str(), root.at("/usr/kova/etc").c_str()), 0);
    // Both listings are compared again after the write. A temporary file left behind, or a new
    // file put in the wrong folder, would change one of them.
    const std::string before =
        root.listFolder("/usr/kova") + " | " + root.listFolder("/opt/kova-etc");

    ASSERT_EQ(KOVAAppleSetZoneValue("Lab"), 0) << lastErrorText();
    EXPECT_EQ(serverLine(root), shortHostName() + ":AFPServer@Lab -tcp -nouservol");
    EXPECT_EQ(root.listFolder("/usr/kova") + " | " + root.listFolder("/opt/kova-etc"), before);
}

} // namespace
} // namespace reliability
