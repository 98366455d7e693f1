// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The tests' seam into the file writer: a step of the next write can be made to fail.
#ifndef KOVACORE_FAULT_INJECTION_H
#define KOVACORE_FAULT_INJECTION_H

#include "kovacore_dev.h"

namespace kovacore {

// True (with errno set to the armed error) when the calling thread armed a fault
// for this step; the fault is then used up.
bool faultInjectedAt(KORECDevFaultStep step) noexcept;

} // namespace kovacore

#endif
