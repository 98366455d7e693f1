// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The interface listing of the netsdk stand-in: the sandbox's list file, the
// machine's own interfaces, the selector rules and the record filling.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <net/if.h>

#include <gtest/gtest.h>

#include "kovanetsdk.h"
#include "table_rows.h"
#include "temp_root.h"

namespace {

using testing_support::TempRoot;

// Calls KORENetGetInterfaceInfo and checks it first against a list file written into a temporary
// root, then against the interfaces found in /sys/class/net. list() makes the call on
// marker-filled records and keeps them beside the result, and names() reads no more records than
// the call reported. For the machine tests the expectation comes from sysfs, sorted by interface
// index, and is compared by name, index and a few flags. The call follows the sandbox root in
// force when it is made, so the TempRoot has to exist before it.
constexpr int kAll = 1;
constexpr int kAppleTalkCapable = 2;
constexpr char kListPath[] = "/etc/kova/interfaces";
// Must be at least the number of interfaces on the machine running the tests: a smaller capacity
// cuts the list, and the name comparison in expectMachineListing would fail.
constexpr int kCapacity = 32;

struct Listing {
    int result = 0;
    std::vector<KORENetInterfaceInfo> records;
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        // A negative result gives no names, and a result above the number of records cannot lead
        // the loop past the vector.
        for (int i = 0; i < result && i < static_cast<int>(records.size()); ++i) {
            out.emplace_back(records[i].name);
        }
        return out;
    }
};

// Records start filled with a marker byte so unfilled and unterminated ones show.
Listing list(int selector, int capacity = kCapacity) {
    Listing listing;
    // One record is kept even for a capacity of zero or less, so the call still gets a real
    // pointer. The capacity itself is passed on unchanged.
    listing.records.resize(static_cast<size_t>(capacity > 0 ? capacity : 1));
    std::memset(listing.records.data(), 0x7A,
                listing.records.size() * sizeof(KORENetInterfaceInfo));
    listing.result = KORENetGetInterfaceInfo(listing.records.data(), capacity, selector);
    return listing;
}

// The machine's interfaces as sysfs tells them: name, index, loopback.
struct MachineInterface {
    std::string name;
    int index;
    unsigned int flags;
};

std::vector<MachineInterface> machineInterfacesInIndexOrder() {
    std::vector<MachineInterface> interfaces;
    // A folder that cannot be opened gives an empty list instead of a failure here.
    if (DIR *dir = ::opendir("/sys/class/net")) {
        while (struct dirent *entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            // Both values stay 0 when their sysfs file cannot be read. The flags are hexadecimal
            // text with a prefix, which std::hex accepts: 0x1003 is read as 4099.
            int index = 0;
            unsigned long flags = 0;
            std::ifstream("/sys/class/net/" + name + "/ifindex") >> index;
            std::ifstream("/sys/class/net/" + name + "/flags") >> std::hex >> flags;
            interfaces.push_back({name, index, static_cast<unsigned int>(flags)});
        }
        ::closedir(dir);
    }
    // readdir promises no order, while the tests compare the names as an ordered list.
    std::sort(
        interfaces.begin(), interfaces.end(),
        [](const MachineInterface &a, const MachineInterface &b) { return a.index < b.index; });
    return interfaces;
}

// Filtering keeps the index order. IFF_LOOPBACK is 0x8, so an interface with flags 0x9 is left out
// unless withLoopback is set.
std::vector<MachineInterface> machineInterfaces(bool withLoopback) {
    std::vector<MachineInterface> selected;
    for (const MachineInterface &interface : machineInterfacesInIndexOrder()) {
        if (withLoopback || (interface.flags & IFF_LOOPBACK) == 0) {
            selected.push_back(interface);
        }
    }
    return selected;
}

// An empty expected list stands for a successful call with result 0, not for a failure.
struct ListFileCase {
    const char *name;
    std::string content;
    std::vector<std::string> expected;
};

class SandboxListFile : public ::testing::TestWithParam<ListFileCase> {};

TEST_P(SandboxListFile, IsReportedInFileOrderForBothSelectors) {
    TempRoot root;
    root.write(kListPath, GetParam().content);
    for (int selector : {kAll, kAppleTalkCapable}) {
        Listing listing = list(selector);
        // The result needs its own check because names() is empty for a failed call too: with -1
        // the empty_file case would pass on names alone.
        EXPECT_EQ(listing.result, static_cast<int>(GetParam().expected.size()))
            << "selector " << selector;
        EXPECT_EQ(listing.names(), GetParam().expected) << "selector " << selector;
    }
}

const std::string k15 = "abcdefghijklmno";  // fits with its terminator
const std::string k16 = "abcdefghijklmnop"; // would have to be cut

// Spaces, tabs and a carriage return are trimmed from both ends of a line, and a line with nothing
// left is skipped. In the long-name case the 16-letter line disappears, so three lines give a
// result of 2. The row with lo expects it under both selectors, since the loopback rule does not
// apply to names from the file.
INSTANTIATE_TEST_SUITE_P(
    Cases, SandboxListFile,
    ::testing::Values(
        ListFileCase{"names", "eth0\neth1\nbond0\n", {"eth0", "eth1", "bond0"}},
        ListFileCase{"order_kept", "wlan0\neth0\n", {"wlan0", "eth0"}},
        ListFileCase{"no_final_newline", "eth0\neth1", {"eth0", "eth1"}},
        ListFileCase{"blank_lines_skipped", "\neth0\n\n  \t\neth1\n\n", {"eth0", "eth1"}},
        ListFileCase{"blanks_and_cr_around_names", "  eth0\t\r\n eth1 \n", {"eth0", "eth1"}},
        ListFileCase{"loopback_named_in_file_is_reported", "lo\neth0\n", {"lo", "eth0"}},
        ListFileCase{"long_name_skipped_not_cut", k16 + "\neth0\n" + k15 + "\n", {"eth0", k15}},
        ListFileCase{"empty_file", "", {}}, ListFileCase{"only_blank_lines", "\n \n\t\n", {}}),
    CaseName());

TEST(InterfaceRecords, AreNulTerminatedWithUnknownIndexAndFlagsZero) {
    TempRoot root;
    root.write(kListPath, "e\n" + k15 + "\n");
    // The capacity equals the number of lines, so both records are filled and the last loop meets
    // no marker bytes.
    Listing listing = list(kAppleTalkCapable, 2);
    ASSERT_EQ(listing.result, 2);
    EXPECT_STREQ(listing.records[0].name, "e");
    // Bytes 0 and 1 are covered by the string comparison. The rest held 0x7A before the call, so
    // copying just the name and its terminator would show here.
    for (size_t i = 2; i < sizeof listing.records[0].name; ++i) {
        EXPECT_EQ(listing.records[0].name[i], '\0') << "byte " << i << " of a short name";
    }
    // The explicit length compares the whole field, 15 letters and the terminator, without relying
    // on that terminator to end the string.
    EXPECT_EQ(std::string(listing.records[1].name, sizeof listing.records[1].name), k15 + '\0');
    for (const KORENetInterfaceInfo &record : listing.records) {
        EXPECT_EQ(record.index, 0);
        EXPECT_EQ(record.flags, 0U);
    }
}

TEST(InterfaceCapacity, CutsTheListAndLeavesRecordsBehindItAlone) {
    TempRoot root;
    root.write(kListPath, "eth0\neth1\neth2\n");
    // One record more than the call is told about, so a write past the capacity changes a marker
    // the test can see.
    std::vector<KORENetInterfaceInfo> records(3);
    std::memset(records.data(), 0x7A, records.size() * sizeof(KORENetInterfaceInfo));
    ASSERT_EQ(KORENetGetInterfaceInfo(records.data(), 2, kAppleTalkCapable), 2);
    EXPECT_STREQ(records[0].name, "eth0");
    EXPECT_STREQ(records[1].name, "eth1");
    EXPECT_EQ(records[2].name[0], 0x7A) << "a record beyond the capacity was written";
}

TEST(InterfaceCapacity, ZeroFillsNothingAndSucceeds) {
    TempRoot root;
    root.write(kListPath, "eth0\n");
    KORENetInterfaceInfo record;
    std::memset(&record, 0x7A, sizeof record);
    EXPECT_EQ(KORENetGetInterfaceInfo(&record, 0, kAppleTalkCapable), 0);
    EXPECT_EQ(record.name[0], 0x7A);
}

// Each row breaks one rule and keeps the other arguments valid. Null records are refused even with
// capacity 0, which succeeds when the pointer is real.
struct BadCallCase {
    const char *name;
    bool nullRecords;
    int capacity;
    int selector;
};

class InterfaceBadCalls : public ::testing::TestWithParam<BadCallCase> {};

TEST_P(InterfaceBadCalls, FailWithoutTouchingRecords) {
    TempRoot root;
    root.write(kListPath, "eth0\n");
    KORENetInterfaceInfo records[4];
    std::memset(records, 0x7A, sizeof records);
    const BadCallCase &call = GetParam();
    EXPECT_LT(
        KORENetGetInterfaceInfo(call.nullRecords ? nullptr : records, call.capacity, call.selector),
        0);
    EXPECT_EQ(records[0].name[0], 0x7A);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InterfaceBadCalls,
    ::testing::Values(BadCallCase{"null_records", true, 4, kAppleTalkCapable},
                      BadCallCase{"null_records_capacity_zero", true, 0, kAppleTalkCapable},
                      BadCallCase{"negative_capacity", false, -1, kAppleTalkCapable},
                      BadCallCase{"selector_0", false, 4, 0},
                      BadCallCase{"selector_3", false, 4, 3},
                      BadCallCase{"selector_negative", false, 4, -2}),
    CaseName());

TEST(InterfaceListFile, ThatCannotBeReadIsAFailure) {
    TempRoot root;
    // The path exists but is no readable file, so the call must fail and not fall back to the
    // machine's interfaces as it does for a missing file.
    root.write(std::string(kListPath) + "/placeholder", ""); // a folder where the file should be
    EXPECT_LT(list(kAppleTalkCapable).result, 0);
}

// Without the list file (or without a sandbox) the machine decides: its first
// `capacity` interfaces, however many more it has.
void expectMachineListing(int selector, bool withLoopback, int capacity = kCapacity) {
    std::vector<MachineInterface> expected = machineInterfaces(withLoopback);
    if (expected.size() > static_cast<size_t>(capacity)) {
        expected.resize(static_cast<size_t>(capacity));
    }
    std::vector<std::string> expectedNames;
    for (const MachineInterface &interface : expected) {
        expectedNames.push_back(interface.name);
    }
    Listing listing = list(selector, capacity);
    ASSERT_EQ(listing.result, static_cast<int>(expected.size()));
    ASSERT_EQ(listing.names(), expectedNames);
    constexpr unsigned int kComparedFlags = IFF_UP | IFF_LOOPBACK | IFF_BROADCAST;
    for (size_t i = 0; i < expected.size(); ++i) {
        const KORENetInterfaceInfo &record = listing.records[i];
        EXPECT_EQ(record.index, expected[i].index) << record.name;
        EXPECT_EQ(record.flags & kComparedFlags, expected[i].flags & kComparedFlags) << record.name;
    }
}

TEST(MachineInterfaces, MissingListFileGivesTheMachinesInterfacesWithoutLoopback) {
    TempRoot root;
    expectMachineListing(kAppleTalkCapable, false);
}

TEST(MachineInterfaces, SelectorOneIncludesLoopback) {
    TempRoot root;
    std::vector<MachineInterface> all = machineInterfaces(true);
    ASSERT_TRUE(std::any_of(all.begin(), all.end(), [](const MachineInterface &i) {
        return (i.flags & IFF_LOOPBACK) != 0;
    })) << "this machine has no loopback, so the selectors cannot be told apart";
    expectMachineListing(kAll, true);
}

TEST(MachineInterfaces, OutsideASandboxTheListFileIsNotConsulted) {
    TempRoot root;
    // Written while the sandbox is still in force. If sandbox0 turned up in the listing, the file
    // would have been read without KOVA_ROOT.
    root.write(kListPath, "sandbox0\n");
    ::unsetenv("KOVA_ROOT");
    expectMachineListing(kAppleTalkCapable, false);
}

// A machine has loopback and nearly always more links than one record holds: the
// listing is cut to the capacity, and the record behind it is left alone.
TEST(MachineInterfaces, AreCutToTheCapacity) {
    TempRoot root;
    expectMachineListing(kAll, true, 1);

    std::vector<KORENetInterfaceInfo> records(2);
    std::memset(records.data(), 0x7A, records.size() * sizeof(KORENetInterfaceInfo));
    EXPECT_EQ(KORENetGetInterfaceInfo(records.data(), 1, kAll), 1);
    EXPECT_EQ(records[1].name[0], 0x7A) << "a record beyond the capacity was written";
}

} // namespace
