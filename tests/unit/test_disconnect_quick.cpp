// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The quick-disconnect switch, stored as the AFP server's disconnect time.
#include <climits>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_platform.h"
#include "kovaafp.h"
#include "table_rows.h"

namespace {

// The fake records a call as its name with the arguments in brackets, so comparing against this
// one string checks the file, the key and the remaining two arguments together.
const std::string kRead = "KORECFileGetKeyValue(/etc/afp.conf, disconnect time, 1024, 0)";

class DisconnectQuick : public testing::Test {
  protected:
    // The fake's state outlives a single test. The tests compare whole call lists and logs, so
    // calls, log entries, scripted replies or a last error left by an earlier test would make a
    // later one fail.
    void SetUp() override { fake::reset(); }
};

// ---- reading ----

struct ReadCase {
    const char *name;
    fake::Reply stored; // what the key/value read gives back
    int expectedQuick;
};

class DisconnectQuickRead : public DisconnectQuick, public testing::WithParamInterface<ReadCase> {};

TEST_P(DisconnectQuickRead, theStoredTimeDecidesTheSwitch) {
    const ReadCase &c = GetParam();
    fake::push("KORECFileGetKeyValue", c.stored);
    // -7 is neither of the two expected results, so a getter that returned 0 without writing
    // through the pointer would fail the check.
    int quick = -7;

    EXPECT_EQ(KOVAAFPDisconnectQuickGet(&quick), 0) << fake::callLog();
    EXPECT_EQ(quick, c.expectedQuick) << fake::callLog();
    EXPECT_EQ(fake::platformSequence(), std::vector<std::string>{kRead}) << fake::callLog();
    EXPECT_TRUE(fake::logEntries().empty()) << fake::callLog();
    EXPECT_EQ(fake::lastError().timesSet, 0);
}

// The rows agree with strtol in base 10: leading blanks and a sign are accepted, reading stops at
// the first character that is no digit, and a number out of range is clamped to LONG_MAX or
// LONG_MIN, so it stays non-zero. Thus "0x30" reads as 0 and gives 1, while a tab followed by "48
// minutes" reads as 48 and gives 0.
INSTANTIATE_TEST_SUITE_P(
    Values, DisconnectQuickRead,
    testing::Values(
        // Absent key: the read gives 0 and writes nothing, so the empty text reads as time 0.
        ReadCase{"AbsentKeyIsOn", fake::result(0), 1}, ReadCase{"ZeroIsOn", fake::text(1, "0"), 1},
        ReadCase{"FortyEightIsOff", fake::text(1, "48"), 0},
        // A time of 1 is a time, not a flag.
        ReadCase{"OneIsOff", fake::text(1, "1"), 0},
        ReadCase{"WordWithoutNumberIsOn", fake::text(1, "word"), 1},
        ReadCase{"LeadingZeroThenTextIsOn", fake::text(1, "0abc"), 1},
        // Base 10 only: octal would stop "08" at its 0, and hex would read "0x30" as 48.
        ReadCase{"LeadingZeroIsStillDecimal", fake::text(1, "08"), 0},
        ReadCase{"HexPrefixEndsTheNumberAtItsZero", fake::text(1, "0x30"), 1},
        ReadCase{"BlankAndSignedZeroIsOn", fake::text(1, " -0"), 1},
        ReadCase{"PlusTwelveIsOff", fake::text(1, "+12"), 0},
        ReadCase{"TabThenNumberIsOff", fake::text(1, "\t48 minutes"), 0},
        ReadCase{"NegativeNumberIsOff", fake::text(1, "-5"), 0},
        ReadCase{"NumberAboveLongRangeIsOff", fake::text(1, "99999999999999999999999"), 0},
        ReadCase{"NumberBelowLongRangeIsOff", fake::text(1, "-99999999999999999999999"), 0},
        // Only -1 is a failed read; any other result goes on with what the buffer holds.
        ReadCase{"OtherNegativeResultIsNoFailure", fake::result(-2), 1}),
    CaseName());

TEST_F(DisconnectQuick, aNullPointerIsRefusedBeforeTheFileIsRead) {
    EXPECT_EQ(KOVAAFPDisconnectQuickGet(nullptr), -1);

    fake::LastError error = fake::lastError();
    EXPECT_EQ(error.code, 0x0D00);
    EXPECT_EQ(error.file, "afputil_disconnect_quick_get");
    EXPECT_EQ(error.line, 14);
    EXPECT_EQ(error.timesSet, 1);
    EXPECT_EQ(fake::logEntries(),
              (std::vector<fake::LogEntry>{{3, "afputil_disconnect_quick_get:15 bad parameters"}}));
    EXPECT_TRUE(fake::callsOf("KORECFileGetKeyValue").empty()) << fake::callLog();
}

TEST_F(DisconnectQuick, aFailedReadLeavesQuickAsItWas) {
    // Text that a careless getter would parse even though the read failed.
    fake::push("KORECFileGetKeyValue", fake::text(-1, "0"));
    // Parsing the "0" of the failed reply would turn this into 1, and a cleared output would be 0;
    // 5 shows that neither happened.
    int quick = 5;

    EXPECT_EQ(KOVAAFPDisconnectQuickGet(&quick), -1);
    EXPECT_EQ(quick, 5);
    EXPECT_EQ(fake::logEntries(),
              (std::vector<fake::LogEntry>{
                  {3, "afputil_disconnect_quick_get:20 cannot get disconnect time value"}}))
        << fake::callLog();
    EXPECT_EQ(fake::lastError().timesSet, 0);
}

// ---- writing ----

struct WriteCase {
    int quick;
    const char *storedTime;
};

// googletest prints a failing parameter through this operator and finds it by argument-dependent
// lookup, so it has to stay in the namespace of WriteCase. Without it the struct would be shown as
// raw bytes.
std::ostream &operator<<(std::ostream &out, const WriteCase &c) {
    return out << "quick=" << c.quick;
}

class DisconnectQuickWrite : public DisconnectQuick,
                             public testing::WithParamInterface<WriteCase> {};

TEST_P(DisconnectQuickWrite, exactlyOneSwitchesOnAndEverythingElseStoresFortyEight) {
    const WriteCase &c = GetParam();

    EXPECT_EQ(KOVAAFPDisconnectQuickSet(c.quick), 0);
    // One write and no read first: the setter does not look at the current value.
    EXPECT_EQ(fake::platformSequence(),
              std::vector<std::string>{"KORECFileSetKeyValue(/etc/afp.conf, disconnect time, " +
                                       std::string(c.storedTime) + ", %s= %s\n)"})
        << fake::callLog();
    EXPECT_TRUE(fake::logEntries().empty()) << fake::callLog();
    EXPECT_EQ(fake::lastError().timesSet, 0);
}

// 2, -1 and INT_MIN separate an exact comparison with 1 from a test for non-zero, which would
// store "0" for all three.
INSTANTIATE_TEST_SUITE_P(Values, DisconnectQuickWrite,
                         testing::Values(WriteCase{1, "0"}, WriteCase{0, "48"}, WriteCase{2, "48"},
                                         WriteCase{-1, "48"}, WriteCase{INT_MIN, "48"}));

TEST_F(DisconnectQuick, aFailedWriteIsLoggedWithoutALastError) {
    fake::push("KORECFileSetKeyValue", fake::result(-1));

    EXPECT_EQ(KOVAAFPDisconnectQuickSet(1), -1);
    EXPECT_EQ(fake::logEntries(),
              (std::vector<fake::LogEntry>{
                  {3, "afputil_disconnect_quick_set:19 Failed to set afp disconnect quick."}}))
        << fake::callLog();
    EXPECT_EQ(fake::lastError().timesSet, 0);
}

TEST_F(DisconnectQuick, whatTheSetterStoresReadsBackAsTheSameSwitch) {
    for (int quick : {1, 0}) {
        SCOPED_TRACE("quick=" + std::to_string(quick));
        // Starts the second round with no recorded calls; otherwise the write of the first would
        // still be listed and the count below would be 2.
        fake::reset();
        ASSERT_EQ(KOVAAFPDisconnectQuickSet(quick), 0);
        std::vector<fake::Call> writes = fake::callsOf("KORECFileSetKeyValue");
        ASSERT_EQ(writes.size(), 1u) << fake::callLog();

        // The arguments are recorded in call order, file, key, value, format, so index 2 is the
        // stored time. For quick 1 it is "0", which the getter reads back as 1; for quick 0 it is
        // "48", which reads back as 0.
        fake::push("KORECFileGetKeyValue", fake::text(1, writes[0].args[2]));
        int readBack = -1;
        ASSERT_EQ(KOVAAFPDisconnectQuickGet(&readBack), 0) << fake::callLog();
        EXPECT_EQ(readBack, quick);
    }
}

} // namespace
