// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

/* What the C translation unit reports to the C++ tests. */
#ifndef KOVAAFP_INTEGRATION_C_HEADER_VIEW_H
#define KOVAAFP_INTEGRATION_C_HEADER_VIEW_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CZoneLayout {
    size_t size;
    size_t flagsOffset;
    size_t nameOffset;
    size_t nextOffset;
};

typedef void (*CExport)(void);
#define C_EXPORT_COUNT 14

struct CZoneLayout cZoneLayout(void);
/* The address of every export, in the order of the header, as C takes it. */
void cExportAddresses(CExport exports[C_EXPORT_COUNT]);
/* KOVAAFPDisconnectQuickSet(quick), then KOVAAFPDisconnectQuickGet, called from C. */
int cDisconnectQuickRoundTrip(int quick, int *readBack);

#ifdef __cplusplus
}
#endif

#endif
