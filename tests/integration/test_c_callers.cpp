// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// A C caller of the public header: same record layout, same entries, working calls.
#include <gtest/gtest.h>

#include <cstddef>

#include "c_header_view.h"
#include "kovaafp.h"
#include "temp_root.h"

namespace {

// Each compiler works out size and offsets from the same header. A difference in padding or field
// width would make C and C++ code read a shared record at different places.
TEST(CCallers, SeeTheZoneRecordWithTheLayoutOfCxx) {
    CZoneLayout layout = cZoneLayout();
    EXPECT_EQ(layout.size, sizeof(KOVAAppleZone));
    EXPECT_EQ(layout.flagsOffset, offsetof(KOVAAppleZone, flags));
    EXPECT_EQ(layout.nameOffset, offsetof(KOVAAppleZone, name));
    EXPECT_EQ(layout.nextOffset, offsetof(KOVAAppleZone, next));
}

TEST(CCallers, ReachTheSameEntriesAsCxxCallers) {
    // The order must match the assignments in cExportAddresses, since entries are compared by
    // index; a new export needs a slot in both lists and a higher C_EXPORT_COUNT.
    const CExport cxx[C_EXPORT_COUNT] = {
        reinterpret_cast<CExport>(KOVAAFPDisconnectQuickGet),
        reinterpret_cast<CExport>(KOVAAFPDisconnectQuickSet),
        reinterpret_cast<CExport>(KOVAAppleZoneGet),
        reinterpret_cast<CExport>(KOVAAppleZoneFree),
        reinterpret_cast<CExport>(KOVAAppleGetZoneValue),
        reinterpret_cast<CExport>(KOVAAppleSetZoneValue),
        reinterpret_cast<CExport>(KOVAAppleClearZoneValue),
        reinterpret_cast<CExport>(KOREAppleSetZone),
        reinterpret_cast<CExport>(KOVAAppleTestAppleRunning),
        reinterpret_cast<CExport>(KOVAAFPTimeMachineGet),
        reinterpret_cast<CExport>(KOVAAFPTimeMachineSet),
        reinterpret_cast<CExport>(KOVAAFPTimeMachineDel),
        reinterpret_cast<CExport>(KOVAUISetAFP),
        reinterpret_cast<CExport>(KOVAUISetBonjourSupport),
    };
    // Zeroed, so a slot that the C side does not fill stays null and fails the comparison.
    CExport fromC[C_EXPORT_COUNT] = {};
    cExportAddresses(fromC);
    for (int index = 0; index < C_EXPORT_COUNT; ++index) {
        EXPECT_EQ(fromC[index], cxx[index]) << "export #" << index;
    }
}

TEST(CCallers, RoundTripAValueThroughTheLibrary) {
    testing_support::TempRoot root;
    root.write("/etc/afp.conf", "disconnect time= 48\n");
    // Neither 0 nor 1, so a getter that leaves its output untouched is noticed.
    int readBack = -1;
    ASSERT_EQ(cDisconnectQuickRoundTrip(1, &readBack), 0);
    EXPECT_EQ(readBack, 1);
    ASSERT_EQ(cDisconnectQuickRoundTrip(0, &readBack), 0);
    EXPECT_EQ(readBack, 0);
    // Switching on and off again must restore the file byte for byte, including the uneven spacing
    // around the equals sign.
    EXPECT_EQ(root.read("/etc/afp.conf"), "disconnect time= 48\n");
}

} // namespace
