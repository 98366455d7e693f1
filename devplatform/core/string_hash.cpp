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

// Keys are short names (interfaces, zones) looked up once or twice for every
// line of a large file. A slot holds the first 16 bytes of its key (a key of
// up to 16 bytes entirely, see fillHead), so a probe
// decides without reading the stored text unless the key is longer: one cache
// miss a look-up in a table too large for the caches, not two.
constexpr size_t kHeadBytes = 16;

// 32 bytes (28 on 32-bit): two slots to a cache line.
struct Slot {
    uint32_t hash;
    uint32_t length;    // of the key, and kSeparateValue
    const char *key;    // null: empty slot
    uint64_t head[2];   // the key's first bytes, see fillHead
};

// Set in Slot::length when the value is no copy of the key: the value pointer
// then lies in the arena just before the key's text. A set of names (key and
// value the same text) keeps one copy and needs no second pointer in the slot.
constexpr uint32_t kSeparateValue = 0x80000000u;
constexpr uint32_t kLengthBits = ~kSeparateValue;

// A key as the table looks it up: measured, copied into a head and hashed once per call.
struct Key {
    const char *text;
    size_t length;
    uint64_t head[2];
    uint32_t hash;
};

// A chunk of the arena; its bytes follow the header in the same allocation.
struct ArenaChunk {
    ArenaChunk *previous;
    size_t used;
    size_t capacity;
    char *bytes() { return reinterpret_cast<char *>(this + 1); }
};

uint64_t load64(const char *bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

uint64_t mix(uint64_t value) {
    value ^= value >> 33;
    value *= 0xff51afd7ed558ccdULL;
    value ^= value >> 33;
    return value;
}

// The head stands for every byte of a short key; a longer one adds its other words.
uint32_t hashOf(const Key &key) {
    uint64_t first = key.head[0];
    uint64_t last = key.head[1];
    if (key.length > kHeadBytes) {
        for (size_t offset = kHeadBytes; offset + sizeof(uint64_t) <= key.length; offset += sizeof(uint64_t)) {
            first = mix(first ^ load64(key.text + offset)) * 0xc4ceb9fe1a85ec53ULL;
        }
        last ^= load64(key.text + key.length - sizeof(uint64_t));
    }
    uint64_t state = mix(first * 0x9e3779b97f4a7c15ULL ^ (last + key.length) * 0xc2b2ae3d27d4eb4fULL);
    return static_cast<uint32_t>(state ^ (state >> 32));
}

uint32_t load32(const char *bytes) {
    uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// The head of a key from loads of whole words, never a copy of varying length:
// a word read back from bytes just stored piecemeal waits for the stores. Short
// keys are read as two words that may overlap but never reach past the key;
// with the length beside it, the head stands for exactly one text.
void fillHead(Key &key) {
    const char *text = key.text;
    size_t length = key.length;
    if (length >= kHeadBytes) {
        key.head[0] = load64(text);
        key.head[1] = load64(text + sizeof(uint64_t));
    } else if (length >= sizeof(uint64_t)) {
        key.head[0] = load64(text);
        key.head[1] = load64(text + length - sizeof(uint64_t));
    } else if (length >= sizeof(uint32_t)) {
        key.head[0] = load32(text) | static_cast<uint64_t>(load32(text + length - sizeof(uint32_t))) << 32;
    } else if (length > 0) {
        auto byteAt = [text](size_t index) { return static_cast<uint64_t>(static_cast<unsigned char>(text[index])); };
        key.head[0] = byteAt(0) | byteAt(length / 2) << 8 | byteAt(length - 1) << 16;
    }
}

Key keyOf(const char *text, size_t length) {
    Key key{text, length, {0, 0}, 0};
    fillHead(key);
    key.hash = hashOf(key);
    return key;
}

Key keyOf(const char *text) { return keyOf(text, std::strlen(text)); }

bool holds(const Slot &slot, const Key &key) {
    return slot.hash == key.hash && (slot.length & kLengthBits) == key.length && slot.head[0] == key.head[0] &&
           slot.head[1] == key.head[1] &&
           (key.length <= kHeadBytes ||
            std::memcmp(slot.key + kHeadBytes, key.text + kHeadBytes, key.length - kHeadBytes) == 0);
}

const char *const *valuePointerOf(const Slot &slot) {
    return reinterpret_cast<const char *const *>(slot.key) - 1;
}

const char *valueOf(const Slot &slot) {
    return (slot.length & kSeparateValue) != 0 ? *valuePointerOf(slot) : slot.key;
}

// A slot keeps 31 bits of length: a longer key can be neither stored nor found.
constexpr size_t kLongestKey = kLengthBits;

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

    // The first empty slot from the hash on: where a key known to be absent goes.
    Slot &emptySlotFor(uint32_t hash) {
        size_t mask = slotCount - 1;
        size_t index = hash & mask;
        while (slots()[index].key != nullptr) {
            index = (index + 1) & mask;
        }
        return slots()[index];
    }

    // The slot of the key, or the empty slot where it belongs.
    Slot &slotOf(const Key &key) { return slots()[indexOf(key)]; }
    const Slot &slotOf(const Key &key) const { return slots()[indexOf(key)]; }

    size_t indexOf(const Key &key) const {
        size_t mask = slotCount - 1;
        for (size_t index = key.hash & mask;; index = (index + 1) & mask) {
            const Slot &slot = slots()[index];
            if (slot.key == nullptr || holds(slot, key)) {
                return index;
            }
        }
    }

    // `bytes` from the arena, aligned for a pointer.
    char *allocate(size_t bytes) {
        constexpr size_t kAlignment = alignof(const char *);
        size_t start = arena == nullptr ? 0 : (arena->used + kAlignment - 1) / kAlignment * kAlignment;
        if (arena == nullptr || start > arena->capacity || arena->capacity - start < bytes) {
            size_t capacity = bytes > kArenaChunkBytes ? bytes : kArenaChunkBytes;
            if (capacity > SIZE_MAX - sizeof(ArenaChunk)) {
                return nullptr;
            }
            auto *chunk = static_cast<ArenaChunk *>(std::malloc(sizeof(ArenaChunk) + capacity));
            if (chunk == nullptr) {
                return nullptr;
            }
            *chunk = ArenaChunk{arena, 0, capacity};
            arena = chunk;
            start = 0;
        }
        arena->used = start + bytes;
        return arena->bytes() + start;
    }

    // A NUL-terminated copy of the text, after room for a value pointer when asked.
    char *copyText(std::string_view text, bool withValuePointer = false) {
        size_t header = withValuePointer ? sizeof(const char *) : 0;
        if (text.size() > SIZE_MAX - header - 1) {
            return nullptr;
        }
        char *block = allocate(header + text.size() + 1);
        if (block == nullptr) {
            return nullptr;
        }
        char *copy = block + header;
        std::memcpy(copy, text.data(), text.size());
        copy[text.size()] = '\0';
        return copy;
    }

    // Gives a slot a value other than its key's text. A key that kept one copy
    // for both gets a new copy with room for the pointer; the old copy stays,
    // as the value handed out before.
    bool setSeparateValue(Slot &slot, const char *value) {
        size_t length = slot.length & kLengthBits;
        const char *valueCopy = copyText(value);
        if (valueCopy == nullptr) {
            return false;
        }
        if ((slot.length & kSeparateValue) == 0) {
            const char *keyCopy = copyText(std::string_view(slot.key, length), true);
            if (keyCopy == nullptr) {
                return false;
            }
            slot.key = keyCopy;
            slot.length |= kSeparateValue;
        }
        *const_cast<const char **>(valuePointerOf(slot)) = valueCopy;
        return true;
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
            bigger->emptySlotFor(slot.hash) = slot;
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
        if (std::strcmp(value, valueOf(*slot)) != 0 && !(*hash)->setSeparateValue(*slot, value)) {
            return kovacore::fail(KORECDEV_ERR_NO_MEMORY, kSetEntry);
        }
        return 0;
    }

    if (!fitsLoad((*hash)->entryCount + 1, (*hash)->slotCount)) {
        KORECSzHash *bigger = grown(*hash);
        if (bigger == nullptr) {
            return kovacore::fail(KORECDEV_ERR_NO_MEMORY, kSetEntry);
        }
        *hash = bigger;
        slot = &bigger->emptySlotFor(keyText.hash);
    }
    // Sets with the same text as key and value (a set of names) need one copy only.
    bool separateValue = std::strcmp(value, key) != 0;
    const char *keyCopy = (*hash)->copyText(std::string_view(keyText.text, keyText.length), separateValue);
    const char *valueCopy = keyCopy == nullptr || !separateValue ? keyCopy : (*hash)->copyText(value);
    if (valueCopy == nullptr) {
        return kovacore::fail(KORECDEV_ERR_NO_MEMORY, kSetEntry);
    }
    *slot = Slot{keyText.hash, static_cast<uint32_t>(keyText.length), keyCopy,
                 {keyText.head[0], keyText.head[1]}};
    if (separateValue) {
        slot->length |= kSeparateValue;
        *const_cast<const char **>(valuePointerOf(*slot)) = valueCopy;
    }
    ++(*hash)->entryCount;
    return 0;
}

extern "C" const char *KORECSzHashGetValue(const KORECSzHash *hash, const char *key) {
    if (hash == nullptr || key == nullptr) {
        return nullptr;
    }
    const Slot &slot = hash->slotOf(keyOf(key));
    return slot.key == nullptr ? nullptr : valueOf(slot);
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
