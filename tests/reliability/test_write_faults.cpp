// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// System calls that fail under a writer: through the core stand-in's seam, and
// for real through a file-size limit. Every failed call returns -1, leaves each
// file as it was and no temporary file behind, and holds no lock afterwards.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <functional>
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

constexpr int kAppleTalkLock = 0x1806;
constexpr int kAppleTalkRelease = 0x1800;

struct ExportCall {
    const char *label;
    std::function<int()> call;
};

const std::vector<ExportCall> &exportsThatWrite() {
    static const std::vector<ExportCall> calls = {
        {"DisconnectQuickSet", [] { return KOVAAFPDisconnectQuickSet(1); }},
        {"SetZoneValue", [] { return KOVAAppleSetZoneValue("Lab"); }},
        {"ClearZoneValue", [] { return KOVAAppleClearZoneValue(); }},
        {"SetZoneSameSwitch", [] { return KOREAppleSetZone("yes", "Lab"); }},
        {"SetZoneNewSwitch", [] { return KOREAppleSetZone("no", "Lab"); }},
        {"TimeMachineSet", [] { return KOVAAFPTimeMachineSet(nullptr, "Other"); }},
        {"TimeMachineDel", [] { return KOVAAFPTimeMachineDel("Backup"); }},
        {"UISetAFP", [] { return KOVAUISetAFP(1, "Other"); }},
        {"UISetBonjourSupport",
         [] {
             int changed = -7;
             int result = KOVAUISetBonjourSupport(1, &changed);
             return changed == -7 || result == 0 ? result
                                                 : 99; // changed is written only on success
         }},
    };
    return calls;
}

struct Fault {
    const char *label;
    KORECDevFaultStep step;
    int error;
};

const Fault kFaults[] = {
    {"CreateTempENOSPC", KORECDEV_FAULT_CREATE_TEMP, ENOSPC},
    {"WriteENOSPC", KORECDEV_FAULT_WRITE, ENOSPC},
    {"WriteEIO", KORECDEV_FAULT_WRITE, EIO},
    {"FsyncENOSPC", KORECDEV_FAULT_FSYNC, ENOSPC},
    {"FsyncEIO", KORECDEV_FAULT_FSYNC, EIO},
    {"RenameENOSPC", KORECDEV_FAULT_RENAME, ENOSPC},
    {"RenameEIO", KORECDEV_FAULT_RENAME, EIO},
};

// True when no thread holds the AppleTalk switch's lock: this thread can take it.
bool appleTalkLockIsFree() {
    if (KORECFileLock(kAppleTalkLock & ~0x04, 0) != 0) {
        return false;
    }
    return KORECFileUnlock(kAppleTalkRelease) == 0;
}

class FailingWriteUnderAnExport : public ::testing::TestWithParam<std::tuple<size_t, size_t>> {};

TEST_P(FailingWriteUnderAnExport, failsAndLeavesEveryFileAsItWas) {
    const ExportCall &tested = exportsThatWrite().at(std::get<0>(GetParam()));
    const Fault &fault = kFaults[std::get<1>(GetParam())];
    TempRoot root;
    writeFullSandbox(root);
    const SandboxSnapshot before = snapshotOf(root);

    KORECErrSetEx(0, "", 0);
    KORECDevInjectFault(fault.step, fault.error);
    const int result = tested.call();
    const int code = KORECErrGet();
    KORECDevInjectFault(KORECDEV_FAULT_NONE, 0);

    EXPECT_EQ(result, -1);
    EXPECT_EQ(code, KORECDEV_ERR_WRITE) << lastErrorText();
    EXPECT_EQ(differences(snapshotOf(root), before), "");
    EXPECT_TRUE(appleTalkLockIsFree());
    // Nothing stays broken: the same call succeeds once the fault is gone.
    EXPECT_EQ(tested.call(), 0) << lastErrorText();
}

INSTANTIATE_TEST_SUITE_P(
    ExportsAndFaults, FailingWriteUnderAnExport,
    ::testing::Combine(::testing::Range<size_t>(0, exportsThatWrite().size()),
                       ::testing::Range<size_t>(0, sizeof kFaults / sizeof kFaults[0])),
    [](const ::testing::TestParamInfo<std::tuple<size_t, size_t>> &tested) {
        return std::string(exportsThatWrite()[std::get<0>(tested.param)].label) + "_" +
               kFaults[std::get<1>(tested.param)].label;
    });

// A file-size limit makes the kernel cut a write short and fail the next one
// (EFBIG): a real partial write rather than an injected one.
constexpr size_t kBigBytes = 1u << 20;
constexpr rlim_t kLimitBytes = kBigBytes / 2;

std::string bigLines(const std::string &prefix) {
    std::string text;
    for (int i = 0; text.size() < kBigBytes; ++i) {
        text += prefix + std::to_string(i) + "=" + std::string(100, 'v') + "\n";
    }
    return text;
}

struct LimitedCase {
    const char *label;
    std::function<void(const TempRoot &)> prepare; // after the full sandbox
    std::function<int()> call;
    rlim_t extraBytes; // over the largest file's size: room the limit leaves
    // Fixed path and content of the one file the call may have changed before it failed.
    const char *changedFile;
    std::function<std::string()> changedContent;
};

void PrintTo(const LimitedCase &tested, std::ostream *out) {
    *out << tested.label;
}

class WriteCutShort : public ::testing::TestWithParam<LimitedCase> {};

TEST_P(WriteCutShort, failsAndLeavesTheFileAsItWas) {
    const LimitedCase &tested = GetParam();
    TempRoot root;
    writeFullSandbox(root);
    tested.prepare(root);
    SandboxSnapshot expected = snapshotOf(root);
    if (tested.changedFile != nullptr) {
        expected[tested.changedFile] = tested.changedContent();
    }

    ForkedProcess child([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit = {kLimitBytes + tested.extraBytes, kLimitBytes + tested.extraBytes};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return 10;
        }
        if (tested.call() != -1) {
            return 11;
        }
        return appleTalkLockIsFree() ? 0 : 12;
    });
    EXPECT_EQ(child.wait(), 0) << "10: no limit, 11: the call did not fail, 12: a lock stayed held";
    EXPECT_EQ(differences(snapshotOf(root), expected), "");
}

INSTANTIATE_TEST_SUITE_P(
    Writers, WriteCutShort,
    ::testing::Values(
        LimitedCase{"KeyValue",
                    [](const TempRoot &root) { root.write("/etc/afp.conf", bigLines("key")); },
                    [] { return KOVAAFPDisconnectQuickSet(0); }, 0, nullptr, nullptr},
        LimitedCase{"Line",
                    [](const TempRoot &root) {
                        root.write("/usr/kova/etc/afpd.conf", "old -nouservol\n" + bigLines("; "));
                    },
                    [] { return KOVAAppleSetZoneValue("Lab"); }, 0, nullptr, nullptr},
        LimitedCase{"WholeFile", [](const TempRoot &) {},
                    [] {
                        const std::string text = bigLines("x");
                        return KORECFileWriteAtomic("/etc/kova/blob", text.data(), text.size());
                    },
                    0, nullptr, nullptr},
        LimitedCase{"TimeMachineStore",
                    [](const TempRoot &root) {
                        root.write("/etc/kova/timemachine.conf",
                                   bigLines("other") + "afp_enabled=no\n");
                    },
                    [] { return KOVAAFPTimeMachineSet(nullptr, "Backup"); }, 0, nullptr, nullptr},
        // The log holds 1 MB already; the limit lets half of the 1 MB entry through.
        LimitedCase{"EventLog",
                    [](const TempRoot &root) {
                        root.write("/var/log/kova/events.log", bigLines("entry"), 0640);
                    },
                    [] {
                        const std::string text(kBigBytes, 't');
                        return KOVALogSet1(2, 1, 1, text.c_str(), "", "", "");
                    },
                    kBigBytes, nullptr, nullptr},
        // The server line (small) is written, the big settings file is not; nothing is undone.
        LimitedCase{"SetZoneSecondWrite",
                    [](const TempRoot &root) {
                        root.write("/etc/kovainfo.conf", "AppleTalk=\"yes\"\n" + bigLines("Other"));
                    },
                    [] { return KOREAppleSetZone("no", "Lab"); }, 0, "/usr/kova/etc/afpd.conf",
                    [] {
                        return "; AFP servers\n" + shortHostName() +
                               ":AFPServer@Lab -tcp -nouservol\nbackup -tcp\n";
                    }}),
    [](const ::testing::TestParamInfo<LimitedCase> &tested) {
        return std::string(tested.param.label);
    });

// A writer killed inside a long entry leaves its start without the newline;
// the next entry goes after the whole entries only.
struct TornLogCase {
    const char *label;
    std::string log;
    std::string wholeEntries;
};

void PrintTo(const TornLogCase &tested, std::ostream *out) {
    *out << tested.label;
}

constexpr size_t kTimeFieldLength = 20;
constexpr char kEntryFields[] = "\t2\t1\t0x00000007\tnext\t\t\t\n";

class TornEventLog : public ::testing::TestWithParam<TornLogCase> {};

TEST_P(TornEventLog, isCutBackToItsWholeEntriesBeforeTheNextOne) {
    TempRoot root;
    root.write("/var/log/kova/events.log", GetParam().log, 0640);
    ASSERT_EQ(KOVALogSet1(2, 1, 7, "next", "", "", ""), 0);
    const std::string log = root.read("/var/log/kova/events.log");
    const std::string whole = GetParam().wholeEntries;
    ASSERT_EQ(log.compare(0, whole.size(), whole), 0) << log;
    // Exactly one entry follows: its time ("YYYY-MM-DDTHH:MM:SSZ") and its fields.
    const std::string added = log.substr(whole.size());
    ASSERT_EQ(added.size(), kTimeFieldLength + sizeof kEntryFields - 1) << added;
    EXPECT_EQ(added[kTimeFieldLength - 1], 'Z') << added;
    EXPECT_EQ(added.substr(kTimeFieldLength), kEntryFields);
}

INSTANTIATE_TEST_SUITE_P(Logs, TornEventLog,
                         ::testing::Values(TornLogCase{"TornAfterEntries",
                                                       "one\ntwo\n2026-01-01T00:00:00Z\t2\t1\t0x0",
                                                       "one\ntwo\n"},
                                           TornLogCase{"OnlyATornEntry", "2026-01-01T00:00", ""},
                                           TornLogCase{"WholeEntries", "one\ntwo\n", "one\ntwo\n"},
                                           TornLogCase{"TornEntryLongerThanAPage",
                                                       "one\n" + std::string(10000, 'x'), "one\n"},
                                           TornLogCase{"Empty", "", ""}),
                         [](const ::testing::TestParamInfo<TornLogCase> &tested) {
                             return std::string(tested.param.label);
                         });

} // namespace
} // namespace reliability
