#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core_test_support.h"
#include "kovacore_dev.h"

// The out-of-memory test asks for an impossible table: under AddressSanitizer that must
// come back as NULL, as from the C library, rather than end the test.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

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
        ASSERT_EQ(KORECSzHashSetValue(&holder.hash, key.c_str(), ("value" + std::to_string(i)).c_str()), 0) << i;
        moves += holder.hash != before ? 1 : 0;
        // The newest entry and an early one are found right after each growth.
        ASSERT_STREQ(KORECSzHashGetValue(holder.hash, key.c_str()), ("value" + std::to_string(i)).c_str());
        ASSERT_STREQ(KORECSzHashGetValue(holder.hash, "zone0"), "value0");
    }
    EXPECT_NE(holder.hash, first);
    EXPECT_GT(moves, 10);
    for (int i = 0; i < kKeys; ++i) {
        std::string key = "zone" + std::to_string(i);
        ASSERT_STREQ(KORECSzHashGetValue(holder.hash, key.c_str()), ("value" + std::to_string(i)).c_str()) << key;
        ASSERT_EQ(KORECSzHashGetValue(holder.hash, ("other" + std::to_string(i)).c_str()), nullptr) << i;
    }
}

TEST(StringHash, theAllocatedSizeNeedsNoGrowth) {
    HashHolder holder(512);
    const KORECSzHash *first = holder.hash;
    for (int i = 0; i < 512; ++i) {
        ASSERT_EQ(KORECSzHashSetValue(&holder.hash, std::to_string(i).c_str(), "x"), 0);
    }
    EXPECT_EQ(holder.hash, first);
}

TEST(StringHash, refusesMissingArguments) {
    HashHolder holder(512);
    KORECSzHash *none = nullptr;
    EXPECT_EQ(KORECSzHashSetValue(nullptr, "k", "v"), -1);
    EXPECT_EQ(KORECSzHashSetValue(&none, "k", "v"), -1);
    EXPECT_EQ(KORECSzHashSetValue(&holder.hash, nullptr, "v"), -1);
    EXPECT_EQ(KORECSzHashSetValue(&holder.hash, "k", nullptr), -1);
    EXPECT_EQ(core_test::lastError(), core_test::errorText(KORECDEV_ERR_INVALID_ARGUMENT, "KORECSzHashSetValue"));
    EXPECT_EQ(KORECSzHashGetValue(nullptr, "k"), nullptr);
    EXPECT_EQ(KORECSzHashGetValue(holder.hash, nullptr), nullptr);
    EXPECT_EQ(KORECSzHashAlloc(-1), nullptr);
    KORECSzHashFree(nullptr);
}

TEST(StringHash, aSizeBeyondMemoryIsNullNotACrash) {
    EXPECT_EQ(KORECSzHashAlloc(INT_MAX), nullptr);
    EXPECT_EQ(core_test::lastError(), core_test::errorText(KORECDEV_ERR_NO_MEMORY, "KORECSzHashAlloc"));
}

} // namespace

namespace {

// Keys around the lengths where a slot stops holding the whole key in itself.
TEST(StringHash, keysOnEitherSideOfTheInlineLengthAreToldApart) {
    HashHolder holder(4);
    std::vector<std::string> keys;
    for (size_t length : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 24u, 40u}) {
        std::string key(length, 'z');
        keys.push_back(key);
        if (length > 0) {
            keys.push_back(key.substr(0, length - 1) + "y"); // differs in the last byte only
            keys.push_back("y" + key.substr(1));             // differs in the first byte only
        }
    }
    for (const std::string &key : keys) {
        ASSERT_EQ(KORECSzHashSetValue(&holder.hash, key.c_str(), ("v" + key).c_str()), 0) << key;
    }
    for (const std::string &key : keys) {
        SCOPED_TRACE("key of " + std::to_string(key.size()) + " bytes: " + key);
        const char *value = KORECSzHashGetValue(holder.hash, key.c_str());
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(std::string(value), "v" + key);
        EXPECT_EQ(KORECSzHashGetValue(holder.hash, (key + "x").c_str()), nullptr);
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
        EXPECT_STREQ(KORECSzHashGetValue(holder.hash, key), "other");
        ASSERT_EQ(KORECSzHashSetValue(&holder.hash, key, key), 0);
        EXPECT_STREQ(KORECSzHashGetValue(holder.hash, key), key);
        EXPECT_STREQ(same, key);
    }
}

} // namespace
