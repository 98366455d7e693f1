// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// What the Time Machine functions share about the current share.
#ifndef KOVAAFP_TIME_MACHINE_SHARE_H
#define KOVAAFP_TIME_MACHINE_SHARE_H

#include "kovaafp.h"

namespace kovaafp {

// The current share is always read into a zero-filled buffer of this many
// bytes, so it is seen, and compared, with at most 491 bytes of its name.
constexpr int kCurrentShareSize = KOVAAFP_COMPARED_SHARE_SIZE;

} // namespace kovaafp

#endif
