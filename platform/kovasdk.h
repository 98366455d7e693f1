/*
 * SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
 * SPDX-License-Identifier: LGPL-2.1-or-later
 */

/* Event log (libkovasdk.so.7). */
#ifndef KOVASDK_H
#define KOVASDK_H

#ifdef __cplusplus
extern "C" {
#endif

/* Appends one entry to the system's event log, in one piece even beside other
 * writers. a and b are the platform's two selector values of the entry (the
 * Bonjour switch passes 2, 1), code the event's 32-bit code, t1 to t4 its
 * texts (null is the empty text); a text cannot split the entry. 0, or -1
 * when the entry cannot be written. */
int KOVALogSet1(int a, int b, unsigned int code, const char *t1, const char *t2, const char *t3,
                const char *t4);

#ifdef __cplusplus
}
#endif

#endif /* KOVASDK_H */
