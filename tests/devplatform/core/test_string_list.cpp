// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "kovacore_dev.h"

namespace {

// Checks the growing list of strings. Adding takes the address of the handle while counting and
// getting take the handle itself, so ListHolder owns the handle, lets the calls update it in place
// and frees whatever it holds when the test ends. It cannot be copied, since two holders would
// free the same list.
struct ListHolder {
    ListHolder() : list(KORECSzListAlloc()) {}
    ~ListHolder() { KORECSzListFree(list); }
    ListHolder(const ListHolder &) = delete;
    ListHolder &operator=(const ListHolder &) = delete;
    KORECSzList *list;
};

TEST(StringList, holdsCopiesInOrder) {
    ListHolder holder;
    ASSERT_NE(holder.list, nullptr);
    char text[16] = "TimeMachine";
    ASSERT_EQ(KORECSzListAdd(&holder.list, text), 0);
    std::strcpy(text, "Other");
    ASSERT_EQ(KORECSzListAdd(&holder.list, text), 0);
    // An empty text is an entry of its own and counts towards the 3 below.
    ASSERT_EQ(KORECSzListAdd(&holder.list, ""), 0);
    EXPECT_EQ(KORECSzListCount(holder.list), 3);
    EXPECT_STREQ(KORECSzListGet(holder.list, 0), "TimeMachine");
    EXPECT_STREQ(KORECSzListGet(holder.list, 1), "Other");
    EXPECT_STREQ(KORECSzListGet(holder.list, 2), "");
}

TEST(StringList, outOfRangeIsNull) {
    ListHolder holder;
    EXPECT_EQ(KORECSzListGet(holder.list, 0), nullptr) << "empty list";
    ASSERT_EQ(KORECSzListAdd(&holder.list, "only"), 0);
    // With one entry, index 1 equals the count and is the first one out of range.
    EXPECT_EQ(KORECSzListGet(holder.list, 1), nullptr);
    EXPECT_EQ(KORECSzListGet(holder.list, -1), nullptr);
    EXPECT_EQ(KORECSzListGet(nullptr, 0), nullptr);
    EXPECT_EQ(KORECSzListCount(nullptr), 0);
}

TEST(StringList, growsAsEntriesAreAdded) {
    ListHolder holder;
    for (int i = 0; i < 1000; ++i) {
        // The temporary string dies at the end of this statement, so the list must have copied it.
        ASSERT_EQ(KORECSzListAdd(&holder.list, std::to_string(i).c_str()), 0);
    }
    EXPECT_EQ(KORECSzListCount(holder.list), 1000);
    // Reading everything again after the last add shows that growth lost or reordered no entry.
    for (int i = 0; i < 1000; ++i) {
        ASSERT_STREQ(KORECSzListGet(holder.list, i), std::to_string(i).c_str());
    }
}

TEST(StringList, refusesMissingArguments) {
    ListHolder holder;
    KORECSzList *none = nullptr;
    EXPECT_EQ(KORECSzListAdd(nullptr, "x"), -1);
    // Here the address is valid but the handle in it is null, which is refused as well.
    EXPECT_EQ(KORECSzListAdd(&none, "x"), -1);
    EXPECT_EQ(KORECSzListAdd(&holder.list, nullptr), -1);
    EXPECT_EQ(KORECErrGet(), KORECDEV_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(KORECSzListCount(holder.list), 0);
    KORECSzListFree(nullptr);
}

} // namespace
