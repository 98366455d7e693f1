// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later
//
// The current Time Machine share as Set and Del compare it: read into a zero-filled
// buffer of KOVAAFP_COMPARED_SHARE_SIZE bytes, so seen with at most 491 bytes of its
// name. The library sizes its buffer here and the command cuts a name here.
#ifndef KOVAAFP_COMMON_COMPARED_SHARE_H
#define KOVAAFP_COMMON_COMPARED_SHARE_H

#include <cstddef>
#include <string_view>

#include "kovaafp.h"
#include "kovacore.h"

namespace kovaafp {

constexpr int kCurrentShareSize = KOVAAFP_COMPARED_SHARE_SIZE;
constexpr std::size_t kComparedShareBytes = KOVAAFP_COMPARED_SHARE_SIZE - 1;

// currentShare as it is in Set's and Del's buffer.
inline std::string_view comparedShare(std::string_view currentShare) noexcept {
    return currentShare.substr(0, kComparedShareBytes);
}

// What to pass to Set or Del for named: a share stored longer than they read (by
// another program) is named whole when read back, so its name is cut as they cut it.
// currentShare is null when there is none.
inline std::string_view shareAsCompared(const char *named, const char *currentShare) noexcept {
    if (currentShare != nullptr && std::string_view(currentShare).size() > kComparedShareBytes &&
        KORECUnicodeUTF8StrCaseCmp(named, currentShare) == 0) {
        return comparedShare(currentShare);
    }
    return named;
}

} // namespace kovaafp

#endif
