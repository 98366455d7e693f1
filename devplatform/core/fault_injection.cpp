// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "fault_injection.h"

#include <cerrno>

namespace {

struct ArmedFault {
    KORECDevFaultStep step = KORECDEV_FAULT_NONE;
    int error = 0;
};

// Per thread: a test arms the fault for its own next call, never for another thread's.
thread_local ArmedFault armedFault;

} // namespace

namespace kovacore {

bool faultInjectedAt(KORECDevFaultStep step) noexcept {
    if (armedFault.step == KORECDEV_FAULT_NONE || armedFault.step != step) {
        return false;
    }
    errno = armedFault.error;
    armedFault = ArmedFault{};
    return true;
}

} // namespace kovacore

extern "C" void KORECDevInjectFault(KORECDevFaultStep step, int error) {
    armedFault.step = step;
    armedFault.error = error;
}
