// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The AppleTalk switch applied with the server's zone, and the AppleTalk running test.
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fake_platform.h"
#include "kovaafp.h"
#include "table_rows.h"

namespace {

using Names = std::vector<std::string>;
using Script = std::vector<std::pair<std::string, fake::Reply>>; // replies pushed in order

// The calls of an apply, as the fake records them.
const std::string kLock = "KORECFileLock(0x1806, 5)";
// The value read here is compared with the requested one, and the outcome picks between kSamePath
// and kChangePath.
const std::string kReadSetting = "KORECFileGetKeyValue(/etc/kovainfo.conf, AppleTalk, 16, 0)";
const std::string kEndAfpd = "KORECKill(afpd, 0)";
const std::string kReadServerLine =
    "KORECFileGetLine(/usr/kova/etc/afpd.conf, -nouservol, 2048, 0)";
// The server line is rebuilt from this name, so the "srv1" in the two expected writes is the host
// name the fake hands out.
const std::string kHostName = "gethostname()";
const std::string kWriteZone =
    "KORECFileSetLine(/usr/kova/etc/afpd.conf, -nouservol, srv1:AFPServer@Sales -nouservol, 0)";
// An empty zone drops the whole ":AFPServer@" part, not just the zone behind the at sign.
const std::string kWriteNoZone =
    "KORECFileSetLine(/usr/kova/etc/afpd.conf, -nouservol, srv1 -nouservol, 0)";
const std::string kStartAfpd = "KORECExec(/usr/kova/sbin/afpd, NULL, NULL, NULL, NULL)";
const std::string kStoreYes =
    "KORECFileSetKeyValue(/etc/kovainfo.conf, AppleTalk, yes, %s=\"%s\"\n)";
const std::string kEndAtalkd = "KORECKill(atalkd, 0)";
const std::string kRunStartScript = "KORECExec(/usr/kova/etc/rc.atalk, NULL, NULL, NULL, NULL)";
const std::string kUnlock = "KORECFileUnlock(0x1800)";

// Result 1 together with a text is a key that was found; a bare result of 0, as in the MissingKey
// row, is a key that is absent.
std::pair<std::string, fake::Reply> stored(const char *value) {
    return {"KORECFileGetKeyValue", fake::text(1, value)};
}
// Kept without a newline so that the recorded calls read on one line.
const std::pair<std::string, fake::Reply> kServerLine{"KORECFileGetLine",
                                                      fake::text(1, "old -nouservol")};
// A step that sets the return value alone. Replies belong to the function they name and are used
// up in the order given: KORECKill with 0 and then -1 lets the end of afpd succeed and that of
// atalkd fail.
std::pair<std::string, fake::Reply> reply(const char *function, int result) {
    return {function, fake::result(result)};
}

// Has to run before the call under test, since it only queues replies. The order between different
// functions does not matter: AtalkdNotEnded lists its KORECKill replies behind the server line
// although afpd is ended before that line is read. A function without a queued reply answers with
// the fake's default.
void run(const Script &script) {
    for (const auto &step : script) {
        fake::push(step.first, step.second);
    }
}

class SetZone : public testing::Test {
  protected:
    // Replies a test leaves unused, and the calls it recorded, must not reach the next test, which
    // compares its whole sequence.
    void SetUp() override { fake::reset(); }
};

// ---- successful applies ----

struct ApplyCase {
    const char *name;
    const char *appleTalk;
    const char *zone;
    Script script;
    Names expectedSequence;
};

class SetZoneApply : public SetZone, public testing::WithParamInterface<ApplyCase> {};

TEST_P(SetZoneApply, runsItsPathUnderTheLockAndLogsNothing) {
    const ApplyCase &c = GetParam();
    run(c.script);

    EXPECT_EQ(KOREAppleSetZone(c.appleTalk, c.zone), 0) << fake::callLog();
    EXPECT_EQ(fake::platformSequence(), c.expectedSequence) << fake::callLog();
    EXPECT_TRUE(fake::logEntries().empty()) << fake::callLog();
    EXPECT_EQ(fake::lastError().timesSet, 0);
}

// Eight calls for a stored "yes" and a requested "yes". afpd is ended before its line is rewritten
// and started again afterwards, so that it starts with the new line in place.
const Names kSamePath{kLock,     kReadSetting, kEndAfpd,   kReadServerLine,
                      kHostName, kWriteZone,   kStartAfpd, kUnlock};
// Ten calls when the stored value differs. The setting is stored only after the zone line was
// written, so a failed zone write leaves the old value and a repeated apply still sees a change.
// kStartAfpd is absent: on this path the start script is run once atalkd has been ended, and afpd
// is not started directly.
const Names kChangePath{kLock,      kReadSetting, kEndAfpd,   kReadServerLine, kHostName,
                        kWriteZone, kStoreYes,    kEndAtalkd, kRunStartScript, kUnlock};

// In the last row the scripted results are used as follows: -2 for the lock, -2 for ending afpd, 1
// for ending atalkd and 3 for the start script. The path stays the full one of a change, and the
// apply still returns 0.
INSTANTIATE_TEST_SUITE_P(
    Paths, SetZoneApply,
    testing::Values(
        // Unchanged setting: afpd alone is restarted, the settings file and atalkd are left alone.
        ApplyCase{
            "SameValueRestartsAfpdOnly", "yes", "Sales", {stored("yes"), kServerLine}, kSamePath},
        ApplyCase{"NewValueIsStoredAndAppleTalkRestarted",
                  "yes",
                  "Sales",
                  {stored("no"), kServerLine},
                  kChangePath},
        // Compared as text, letter case included.
        ApplyCase{"ValueDifferingInCaseIsAChange",
                  "yes",
                  "Sales",
                  {stored("YES"), kServerLine},
                  kChangePath},
        ApplyCase{"EmptyZoneWritesTheHostNameAlone",
                  "yes",
                  "",
                  {stored("yes"), kServerLine},
                  {kLock, kReadSetting, kEndAfpd, kReadServerLine, kHostName, kWriteNoZone,
                   kStartAfpd, kUnlock}},
        // Only -1 is a failure of the lock and of ending a process; only a negative result of a
        // run.
        ApplyCase{"OtherResultsOfLockKillAndRunGoOn",
                  "yes",
                  "Sales",
                  {reply("KORECFileLock", -2), stored("no"), reply("KORECKill", -2), kServerLine,
                   reply("KORECKill", 1), reply("KORECExec", 3)},
                  kChangePath}),
    CaseName());

// ---- failures under the lock ----

struct FailureCase {
    const char *name;
    Script script;
    Names expectedSequence; // always ends with the one release
    // Empty in rows other than ZoneWriteFails: the apply adds no message of its own, and callers
    // see just the -1.
    std::vector<fake::LogEntry> expectedLog;
};

class SetZoneFailure : public SetZone, public testing::WithParamInterface<FailureCase> {};

TEST_P(SetZoneFailure, stopsThereReleasesTheLockOnceAndRecordsNothing) {
    const FailureCase &c = GetParam();
    run(c.script);

    // The arguments are the same for all rows, so the script alone decides which step fails.
    EXPECT_EQ(KOREAppleSetZone("yes", "Sales"), -1);
    EXPECT_EQ(fake::platformSequence(), c.expectedSequence) << fake::callLog();
    EXPECT_EQ(fake::logEntries(), c.expectedLog) << fake::callLog();
    EXPECT_EQ(fake::lastError().timesSet, 0) << fake::callLog();
}

// A sequence here is the path up to and including the call that fails, followed by the release.
// ZoneWriteFails shows it: the stored "no" calls for a change, but after the failed line read
// there is no host name lookup, no write, no new setting and no end of atalkd.
INSTANTIATE_TEST_SUITE_P(
    Rows, SetZoneFailure,
    testing::Values(
        // Without the stored value nothing is touched: afpd keeps running, the line stays.
        FailureCase{
            "MissingKey", {reply("KORECFileGetKeyValue", 0)}, {kLock, kReadSetting, kUnlock}, {}},
        FailureCase{"SettingUnreadable",
                    {reply("KORECFileGetKeyValue", -1)},
                    {kLock, kReadSetting, kUnlock},
                    {}},
        FailureCase{"AfpdNotEnded",
                    {stored("yes"), reply("KORECKill", -1)},
                    {kLock, kReadSetting, kEndAfpd, kUnlock},
                    {}},
        // The zone writer's own message, under the writer's name: the call went through its entry.
        FailureCase{"ZoneWriteFails",
                    {stored("no"), reply("KORECFileGetLine", -1)},
                    {kLock, kReadSetting, kEndAfpd, kReadServerLine, kUnlock},
                    {{3, "KOVAAppleSetZoneValue(34): fail to get a line from afpd.conf"}}},
        FailureCase{"AfpdNotStarted",
                    {stored("yes"), kServerLine, reply("KORECExec", -1)},
                    {kLock, kReadSetting, kEndAfpd, kReadServerLine, kHostName, kWriteZone,
                     kStartAfpd, kUnlock},
                    {}},
        FailureCase{"AfpdStartOtherNegative",
                    {stored("yes"), kServerLine, reply("KORECExec", -2)},
                    {kLock, kReadSetting, kEndAfpd, kReadServerLine, kHostName, kWriteZone,
                     kStartAfpd, kUnlock},
                    {}},
        FailureCase{"NewValueNotStored",
                    {stored("no"), kServerLine, reply("KORECFileSetKeyValue", -1)},
                    {kLock, kReadSetting, kEndAfpd, kReadServerLine, kHostName, kWriteZone,
                     kStoreYes, kUnlock},
                    {}},
        FailureCase{"AtalkdNotEnded",
                    {stored("no"), kServerLine, reply("KORECKill", 0), reply("KORECKill", -1)},
                    {kLock, kReadSetting, kEndAfpd, kReadServerLine, kHostName, kWriteZone,
                     kStoreYes, kEndAtalkd, kUnlock},
                    {}},
        FailureCase{"StartScriptFails",
                    {stored("no"), kServerLine, reply("KORECExec", -5)},
                    kChangePath,
                    {}}),
    CaseName());

// ---- failures recorded as the last error ----

struct RecordedCase {
    const char *name;
    const char *appleTalk;
    const char *zone;
    Script script;
    // The recording of the last error shows up in the sequence too, so its place after the release
    // is checked as well.
    Names expectedSequence;
    // 0x0D00 is a bad argument, 0x0400 a lock not taken and 0x0500 a lock not released.
    int expectedCode;
    int expectedLine;
};

class SetZoneRecorded : public SetZone, public testing::WithParamInterface<RecordedCase> {};

TEST_P(SetZoneRecorded, recordsTheLastErrorOnceAndLogsNothing) {
    const RecordedCase &c = GetParam();
    run(c.script);

    EXPECT_EQ(KOREAppleSetZone(c.appleTalk, c.zone), -1);
    EXPECT_EQ(fake::platformSequence(), c.expectedSequence) << fake::callLog();
    fake::LastError error = fake::lastError();
    EXPECT_EQ(error.code, c.expectedCode);
    EXPECT_EQ(error.file, "afputil_set_zone");
    EXPECT_EQ(error.line, c.expectedLine);
    EXPECT_EQ(error.timesSet, 1);
    EXPECT_TRUE(fake::logEntries().empty()) << fake::callLog();
}

// Being the only entry expected for a refused argument, it shows that the checks come before the
// lock and the settings file.
const std::string kBadArgument = "KORECErrSetEx(0xD00, afputil_set_zone, 24)";

// A failed release is recorded whatever happened before it. In ReleaseFailsAfterFailure the
// missing key alone would return -1 without a last error, as in the MissingKey row; the failed
// release adds 0x0500 to the same -1.
INSTANTIATE_TEST_SUITE_P(
    Rows, SetZoneRecorded,
    testing::Values(
        // Refused before the lock: nothing is taken, touched or released.
        RecordedCase{"NullAppleTalk", nullptr, "Sales", {}, {kBadArgument}, 0x0D00, 24},
        RecordedCase{"NullZone", "yes", nullptr, {}, {kBadArgument}, 0x0D00, 24},
        RecordedCase{"BothNull", nullptr, nullptr, {}, {kBadArgument}, 0x0D00, 24},
        // The value lands between double quotes on its own line of /etc/kovainfo.conf.
        RecordedCase{"AppleTalkWithQuote", "yes\"", "Sales", {}, {kBadArgument}, 0x0D00, 24},
        RecordedCase{
            "AppleTalkWithNewline", "yes\nroot=1", "Sales", {}, {kBadArgument}, 0x0D00, 24},
        RecordedCase{
            "AppleTalkWithCarriageReturn", "yes\r", "Sales", {}, {kBadArgument}, 0x0D00, 24},
        // A zone the writer would refuse must not cost the running afpd.
        RecordedCase{"ZoneWithBlank", "yes", "Sales Dept", {}, {kBadArgument}, 0x0D00, 24},
        RecordedCase{"ZoneWithNewline", "yes", "Sales\n-x", {}, {kBadArgument}, 0x0D00, 24},
        // A lock that was not taken is not released.
        RecordedCase{"LockRefused",
                     "yes",
                     "Sales",
                     {reply("KORECFileLock", -1)},
                     {kLock, "KORECErrSetEx(0x400, afputil_set_zone, 29)"},
                     0x0400,
                     29},
        // A failed release turns a complete apply into a failure, with every change made.
        RecordedCase{"ReleaseFailsAfterSuccess",
                     "yes",
                     "Sales",
                     {stored("yes"), kServerLine, reply("KORECFileUnlock", -1)},
                     {kLock, kReadSetting, kEndAfpd, kReadServerLine, kHostName, kWriteZone,
                      kStartAfpd, kUnlock, "KORECErrSetEx(0x500, afputil_set_zone, 65)"},
                     0x0500,
                     65},
        RecordedCase{"ReleaseFailsAfterFailure",
                     "yes",
                     "Sales",
                     {reply("KORECFileGetKeyValue", 0), reply("KORECFileUnlock", -1)},
                     {kLock, kReadSetting, kUnlock, "KORECErrSetEx(0x500, afputil_set_zone, 65)"},
                     0x0500,
                     65}),
    CaseName());

// ---- running test ----

TEST(AppleRunning, onlyAnActiveStatusOfExactlyOneCountsAsRunning) {
    // The status answered by the service manager, then the expected result. 2 and -1 would both
    // pass for running in a plain test for non-zero.
    const std::pair<int, int> rows[] = {{1, 1}, {0, 0}, {2, 0}, {-1, 0}};
    for (const auto &row : rows) {
        SCOPED_TRACE("service manager answers " + std::to_string(row.first));
        // No fixture resets the fake here, and the sequence check below expects the single call of
        // its own row.
        fake::reset();
        fake::push("KOVACSystemdActiveStatusGet", fake::result(row.first));

        EXPECT_EQ(KOVAAppleTestAppleRunning(), row.second);
        EXPECT_EQ(fake::platformSequence(), Names{"KOVACSystemdActiveStatusGet(atalk)"})
            << fake::callLog();
        EXPECT_TRUE(fake::logEntries().empty()) << fake::callLog();
    }
}

} // namespace
