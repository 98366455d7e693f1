// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "list_alloc_fault.h"

#include <atomic>

#include <dlfcn.h>

#include "kovacore_dev.h"

namespace {

std::atomic<int> pendingFailures{0};
std::atomic<int> callCount{0};

using ListAlloc = KORECSzList *(*)();

} // namespace

namespace list_alloc_fault {

void failNext(int count) {
    pendingFailures = count;
}
int calls() {
    return callCount;
}

} // namespace list_alloc_fault

extern "C" KORECSzList *KORECSzListAlloc(void) {
    ++callCount;
    int pending = pendingFailures.load();
    while (pending > 0) {
        // A failed exchange reloads pending, so concurrent callers each use up one failure.
        if (pendingFailures.compare_exchange_weak(pending, pending - 1)) {
            return nullptr;
        }
    }
    static const auto real = reinterpret_cast<ListAlloc>(::dlsym(RTLD_NEXT, "KORECSzListAlloc"));
    return real();
}
