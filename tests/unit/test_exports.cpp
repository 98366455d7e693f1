// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The binary contract that callers compiled against libkovaafp.so.7 rely on:
// the layouts that cross the boundary and the exact signature of every export.
// A change here breaks callers built against an older header, so it must be a
// deliberate one.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "kovaafp.h"
#include "kovasdutils.h"

namespace {

constexpr bool kIs32Bit = sizeof(void *) == 4;

// ---- KOVAAppleZone: allocated by the library, walked and freed by the caller ----
static_assert(std::is_standard_layout_v<KOVAAppleZone>);
static_assert(std::is_same_v<decltype(KOVAAppleZone::flags), std::uint32_t>);
static_assert(sizeof(KOVAAppleZone::name) == 36);
static_assert(offsetof(KOVAAppleZone, flags) == 0);
static_assert(offsetof(KOVAAppleZone, name) == 4);
static_assert(offsetof(KOVAAppleZone, next) == 40);
static_assert(sizeof(KOVAAppleZone) == (kIs32Bit ? 44 : 48));

static_assert(KOVA_APPLE_ZONE_CURRENT == 1);
static_assert(KOVA_APPLE_ZONE_FIRST == 4);

// ---- Last-error codes: callers compare KORECErrGet() with them ----
static_assert(KOVAAFP_ERROR_OUT_OF_MEMORY == 0x0200);
static_assert(KOVAAFP_ERROR_LOCK_NOT_TAKEN == 0x0400);
static_assert(KOVAAFP_ERROR_LOCK_NOT_RELEASED == 0x0500);
static_assert(KOVAAFP_ERROR_BAD_ARGUMENT == 0x0D00);

// ---- TimeMachineConfig: passed by value to the platform, so its size is ABI too ----
static_assert(std::is_standard_layout_v<TimeMachineConfig>);
static_assert(offsetof(TimeMachineConfig, flags) == 0);
static_assert(offsetof(TimeMachineConfig, shareList) == (kIs32Bit ? 4 : 8));
static_assert(offsetof(TimeMachineConfig, reserved) == (kIs32Bit ? 8 : 16));
static_assert(sizeof(TimeMachineConfig) == (kIs32Bit ? 12 : 24));

// ---- The fourteen exports, with their exact C signatures ----
template <typename Function, typename Expected>
constexpr bool kSignatureIs = std::is_same_v<Function, Expected>;

static_assert(kSignatureIs<decltype(KOVAAFPDisconnectQuickGet), int(int *) noexcept>);
static_assert(kSignatureIs<decltype(KOVAAFPDisconnectQuickSet), int(int) noexcept>);
static_assert(
    kSignatureIs<decltype(KOVAAppleZoneGet), int(const char *, KOVAAppleZone **) noexcept>);
static_assert(kSignatureIs<decltype(KOVAAppleZoneFree), void(KOVAAppleZone *) noexcept>);
static_assert(kSignatureIs<decltype(KOVAAppleGetZoneValue), int(char *, int) noexcept>);
static_assert(kSignatureIs<decltype(KOVAAppleSetZoneValue), int(const char *) noexcept>);
static_assert(kSignatureIs<decltype(KOVAAppleClearZoneValue), int() noexcept>);
static_assert(kSignatureIs<decltype(KOREAppleSetZone), int(const char *, const char *) noexcept>);
static_assert(kSignatureIs<decltype(KOVAAppleTestAppleRunning), int() noexcept>);
static_assert(kSignatureIs<decltype(KOVAAFPTimeMachineGet), int(char *, int) noexcept>);
static_assert(
    kSignatureIs<decltype(KOVAAFPTimeMachineSet), int(const char *, const char *) noexcept>);
static_assert(kSignatureIs<decltype(KOVAAFPTimeMachineDel), int(const char *) noexcept>);
static_assert(kSignatureIs<decltype(KOVAUISetAFP), int(int, const char *) noexcept>);
static_assert(kSignatureIs<decltype(KOVAUISetBonjourSupport), int(int, int *) noexcept>);

} // namespace
