// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// String hashes: open addressing with linear probing over 8-byte slots; the
// texts live in an arena of chunks, each slot naming its entry by a 32-bit
// reference.
//
// Keys are short names (interfaces, zones) looked up once or twice for every
// line of a large file, 200,000 distinct zones and more. What a look-up costs
// there is cache misses: a slot of 8 bytes keeps the table of such a file at
// 4 MiB, within the last-level cache, and the entry is read only when the
// slot's hash matches, so a look-up misses about twice whatever the key's
// length.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kovacore_dev.h"
#include "last_error.h"

namespace {

constexpr const char *kAllocEntry = "KORECSzHashAlloc";
constexpr const char *kSetEntry = "KORECSzHashSetValue";

// At most 7 of 10 slots in use: linear probing stays short at that load.
constexpr size_t kLoadNumerator = 7;
constexpr size_t kLoadDenominator = 10;
constexpr size_t kMinimumSlots = 16;

// 8 bytes on 32- and 64-bit alike.
struct Slot {
    uint32_t hash;
    uint32_t ref; // kNoEntry, or the entry's length word (see refOf)
};
static_assert(sizeof(Slot) == 8, "a slot is two 32-bit words on every target");

constexpr uint32_t kNoEntry = 0;

// A reference is the chunk's index and the length word's offset in 4-byte
// units, plus one so that 0 is left for an empty slot. 19 bits of offset reach
// every length word of a 2 MiB chunk; the other 13 bits number the chunks.
constexpr unsigned kOffsetBits = 19;
constexpr uint32_t kOffsetMask = (uint32_t{1} << kOffsetBits) - 1;
constexpr size_t kOffsetUnit = sizeof(uint32_t);
constexpr size_t kLargestChunk = (size_t{1} << kOffsetBits) * kOffsetUnit;
constexpr uint32_t kMaxChunks = uint32_t{1} << (32 - kOffsetBits);
// Most hashes hold a few interface names: their first chunk stays small.
constexpr size_t kFirstChunk = 1024;
constexpr uint32_t kFirstChunkTable = 8;

// An entry: [value pointer] length word, the key's text and its NUL. The
// pointer is there only when the value is no copy of the key (kSeparateValue
// in the length word), so a set of names (key and value the same text) keeps
// one copy and no pointer. A value stored with a new key follows the key's NUL.
constexpr uint32_t kSeparateValue = 0x80000000u;
constexpr uint32_t kLengthBits = ~kSeparateValue;

// The length word keeps 31 bits: a longer key can be neither stored nor found.
constexpr size_t kLongestKey = kLengthBits;

uint32_t refOf(uint32_t chunk, size_t offset) {
    return ((chunk << kOffsetBits) | static_cast<uint32_t>(offset / kOffsetUnit)) + 1;
}

uint32_t load32(const char *bytes) {
    uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// Keys are read a machine word at a time: 8 bytes on x86-64, 4 on i386, whose
// 64-bit multiplications would cost three of its own each.
using Word = uintptr_t;

Word loadWord(const char *bytes) {
    Word word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// Two words multiplied into a product of twice their width, whose halves are
// folded together: every bit of the result depends on every bit of both.
#if UINTPTR_MAX > 0xffffffffu
using WideProduct = __uint128_t;
#else
using WideProduct = uint64_t;
#endif
constexpr unsigned kWordBits = 8 * sizeof(Word);
constexpr Word kSeed = static_cast<Word>(0x9e3779b97f4a7c15ULL);
constexpr Word kFirstSalt = static_cast<Word>(0xa0761d6478bd642fULL);
constexpr Word kSecondSalt = static_cast<Word>(0xe7037ed1a0b428dbULL);

Word foldedProduct(Word first, Word second) {
    WideProduct product = static_cast<WideProduct>(first ^ kFirstSalt) * (second ^ kSecondSalt);
    return static_cast<Word>(product) ^ static_cast<Word>(product >> kWordBits);
}

// Every byte counts, also of a long key: pairs of words from the start, then
// the last two words, which may overlap those before but never reach past the
// key; the length, mixed in first, tells apart keys that overlaps would confuse.
// Inlined into every look-up, which it is a good part of.
[[gnu::always_inline]] inline uint32_t hashOf(const char *text, size_t length) {
    Word state = kSeed ^ static_cast<Word>(length);
    if (length >= sizeof(Word)) {
        size_t offset = 0;
        for (; length - offset > 2 * sizeof(Word); offset += 2 * sizeof(Word)) {
            state = foldedProduct(state ^ loadWord(text + offset),
                                  loadWord(text + offset + sizeof(Word)));
        }
        size_t lastPair = length >= 2 * sizeof(Word) ? length - 2 * sizeof(Word) : 0;
        state = foldedProduct(state ^ loadWord(text + lastPair),
                              loadWord(text + length - sizeof(Word)));
    } else if (length >= sizeof(uint32_t)) { // only where a word has 8 bytes
        state = foldedProduct(state ^ load32(text), load32(text + length - sizeof(uint32_t)));
    } else if (length > 0) {
        auto byteAt = [text](size_t index) {
            return static_cast<Word>(static_cast<unsigned char>(text[index]));
        };
        state = foldedProduct(state ^ (byteAt(0) | byteAt(length / 2) << 8), byteAt(length - 1));
    }
    return static_cast<uint32_t>(state ^ (state >> (kWordBits / 2)));
}

// Whether the `length` bytes at `a` and `b` are the same, read as hashOf reads
// them; keys are short, so no call to memcmp.
[[gnu::always_inline]] inline bool sameBytes(const char *a, const char *b, size_t length) {
    if (length >= sizeof(Word)) {
        // The first and the last word, then any between, their differences gathered.
        Word difference = (loadWord(a) ^ loadWord(b)) | (loadWord(a + length - sizeof(Word)) ^
                                                         loadWord(b + length - sizeof(Word)));
        for (size_t offset = sizeof(Word); offset + sizeof(Word) < length; offset += sizeof(Word)) {
            difference |= loadWord(a + offset) ^ loadWord(b + offset);
        }
        return difference == 0;
    }
    if (length >= sizeof(uint32_t)) {
        return ((load32(a) ^ load32(b)) | (load32(a + length - sizeof(uint32_t)) ^
                                           load32(b + length - sizeof(uint32_t)))) == 0;
    }
    for (size_t i = 0; i < length; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

// A key as the table looks it up: measured and hashed once per call.
struct Key {
    const char *text;
    size_t length;
    uint32_t hash;
};

[[gnu::always_inline]] inline Key keyOf(const char *text, size_t length) {
    return Key{text, length, hashOf(text, length)};
}

// An entry is named by its length word; these read and write around it.
const char *keyTextOf(const char *entry) {
    return entry + sizeof(uint32_t);
}

bool hasSeparateValue(const char *entry) {
    return (load32(entry) & kSeparateValue) != 0;
}

[[gnu::always_inline]] inline bool holds(const char *entry, const Key &key) {
    return (load32(entry) & kLengthBits) == key.length &&
           sameBytes(keyTextOf(entry), key.text, key.length);
}

const char *valueOf(const char *entry) {
    if (!hasSeparateValue(entry)) {
        return keyTextOf(entry);
    }
    const char *value;
    std::memcpy(&value, entry - sizeof value, sizeof value);
    return value;
}

void setValuePointer(char *entry, const char *value) {
    std::memcpy(entry - sizeof value, &value, sizeof value);
}

size_t roundUp(size_t offset, size_t alignment) {
    return (offset + alignment - 1) / alignment * alignment;
}

// Bytes taken from the arena: where they lie, and in which chunk at which offset.
struct Piece {
    char *bytes; // null: no memory
    uint32_t chunk;
    size_t offset;
};

// Chunks never move, so every text stays where it is until Free; only the
// small table of chunk pointers is reallocated. Chunks double from
// kFirstChunk up to kLargestChunk; a text larger than that gets a chunk of its
// own while the current chunk goes on filling.
struct Arena {
    char **chunks;
    uint32_t chunkCount;
    uint32_t chunkTableSize; // the pointers `chunks` has room for
    uint32_t current;        // the chunk being filled
    size_t used;             // bytes of it taken
    size_t capacity;         // of it
    size_t nextChunkBytes;

    char *entryAt(uint32_t ref) const {
        uint32_t place = ref - 1;
        return chunks[place >> kOffsetBits] +
               static_cast<size_t>(place & kOffsetMask) * kOffsetUnit;
    }

    // Fails also when no reference could name one more chunk.
    bool addChunk(size_t bytes) {
        if (chunkCount == kMaxChunks) {
            return false;
        }
        if (chunkCount == chunkTableSize) {
            uint32_t size = chunkTableSize == 0 ? kFirstChunkTable : chunkTableSize * 2;
            void *moved = std::realloc(chunks, size * sizeof(char *));
            if (moved == nullptr) {
                return false;
            }
            chunks = static_cast<char **>(moved);
            chunkTableSize = size;
        }
        auto *chunk = static_cast<char *>(std::malloc(bytes));
        if (chunk == nullptr) {
            return false;
        }
        chunks[chunkCount++] = chunk;
        return true;
    }

    Piece allocate(size_t bytes, size_t alignment) {
        if (bytes > kLargestChunk) {
            if (!addChunk(bytes)) {
                return Piece{nullptr, 0, 0};
            }
            return Piece{chunks[chunkCount - 1], chunkCount - 1, 0};
        }
        size_t start = roundUp(used, alignment);
        if (start > capacity || capacity - start < bytes) {
            size_t size = bytes > nextChunkBytes ? bytes : nextChunkBytes;
            if (!addChunk(size)) {
                return Piece{nullptr, 0, 0};
            }
            current = chunkCount - 1;
            capacity = size;
            start = 0;
            nextChunkBytes =
                nextChunkBytes * 2 > kLargestChunk ? kLargestChunk : nextChunkBytes * 2;
        }
        used = start + bytes;
        return Piece{chunks[current] + start, current, start};
    }

    // A NUL-terminated copy of the text; null when no memory.
    const char *copyText(const char *text) {
        size_t bytes = std::strlen(text) + 1;
        Piece piece = allocate(bytes, 1);
        if (piece.bytes != nullptr) {
            std::memcpy(piece.bytes, text, bytes);
        }
        return piece.bytes;
    }

    // A new entry for the key, with a value of its own unless `value` is null
    // (the key's text is the value): the reference of its length word, or
    // kNoEntry when no memory.
    uint32_t addEntry(const Key &key, const char *value) {
        bool separate = value != nullptr;
        size_t pointerBytes = separate ? sizeof(const char *) : 0;
        size_t keyBytes = pointerBytes + sizeof(uint32_t) + key.length + 1;
        size_t valueBytes = separate ? std::strlen(value) + 1 : 0;
        if (valueBytes > SIZE_MAX - keyBytes) {
            return kNoEntry;
        }
        Piece piece =
            allocate(keyBytes + valueBytes, separate ? alignof(const char *) : alignof(uint32_t));
        if (piece.bytes == nullptr) {
            return kNoEntry;
        }
        char *entry = piece.bytes + pointerBytes;
        uint32_t lengthWord = static_cast<uint32_t>(key.length) | (separate ? kSeparateValue : 0);
        std::memcpy(entry, &lengthWord, sizeof lengthWord);
        char *text = entry + sizeof lengthWord;
        std::memcpy(text, key.text, key.length);
        text[key.length] = '\0';
        if (separate) {
            char *valueCopy = text + key.length + 1;
            std::memcpy(valueCopy, value, valueBytes);
            setValuePointer(entry, valueCopy);
        }
        return refOf(piece.chunk, piece.offset + pointerBytes);
    }

    void release() {
        for (uint32_t i = 0; i < chunkCount; ++i) {
            std::free(chunks[i]);
        }
        std::free(chunks);
    }
};

bool fitsLoad(size_t entries, size_t slots) {
    return entries <= slots / kLoadDenominator * kLoadNumerator;
}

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

// The handle and its slot table are one block, so a table that grows moves the
// handle; the arena's chunks stay where they are.
struct KORECSzHash {
    size_t slotCount; // a power of two
    size_t entryCount;
    Arena arena;

    Slot *slots() { return reinterpret_cast<Slot *>(this + 1); }
    const Slot *slots() const { return reinterpret_cast<const Slot *>(this + 1); }

    // An empty table with an empty arena, or null.
    static KORECSzHash *create(size_t slotCount) {
        if (slotCount == 0 || slotCount > (SIZE_MAX - sizeof(KORECSzHash)) / sizeof(Slot)) {
            return nullptr;
        }
        void *block = std::calloc(1, sizeof(KORECSzHash) + slotCount * sizeof(Slot));
        auto *hash = static_cast<KORECSzHash *>(block);
        if (hash != nullptr) {
            hash->slotCount = slotCount;
            hash->arena.nextChunkBytes = kFirstChunk;
        }
        return hash;
    }

    // The slot of the key, or the empty slot where it belongs.
    size_t indexOf(const Key &key) const {
        size_t mask = slotCount - 1;
        const Slot *table = slots();
        for (size_t index = key.hash & mask;; index = (index + 1) & mask) {
            const Slot &slot = table[index];
            if (slot.ref == kNoEntry ||
                (slot.hash == key.hash && holds(arena.entryAt(slot.ref), key))) {
                return index;
            }
        }
    }

    // The key's entry, or null.
    const char *find(const Key &key) const {
        size_t mask = slotCount - 1;
        const Slot *table = slots();
        for (size_t index = key.hash & mask;; index = (index + 1) & mask) {
            const Slot &slot = table[index];
            if (slot.ref == kNoEntry) {
                return nullptr;
            }
            if (slot.hash == key.hash) {
                const char *entry = arena.entryAt(slot.ref);
                if (holds(entry, key)) {
                    return entry;
                }
            }
        }
    }

    // The first empty slot from the hash on: where a key known to be absent goes.
    size_t emptyIndexFor(uint32_t hash) const {
        size_t mask = slotCount - 1;
        size_t index = hash & mask;
        while (slots()[index].ref != kNoEntry) {
            index = (index + 1) & mask;
        }
        return index;
    }

    // A present key's new value. The old value's text stays: pointers handed
    // out before remain valid until Free.
    bool replaceValue(Slot &slot, const char *value) {
        char *entry = arena.entryAt(slot.ref);
        const char *key = keyTextOf(entry);
        if (std::strcmp(value, valueOf(entry)) == 0) {
            return true;
        }
        if (!hasSeparateValue(entry)) {
            // No room for a value pointer: a new entry takes the old one's place.
            Key same{key, load32(entry) & kLengthBits, slot.hash};
            uint32_t ref = arena.addEntry(same, value);
            if (ref == kNoEntry) {
                return false;
            }
            slot.ref = ref;
            return true;
        }
        // Back to the key's own text needs no copy.
        const char *valueCopy = std::strcmp(value, key) == 0 ? key : arena.copyText(value);
        if (valueCopy == nullptr) {
            return false;
        }
        setValuePointer(entry, valueCopy);
        return true;
    }
};

namespace {

// The entries of `hash` re-inserted by their stored hashes into `bigger`,
// which takes over the arena; `hash` is freed.
KORECSzHash *movedInto(KORECSzHash *hash, KORECSzHash *bigger) {
    for (size_t i = 0; i < hash->slotCount; ++i) {
        const Slot &slot = hash->slots()[i];
        if (slot.ref != kNoEntry) {
            bigger->slots()[bigger->emptyIndexFor(slot.hash)] = slot;
        }
    }
    bigger->entryCount = hash->entryCount;
    bigger->arena = hash->arena;
    std::free(hash);
    return bigger;
}

// Inserts a key known to be absent, whose empty slot is `emptyIndex`. Both
// allocations (a bigger table, the entry) come before the first change, so a
// failure leaves the hash as it was.
bool insert(KORECSzHash **hash, const Key &key, size_t emptyIndex, const char *value) {
    KORECSzHash *table = *hash;
    KORECSzHash *bigger = nullptr;
    if (!fitsLoad(table->entryCount + 1, table->slotCount)) {
        bigger =
            table->slotCount > SIZE_MAX / 2 ? nullptr : KORECSzHash::create(table->slotCount * 2);
        if (bigger == nullptr) {
            return false;
        }
    }
    // Sets with the same text as key and value (a set of names) need one copy only.
    uint32_t ref = table->arena.addEntry(key, std::strcmp(value, key.text) == 0 ? nullptr : value);
    if (ref == kNoEntry) {
        std::free(bigger);
        return false;
    }
    if (bigger != nullptr) {
        table = movedInto(table, bigger);
        *hash = table;
        emptyIndex = table->emptyIndexFor(key.hash);
    }
    table->slots()[emptyIndex] = Slot{key.hash, ref};
    ++table->entryCount;
    return true;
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
    size_t length = std::strlen(key);
    if (length > kLongestKey) {
        return kovacore::fail(KORECDEV_ERR_INVALID_ARGUMENT, kSetEntry);
    }
    const Key keyText = keyOf(key, length);
    size_t index = (*hash)->indexOf(keyText);
    Slot &slot = (*hash)->slots()[index];
    bool stored = slot.ref != kNoEntry ? (*hash)->replaceValue(slot, value)
                                       : insert(hash, keyText, index, value);
    return stored ? 0 : kovacore::fail(KORECDEV_ERR_NO_MEMORY, kSetEntry);
}

extern "C" const char *KORECSzHashGetValue(const KORECSzHash *hash, const char *key) {
    if (hash == nullptr || key == nullptr) {
        return nullptr;
    }
    size_t length = std::strlen(key);
    if (length > kLongestKey) {
        return nullptr;
    }
    const char *entry = hash->find(keyOf(key, length));
    return entry == nullptr ? nullptr : valueOf(entry);
}

extern "C" void KORECSzHashFree(KORECSzHash *hash) {
    if (hash == nullptr) {
        return;
    }
    hash->arena.release();
    std::free(hash);
}
