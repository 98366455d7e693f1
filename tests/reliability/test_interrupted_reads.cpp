// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// A read interrupted by a signal (EINTR) is retried: the zone list is the whole of
// atalkd.conf, never a list cut short where the signal came.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kovaafp.h"
#include "libc_faults.h"
#include "temp_root.h"

namespace {

struct ZoneListFree {
    void operator()(KOVAAppleZone *list) const { KOVAAppleZoneFree(list); }
};

class InterruptedReads : public testing::Test {
  protected:
    void TearDown() override { libc_faults::interruptReads(false); }
};

TEST_F(InterruptedReads, theZoneListReadsAtalkdConfToItsEnd) {
    testing_support::TempRoot root;
    root.write("/etc/kova/interfaces", "eth0\n");
    root.write("/usr/kova/etc/afpd.conf", "srv:AFPServer@Lab -nouservol\n");
    // More than one buffer of the reader, so that reads after the first are interrupted too.
    std::string atalkdConf;
    std::vector<std::string> expected;
    for (int i = 0; i < 400; ++i) {
        atalkdConf += "# a comment line long enough to take room in the reader's buffer\n";
    }
    atalkdConf += "eth0 -zone Sales -zone Lab -zone Support\n";
    expected = {"Sales", "Lab", "Support"};
    root.write("/usr/kova/etc/atalkd.conf", atalkdConf);

    KOVAAppleZone *first = nullptr;
    libc_faults::interruptReads(true);
    int result = KOVAAppleZoneGet(nullptr, &first);
    long interrupted = libc_faults::interruptedReads();
    libc_faults::interruptReads(false);
    std::unique_ptr<KOVAAppleZone, ZoneListFree> zones(first);

    ASSERT_EQ(result, 0);
    EXPECT_GE(interrupted, 3) << "the reads were not interrupted";
    std::vector<std::string> names;
    for (const KOVAAppleZone *zone = zones.get(); zone != nullptr; zone = zone->next) {
        names.emplace_back(zone->name);
    }
    EXPECT_EQ(names, expected);
}

} // namespace
