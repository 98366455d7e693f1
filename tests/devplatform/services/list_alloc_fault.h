// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The test binary's own KORECSzListAlloc, which wins over the core stand-in's
// for every caller, so a test can make the next allocations fail.
#ifndef SERVICES_LIST_ALLOC_FAULT_H
#define SERVICES_LIST_ALLOC_FAULT_H

namespace list_alloc_fault {

// The next `count` calls of KORECSzListAlloc return NULL.
void failNext(int count);
// Calls made since the binary started.
int calls();

} // namespace list_alloc_fault

#endif
