/*
 * SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
 * SPDX-License-Identifier: LGPL-2.1-or-later
 */

/* The public header as a C caller sees it: it must compile as C, declare the
 * exports with C linkage (so these references link against the library), and
 * give the record the same layout as in C++. */
#include <stddef.h>

#include "c_header_view.h"
#include "kovaafp.h"

_Static_assert(offsetof(KOVAAppleZone, flags) == 0, "flags first");
_Static_assert(offsetof(KOVAAppleZone, name) == 4, "name after flags");
_Static_assert(offsetof(KOVAAppleZone, next) == 40, "next after the 36-byte name");
_Static_assert(sizeof(KOVAAppleZone) == (sizeof(void *) == 4 ? 44 : 48), "record size");
_Static_assert(KOVA_APPLE_ZONE_CURRENT == 1 && KOVA_APPLE_ZONE_FIRST == 4, "mark values");

struct CZoneLayout cZoneLayout(void) {
    struct CZoneLayout layout;
    layout.size = sizeof(KOVAAppleZone);
    layout.flagsOffset = offsetof(KOVAAppleZone, flags);
    layout.nameOffset = offsetof(KOVAAppleZone, name);
    layout.nextOffset = offsetof(KOVAAppleZone, next);
    return layout;
}

void cExportAddresses(CExport exports[C_EXPORT_COUNT]) {
    exports[0] = (CExport)KOVAAFPDisconnectQuickGet;
    exports[1] = (CExport)KOVAAFPDisconnectQuickSet;
    exports[2] = (CExport)KOVAAppleZoneGet;
    exports[3] = (CExport)KOVAAppleZoneFree;
    exports[4] = (CExport)KOVAAppleGetZoneValue;
    exports[5] = (CExport)KOVAAppleSetZoneValue;
    exports[6] = (CExport)KOVAAppleClearZoneValue;
    exports[7] = (CExport)KOREAppleSetZone;
    exports[8] = (CExport)KOVAAppleTestAppleRunning;
    exports[9] = (CExport)KOVAAFPTimeMachineGet;
    exports[10] = (CExport)KOVAAFPTimeMachineSet;
    exports[11] = (CExport)KOVAAFPTimeMachineDel;
    exports[12] = (CExport)KOVAUISetAFP;
    exports[13] = (CExport)KOVAUISetBonjourSupport;
}

int cDisconnectQuickRoundTrip(int quick, int *readBack) {
    if (KOVAAFPDisconnectQuickSet(quick) != 0) {
        return -1;
    }
    return KOVAAFPDisconnectQuickGet(readBack);
}
