#include "kovaafp.h"

// Through the exported entry, so that a replacement of the writer also clears.
extern "C" int KOVAAppleClearZoneValue(void) noexcept {
    return KOVAAppleSetZoneValue("");
}
