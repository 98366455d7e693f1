// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "kovaafp.h"

// Through the exported entry, so that a replacement of the writer also clears.
extern "C" int KOVAAppleClearZoneValue(void) noexcept {
    return KOVAAppleSetZoneValue("");
}
