// String hashes: open addressing with linear probing; texts live in an arena.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>

#include "kovacore_dev.h"
#include "last_error.h"

namespace {

constexpr const char *kAllocEntry = "KORECSzHashAlloc";
constexpr const char *kSetEntry = "KORECSzHashSetValue";

// At most 7 of 10 slots in use: linear probing stays short at that load.
constexpr size_t kLoadNumerator = 7;
constexpr size_t kLoadDenominator = 10;
constexpr size_t kMinimumSlots = 16;
// Texts are copied into chunks of this size (or one of their own when longer).
constexpr size_t kArenaChunkBytes = 64 * 1024;

struct Slot {
    size_t hash;
    const char *key; // null: empty slot
    const char *value;
};

// A chunk of the arena; its bytes follow the header in the same allocation.
struct ArenaChunk {
    ArenaChunk *previous;
    size_t used;
    size_t capacity;
    char *bytes() { return reinterpret_cast<char *>(this + 1); }
};

size_t hashOf(std::string_view text) { return std::hash<std::string_view>{}(text); }

bool fitsLoad(size_t entries, size_t slots) { return entries <= slots / kLoadDenominator * kLoadNumerator; }

// The smallest power of two that holds `entries` within the load limit; 0 when none fits.
size_t slotsFor(size_t entries) {
    size_t slots = kMinimumSlots;
    while (!fitsLoad(entries, slots)) {
        if (slots > SIZE_MAX / 2) {
            return 0;
        }
        slots *= 2;
    }
    return slots;
}

} // namespace

// The handle and its slot table are one block, so a table that grows moves the handle.
struct KORECSzHash {
    size_t slotCount; // a power of two
    size_t entryCount;
    ArenaChunk *arena;

    Slot *slots() { return reinterpret_cast<Slot *>(this + 1); }
    const Slot *slots() const { return reinterpret_cast<const Slot *>(this + 1); }

    static KORECSzHash *create(size_t slotCount) {
        if (slotCount == 0 || slotCount > (SIZE_MAX - sizeof(KORECSzHash)) / sizeof(Slot)) {
            return nullptr;
        }
        void *block = std::calloc(1, sizeof(KORECSzHash) + slotCount * sizeof(Slot));
        auto *hash = static_cast<KORECSzHash *>(block);
        if (hash != nullptr) {
            hash->slotCount = slotCount;
        }
        return hash;
    }

    // The slot of the key, or the empty slot where it belongs.
    Slot &slotOf(std::string_view key, size_t keyHash) { return slots()[indexOf(key, keyHash)]; }
    const Slot &slotOf(std::string_view key, size_t keyHash) const { return slots()[indexOf(key, keyHash)]; }

    size_t indexOf(std::string_view key, size_t keyHash) const {
        size_t mask = slotCount - 1;
        for (size_t index = keyHash & mask;; index = (index + 1) & mask) {
            const Slot &slot = slots()[index];
            if (slot.key == nullptr || (slot.hash == keyHash && key == slot.key)) {
                return index;
            }
        }
    }

    char *copyText(std::string_view text) {
        size_t needed = text.size() + 1;
        if (arena == nullptr || arena->capacity - arena->used < needed) {
            size_t capacity = needed > kArenaChunkBytes ? needed : kArenaChunkBytes;
            if (capacity > SIZE_MAX - sizeof(ArenaChunk)) {
                return nullptr;
            }
            auto *chunk = static_cast<ArenaChunk *>(std::malloc(sizeof(ArenaChunk) + capacity));
            if (chunk == nullptr) {
                return nullptr;
            }
            *chunk = ArenaChunk{arena, 0, capacity};
            arena = chunk;
        }
        char *copy = arena->bytes() + arena->used;
        std::memcpy(copy, text.data(), text.size());
        copy[text.size()] = '\0';
        arena->used += needed;
        return copy;
    }
};

namespace {

// A table twice the size with the same entries and arena; the old block is freed.
KORECSzHash *grown(KORECSzHash *hash) {
    if (hash->slotCount > SIZE_MAX / 2) {
        return nullptr;
    }
    KORECSzHash *bigger = KORECSzHash::create(hash->slotCount * 2);
    if (bigger == nullptr) {
        return nullptr;
    }
    for (size_t i = 0; i < hash->slotCount; ++i) {
        const Slot &slot = hash->slots()[i];
        if (slot.key != nullptr) {
            bigger->slotOf(slot.key, slot.hash) = slot;
        }
    }
    bigger->entryCount = hash->entryCount;
    bigger->arena = hash->arena;
    std::free(hash);
    return bigger;
}

} // namespace

extern "C" KORECSzHash *KORECSzHashAlloc(int size) {
    if (size < 0) {
        kovacore::fail(KORECDEV_ERR_INVALID_ARGUMENT, kAllocEntry);
        return nullptr;
    }
    KORECSzHash *hash = KORECSzHash::create(slotsFor(static_cast<size_t>(size)));
    if (hash == nullptr) {
        kovacore::fail(KORECDEV_ERR_NO_MEMORY, kAllocEntry);
    }
    return hash;
}

extern "C" int KORECSzHashSetValue(KORECSzHash **hash, const char *key, const char *value) {
    if (hash == nullptr || *hash == nullptr || key == nullptr || value == nullptr) {
        return kovacore::fail(KORECDEV_ERR_INVALID_ARGUMENT, kSetEntry);
    }
    const std::string_view keyText = key;
    const size_t keyHash = hashOf(keyText);
    Slot *slot = &(*hash)->slotOf(keyText, keyHash);
    if (slot->key != nullptr) {
        // The old value's copy stays: pointers handed out before remain valid until Free.
        const char *newValue = std::strcmp(value, slot->value) == 0 ? slot->value : (*hash)->copyText(value);
        if (newValue == nullptr) {
            return kovacore::fail(KORECDEV_ERR_NO_MEMORY, kSetEntry);
        }
        slot->value = newValue;
        return 0;
    }

    if (!fitsLoad((*hash)->entryCount + 1, (*hash)->slotCount)) {
        KORECSzHash *bigger = grown(*hash);
        if (bigger == nullptr) {
            return kovacore::fail(KORECDEV_ERR_NO_MEMORY, kSetEntry);
        }
        *hash = bigger;
        slot = &bigger->slotOf(keyText, keyHash);
    }
    const char *keyCopy = (*hash)->copyText(keyText);
    // Sets with the same text as key and value (a set of names) need one copy only.
    const char *valueCopy = keyCopy == nullptr || std::strcmp(value, key) == 0 ? keyCopy : (*hash)->copyText(value);
    if (valueCopy == nullptr) {
        return kovacore::fail(KORECDEV_ERR_NO_MEMORY, kSetEntry);
    }
    *slot = Slot{keyHash, keyCopy, valueCopy};
    ++(*hash)->entryCount;
    return 0;
}

extern "C" const char *KORECSzHashGetValue(const KORECSzHash *hash, const char *key) {
    if (hash == nullptr || key == nullptr) {
        return nullptr;
    }
    const std::string_view keyText = key;
    return hash->slotOf(keyText, hashOf(keyText)).value;
}

extern "C" void KORECSzHashFree(KORECSzHash *hash) {
    if (hash == nullptr) {
        return;
    }
    for (ArenaChunk *chunk = hash->arena; chunk != nullptr;) {
        ArenaChunk *previous = chunk->previous;
        std::free(chunk);
        chunk = previous;
    }
    std::free(hash);
}
