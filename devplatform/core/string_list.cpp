// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// String lists: the share lists and the like that the platform hands to the library.
#include <cstdlib>
#include <cstring>

#include "kovacore_dev.h"
#include "last_error.h"

// Keeps texts in the order they were added, duplicates included, in a growable array of pointers
// to copies the list owns. Adding copies the text first, then enlarges the array if it is full;
// the handle itself stays put, so *list is unchanged. Freeing releases copies, array and handle.
struct KORECSzList {
    int count;
    int capacity;
    char **items;
};

namespace {

constexpr const char *kAddEntry = "KORECSzListAdd";
constexpr const char *kAllocEntry = "KORECSzListAlloc";
constexpr int kFirstCapacity = 8;

bool makeRoom(KORECSzList &list) {
    if (list.count < list.capacity) {
        return true;
    }
    // Capacity runs 0, 8, 16, 32, so the ninth text triggers the second allocation.
    int capacity = list.capacity == 0 ? kFirstCapacity : list.capacity * 2;
    if (capacity <= list.capacity) {
        return false; // would overflow
    }
    // Held apart from list.items, because a failed realloc leaves the old array allocated and
    // still in use.
    void *items = std::realloc(list.items, static_cast<size_t>(capacity) * sizeof *list.items);
    if (items == nullptr) {
        return false;
    }
    list.items = static_cast<char **>(items);
    list.capacity = capacity;
    return true;
}

} // namespace

extern "C" KORECSzList *KORECSzListAlloc(void) {
    auto *list = static_cast<KORECSzList *>(std::calloc(1, sizeof(KORECSzList)));
    if (list == nullptr) {
        kovacore::fail(KORECDEV_ERR_NO_MEMORY, kAllocEntry);
    }
    return list;
}

extern "C" int KORECSzListAdd(KORECSzList **list, const char *text) {
    if (list == nullptr || *list == nullptr || text == nullptr) {
        return kovacore::fail(KORECDEV_ERR_INVALID_ARGUMENT, kAddEntry);
    }
    char *copy = strdup(text);
    // Either failure leaves count and the stored texts as they were.
    if (copy == nullptr || !makeRoom(**list)) {
        std::free(copy);
        return kovacore::fail(KORECDEV_ERR_NO_MEMORY, kAddEntry);
    }
    (*list)->items[(*list)->count++] = copy;
    return 0;
}

extern "C" int KORECSzListCount(const KORECSzList *list) {
    return list == nullptr ? 0 : list->count;
}

extern "C" const char *KORECSzListGet(const KORECSzList *list, int index) {
    if (list == nullptr || index < 0 || index >= list->count) {
        return nullptr;
    }
    // Still owned by the list; later growth moves only the pointer array, not the text.
    return list->items[index];
}

extern "C" void KORECSzListFree(KORECSzList *list) {
    if (list == nullptr) {
        return;
    }
    // Stops at count: slots beyond it were never set.
    for (int i = 0; i < list->count; ++i) {
        std::free(list->items[i]);
    }
    std::free(list->items);
    std::free(list);
}
