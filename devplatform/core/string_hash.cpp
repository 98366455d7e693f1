// String hashes: open addressing with linear probing; texts live in an arena.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

// 24 bytes (16 on 32-bit): a large table of zones should stay in the caches.
struct Slot {
    uint32_t hash;
    uint32_t length; // of the key, so that a probe never measures a stored text
    const char *key; // null: empty slot
    const char *value;
};

// A key as the table looks it up: measured and hashed once per call.
struct Key {
    const char *text;
    size_t length;
    uint32_t hash;
};

// A chunk of the arena; its bytes follow the header in the same allocation.
struct ArenaChunk {
    ArenaChunk *previous;
    size_t used;
    size_t capacity;
    char *bytes() { return reinterpret_cast<char *>(this + 1); }
};

// Keys are short names (interfaces, zones), looked up once or twice for every
// line of a large file, so texts of up to 16 bytes are read as two (possibly
// overlapping) words that never reach past their end: no loop, no call.
uint64_t load64(const char *bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

uint32_t load32(const char *bytes) {
    uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

struct Words {
    uint64_t first;
    uint64_t last;
};

// Every byte of a text of at most 16 bytes lies in one of the two words.
Words shortWords(const char *text, size_t length) {
    if (length >= 8) {
        return {load64(text), load64(text + length - 8)};
    }
    if (length >= 4) {
        return {load32(text), load32(text + length - 4)};
    }
    if (length > 0) {
        auto byteAt = [text](size_t index) { return static_cast<uint64_t>(static_cast<unsigned char>(text[index])); };
        return {byteAt(0) | byteAt(length / 2) << 8 | byteAt(length - 1) << 16, 0};
    }
    return {0, 0};
}

constexpr size_t kShortText = 16;

uint64_t mix(uint64_t value) {
    value ^= value >> 33;
    value *= 0xff51afd7ed558ccdULL;
    value ^= value >> 33;
    return value;
}

uint32_t hashOf(const char *text, size_t length) {
    Words words{0, 0};
    if (length <= kShortText) {
        words = shortWords(text, length);
    } else {
        for (size_t offset = 0; offset + sizeof(uint64_t) <= length; offset += sizeof(uint64_t)) {
            words.first = mix(words.first ^ load64(text + offset)) * 0xc4ceb9fe1a85ec53ULL;
        }
        words.last = load64(text + length - 8);
    }
    uint64_t state = mix(words.first * 0x9e3779b97f4a7c15ULL ^ (words.last + length) * 0xc2b2ae3d27d4eb4fULL);
    return static_cast<uint32_t>(state ^ (state >> 32));
}

bool sameText(const char *stored, const char *text, size_t length) {
    if (length > kShortText) {
        return std::memcmp(stored, text, length) == 0;
    }
    Words storedWords = shortWords(stored, length);
    Words textWords = shortWords(text, length);
    return storedWords.first == textWords.first && storedWords.last == textWords.last;
}

Key keyOf(const char *text) {
    size_t length = std::strlen(text);
    return Key{text, length, hashOf(text, length)};
}

// A slot keeps 32 bits of length: a longer key can be neither stored nor found.
constexpr size_t kLongestKey = UINT32_MAX;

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
    Slot &slotOf(const Key &key) { return slots()[indexOf(key)]; }
    const Slot &slotOf(const Key &key) const { return slots()[indexOf(key)]; }

    size_t indexOf(const Key &key) const {
        size_t mask = slotCount - 1;
        for (size_t index = key.hash & mask;; index = (index + 1) & mask) {
            const Slot &slot = slots()[index];
            if (slot.key == nullptr || (slot.hash == key.hash && slot.length == key.length &&
                                        sameText(slot.key, key.text, key.length))) {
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
            bigger->slotOf(Key{slot.key, slot.length, slot.hash}) = slot;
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
    const Key keyText = keyOf(key);
    if (keyText.length > kLongestKey) {
        return kovacore::fail(KORECDEV_ERR_INVALID_ARGUMENT, kSetEntry);
    }
    Slot *slot = &(*hash)->slotOf(keyText);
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
        slot = &bigger->slotOf(keyText);
    }
    const char *keyCopy = (*hash)->copyText(std::string_view(keyText.text, keyText.length));
    // Sets with the same text as key and value (a set of names) need one copy only.
    const char *valueCopy = keyCopy == nullptr || std::strcmp(value, key) == 0 ? keyCopy : (*hash)->copyText(value);
    if (valueCopy == nullptr) {
        return kovacore::fail(KORECDEV_ERR_NO_MEMORY, kSetEntry);
    }
    *slot = Slot{keyText.hash, static_cast<uint32_t>(keyText.length), keyCopy, valueCopy};
    ++(*hash)->entryCount;
    return 0;
}

extern "C" const char *KORECSzHashGetValue(const KORECSzHash *hash, const char *key) {
    if (hash == nullptr || key == nullptr) {
        return nullptr;
    }
    return hash->slotOf(keyOf(key)).value;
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
