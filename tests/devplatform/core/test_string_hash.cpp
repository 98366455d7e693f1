// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

#include "core_test_support.h"
#include "kovacore_dev.h"

// The out-of-memory test asks for an impossible table: under AddressSanitizer that must
// come back as NULL, as from the C library, rather than end the test.
extern "C" const char *__asan_default_options() {
    return "allocator_may_return_null=1";
}

namespace {

// Frees the hash that the test ends up with, whatever handle it became.
struct HashHolder {
    explicit HashHolder(int size) : hash(KORECSzHashAlloc(size)) {}
    ~HashHolder() { KORECSzHashFree(hash); }
    HashHolder(const HashHolder &) = delete;
    HashHolder &operator=(const HashHolder &) = delete;
    KORECSzHash *hash;
};

TEST(StringHash, storesAndFindsPairs) {
    HashHolder holder(512);
    ASSERT_NE(holder.hash, nullptr);
    EXPECT_EQ(KORECSzHashSetValue(&holder.hash, "eth0", "first"), 0);
    EXPECT_EQ(KORECSzHashSetValue(&holder.hash, "eth1", "second"), 0);
    EXPECT_EQ(KORECSzHashSetValue(&holder.hash, "", "empty key"), 0);
    EXPECT_STREQ(KORECSzHashGetValue(holder.hash, "eth0"), "first");
    EXPECT_STREQ(KORECSzHashGetValue(holder.hash, "eth1"), "second");
    EXPECT_STREQ(KORECSzHashGetValue(holder.hash, ""), "empty key");
    EXPECT_EQ(KORECSzHashGetValue(holder.hash, "eth2"), nullptr);
    EXPECT_EQ(KORECSzHashGetValue(holder.hash, "ETH0"), nullptr) << "keys compare exactly";
}

TEST(StringHash, keepsItsOwnCopiesOfKeyAndValue) {
    HashHolder holder(512);
    char text[16] = "Sales";
    ASSERT_EQ(KORECSzHashSetValue(&holder.hash, text, text), 0);
    std::strcpy(text, "Lab"); // the caller's line buffer moves on to the next line
    EXPECT_STREQ(KORECSzHashGetValue(holder.hash, "Sales"), "Sales");
    EXPECT_EQ(KORECSzHashGetValue(holder.hash, "Lab"), nullptr);
}

TEST(StringHash, aNewValueReplacesTheOldAndOldPointersStayValid) {
    HashHolder holder(512);
    ASSERT_EQ(KORECSzHashSetValue(&holder.hash, "key", "old"), 0);
    const char *old = KORECSzHashGetValue(holder.hash, "key");
    ASSERT_EQ(KORECSzHashSetValue(&holder.hash, "key", "new"), 0);
    EXPECT_STREQ(KORECSzHashGetValue(holder.hash, "key"), "new");
    EXPECT_STREQ(old, "old");
}

TEST(StringHash, growsPastItsSizeAndReplacesTheHandle) {
    constexpr int kKeys = 100000;
    HashHolder holder(1);
    const KORECSzHash *first = holder.hash;
    int moves = 0;
    for (int i = 0; i < kKeys; ++i) {
        const KORECSzHash *before = holder.hash;
        std::string key = "zone" + std::to_string(i);
        ASSERT_EQ(
            KORECSzHashSetValue(&holder.hash, key.c_str(), ("value" + std::to_string(i)).c_str()),
            0)
            << i;
        moves += holder.hash != before ? 1 : 0;
        // The newest entry and an early one are found right after each growth.
        ASSERT_STREQ(KORECSzHashGetValue(holder.hash, key.c_str()),
                     ("value" + std::to_string(i)).c_str());
        ASSERT_STREQ(KORECSzHashGetValue(holder.hash, "zone0"), "value0");
    }
    EXPECT_NE(holder.hash, first);
    EXPECT_GT(moves, 10);
    for (int i = 0; i < kKeys; ++i) {
        std::string key = "zone" + std::to_string(i);
        ASSERT_STREQ(KORECSzHashGetValue(holder.hash, key.c_str()),
                     ("value" + std::to_string(i)).c_str())
            << key;
        ASSERT_EQ(KORECSzHashGetValue(holder.hash, ("other" + std::to_string(i)).c_str()), nullptr)
            << i;
    }
}

// Alloc's size, on either side of where a table of 16, 32 or more slots is full.
TEST(StringHash, theAllocatedSizeNeedsNoGrowth) {
    for (int size : {1, 7, 8, 21, 22, 512, 5000}) {
        SCOPED_TRACE("size " + std::to_string(size));
        HashHolder holder(size);
        ASSERT_NE(holder.hash, nullptr);
        const KORECSzHash *first = holder.hash;
        for (int i = 0; i < size; ++i) {
            ASSERT_EQ(KORECSzHashSetValue(&holder.hash, std::to_string(i).c_str(), "x"), 0);
        }
        EXPECT_EQ(holder.hash, first);
        EXPECT_STREQ(KORECSzHashGetValue(holder.hash, std::to_string(size - 1).c_str()), "x");
    }
}

TEST(StringHash, refusesMissingArguments) {
    HashHolder holder(512);
    KORECSzHash *none = nullptr;
    EXPECT_EQ(KORECSzHashSetValue(nullptr, "k", "v"), -1);
    EXPECT_EQ(KORECSzHashSetValue(&none, "k", "v"), -1);
    EXPECT_EQ(KORECSzHashSetValue(&holder.hash, nullptr, "v"), -1);
    EXPECT_EQ(KORECSzHashSetValue(&holder.hash, "k", nullptr), -1);
    EXPECT_EQ(core_test::lastError(),
              core_test::errorText(KORECDEV_ERR_INVALID_ARGUMENT, "KORECSzHashSetValue"));
    EXPECT_EQ(KORECSzHashGetValue(nullptr, "k"), nullptr);
    EXPECT_EQ(KORECSzHashGetValue(holder.hash, nullptr), nullptr);
    EXPECT_EQ(KORECSzHashAlloc(-1), nullptr);
    KORECSzHashFree(nullptr);
}

TEST(StringHash, aSizeBeyondMemoryIsNullNotACrash) {
    EXPECT_EQ(KORECSzHashAlloc(INT_MAX), nullptr);
    EXPECT_EQ(core_test::lastError(),
              core_test::errorText(KORECDEV_ERR_NO_MEMORY, "KORECSzHashAlloc"));
}

} // namespace

namespace {

// Keys that share all bytes but one, or are prefixes of each other: a slot
// keeps only a hash, so the entry's length and every byte of its text decide.
// Every byte of the shorter keys is varied, once with values of their own and
// once as a set of names (value and key one text).
TEST(StringHash, keysThatDifferInOneByteOrOnlyInLengthAreToldApart) {
    std::set<std::string> keys;
    for (size_t length : {0u,  1u,  2u,  3u,  4u,  5u,  7u,  8u,  9u,  12u, 15u,
                          16u, 17u, 20u, 23u, 24u, 25u, 31u, 32u, 33u, 40u, 100u}) {
        std::string key(length, 'z');
        keys.insert(key); // the shorter ones are its prefixes
        for (size_t position = 0; position < length; ++position) {
            if (length <= 33 || position == length / 2 || position == 24 ||
                position == length - 1) {
                std::string variant = key;
                variant[position] = 'y';
                keys.insert(variant);
            }
        }
    }
    for (bool setOfNames : {false, true}) {
        SCOPED_TRACE(setOfNames ? "value is the key's text" : "value of its own");
        auto valueFor = [setOfNames](const std::string &key) {
            return setOfNames ? key : "v" + key;
        };
        HashHolder holder(4);
        for (const std::string &key : keys) {
            ASSERT_EQ(KORECSzHashSetValue(&holder.hash, key.c_str(), valueFor(key).c_str()), 0)
                << key;
        }
        for (const std::string &key : keys) {
            SCOPED_TRACE("key of " + std::to_string(key.size()) + " bytes: " + key);
            const char *value = KORECSzHashGetValue(holder.hash, key.c_str());
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(std::string(value), valueFor(key));
            EXPECT_EQ(KORECSzHashGetValue(holder.hash, (key + "x").c_str()), nullptr);
            EXPECT_EQ(KORECSzHashGetValue(holder.hash, (key + "z").c_str()) != nullptr,
                      keys.count(key + "z") == 1);
        }
    }
}

// A set of names stores key and value as one text; a later other value must not
// change what the key compares with, nor an earlier value pointer.
TEST(StringHash, aValueThatLeavesAndRegainsTheKeysTextKeepsTheKey) {
    HashHolder holder(4);
    for (const char *key : {"Lab", "AVeryLongZoneNameOfMoreThanSixteenBytes"}) {
        SCOPED_TRACE(key);
        ASSERT_EQ(KORECSzHashSetValue(&holder.hash, key, key), 0);
        const char *same = KORECSzHashGetValue(holder.hash, key);
        ASSERT_EQ(KORECSzHashSetValue(&holder.hash, key, "other"), 0);
        const char *other = KORECSzHashGetValue(holder.hash, key);
        EXPECT_STREQ(other, "other");
        ASSERT_EQ(KORECSzHashSetValue(&holder.hash, key, key), 0);
        EXPECT_STREQ(KORECSzHashGetValue(holder.hash, key), key);
        EXPECT_STREQ(same, key);
        EXPECT_STREQ(other, "other");
    }
}

// Keys of 2 to 36 bytes; every third is a set of names (key and value one text).
std::string manyKey(int i) {
    return std::string(static_cast<size_t>(i % 30), static_cast<char>('a' + i % 26)) + "#" +
           std::to_string(i);
}
std::string manyValue(int i) {
    return i % 3 == 0 ? manyKey(i) : "value " + std::to_string(i);
}

// Enough entries for chunks of every size up to the largest, in a table that
// grew many times; then new values, to and from the key's own text.
TEST(StringHash, manyKeysAcrossManyChunksKeepTheirValues) {
    constexpr int kKeys = 300000;
    constexpr int kRemembered = 2000;
    HashHolder holder(16);
    std::vector<const char *> early; // handed out while the table and the arena were small
    for (int i = 0; i < kKeys; ++i) {
        ASSERT_EQ(KORECSzHashSetValue(&holder.hash, manyKey(i).c_str(), manyValue(i).c_str()), 0)
            << i;
        if (i < kRemembered) {
            early.push_back(KORECSzHashGetValue(holder.hash, manyKey(i).c_str()));
        }
    }
    auto expectAll = [&holder](const std::function<std::string(int)> &valueOf) {
        for (int i = 0; i < kKeys; ++i) {
            std::string key = manyKey(i);
            const char *value = KORECSzHashGetValue(holder.hash, key.c_str());
            ASSERT_NE(value, nullptr) << key;
            ASSERT_EQ(std::string(value), valueOf(i)) << key;
            ASSERT_EQ(KORECSzHashGetValue(holder.hash, (key + "?").c_str()), nullptr) << key;
            ASSERT_EQ(KORECSzHashGetValue(holder.hash, ("absent#" + std::to_string(i)).c_str()),
                      nullptr)
                << i;
        }
    };
    expectAll(manyValue);

    // Every fifth key: a set of names gets a value of its own, a separate value another one
    // or the key's own text.
    auto changedValue = [](int i) {
        if (i % 5 != 0) {
            return manyValue(i);
        }
        return i % 3 != 0 && i % 2 == 0 ? manyKey(i) : "changed " + std::to_string(i);
    };
    for (int i = 0; i < kKeys; i += 5) {
        ASSERT_EQ(KORECSzHashSetValue(&holder.hash, manyKey(i).c_str(), changedValue(i).c_str()), 0)
            << i;
    }
    expectAll(changedValue);
    for (int i = 0; i < kRemembered; ++i) {
        ASSERT_EQ(std::string(early[static_cast<size_t>(i)]), manyValue(i)) << i;
    }
}

// Texts around the chunk sizes (1 KiB first, 2 MiB at most, a larger text in
// a chunk of its own) between small keys, which must go on filling the chunks
// that references can reach.
TEST(StringHash, textsLargerThanAChunkAreStoredWhole) {
    constexpr size_t kLargestChunk = size_t{2} << 20;
    constexpr size_t kEntryOverhead = sizeof(uint32_t) + 1; // length word and NUL
    struct Case {
        const char *what;
        size_t keyBytes;
        size_t valueBytes; // 0: the key itself
    };
    const Case cases[] = {
        {"entry of the first chunk's size", 1024 - kEntryOverhead, 0},
        {"entry one byte over the first chunk's size", 1024 - kEntryOverhead + 1, 0},
        {"entry of the largest chunk's size", kLargestChunk - kEntryOverhead, 0},
        {"entry one byte over the largest chunk's size", kLargestChunk - kEntryOverhead + 1, 0},
        {"key of 5 MiB", size_t{5} << 20, 0},
        {"small key, value of 3 MiB", 12, size_t{3} << 20},
        {"key and value of 3 MiB each", size_t{3} << 20, size_t{3} << 20},
    };
    HashHolder holder(4);
    std::vector<std::string> small;
    auto addSmallKeys = [&holder, &small](int count) {
        for (int i = 0; i < count; ++i) {
            small.push_back("small#" + std::to_string(small.size()));
            ASSERT_EQ(KORECSzHashSetValue(&holder.hash, small.back().c_str(), small.back().c_str()),
                      0);
        }
    };
    struct Stored {
        std::string key;
        std::string value;
    };
    std::vector<Stored> stored;
    addSmallKeys(100);
    char fill = 'A';
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string key(c.keyBytes, fill++);
        std::string twin = key; // differs in the middle byte only
        twin[twin.size() / 2] = '.';
        std::string value = c.valueBytes == 0 ? key : std::string(c.valueBytes, 'v');
        for (const std::string &text : {key, twin}) {
            ASSERT_EQ(KORECSzHashSetValue(&holder.hash, text.c_str(), value.c_str()), 0);
            stored.push_back({text, value});
        }
        addSmallKeys(3000);
    }
    for (const Stored &entry : stored) {
        SCOPED_TRACE("key of " + std::to_string(entry.key.size()) + " bytes");
        const char *value = KORECSzHashGetValue(holder.hash, entry.key.c_str());
        ASSERT_NE(value, nullptr);
        EXPECT_TRUE(value == entry.value) << "value of " << std::strlen(value) << " bytes";
        std::string other = entry.key;
        other.back() = '!';
        EXPECT_EQ(KORECSzHashGetValue(holder.hash, other.c_str()), nullptr);
    }
    for (const std::string &key : small) {
        ASSERT_STREQ(KORECSzHashGetValue(holder.hash, key.c_str()), key.c_str());
    }
}

} // namespace
