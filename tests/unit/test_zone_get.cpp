// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The zone list read from atalkd.conf, against the fake platform.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "fake_platform.h"
#include "kovaafp.h"
#include "table_rows.h"
#include "temp_root.h"

namespace {

using testing_support::TempRoot;
using Lines = std::vector<std::string>;
using Log = std::vector<fake::LogEntry>;

// The path as the library names it. The tests pass it to TempRoot, whose at() gives the real
// location for steps that unlink or replace the file.
const std::string kAtalkdConf = "/usr/kova/etc/atalkd.conf";

// The platform calls of one listing, as fake::platformSequence() prints them.
const std::string kListInterfaces = "KORENetGetInterfaceInfo(32, 2)";
// The lock is taken after the interfaces are listed and before the server line is read. A case
// that ends earlier must show neither this call nor the unlock.
const std::string kLock = "KORECFileLock(0x1005, 5)";
const std::string kReadServerLine =
    "KORECFileGetLine(/usr/kova/etc/afpd.conf, -nouservol, 2048, 0)";
const std::string kUnlock = "KORECFileUnlock(0x1000)";
// The sequence of a call that got the lock, whether it then succeeds or fails. Hash calls are left
// out of platformSequence(), so the tests that care about those look at fake::calls() instead.
const Lines kFullSequence = {kListInterfaces, kLock, kReadServerLine, kUnlock};

// A pointer value the call must never store over.
KOVAAppleZone *const kUntouched = reinterpret_cast<KOVAAppleZone *>(std::uintptr_t{0x5e4711});

// Names of 36 bytes that agree in their first 35.
const std::string kCut(35, 'L');
// As whole texts these two differ, so neither is a repeat of the other, but a record keeps only 35
// bytes and both then read as kCut.
const std::string kLongOne = kCut + "1";
const std::string kLongTwo = kCut + "2";

// "Sales:5 Lab:0": each record's name and flags, carriage returns shown as <CR>.
std::string describe(const KOVAAppleZone *list) {
    // A null list gives the empty text, which is how the rows write "no zones". Flags are printed
    // in decimal, so a first record that is also current shows 4 + 1 = 5.
    std::string text;
    for (const KOVAAppleZone *zone = list; zone != nullptr; zone = zone->next) {
        if (!text.empty()) {
            text += ' ';
        }
        // A carriage return can be part of a zone name. Spelled out, it shows in a failure message
        // instead of moving the cursor.
        for (const char *c = zone->name; *c != '\0'; ++c) {
            text += *c == '\r' ? std::string("<CR>") : std::string(1, *c);
        }
        text += ':' + std::to_string(zone->flags);
    }
    return text;
}

// Sets the server line that the current zone is taken from. "Lab" gives "srv1:AFPServer@Lab
// -nouservol", and an empty zone gives "srv1 -nouservol", which names none. It replaces the
// default reply, so a test may call it again after SetUp.
void serveZone(const std::string &zone) {
    std::string serverName = zone.empty() ? "srv1" : "srv1:AFPServer@" + zone;
    fake::setDefault("KORECFileGetLine", fake::text(1, serverName + " -nouservol\n"));
}

// Three interfaces, so that the fake moves the interface hash to a new handle.
void arrangeWorkingPlatform() {
    fake::setDefault("KORENetGetInterfaceInfo", fake::interfaces({"eth0", "eth1", "eth2"}));
    serveZone("");
}

// Gives each test a fresh root, a reset fake and working replies, then checks after the test that
// the library freed its hashes. Tests only state what differs from that.
class ZoneGet : public testing::Test {
  protected:
    void SetUp() override {
        fake::reset();
        // Counted before the test body runs, so TearDown compares against this value and does not
        // depend on the count being zero.
        hashesBefore_ = fake::liveHashes();
        arrangeWorkingPlatform();
    }
    void TearDown() override {
        // Runs for failing calls too, so each error path in the tables below is also a leak check
        // without saying so.
        EXPECT_EQ(fake::liveHashes(), hashesBefore_) << "a hash was not freed\n" << fake::callLog();
    }

    TempRoot root_;
    int hashesBefore_ = 0;
};

// ---- what the file lists ----

struct ListCase {
    const char *name;
    std::string conf;
    std::string serverZone;    // empty: the server line names no zone
    // Null and empty are different requests: nullptr takes the lines of the reported interfaces,
    // while "" is a name that no line can start with.
    const char *interfaceName; // nullptr: every reported interface
    std::string expected;      // describe() of the list
};

class ZoneGetList : public ZoneGet, public testing::WithParamInterface<ListCase> {};

// The sequence is the same for each row, including those that list nothing: the lock is taken and
// released and the server line read once, whatever the configuration holds.
TEST_P(ZoneGetList, listsEachZoneOnceWithItsMarks) {
    const ListCase &c = GetParam();
    root_.write(kAtalkdConf, c.conf);
    // Comes after SetUp has served a line without a zone, and replaces it.
    serveZone(c.serverZone);
    KOVAAppleZone *list = kUntouched;

    // Has to be fatal, as does the next check: after a failure list still holds kUntouched, and
    // describe() would follow that made-up address.
    ASSERT_EQ(KOVAAppleZoneGet(c.interfaceName, &list), 0) << fake::callLog();
    ASSERT_NE(list, kUntouched) << "the list was not stored";
    EXPECT_EQ(describe(list), c.expected) << fake::callLog();
    EXPECT_TRUE(fake::logEntries().empty()) << fake::callLog();
    EXPECT_EQ(fake::platformSequence(), kFullSequence) << fake::callLog();
    KOVAAppleZoneFree(list);
}

// The first record carries 4. The value 1 marks the current zone and falls to the first record
// unless a record behind it equals the server's zone. With "Lab", "Sales:5 Lab:0" becomes "Sales:4
// Lab:1"; with "Elsewhere", no record matches and A keeps 5. The match is by exact letter case and
// against the cut name. In the twin row the first name matches as well, but the match behind it
// still takes the 1 away, leaving 4 and 1.
INSTANTIATE_TEST_SUITE_P(
    Marks, ZoneGetList,
    testing::Values(
        ListCase{"NoServerZoneMarksTheFirst", "eth0 -zone \"Sales\" -zone Lab\n", "", nullptr,
                 "Sales:5 Lab:0"},
        ListCase{"ServerZoneSecondTakesTheMark", "eth0 -zone \"Sales\" -zone Lab\n", "Lab", nullptr,
                 "Sales:4 Lab:1"},
        ListCase{"ServerZoneFirst", "eth0 -zone \"Sales\" -zone Lab\n", "Sales", nullptr,
                 "Sales:5 Lab:0"},
        ListCase{"ServerZoneThird", "eth0 -zone A -zone B\neth1 -zone C -zone D\n", "C", nullptr,
                 "A:4 B:0 C:1 D:0"},
        ListCase{"ServerZoneNotListed", "eth0 -zone A -zone B -zone C\n", "Elsewhere", nullptr,
                 "A:5 B:0 C:0"},
        ListCase{"LetterCaseDifferenceIsNotCurrent", "eth0 -zone Sales -zone Lab\n", "lab", nullptr,
                 "Sales:5 Lab:0"},
        // Both cut names equal the server's zone: each record behind the first is current.
        ListCase{"CutNamesEqualToServerZoneAreBothCurrent",
                 "eth0 -zone First -zone " + kLongOne + " -zone " + kLongTwo + "\n", kCut, nullptr,
                 "First:4 " + kCut + ":1 " + kCut + ":1"},
        ListCase{"CutNameFirstAndCurrentLosesTheMarkToItsTwin",
                 "eth0 -zone " + kLongOne + " -zone " + kLongTwo + "\n", kCut, nullptr,
                 kCut + ":4 " + kCut + ":1"},
        // Repeats are found on the whole text, so only the exact repeat is dropped.
        ListCase{"RepeatFoundBeforeTheCut",
                 "eth0 -zone " + kLongOne + " -zone " + kLongTwo + " -zone " + kLongOne + "\n", "",
                 nullptr, kCut + ":5 " + kCut + ":0"},
        // The zone reader gives the empty text for a zone that does not fit 36 bytes.
        ListCase{"ServerZoneTooLongMatchesNothing", "eth0 -zone Lab -zone " + kLongOne + "\n",
                 kLongOne, nullptr, "Lab:5 " + kCut + ":0"}),
    CaseName());

// Words are split at blanks before quotes are looked at, so "My Zone" in quotes yields My and
// leaves the rest as an ordinary word. One leading quote is dropped and the word is then cut at
// its last remaining quote: "a"b"c becomes a"b. Nothing left means no zone. The word after -zone
// is used up whatever it is: in "-zone -zone X" the second option is taken as a value and refused
// for its dash, so X stands alone and is ignored.
INSTANTIATE_TEST_SUITE_P(
    ZoneWords, ZoneGetList,
    testing::Values(
        ListCase{"QuotedNameWithBlankGivesItsFirstWord", "eth0 -zone \"My Zone\" -zone Lab\n", "",
                 nullptr, "My:5 Lab:0"},
        ListCase{"PairOfQuotesIsNoZone", "eth0 -zone \"\" -zone Lab\n", "", nullptr, "Lab:5"},
        ListCase{"SingleQuoteIsNoZone", "eth0 -zone \" -zone Lab\n", "", nullptr, "Lab:5"},
        ListCase{"ClosingQuoteAloneIsCut", "eth0 -zone Lab\"\n", "", nullptr, "Lab:5"},
        ListCase{"CutAtTheLastQuote", "eth0 -zone \"a\"b\"c\n", "", nullptr, "a\"b:5"},
        ListCase{"QuotedAndPlainAreOneZone", "eth0 -zone \"Lab\" -zone Lab\n", "", nullptr,
                 "Lab:5"},
        ListCase{"OptionTwiceThenNameListsNothing", "eth0 -zone -zone X\n", "", nullptr, ""},
        ListCase{"OtherOptionBetweenThenZone", "eth0 -zone -other -zone X\n", "", nullptr, "X:5"},
        ListCase{"DashWordIsConsumedNotReadAsOption", "eth0 -zone -net -zone\n", "", nullptr, ""},
        // The quote goes first, so the dash test never sees it.
        ListCase{"QuotedDashWordIsAZone", "eth0 -zone \"-net\"\n", "", nullptr, "-net:5"},
        ListCase{"OptionWithoutValue", "eth0 -phase 2 -zone\n", "", nullptr, ""},
        ListCase{"OptionInAnyLetterCase", "eth0 -ZONE A -Zone B -zOnE C\n", "", nullptr,
                 "A:5 B:0 C:0"},
        ListCase{"NearOptionsAreOrdinaryWords", "eth0 zone A -zones B --zone C -zon D\n", "",
                 nullptr, ""},
        ListCase{"CarriageReturnStaysInTheZone", "eth0 -zone A\r\neth1 -zone Lab\r\n", "Lab",
                 nullptr, "A<CR>:5 Lab<CR>:0"},
        // The closing quote cuts the carriage return off, so this one is current.
        ListCase{"CarriageReturnAfterQuotedZone", "eth0 -zone A\r\neth1 -zone \"Lab\"\r\n", "Lab",
                 nullptr, "A<CR>:4 Lab:1"},
        ListCase{"CarriageReturnInTheInterfaceWord", "eth0\r -zone A\n", "", nullptr, ""},
        ListCase{"TabsAndRunsOfSeparators", "  \teth0\t-zone\t\tA  \t -zone   B", "", nullptr,
                 "A:5 B:0"},
        ListCase{"NoCommentSyntax",
                 "# eth0 -zone X\n#eth0 -zone Y\neth0 -zone A # -zone B -zone #\n", "", nullptr,
                 "A:5 B:0 #:0"},
        ListCase{"LongLine", "eth0" + std::string(20000, ' ') + "-zone Far\n", "", nullptr,
                 "Far:5"}),
    CaseName());

// The first word of a line picks the interface, and it must be one the platform reported, even
// when the caller asks for it by name, as with eth9. Skipped lines leave no trace. In
// OneInterfaceOnly the A on eth0's line is neither the first record nor a known zone, so eth1
// gives "B:5 A:0" with A from the last line.
INSTANTIATE_TEST_SUITE_P(
    Lines, ZoneGetList,
    testing::Values(
        ListCase{"EmptyFile", "", "", nullptr, ""},
        ListCase{"NoZoneOptions", "eth0 -phase 2 -net 0-65534\neth1\n", "", nullptr, ""},
        ListCase{"RepeatsAcrossLinesAndInterfaces",
                 "eth0 -zone A -zone B -zone A\neth1 -zone B -zone C\neth2 -zone \"A\" -zone C "
                 "-zone D\n",
                 "", nullptr, "A:5 B:0 C:0 D:0"},
        ListCase{"UnreportedInterfaceAddsNothing", "eth9 -zone X\neth0 -zone Y\n", "", nullptr,
                 "Y:5"},
        // A zone seen only on a skipped line is no repeat later on.
        ListCase{"SkippedLineDoesNotHideItsZone", "eth9 -zone X\neth0 -zone X\n", "", nullptr,
                 "X:5"},
        ListCase{"InterfaceLetterCaseCounts", "ETH0 -zone X\neth0 -zone Y\n", "", nullptr, "Y:5"},
        ListCase{"BlankLinesAndBareInterfaces", "\n   \n\t\neth0\neth1   \n  eth2 -zone A\n\n", "",
                 nullptr, "A:5"},
        ListCase{"LastLineWithoutNewline", "eth0 -zone A\neth1 -zone B", "", nullptr, "A:5 B:0"},
        ListCase{"OneInterfaceOnly", "eth0 -zone A\neth1 -zone B\neth2 -zone C\neth1 -zone A\n", "",
                 "eth1", "B:5 A:0"},
        ListCase{"EmptyInterfaceNameMatchesNoLine", "eth0 -zone A\n", "", "", ""},
        ListCase{"UnreportedInterfaceNamed", "eth9 -zone X\neth0 -zone Y\n", "", "eth9", ""},
        ListCase{"InterfaceNameComparedExactly", "eth1 -zone A\n", "", "ETH1", ""}),
    CaseName());

// Names on either side of the record's 35-byte cut, quoted and not, and words
// that cross the tokenizer's 16-byte blocks on the way there.
std::string nameOf(std::size_t length) {
    // Repeats a to z, so a shorter name is the beginning of any longer one. That lets rows write
    // nameOf(35) for the stored form of nameOf(36) or of nameOf(50) plus a letter.
    std::string name;
    for (std::size_t i = 0; i < length; ++i) {
        name += static_cast<char>('a' + i % 26);
    }
    return name;
}

// The cut is applied before the comparison with the server's zone, so a 36-byte name becomes
// current when the server names its first 35 bytes. For the same reason a carriage return in byte
// 36 disappears and the name matches, unlike the short names above that keep theirs. Repeats are
// still judged on the whole word: of the x, y, x names the third is dropped, and two records with
// equal text remain.
INSTANTIATE_TEST_SUITE_P(
    NameCut, ZoneGetList,
    testing::Values(ListCase{"ThirtyFourBytes", "eth0 -zone " + nameOf(34) + "\n", "", nullptr,
                             nameOf(34) + ":5"},
                    ListCase{"ThirtyFiveBytesFitWhole", "eth0 -zone " + nameOf(35) + "\n",
                             nameOf(35), nullptr, nameOf(35) + ":5"},
                    ListCase{"ThirtySixBytesAreCut", "eth0 -zone A -zone " + nameOf(36) + "\n",
                             nameOf(35), nullptr, "A:4 " + nameOf(35) + ":1"},
                    ListCase{"QuotedThirtyFiveBytes", "eth0 -zone \"" + nameOf(35) + "\" -zone B\n",
                             "", nullptr, nameOf(35) + ":5 B:0"},
                    ListCase{"QuotedThirtySixBytesAreCut", "eth0 -zone \"" + nameOf(36) + "\"\n",
                             "", nullptr, nameOf(35) + ":5"},
                    ListCase{"CarriageReturnBehindThirtyFiveBytesIsCutOff",
                             "eth0 -zone " + nameOf(35) + "\r\n", nameOf(35), nullptr,
                             nameOf(35) + ":5"},
                    ListCase{"LongNamesDifferingInTheirLastByteOnly",
                             "eth0 -zone " + nameOf(50) + "x -zone " + nameOf(50) + "y -zone " +
                                 nameOf(50) + "x\n",
                             "", nullptr, nameOf(35) + ":5 " + nameOf(35) + ":0"},
                    // The option and its zone at every offset of a block: 1 to 16 blanks before it.
                    ListCase{"OptionAtEachOffsetOfABlock",
                             [] {
                                 std::string conf;
                                 for (int blanks = 1; blanks <= 16; ++blanks) {
                                     // With 1 to 16 blanks after the four bytes of "eth1" the
                                     // option starts at bytes 5 to 20 of its line, which covers
                                     // each remainder modulo 16 once. The number in the zone name
                                     // tells which offset failed.
                                     conf += "eth1" +
                                             std::string(static_cast<std::size_t>(blanks), ' ') +
                                             "-zOnE Z" + std::to_string(blanks) + "\n";
                                 }
                                 return conf;
                             }(),
                             "", nullptr,
                             [] {
                                 std::string expected = "Z1:5";
                                 // Starts at 2 because Z1 is the first record, the only one with
                                 // flags 5.
                                 for (int blanks = 2; blanks <= 16; ++blanks) {
                                     expected += " Z" + std::to_string(blanks) + ":0";
                                 }
                                 return expected;
                             }()}),
    CaseName());

// Files that the reader takes in several reads, or whose lines outgrow its buffer.
// Reads are 64 KiB, so these lines end just before, on and just after one.
struct ManyLines {
    // The file text and the describe() text that belongs to it, built together so the two cannot
    // drift apart.
    std::string conf;
    std::string expected;
};

// 6,000 lines over the three interfaces, every seventh naming an earlier zone again.
ManyLines manyLines() {
    ManyLines many;
    for (int i = 0; i < 6000; ++i) {
        bool repeat = i % 7 == 6;
        std::string zone = "Z" + std::to_string(repeat ? i - 3 : i);
        // The file comes to roughly 155,000 bytes, more than two reads of 64 KiB, so lines have to
        // be joined across read boundaries.
        many.conf += "eth" + std::to_string(i % 3) + " -phase 2 -zone " + zone + "\n";
        if (!repeat) {
            // Repeated lines add nothing here: 857 of the 6,000 are repeats, which leaves 5,143
            // records, and only Z0 carries 5.
            many.expected += (many.expected.empty() ? "" : " ") + zone + (i == 0 ? ":5" : ":0");
        }
    }
    return many;
}

// A line of `bytes` bytes with its newline, naming `zone` at its end.
std::string lineOfSize(std::size_t bytes, const std::string &zone) {
    std::string tail = " -zone " + zone + "\n";
    // The 4 is the length of "eth0". For 65535 bytes and zone A the tail takes 9 bytes, leaving
    // 65522 blanks. `bytes` must be at least 4 plus the tail, because the subtraction is unsigned
    // and would wrap to a huge count.
    return "eth0" + std::string(bytes - 4 - tail.size(), ' ') + tail;
}

// Kept as an array, not a pointer, so that sizeof sees past the NUL in the middle.
const char kLineWithNul[] = "eth0 -zone A\0-zone B\neth1 -zone C\n";

// The zone stands at the very end of each sized line, so a line that loses its end at a buffer
// limit loses its zone too. The NUL row passes an explicit length, less the literal's own
// terminator; built from the bare pointer, the string would stop after "eth0 -zone A" and the row
// would test nothing.
INSTANTIATE_TEST_SUITE_P(
    Reading, ZoneGetList,
    testing::Values(
        ListCase{"ManyReads", manyLines().conf, "", nullptr, manyLines().expected},
        ListCase{"LinesAroundTheReadSize",
                 lineOfSize(65535, "A") + lineOfSize(65536, "B") + lineOfSize(65537, "C") +
                     "eth1 -zone D",
                 "", nullptr, "A:5 B:0 C:0 D:0"},
        ListCase{"LineFarLongerThanARead",
                 "eth0 -zone First" + std::string(300000, '\t') + "-zone Last\neth1 -zone After\n",
                 "", nullptr, "First:5 Last:0 After:0"},
        // As getline keeps a NUL, the line goes on behind it, but its words end there.
        ListCase{"NulEndsTheWordsOfItsLine", std::string(kLineWithNul, sizeof kLineWithNul - 1), "",
                 nullptr, "A:5 C:0"}),
    CaseName());

// ---- every path through the call ----

struct PathCase {
    const char *name;
    // Runs after the fixture's setup and after the file is written, so it can override one reply
    // or remove the file it finds there.
    std::function<void(const TempRoot &)> arrange; // after a working platform and "eth0 -zone Lab"
    int expectedResult;
    Lines expectedSequence;
    Log expectedLog;
    // The line passed to KORECErrSetEx. Failures are either recorded this way or logged, and no
    // row expects both.
    int lastErrorLine;      // 0: no last error recorded
    // Separates "nothing stored" from "an empty list stored", which a plain look at the result
    // code cannot do.
    const char *storedList; // describe() of what is stored; nullptr: nothing stored
};

class ZoneGetPath : public ZoneGet, public testing::WithParamInterface<PathCase> {};

// The result is checked without stopping, so that a wrong code still shows the calls, the log and
// the stored pointer that go with it.
TEST_P(ZoneGetPath, releasesWhatItTookAndStoresOnlyOnSuccess) {
    const PathCase &c = GetParam();
    root_.write(kAtalkdConf, "eth0 -zone Lab\n");
    c.arrange(root_);
    KOVAAppleZone *list = kUntouched;

    EXPECT_EQ(KOVAAppleZoneGet(nullptr, &list), c.expectedResult) << fake::callLog();

    EXPECT_EQ(fake::platformSequence(), c.expectedSequence) << fake::callLog();
    EXPECT_EQ(fake::logEntries(), c.expectedLog) << fake::callLog();
    fake::LastError error = fake::lastError();
    if (c.lastErrorLine == 0) {
        EXPECT_EQ(error.timesSet, 0) << fake::callLog();
    } else {
        // Exactly one record is expected, so a second one written over the first would be noticed
        // even with the same values.
        EXPECT_EQ(error.timesSet, 1) << fake::callLog();
        EXPECT_EQ(error.code, 0x0200);
        EXPECT_EQ(error.file, "afputil_zone_get");
        EXPECT_EQ(error.line, c.lastErrorLine);
    }
    if (c.storedList == nullptr) {
        // The caller's pointer must keep its old value, not become null, so callers cannot tell
        // the outcome from the pointer alone.
        EXPECT_EQ(list, kUntouched) << "something was stored through list";
    } else {
        ASSERT_NE(list, kUntouched) << "the list was not stored";
        EXPECT_EQ(describe(list), c.storedList);
        KOVAAppleZoneFree(list);
    }
}

// The same recording as the LastError check, but seen as a platform call, so it also fixes the
// place of the call in the sequence.
std::string errorCode(int line) {
    return "KORECErrSetEx(0x200, afputil_zone_get, " + std::to_string(line) + ")";
}

// The line-81 message as the system log expands %m for errorNumber.
Log openFailure(int errorNumber) {
    // The text is taken from strerror at run time, so the expected message follows the C library
    // in use instead of one fixed wording.
    return {{3, std::string("afputil_zone_get:81 Failed to open /usr/kova/etc/atalkd.conf.(") +
                    std::strerror(errorNumber) + ")"}};
}

// Rows are ordered by how far the call gets. Before the lock is held a failure must not unlock;
// once it is held, the unlock follows on each path. MissingFileIsNoFailure returns 0 yet stores
// nothing, unlike an empty file, for which the list is stored as null, so a caller must set its
// pointer before the call. A failed unlock is only logged and changes neither the result nor the
// list.
INSTANTIATE_TEST_SUITE_P(
    Paths, ZoneGetPath,
    testing::Values(
        PathCase{"InterfaceHashNotCreated",
                 [](const TempRoot &) { fake::push("KORECSzHashAlloc", fake::result(-1)); },
                 -1,
                 {errorCode(41)},
                 {},
                 41,
                 nullptr},
        PathCase{"ZoneHashNotCreated",
                 [](const TempRoot &) {
                     // Lets the first hash be created so that the -1 reaches the second. TearDown
                     // then verifies that the first one was freed.
                     fake::push("KORECSzHashAlloc", fake::result(0));
                     fake::push("KORECSzHashAlloc", fake::result(-1));
                 },
                 -1,
                 {errorCode(46)},
                 {},
                 46,
                 nullptr},
        PathCase{
            "NoInterface",
            [](const TempRoot &) { fake::push("KORENetGetInterfaceInfo", fake::interfaces({})); },
            -1,
            {kListInterfaces},
            {{3, "KOVAAppleZoneGet(56): No interface."}},
            0,
            nullptr},
        PathCase{"InterfaceListingFails",
                 [](const TempRoot &) { fake::push("KORENetGetInterfaceInfo", fake::result(-3)); },
                 -1,
                 {kListInterfaces},
                 {{3, "KOVAAppleZoneGet(56): Get interface info fail."}},
                 0,
                 nullptr},
        PathCase{"LockNotTakenIsNotReleased",
                 [](const TempRoot &) { fake::push("KORECFileLock", fake::result(-1)); },
                 -1,
                 {kListInterfaces, kLock},
                 {{3, "afputil_zone_get (66) Failed to lock file."}},
                 0,
                 nullptr},
        // Only -1 means the lock was refused.
        PathCase{"OtherLockResultCountsAsTaken",
                 [](const TempRoot &) { fake::push("KORECFileLock", fake::result(-2)); },
                 0,
                 kFullSequence,
                 {},
                 0,
                 "Lab:5"},
        PathCase{"CurrentZoneUnreadable",
                 [](const TempRoot &) { fake::setDefault("KORECFileGetLine", fake::result(-1)); },
                 -1,
                 kFullSequence,
                 {{3, "afputil_zone_get (72) Failed to current zone."}},
                 0,
                 nullptr},
        PathCase{"CurrentZoneUnreadableAndUnlockFails",
                 [](const TempRoot &) {
                     // The server line's default reply is replaced, while the unlock failure is
                     // queued for one call. Both messages must appear, with the original failure
                     // first.
                     fake::setDefault("KORECFileGetLine", fake::result(-1));
                     fake::push("KORECFileUnlock", fake::result(-1));
                 },
                 -1,
                 kFullSequence,
                 {{3, "afputil_zone_get (72) Failed to current zone."},
                  {3, "afputil_zone_get (158) Failed to unlock file."}},
                 0,
                 nullptr},
        PathCase{"MissingFileIsNoFailure",
                 [](const TempRoot &root) { ::unlink(root.at(kAtalkdConf).c_str()); },
                 0,
                 kFullSequence,
                 {},
                 0,
                 nullptr},
        PathCase{"FolderPathIsAFile",
                 [](const TempRoot &root) {
                     ::unlink(root.at(kAtalkdConf).c_str());
                     ::rmdir(root.at("/usr/kova/etc").c_str());
                     // The folder etc becomes a plain file. It has to be emptied before rmdir can
                     // remove it, and only then can a file take its name, so opening the path
                     // beneath it gives ENOTDIR.
                     root.write("/usr/kova/etc", "not a folder\n");
                 },
                 -1, kFullSequence, openFailure(ENOTDIR), 0, nullptr},
        PathCase{"SymbolicLinkLoop",
                 [](const TempRoot &root) {
                     ::unlink(root.at(kAtalkdConf).c_str());
                     // The link points to its own name. An ASSERT inside this lambda leaves only
                     // the lambda, so the test body would still run after a failed symlink.
                     ASSERT_EQ(::symlink("atalkd.conf", root.at(kAtalkdConf).c_str()), 0);
                 },
                 -1, kFullSequence, openFailure(ELOOP), 0, nullptr},
        // fopen of a folder succeeds, but a folder is no configuration without zones.
        PathCase{"FolderInPlaceOfTheFileFailsToOpen",
                 [](const TempRoot &root) {
                     ::unlink(root.at(kAtalkdConf).c_str());
                     ASSERT_EQ(::mkdir(root.at(kAtalkdConf).c_str(), 0755), 0);
                 },
                 -1, kFullSequence, openFailure(EISDIR), 0, nullptr},
        PathCase{"UnlockFailsAfterSuccess",
                 [](const TempRoot &) { fake::push("KORECFileUnlock", fake::result(-1)); },
                 0,
                 kFullSequence,
                 {{3, "afputil_zone_get (158) Failed to unlock file."}},
                 0,
                 "Lab:5"}),
    CaseName());

// A platform that counts more interfaces than the 32 records it was given: only the
// records are read (the sanitizer build sees any read past the array).
TEST_F(ZoneGet, aCountBeyondTheArrayReadsOnlyTheRecordsGiven) {
    std::vector<std::string> names;
    for (int i = 0; i < KOVA_APPLE_ZONE_INTERFACE_CAPACITY; ++i) {
        names.push_back("if" + std::to_string(i));
    }
    fake::Reply overcounted = fake::interfaces(names);
    // The reply holds 32 records but claims 40, so a loop bounded by the returned count alone
    // would run 8 records past the array.
    overcounted.result = KOVA_APPLE_ZONE_INTERFACE_CAPACITY + 8;
    fake::push("KORENetGetInterfaceInfo", overcounted);
    // if31 is the last record that exists and if32 the first that does not. "Last:5 First:0"
    // proves that the final valid record is used, that Beyond is left out, and that zones come in
    // file order, not interface order.
    root_.write(kAtalkdConf, "if32 -zone Beyond\nif31 -zone Last\nif0 -zone First\n");
    KOVAAppleZone *list = kUntouched;

    ASSERT_EQ(KOVAAppleZoneGet(nullptr, &list), 0) << fake::callLog();
    EXPECT_EQ(describe(list), "Last:5 First:0") << fake::callLog();
    EXPECT_TRUE(fake::logEntries().empty()) << fake::callLog();
    KOVAAppleZoneFree(list);
}

// The file and the platform would both allow a full listing, so the empty call record shows that
// the pointer is tested first. This refusal is logged but sets no last error.
TEST_F(ZoneGet, aNullListIsRefusedBeforeAnyOtherWork) {
    root_.write(kAtalkdConf, "eth0 -zone Lab\n");

    EXPECT_EQ(KOVAAppleZoneGet("eth0", nullptr), -1);

    EXPECT_EQ(fake::logEntries(), (Log{{3, "afputil_zone_get (36) bad parameter."}}));
    EXPECT_TRUE(fake::calls().empty()) << fake::callLog();
    EXPECT_EQ(fake::lastError().timesSet, 0);
}

// Fixes the cost and order of the hash work. The second A is looked up, found and not entered
// again. The eth9 line ends at its failed interface lookup, so its zone X does not appear at all.
TEST_F(ZoneGet, readsThroughTheHashesInOnePass) {
    root_.write(kAtalkdConf, "eth0 -zone A -zone B -zone A\neth9 -zone X\neth1 -zone C -zone D\n");
    KOVAAppleZone *list = nullptr;

    ASSERT_EQ(KOVAAppleZoneGet(nullptr, &list), 0) << fake::callLog();
    EXPECT_EQ(describe(list), "A:5 B:0 C:0 D:0");
    KOVAAppleZoneFree(list);

    // The hashes come first, then the interfaces enter theirs before the lock;
    // each line costs one interface lookup and each zone one lookup, and the
    // lock is released before the hashes are freed.
    Lines hashAndLockCalls;
    // Drops the interface listing and the server line, which kFullSequence checks below, and keeps
    // the lock calls as landmarks among the hash calls.
    for (const fake::Call &call : fake::calls()) {
        if (call.function != "KORENetGetInterfaceInfo" && call.function != "KORECFileGetLine") {
            hashAndLockCalls.push_back(call.str());
        }
    }
    EXPECT_EQ(hashAndLockCalls, (Lines{"KORECSzHashAlloc(512)",
                                       "KORECSzHashAlloc(512)",
                                       "KORECSzHashSetValue(eth0, eth0)",
                                       "KORECSzHashSetValue(eth1, eth1)",
                                       "KORECSzHashSetValue(eth2, eth2)",
                                       kLock,
                                       "KORECSzHashGetValue(eth0)",
                                       "KORECSzHashGetValue(A)",
                                       "KORECSzHashSetValue(A, A)",
                                       "KORECSzHashGetValue(B)",
                                       "KORECSzHashSetValue(B, B)",
                                       "KORECSzHashGetValue(A)",
                                       "KORECSzHashGetValue(eth9)",
                                       "KORECSzHashGetValue(eth1)",
                                       "KORECSzHashGetValue(C)",
                                       "KORECSzHashSetValue(C, C)",
                                       "KORECSzHashGetValue(D)",
                                       "KORECSzHashSetValue(D, D)",
                                       kUnlock,
                                       "KORECSzHashFree(handle)",
                                       "KORECSzHashFree(handle)"}))
        << fake::callLog();
    EXPECT_EQ(fake::platformSequence(), kFullSequence) << fake::callLog();
    // Each string lists the entries of one freed hash, in order of freeing. Zones went in once
    // each, so A appears once although the file names it twice on eth0's line.
    EXPECT_EQ(fake::freedHashes(), (Lines{"eth0,eth1,eth2", "A,B,C,D"}))
        << "the interface hash goes first, each with every entry it was given";
}

// ---- allocation failures ----

TEST_F(ZoneGet, everyFailedAllocationFreesWhatWasBuiltAndStoresNothing) {
    // Without the fake's own calloc no fault would fire, and each pass would look like a success.
    if (!fake::allocationFaultsSupported()) {
        GTEST_SKIP() << "allocation faults need the fake's calloc, which a sanitizer replaces";
    }
    root_.write(kAtalkdConf, "eth0 -zone A -zone B\neth1 -zone A -zone C -zone D\n");
    // A, B, C and D; the second A on eth1's line is a repeat and must not cost a block.
    const int records = 4;
    const int callocCalls = 1 + records; // the interface array, then one block per record

    // Passes 1 to 5 each fail one calloc. Pass 6 is beyond the last one, so it succeeds and checks
    // that the count of 5 is right. Without it, an added allocation could go untested.
    for (int failAt = 1; failAt <= callocCalls + 1; ++failAt) {
        SCOPED_TRACE("calloc " + std::to_string(failAt) + " fails");
        // Each pass starts with an empty log and last error. The reset also means that the
        // interfaces and the server line have to be arranged again.
        fake::reset();
        arrangeWorkingPlatform();
        KOVAAppleZone *list = kUntouched;
        // Created right before the call, so the arrangement above does not use up the numbered
        // allocation.
        fake::AllocationFaults faults(failAt);

        int result = KOVAAppleZoneGet(nullptr, &list);

        if (failAt > callocCalls) {
            ASSERT_EQ(result, 0) << fake::callLog();
            EXPECT_EQ(faults.callocCalls(), callocCalls);
            EXPECT_EQ(describe(list), "A:5 B:0 C:0 D:0");
            // Only the records may still be held after success; the interface array must already
            // be gone.
            EXPECT_EQ(faults.outstandingBlocks(), records);
            KOVAAppleZoneFree(list);
            EXPECT_EQ(faults.outstandingBlocks(), 0) << "KOVAAppleZoneFree left records behind";
            // The checks below are for failed passes.
            continue;
        }
        EXPECT_EQ(result, -1) << fake::callLog();
        EXPECT_EQ(list, kUntouched) << "something was stored through list";
        EXPECT_EQ(faults.outstandingBlocks(), 0) << "blocks from calloc were not freed";
        // TearDown would see only the total after the last pass; checked here, a leaked hash is
        // tied to the allocation that caused it.
        EXPECT_EQ(fake::liveHashes(), hashesBefore_) << fake::callLog();
        if (failAt == 1) {
            // The interface array: recorded, not logged, and the lock never taken.
            EXPECT_EQ(fake::lastError().line, 51);
            EXPECT_EQ(fake::lastError().code, 0x0200);
            EXPECT_EQ(fake::lastError().file, "afputil_zone_get");
            EXPECT_TRUE(fake::logEntries().empty()) << fake::callLog();
            EXPECT_EQ(fake::platformSequence(), Lines{errorCode(51)}) << fake::callLog();
        } else {
            // Passes 2 to 5 fail on a record, with the lock held. They log instead of recording an
            // error, and the full sequence shows that the lock was still released. In pass 5 three
            // finished records have to be freed as well.
            EXPECT_EQ(fake::lastError().timesSet, 0);
            EXPECT_EQ(fake::logEntries(), (Log{{3, "afputil_zone_get (130) Failed to malloc."}}));
            EXPECT_EQ(fake::platformSequence(), kFullSequence) << fake::callLog();
        }
    }
}

// The null call comes before the skip so that it is exercised in sanitizer builds too.
TEST_F(ZoneGet, freeReleasesEveryRecordAndIgnoresNull) {
    KOVAAppleZoneFree(nullptr);
    if (!fake::allocationFaultsSupported()) {
        GTEST_SKIP() << "counting blocks needs the fake's calloc, which a sanitizer replaces";
    }
    root_.write(kAtalkdConf, "eth0 -zone A\n");
    KOVAAppleZone *list = nullptr;
    // Zero matches no calloc, since they are numbered from 1, so this object only counts blocks.
    fake::AllocationFaults never(0);

    ASSERT_EQ(KOVAAppleZoneGet(nullptr, &list), 0) << fake::callLog();
    // One zone means one block. It must stop the test on a mismatch, since the zero below would
    // otherwise say little about what the free released.
    ASSERT_EQ(never.outstandingBlocks(), 1);
    KOVAAppleZoneFree(list);
    EXPECT_EQ(never.outstandingBlocks(), 0);
}

} // namespace
