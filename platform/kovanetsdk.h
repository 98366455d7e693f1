/*
 * SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
 * SPDX-License-Identifier: LGPL-2.1-or-later
 */

/* Network information (libkovanetsdk.so.7). */
#ifndef KOVANETSDK_H
#define KOVANETSDK_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KORENetInterfaceInfo {
    char name[16];      /* NUL-terminated interface name */
    int index;          /* kernel interface index, 0 when unknown */
    unsigned int flags; /* IFF_* flags, 0 when unknown */
} KORENetInterfaceInfo;

/* Fills at most capacity records, in the platform's order; returns how many, 0
 * when there is no such interface, negative on failure (an unknown selector
 * too). selector 1 lists every interface, loopback included; 2 those that can
 * carry AppleTalk, every one but loopback. */
int KORENetGetInterfaceInfo(KORENetInterfaceInfo *records, int capacity, int selector);

#ifdef __cplusplus
}
#endif

#endif /* KOVANETSDK_H */
