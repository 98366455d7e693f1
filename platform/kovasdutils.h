/*
 * SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
 * SPDX-License-Identifier: LGPL-2.1-or-later
 */

/* Time Machine configuration (libkovasdutils.so.7). */
#ifndef KOVASDUTILS_H
#define KOVASDUTILS_H

#include <stdint.h>

#include "kovacore.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The Time Machine settings, as one record that owns its share list. */
typedef struct TimeMachineConfig {
    uint32_t flags;         /* bit 0: Time Machine over AFP on */
    KORECSzList *shareList; /* entry 0 is the Time Machine share */
    uint32_t reserved;      /* the platform's own */
} TimeMachineConfig;

/* Every call gives a negative value on failure, 0 on success.
 * Init fills a zeroed record: AFP off, an empty share list. Get reads the
 * stored settings into an initialised record. EnableAFP sets or clears bit 0
 * (enable 1 or 0); AppendShare adds a copy of share to the list. Set replaces
 * the stored settings with the record's (taken by value: the caller still
 * owns it). Free releases what the record holds and takes a zeroed record
 * too, also after a failed Init or Get, so a caller frees on every path.
 *
 * Set is a durable write, as the core library's Set functions are
 * (kovacore.h): the stored settings are replaced whole, through a temporary
 * file in the same folder that is fsynced and renamed in place, and the folder
 * is fsynced after the rename. A Get sees the settings before a Set or after
 * it, never a mix; once Set returns 0 they survive a crash; a Set that fails
 * before the rename leaves them as they were. */
int KOVASDTimeMachineInit(TimeMachineConfig *config);
int KOVASDTimeMachineGet(TimeMachineConfig *config);
int KOVASDTimeMachineEnableAFP(TimeMachineConfig *config, int enable);
int KOVASDTimeMachineAppendShare(TimeMachineConfig *config, const char *share);
int KOVASDTimeMachineSet(TimeMachineConfig config);
int KOVASDTimeMachineFree(TimeMachineConfig *config);

#ifdef __cplusplus
}
#endif

#endif /* KOVASDUTILS_H */
