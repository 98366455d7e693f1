// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// This library's own failures are recorded as the core stand-in records its:
// a KORECDEV_ERR_* code, the failing entry's name as the file, line 0.
#ifndef KOVASDUTILS_FAILURE_H
#define KOVASDUTILS_FAILURE_H

#include "kovacore_dev.h"

namespace kovasdutils {

constexpr char kInitEntry[] = "KOVASDTimeMachineInit";
constexpr char kGetEntry[] = "KOVASDTimeMachineGet";
constexpr char kEnableEntry[] = "KOVASDTimeMachineEnableAFP";
constexpr char kAppendEntry[] = "KOVASDTimeMachineAppendShare";
constexpr char kSetEntry[] = "KOVASDTimeMachineSet";
constexpr char kFreeEntry[] = "KOVASDTimeMachineFree";

inline int recordFailure(int code, const char *entry) {
    KORECErrSetEx(code, entry, 0);
    return -1;
}

} // namespace kovasdutils

#endif
