#include "kovaafp.h"
#include "kovasystemd.h"

namespace {

constexpr const char *kAppleTalkUnit = "atalk";
// The service manager's status query answers exactly 1 for yes; errors count as not running.
constexpr int kUnitActive = 1;

} // namespace

extern "C" int KOVAAppleTestAppleRunning(void) noexcept {
    return KOVACSystemdActiveStatusGet(kAppleTalkUnit) == kUnitActive ? 1 : 0;
}
