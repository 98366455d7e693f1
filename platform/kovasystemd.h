/*
 * SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
 * SPDX-License-Identifier: LGPL-2.1-or-later
 */

/* Service manager (libkovasystemd.so.7). A unit is named as the system names
 * it ("bonjour", "atalk"); no state is kept between calls. */
#ifndef KOVASYSTEMD_H
#define KOVASYSTEMD_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Whether the unit runs, and whether it starts at boot: exactly 1 means yes;
 * 0 is no and a negative value an error, which callers count as no. */
int KOVACSystemdActiveStatusGet(const char *unit);
int KOVACSystemdEnableStatusGet(const char *unit);

/* Switch the unit: true when the service manager accepted the change, false
 * means failure. The change may still be under way when the call returns. */
bool KOVACSystemdEnable(const char *unit);
bool KOVACSystemdStart(const char *unit);
bool KOVACSystemdStop(const char *unit);
bool KOVACSystemdDisable(const char *unit);

#ifdef __cplusplus
}
#endif

#endif /* KOVASYSTEMD_H */
