// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Where the AFP server keeps its disconnect time, shared by the getter and the setter.
#ifndef KOVAAFP_DISCONNECT_TIME_H
#define KOVAAFP_DISCONNECT_TIME_H

namespace kovaafp {

constexpr const char *kAfpConfPath = "/etc/afp.conf";
constexpr const char *kDisconnectTimeKey = "disconnect time";
// Room for any value the key/value call hands back.
constexpr int kDisconnectTimeBufferSize = 1024;

} // namespace kovaafp

#endif
