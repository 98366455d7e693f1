// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// How each platform call reports failure (platform/*.h), tested one way everywhere.
#ifndef KOVAAFP_PLATFORM_RESULT_H
#define KOVAAFP_PLATFORM_RESULT_H

namespace kovaafp {

// The core utility library fails with exactly -1; any other result goes on.
constexpr int kCoreFailure = -1;
inline bool coreFailed(int result) noexcept {
    return result == kCoreFailure;
}

// KORECExec, the interface list and the Time Machine functions fail with any negative result.
inline bool negativeFailed(int result) noexcept {
    return result < 0;
}

// KORECFileGetKeyValue: above 0 the value is in the buffer, 0 is no such key.
inline bool keyFound(int result) noexcept {
    return result > 0;
}

// The service manager's status queries: exactly 1 is yes; errors count as no.
inline bool statusIsYes(int status) noexcept {
    return status == 1;
}

} // namespace kovaafp

#endif
