// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The zone inside the AFP server's name on the server line of afpd.conf.
#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_platform.h"
#include "kovaafp.h"
#include "table_rows.h"

namespace {

// Compared as the complete platform sequence, so it also shows that the reader takes no lock. In
// the zone list the lock is held by the caller around this same read.
const std::string kLineRead = "KORECFileGetLine(/usr/kova/etc/afpd.conf, -nouservol, 2048, 0)";

using Log = std::vector<fake::LogEntry>;
using Names = std::vector<std::string>;

// Clears recorded calls, replies and log before each test. Nothing else is arranged, so a test
// that pushes no host name works with the fake's default, which is srv1.
class ZoneValue : public testing::Test {
  protected:
    void SetUp() override { fake::reset(); }
};

// A caller's buffer larger than the size it declares, filled with a canary.
struct CallerBuffer {
    // Larger than the biggest size a row declares, 36, so a write past the declared size still
    // lands inside the array and is detected there.
    static constexpr int kCapacity = 64;
    char bytes[kCapacity];
    CallerBuffer() { std::memset(bytes, 'X', sizeof bytes); }
    // True if the canary stands from offset to the end of the real array, not just to the declared
    // size. Offset 0 therefore means that nothing was written at all.
    bool untouchedFrom(int offset) const {
        for (int i = offset; i < kCapacity; ++i) {
            if (bytes[i] != 'X') {
                return false;
            }
        }
        return true;
    }
};

// ---- reading ----

struct ReadCase {
    const char *name;
    std::string serverLine;
    // The size passed to the call, which counts the terminator: a zone of n bytes needs n + 1.
    int size;
    // Empty stands for no zone, which is a successful read with an empty text and not a failure.
    std::string expectedZone;
};

class ZoneValueRead : public ZoneValue, public testing::WithParamInterface<ReadCase> {};

// Every row returns 0, including those without a zone. Callers tell the two apart by the text, as
// the result does not differ.
TEST_P(ZoneValueRead, theZoneIsWhatFollowsTheMarkerInTheFirstWord) {
    const ReadCase &c = GetParam();
    // The 1 is the result of a line that was found, next to its text.
    fake::push("KORECFileGetLine", fake::text(1, c.serverLine));
    CallerBuffer buffer;

    EXPECT_EQ(KOVAAppleGetZoneValue(buffer.bytes, c.size), 0) << fake::callLog();
    // Has to hold before the buffer is turned into a string below, and is fatal for that reason:
    // without a terminator the string would run on into the canary and past the array.
    ASSERT_EQ(std::memchr(buffer.bytes, '\0', static_cast<size_t>(c.size)) != nullptr, true)
        << "no terminator within size";
    EXPECT_EQ(std::string(buffer.bytes), c.expectedZone);
    // Only the zone and its terminator are written: nothing past them, nothing past size.
    EXPECT_TRUE(buffer.untouchedFrom(static_cast<int>(c.expectedZone.size()) + 1));
    EXPECT_EQ(fake::platformSequence(), Names{kLineRead}) << fake::callLog();
    EXPECT_TRUE(fake::logEntries().empty()) << fake::callLog();
}

// The first word ends at a blank, tab or newline, but not at a carriage return, and the zone is
// what follows the first ":AFPServer@" in it. So "x:AFPServer@A:AFPServer@B" gives
// "A:AFPServer@B". A zone that does not fit is not shortened but reads as none: Sales needs 6
// bytes, so size 6 gives "Sales" and size 5 gives the empty text, still with result 0.
INSTANTIATE_TEST_SUITE_P(
    Lines, ZoneValueRead,
    testing::Values(
        ReadCase{"ZoneOfTheServerName", "srv1:AFPServer@Sales -nouservol\n", 36, "Sales"},
        ReadCase{"HostNameAloneIsNoZone", "srv1 -nouservol\n", 36, ""},
        ReadCase{"NothingAfterTheMarkerIsNoZone", "srv1:AFPServer@ -nouservol\n", 36, ""},
        ReadCase{"LeadingBlanksAndTabsAreSkipped", " \t srv1:AFPServer@Sales -nouservol\n", 36,
                 "Sales"},
        ReadCase{"ATabEndsTheServerName", "srv1:AFPServer@Sales\t-nouservol\n", 36, "Sales"},
        ReadCase{"ALineWithoutDelimiterIsStillRead", "srv1:AFPServer@Sales-nouservol", 36,
                 "Sales-nouservol"},
        ReadCase{"TheFirstMarkerCounts", "x:AFPServer@A:AFPServer@B -nouservol\n", 36,
                 "A:AFPServer@B"},
        ReadCase{"TheMarkerIsCaseSensitive", "srv1:afpserver@Sales -nouservol\n", 36, ""},
        ReadCase{"OnlyTheFirstWordIsTheServerName", "srv1 -nouservol x:AFPServer@Sales\n", 36, ""},
        ReadCase{"ACarriageReturnStaysInTheZone", "srv1:AFPServer@Sales\r\n", 36, "Sales\r"},
        ReadCase{"AZoneOfSizeMinusOneFits", "srv1:AFPServer@Sales -nouservol\n", 6, "Sales"},
        ReadCase{"AZoneOfSizeReadsAsNone", "srv1:AFPServer@Sales -nouservol\n", 5, ""},
        ReadCase{"SizeOneHoldsOnlyTheEmptyText", "srv1:AFPServer@Sales -nouservol\n", 1, ""},
        ReadCase{"ALongZoneFitsThirtySixBytes",
                 "srv1:AFPServer@" + std::string(35, 'z') + " -nouservol\n", 36,
                 std::string(35, 'z')},
        ReadCase{"ATooLongZoneIsNotCut", "srv1:AFPServer@" + std::string(36, 'z') + " -nouservol\n",
                 36, ""}),
    CaseName());

struct ReadFailureCase {
    const char *name;
    bool nullBuffer;
    int size;
    // A vector so that a row can hold no reply. An empty one also makes the test expect that the
    // line was not read at all.
    std::vector<fake::Reply> lineReads; // empty: no read expected
    Log expectedLog;
};

// Its own class because these rows return -1 and need a null buffer and a log, which ReadCase has
// no place for.
class ZoneValueReadFailure : public ZoneValue,
                             public testing::WithParamInterface<ReadFailureCase> {};

// The buffer must stay as it was on failure, without even an empty text in it. That differs from a
// line without a zone, where a terminator is written.
TEST_P(ZoneValueReadFailure, failsWithoutWritingTheBuffer) {
    const ReadFailureCase &c = GetParam();
    for (const fake::Reply &reply : c.lineReads) {
        fake::push("KORECFileGetLine", reply);
    }
    CallerBuffer buffer;

    EXPECT_EQ(KOVAAppleGetZoneValue(c.nullBuffer ? nullptr : buffer.bytes, c.size), -1);
    EXPECT_TRUE(buffer.untouchedFrom(0));
    // Derives the expected calls from the replies: bad parameters must be refused before the read,
    // and the other rows read exactly once.
    EXPECT_EQ(fake::platformSequence(), c.lineReads.empty() ? Names{} : Names{kLineRead})
        << fake::callLog();
    EXPECT_EQ(fake::logEntries(), c.expectedLog) << fake::callLog();
    EXPECT_EQ(fake::lastError().timesSet, 0);
}

// One message for a null buffer and for a size below 1; the log does not say which of the two was
// wrong.
const Log kInvalidParameters{{3, "KOVAAppleGetZoneValue(23): invalid parameter(s)"}};

// LineReadFails supplies a good line along with the result -1, so a reader that looked at the text
// and not at the result would be caught. A result of 0 and a line of nothing but delimiters fail
// as well, since neither has a server name to look in.
INSTANTIATE_TEST_SUITE_P(
    Rows, ZoneValueReadFailure,
    testing::Values(ReadFailureCase{"NullBuffer", true, 36, {}, kInvalidParameters},
                    ReadFailureCase{"SizeZero", false, 0, {}, kInvalidParameters},
                    ReadFailureCase{"NegativeSize", false, -5, {}, kInvalidParameters},
                    // The zone list logs these itself, so the reader stays silent.
                    ReadFailureCase{
                        "LineReadFails", false, 36, {fake::text(-1, "srv1:AFPServer@Sales")}, {}},
                    ReadFailureCase{"NoServerLine", false, 36, {fake::result(0)}, {}},
                    ReadFailureCase{"DelimitersOnly", false, 36, {fake::text(1, " \t\n")}, {}}),
    CaseName());

// ---- writing ----

struct WriteCase {
    const char *name;
    // Handed out through the fake gethostname, so the results do not depend on the machine that
    // runs the tests.
    std::string hostName;
    std::string serverLine; // as read
    const char *zone;
    // Compared with the stored line byte for byte, including blanks and line end.
    std::string expectedLine; // as stored
};

class ZoneValueWrite : public ZoneValue, public testing::WithParamInterface<WriteCase> {};

// Each row reads the line, gets the host name and writes one line, in that order. The old server
// name plays no part in the new one.
TEST_P(ZoneValueWrite, theServerNameIsReplacedAndTheRestKept) {
    const WriteCase &c = GetParam();
    fake::push("KORECFileGetLine", fake::text(1, c.serverLine));
    fake::push("gethostname", fake::text(0, c.hostName));

    EXPECT_EQ(KOVAAppleSetZoneValue(c.zone), 0) << fake::callLog();
    EXPECT_EQ(fake::callNames(), (Names{"KORECFileGetLine", "gethostname", "KORECFileSetLine"}))
        << fake::callLog();
    std::vector<fake::Call> writes = fake::callsOf("KORECFileSetLine");
    // Fatal because the element is accessed right below.
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].args,
              (Names{"/usr/kova/etc/afpd.conf", "-nouservol", c.expectedLine, "0"}));
    EXPECT_TRUE(fake::logEntries().empty()) << fake::callLog();
}

// The new line is the host name up to its first dot, then ":AFPServer@" and the zone unless the
// zone is empty, then one blank, then what followed the delimiter after the old name. A newline
// can be that delimiter: "old" with a newline gives "srv1:AFPServer@Sales " and no line end. If
// the first word starts with a dash it is an option, not a name, so nothing is removed except the
// blanks before it.
INSTANTIATE_TEST_SUITE_P(
    Lines, ZoneValueWrite,
    testing::Values(
        WriteCase{"ZoneAfterTheHostName", "srv1", "old -nouservol\n", "Sales",
                  "srv1:AFPServer@Sales -nouservol\n"},
        WriteCase{"EmptyZoneLeavesTheHostNameAlone", "srv1", "old -nouservol\n", "",
                  "srv1 -nouservol\n"},
        WriteCase{"OldZoneIsReplacedAndOptionsKept", "srv1",
                  "srv1:AFPServer@Old -nouservol -tickleval 30\n", "New",
                  "srv1:AFPServer@New -nouservol -tickleval 30\n"},
        // The file is written even when nothing changes.
        WriteCase{"SameLineIsStillWritten", "srv1", "srv1:AFPServer@Sales -nouservol\n", "Sales",
                  "srv1:AFPServer@Sales -nouservol\n"},
        WriteCase{"ATabEndsTheOldName", "srv1", "old\t-nouservol\n", "Sales",
                  "srv1:AFPServer@Sales -nouservol\n"},
        // Only the first delimiter goes; the rest comes over byte for byte.
        WriteCase{"SecondBlankIsKept", "srv1", "old  -nouservol\n", "Sales",
                  "srv1:AFPServer@Sales  -nouservol\n"},
        WriteCase{"CarriageReturnIsKept", "srv1", "old -nouservol\r\n", "Sales",
                  "srv1:AFPServer@Sales -nouservol\r\n"},
        WriteCase{"LineWithoutNewlineGetsNone", "srv1", "old -nouservol", "Sales",
                  "srv1:AFPServer@Sales -nouservol"},
        WriteCase{"NewlineRightAfterTheNameLeavesOneBlank", "srv1", "old\n", "Sales",
                  "srv1:AFPServer@Sales "},
        WriteCase{"IndentedOldNameIsReplacedNotCarried", "srv1", " \told -nouservol\n", "Sales",
                  "srv1:AFPServer@Sales -nouservol\n"},
        // A line without a server name keeps its first option.
        WriteCase{"LineThatBeginsWithAnOptionKeepsIt", "srv1", "-nouservol -transall\n", "Sales",
                  "srv1:AFPServer@Sales -nouservol -transall\n"},
        WriteCase{"IndentedOptionIsKeptToo", "srv1", "  -nouservol\n", "", "srv1 -nouservol\n"},
        WriteCase{"LoneOptionWithoutLineEnd", "srv1", "-nouservol", "Lab",
                  "srv1:AFPServer@Lab -nouservol"},
        WriteCase{"HostNameIsCutAtTheFirstDot", "nas.example.com", "old -nouservol\n", "Sales",
                  "nas:AFPServer@Sales -nouservol\n"},
        WriteCase{"TrailingDotLeavesTheName", "nas.", "old -nouservol\n", "", "nas -nouservol\n"},
        WriteCase{"LongestHostNameFits", std::string(64, 'h'), "old -nouservol\n", "Z",
                  std::string(64, 'h') + ":AFPServer@Z -nouservol\n"}),
    CaseName());

struct WriteFailureCase {
    const char *name;
    const char *zone;
    // In the three reply lists, an empty one leaves the fake's default for that function in force.
    // Rows whose zone is refused need none of them.
    std::vector<fake::Reply> lineReads;
    std::vector<fake::Reply> hostNames;
    std::vector<fake::Reply> lineWrites;
    // Ends with the step that failed, which shows that nothing after it was attempted.
    Names expectedCalls;
    Log expectedLog;
};

class ZoneValueWriteFailure : public ZoneValue,
                              public testing::WithParamInterface<WriteFailureCase> {};

// Among these rows, the line write is reached solely in the one where that write itself fails.
// Each row expects one message, and the last error is not used.
TEST_P(ZoneValueWriteFailure, failsWithItsMessageAndLeavesTheFileAlone) {
    const WriteFailureCase &c = GetParam();
    for (const fake::Reply &reply : c.lineReads) {
        fake::push("KORECFileGetLine", reply);
    }
    for (const fake::Reply &reply : c.hostNames) {
        fake::push("gethostname", reply);
    }
    for (const fake::Reply &reply : c.lineWrites) {
        fake::push("KORECFileSetLine", reply);
    }

    EXPECT_EQ(KOVAAppleSetZoneValue(c.zone), -1);
    EXPECT_EQ(fake::callNames(), c.expectedCalls) << fake::callLog();
    EXPECT_EQ(fake::logEntries(), c.expectedLog) << fake::callLog();
    EXPECT_EQ(fake::lastError().timesSet, 0);
}

// Shared by the rows that must get past the read. It has a delimiter after the old name, without
// which the writer would stop before asking for the host name.
const fake::Reply kServerLine = fake::text(1, "old -nouservol\n");
const Log kInvalidParameter{{3, "KOVAAppleSetZoneValue(24): invalid parameter"}};
// Used for two cases that end in the same place: a server name without anything behind it, and a
// read that returned 0. The writer needs the delimiter to find the options it must keep, whereas
// the reader accepts such a line.
const Log kNoDelimiter{{3, "KOVAAppleSetZoneValue(47): fail to get a line from afpd.conf(2)"}};

// The zone is checked before the file is touched, so the parameter rows expect no calls. After
// that the rows follow the writer's order: read, host name, write.
INSTANTIATE_TEST_SUITE_P(
    Rows, ZoneValueWriteFailure,
    testing::Values(
        WriteFailureCase{"NullZone", nullptr, {}, {}, {}, {}, kInvalidParameter},
        // Such a zone would split the server name or add a line to afpd.conf.
        WriteFailureCase{"ZoneWithBlank", "Sales Dept", {}, {}, {}, {}, kInvalidParameter},
        WriteFailureCase{"ZoneWithTab", "Sales\tDept", {}, {}, {}, {}, kInvalidParameter},
        WriteFailureCase{"ZoneWithCarriageReturn", "Sales\r", {}, {}, {}, {}, kInvalidParameter},
        WriteFailureCase{"ZoneWithNewline", "Sales\n-x", {}, {}, {}, {}, kInvalidParameter},
        WriteFailureCase{"LineReadFails",
                         "Sales",
                         {fake::result(-1)},
                         {},
                         {},
                         {"KORECFileGetLine"},
                         {{3, "KOVAAppleSetZoneValue(34): fail to get a line from afpd.conf"}}},
        WriteFailureCase{"LineWithoutDelimiter",
                         "Sales",
                         {fake::text(1, "srv1:AFPServer@Old-nouservol")},
                         {},
                         {},
                         {"KORECFileGetLine"},
                         kNoDelimiter},
        WriteFailureCase{
            "NoServerLine", "Sales", {fake::result(0)}, {}, {}, {"KORECFileGetLine"}, kNoDelimiter},
        WriteFailureCase{"HostNameRefused",
                         "Sales",
                         {kServerLine},
                         {fake::failure(-1, EPERM)},
                         {},
                         {"KORECFileGetLine", "gethostname"},
                         {{3, "KOVAAppleSetZoneValue(53): fail to get host name(" +
                                  std::string(std::strerror(EPERM)) + ")"}}},
        // 65 characters do not fit the 65-byte host buffer with the terminator.
        WriteFailureCase{"HostNameTooLong",
                         "Sales",
                         {kServerLine},
                         {fake::text(0, std::string(65, 'h'))},
                         {},
                         {"KORECFileGetLine", "gethostname"},
                         {{3, "KOVAAppleSetZoneValue(53): fail to get host name(" +
                                  std::string(std::strerror(ENAMETOOLONG)) + ")"}}},
        WriteFailureCase{"LineWriteFails",
                         "Sales",
                         {kServerLine},
                         {},
                         {fake::result(-1)},
                         {"KORECFileGetLine", "gethostname", "KORECFileSetLine"},
                         {{3, "KOVAAppleSetZoneValue(68): fail to set a line in afpd.conf"}}}),
    CaseName());

// The new line holds at most 2047 characters; a longer one is refused whole, never
// stored cut (that would drop the server's last options).
struct LengthCase {
    const char *name;
    const char *zone;
    size_t restLength; // "-nouservol" and padding, after the old name and one blank
    // Selects which half of the test applies. A row that fits is built to hit the limit exactly,
    // not just to stay below it.
    bool fits;
};

class ZoneValueLength : public ZoneValue, public testing::WithParamInterface<LengthCase> {};

TEST_P(ZoneValueLength, aNewLineIsStoredWholeOrNotAtAll) {
    const LengthCase &c = GetParam();
    // "-nouservol " is 11 characters, so padding with restLength - 11 makes the rest exactly
    // restLength long. It must not be less than 11, as the subtraction is unsigned.
    const std::string rest = "-nouservol " + std::string(c.restLength - 11, 'o');
    fake::push("KORECFileGetLine", fake::text(1, "old " + rest));
    // Assembles the expected name independently of the code under test. The host part is the
    // fake's default, since no host name is pushed here.
    const std::string serverName =
        *c.zone == '\0' ? "srv1" : "srv1:AFPServer@" + std::string(c.zone);

    if (c.fits) {
        EXPECT_EQ(KOVAAppleSetZoneValue(c.zone), 0) << fake::callLog();
        std::vector<fake::Call> writes = fake::callsOf("KORECFileSetLine");
        ASSERT_EQ(writes.size(), 1u) << fake::callLog();
        EXPECT_EQ(writes[0].args[2], serverName + " " + rest);
        // Guards the numbers in the table: 17 + 2030 and 5 + 2042 both make 2047. If a prefix
        // changed, the row would no longer test the limit, and this check would say so.
        EXPECT_EQ(writes[0].args[2].size(), 2047u);
        EXPECT_TRUE(fake::logEntries().empty()) << fake::callLog();
    } else {
        EXPECT_EQ(KOVAAppleSetZoneValue(c.zone), -1);
        // The length is checked before the write, so a line of 2048 characters leaves the stored
        // one as it is.
        EXPECT_TRUE(fake::callsOf("KORECFileSetLine").empty()) << fake::callLog();
        EXPECT_EQ(fake::logEntries(),
                  (Log{{3, "KOVAAppleSetZoneValue(61): server line too long"}}));
    }
}

// "srv1:AFPServer@Z " is 17 characters, "srv1 " is 5.
INSTANTIATE_TEST_SUITE_P(Limits, ZoneValueLength,
                         testing::Values(LengthCase{"WithZoneExactly2047", "Z", 2030, true},
                                         LengthCase{"WithZone2048", "Z", 2031, false},
                                         LengthCase{"WithoutZoneExactly2047", "", 2042, true},
                                         LengthCase{"WithoutZone2048", "", 2043, false}),
                         CaseName());

// ---- clearing ----

TEST_F(ZoneValue, clearingStoresTheHostNameAlone) {
    fake::push("KORECFileGetLine", fake::text(1, "srv1:AFPServer@Sales -nouservol\n"));

    EXPECT_EQ(KOVAAppleClearZoneValue(), 0) << fake::callLog();
    std::vector<fake::Call> writes = fake::callsOf("KORECFileSetLine");
    ASSERT_EQ(writes.size(), 1u) << fake::callLog();
    // The same result as setting an empty zone: the marker goes with the zone, and the options
    // stay. The name comes from gethostname, not from the old line, which happens to hold the same
    // one.
    EXPECT_EQ(writes[0].args[2], "srv1 -nouservol\n");
}

// Clearing takes its steps through the writer, so its failures carry the writer's name and
// numbers. Someone reading the log cannot tell the two calls apart by the message.
TEST_F(ZoneValue, clearingFailsAsTheWriterDoesUnderTheWritersName) {
    struct Row {
        const char *name;
        fake::Reply lineRead;
        fake::Reply lineWrite;
        std::string expectedMessage;
    };
    const Row rows[] = {
        {"line read fails", fake::result(-1), fake::result(0),
         "KOVAAppleSetZoneValue(34): fail to get a line from afpd.conf"},
        {"line write fails", kServerLine, fake::result(-1),
         "KOVAAppleSetZoneValue(68): fail to set a line in afpd.conf"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Needed for each row: the first fails at the read and does not use its write reply, which
        // must not linger for the second. It also empties the log, which is compared as a whole.
        fake::reset();
        fake::push("KORECFileGetLine", row.lineRead);
        fake::push("KORECFileSetLine", row.lineWrite);

        EXPECT_EQ(KOVAAppleClearZoneValue(), -1);
        EXPECT_EQ(fake::logEntries(), (Log{{3, row.expectedMessage}})) << fake::callLog();
    }
}

} // namespace
