// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <cstring>

#include "diagnostics.h"
#include "kovaafp.h"
#include "kovacore.h"
#include "platform_result.h"
#include "server_line.h"

namespace {

using kovaafp::Message;
using kovaafp::recordOnly;

constexpr const char *kSourceFile = "afputil_set_zone";

// Messages of KOREAppleSetZone: it records last errors and logs nothing.
constexpr Message kBadArgument = recordOnly(kSourceFile, {kovaafp::kErrorBadArgument, 24});
constexpr Message kLockNotTaken = recordOnly(kSourceFile, {kovaafp::kErrorLockNotTaken, 29});
constexpr Message kLockNotReleased = recordOnly(kSourceFile, {kovaafp::kErrorLockNotReleased, 65});

// Serialises the AppleTalk settings against the other programs that change them:
// resource 0x18, mode 6 = exclusive (2) + wait (4), waiting up to 5 seconds.
constexpr int kAppleTalkLock = 0x1806;
constexpr int kAppleTalkLockWait = 5;
constexpr int kAppleTalkRelease = 0x1800;

constexpr const char *kSettingsPath = "/etc/kovainfo.conf";
constexpr const char *kAppleTalkKey = "AppleTalk";
constexpr const char *kAppleTalkLineFormat = "%s=\"%s\"\n";
// Room for 15 characters and the terminator.
constexpr int kStoredValueSize = 16;

constexpr const char *kAfpServerProcess = "afpd";
constexpr const char *kAfpServerProgram = "/usr/kova/sbin/afpd";
constexpr const char *kAppleTalkProcess = "atalkd";
constexpr const char *kAppleTalkStartScript = "/usr/kova/etc/rc.atalk";

// The value is stored between double quotes on a line of its own: a quote, carriage
// return or newline in it would corrupt that line or add another.
bool isStorableValue(const char *appleTalk) {
    return appleTalk != nullptr && std::strpbrk(appleTalk, "\"\r\n") == nullptr;
}

// Everything done while the lock is held; 0 or -1.
int applyUnderLock(const char *appleTalk, const char *zone) {
    using namespace kovaafp;
    char storedValue[kStoredValueSize] = {};
    // No key fails too: without the stored value there is no telling which daemons to restart.
    if (!keyFound(
            KORECFileGetKeyValue(kSettingsPath, kAppleTalkKey, storedValue, kStoredValueSize, 0))) {
        return -1;
    }
    storedValue[kStoredValueSize - 1] = '\0';

    // afpd reads the server line only when it starts, so it is ended before the line changes.
    if (coreFailed(KORECKill(kAfpServerProcess, 0))) {
        return -1;
    }
    if (KOVAAppleSetZoneValue(zone) == -1) {
        return -1;
    }

    if (std::strcmp(appleTalk, storedValue) == 0) {
        return negativeFailed(KORECExec(kAfpServerProgram, nullptr, nullptr, nullptr, nullptr)) ? -1
                                                                                                : 0;
    }

    // The setting changes: the start script brings atalkd and afpd up again for the new value.
    if (coreFailed(
            KORECFileSetKeyValue(kSettingsPath, kAppleTalkKey, appleTalk, kAppleTalkLineFormat))) {
        return -1;
    }
    if (coreFailed(KORECKill(kAppleTalkProcess, 0))) {
        return -1;
    }
    return negativeFailed(KORECExec(kAppleTalkStartScript, nullptr, nullptr, nullptr, nullptr)) ? -1
                                                                                                : 0;
}

} // namespace

extern "C" int KOREAppleSetZone(const char *appleTalk, const char *zone) noexcept {
    using namespace kovaafp;
    // A zone the writer would refuse is refused here, before afpd is ended for nothing.
    if (!isStorableValue(appleTalk) || !isUsableZone(zone)) {
        return fail(kBadArgument);
    }

    if (coreFailed(KORECFileLock(kAppleTalkLock, kAppleTalkLockWait))) {
        return fail(kLockNotTaken);
    }
    const int result = applyUnderLock(appleTalk, zone);
    // Released here rather than by a guard: a failed release turns even a success into -1.
    if (coreFailed(KORECFileUnlock(kAppleTalkRelease))) {
        return fail(kLockNotReleased);
    }
    return result;
}
