// The operator-name table: one shared copy of each distinct name, with a keyed hash index.
#ifdef _WIN32
#define _CRT_RAND_S // declares rand_s in <stdlib.h>
#endif

#include "slo/slo_internal.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/random.h>
#endif

// A hash index over the operator-name table, so that interning does not compare the name
// with every name in use: open addressing with linear probing, each slot the table position
// of a name plus 1 (0 when empty) and the name's hash, which settles most mismatches
// without reading the name. It has at least twice as many slots as names, which keeps
// probes short. The hash is keyed with a key drawn once per run, so no file can choose
// names that all fall on one slot; which slot a name takes never shows in the output.
struct SloOpNameSlot {
    int entry;
    unsigned hash;
};

// The first index and name table.
constexpr int SLO_FIRST_SLOTS = 512;
constexpr int SLO_FIRST_NAMES = 256;

// The names' texts, packed into blocks so that a new name costs no allocation of its own:
// blocks of SLO_NAME_BLOCK_SIZE bytes (a longer name gets a block of its size), each
// followed by its bytes.
struct SloOpTextBlock {
    SloOpTextBlock* next;
    size_t used;
    size_t size;
};

constexpr size_t SLO_NAME_BLOCK_SIZE = 4096;

// The operator-name table of one shader: one copy of each distinct name, shared by its
// operators, with its index, freed with the shader.
struct SloOpNames {
    char** names;
    int count;
    int capacity;
    SloOpNameSlot* slots;
    int slotCount; // a power of two, or 0 when there is no index yet
    uint64_t key[2];
    long long probes;
    SloOpTextBlock* blocks; // the block being filled first, then older ones
};

// A key that tests fix for the tables made after (slo_SetOpNameKey); read when a table is
// made.
static uint64_t sloFixedKey[2];

static uint64_t slo_Rotate(uint64_t value, int bits) {
    return (value << bits) | (value >> (64 - bits));
}

static void slo_SipRound(uint64_t v[4]) {
    v[0] += v[1];
    v[1] = slo_Rotate(v[1], 13);
    v[1] ^= v[0];
    v[0] = slo_Rotate(v[0], 32);
    v[2] += v[3];
    v[3] = slo_Rotate(v[3], 16);
    v[3] ^= v[2];
    v[0] += v[3];
    v[3] = slo_Rotate(v[3], 21);
    v[3] ^= v[0];
    v[2] += v[1];
    v[1] = slo_Rotate(v[1], 17);
    v[1] ^= v[2];
    v[2] = slo_Rotate(v[2], 32);
}

// SipHash-C-D; the rounds are constants, so that each variant is unrolled.
template <int C, int D>
static uint64_t slo_SipHashRounds(const uint64_t key[2], const unsigned char* p, size_t length) {
    uint64_t v[4] = {key[0] ^ 0x736f6d6570736575ull, key[1] ^ 0x646f72616e646f6dull,
                     key[0] ^ 0x6c7967656e657261ull, key[1] ^ 0x7465646279746573ull};
    // Little-endian words of eight bytes, then one of the last bytes and the length.
    const unsigned char* end = p + (length & ~static_cast<size_t>(7));
    for (; p != end; p += 8) {
        uint64_t word;
        std::memcpy(&word, p, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        word = __builtin_bswap64(word);
#endif
        v[3] ^= word;
        for (int r = 0; r < C; ++r)
            slo_SipRound(v);
        v[0] ^= word;
    }
    uint64_t last = static_cast<uint64_t>(length) << 56;
    for (size_t k = 0; k < (length & 7); ++k)
        last |= static_cast<uint64_t>(p[k]) << (8 * k);
    v[3] ^= last;
    for (int r = 0; r < C; ++r)
        slo_SipRound(v);
    v[0] ^= last;
    v[2] ^= 0xff;
    for (int r = 0; r < D; ++r)
        slo_SipRound(v);
    return v[0] ^ v[1] ^ v[2] ^ v[3];
}

uint64_t slo_SipHash24(const uint64_t key[2], const void* bytes, size_t length) {
    return slo_SipHashRounds<2, 4>(key, static_cast<const unsigned char*>(bytes), length);
}

// Fills the key with size bytes from the system's random source; false when there is none.
static bool slo_SystemRandom(unsigned char* out, size_t size) {
#ifdef _WIN32
    for (size_t i = 0; i < size; i += sizeof(unsigned)) {
        unsigned value = 0;
        if (rand_s(&value) != 0)
            return false;
        size_t count = size - i < sizeof value ? size - i : sizeof value;
        std::memcpy(out + i, &value, count);
    }
    return true;
#else
    size_t done = 0;
#ifdef __linux__
    while (done < size) {
        ssize_t got = getrandom(out + done, size - done, 0);
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    if (done == size)
        return true;
#endif
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    done = 0;
    while (done < size) {
        ssize_t got = read(fd, out + done, size - done);
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    close(fd);
    return done == size;
#endif
}

// Draws the run's key. Without a random source the key is made of what differs between
// runs (time, clocks, process, addresses), mixed through the hash itself. The error number
// is kept: it is where the loader records the problems of a file.
static void slo_DrawOpNameKey(uint64_t sloOpNameKey[2]) {
    uint64_t first = __atomic_load_n(&sloFixedKey[0], __ATOMIC_RELAXED);
    uint64_t second = __atomic_load_n(&sloFixedKey[1], __ATOMIC_RELAXED);
    if (first != 0 || second != 0) {
        sloOpNameKey[0] = first;
        sloOpNameKey[1] = second;
        return;
    }
    const int recorded = errno;
    unsigned char bytes[2 * sizeof(uint64_t)];
    const bool drawn = slo_SystemRandom(bytes, sizeof bytes);
    errno = recorded;
    if (drawn) {
        std::memcpy(sloOpNameKey, bytes, sizeof bytes);
        return;
    }
    int local = 0;
    uint64_t seed[6] = {static_cast<uint64_t>(std::time(nullptr)),
                        static_cast<uint64_t>(std::clock()),
                        static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&local)),
                        static_cast<uint64_t>(reinterpret_cast<uintptr_t>(sloOpNameKey)),
                        0,
                        0};
#ifdef _WIN32
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    seed[4] = static_cast<uint64_t>(counter.QuadPart);
    seed[5] = GetCurrentProcessId();
#else
    struct timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    seed[4] =
        static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
    seed[5] = static_cast<uint64_t>(getpid());
#endif
    const uint64_t fixed[2] = {0x6b6e6f6277726967ull, 0x6874206f706e616dull};
    sloOpNameKey[0] = slo_SipHash24(fixed, seed, sizeof seed);
    seed[0] ^= sloOpNameKey[0];
    sloOpNameKey[1] = slo_SipHash24(fixed, seed, sizeof seed);
}

static unsigned slo_HashName(const SloOpNames* t, const char* name, size_t length) {
    return static_cast<unsigned>(
        slo_SipHashRounds<1, 3>(t->key, reinterpret_cast<const unsigned char*>(name), length));
}

// Whether the table's name is the length bytes at name. (strncmp stops at the end of a
// shorter stored name, which memcmp might read past.)
static bool slo_IsOpName(const char* stored, const char* name, size_t length) {
    return std::strncmp(stored, name, length) == 0 && stored[length] == '\0';
}

// Puts the name at table position, whose hash is given, into the index, which has a free
// slot.
static void slo_IndexOpName(SloOpNames* t, int position, unsigned hash) {
    unsigned mask = static_cast<unsigned>(t->slotCount) - 1;
    unsigned slot = hash & mask;
    while (t->slots[slot].entry != 0)
        slot = (slot + 1) & mask;
    t->slots[slot] = SloOpNameSlot{position + 1, hash};
}

// Makes a new index of at least SLO_FIRST_SLOTS slots and twice names (so it doubles as the
// names grow), and puts every name of the old index into it: by the hashes the slots keep,
// or, with rehash (a new key), every name in use hashed again. Returns false when memory
// runs out (the old index stays).
static bool slo_GrowOpNameIndex(SloLoad* load, SloOpNames* t, int names, bool rehash) {
    long long slots = SLO_FIRST_SLOTS;
    while (slots < 2LL * names)
        slots *= 2;
    long long bytes = slots * static_cast<long long>(sizeof(SloOpNameSlot));
    if (slots > INT_MAX || static_cast<unsigned long long>(bytes) > SIZE_MAX) {
        slo_OutOfMemory(load, "slo_InternOpName", "operator name index", INT_MAX);
        return false;
    }
    auto* grown =
        static_cast<SloOpNameSlot*>(std::calloc(static_cast<size_t>(slots), sizeof(SloOpNameSlot)));
    if (grown == nullptr) {
        slo_OutOfMemory(load, "slo_InternOpName", "operator name index",
                        bytes > INT_MAX ? INT_MAX : static_cast<int>(bytes));
        return false;
    }
    SloOpNameSlot* old = t->slots;
    const int oldCount = t->slotCount;
    t->slots = grown;
    t->slotCount = static_cast<int>(slots);
    if (rehash) {
        for (int i = 0; i < t->count; ++i)
            slo_IndexOpName(t, i, slo_HashName(t, t->names[i], std::strlen(t->names[i])));
    } else {
        for (int i = 0; i < oldCount; ++i) {
            if (old[i].entry != 0)
                slo_IndexOpName(t, old[i].entry - 1, old[i].hash);
        }
    }
    std::free(old);
    return true;
}

// The table position of the name, whose hash is given, or -1 when it is not in use. A name
// found past its home slot changes places with the name there, so a name asked for again
// (most operators share a few names) is found at once. That keeps every name reachable:
// the slots from the other name's home to the found name's slot are all taken, and nothing
// is ever removed.
static int slo_FindOpName(SloOpNames* t, const char* name, size_t length, unsigned hash) {
    if (t->slots == nullptr)
        return -1; // no index: no name is in use yet
    unsigned mask = static_cast<unsigned>(t->slotCount) - 1;
    const unsigned home = hash & mask;
    for (unsigned slot = home;; slot = (slot + 1) & mask) {
        ++t->probes;
        const SloOpNameSlot found = t->slots[slot];
        if (found.entry == 0)
            return -1;
        if (found.hash == hash && slo_IsOpName(t->names[found.entry - 1], name, length)) {
            if (slot != home) {
                t->slots[slot] = t->slots[home];
                t->slots[home] = found;
            }
            return found.entry - 1;
        }
    }
}

// Room for size bytes of name text in the name blocks, or null when memory runs out.
static char* slo_NameSpace(SloLoad* load, SloOpNames* t, size_t size) {
    SloOpTextBlock* block = t->blocks;
    if (block == nullptr || block->size - block->used < size) {
        size_t room = size > SLO_NAME_BLOCK_SIZE ? size : SLO_NAME_BLOCK_SIZE;
        if (room > static_cast<size_t>(INT_MAX) - sizeof(SloOpTextBlock)) {
            slo_OutOfMemory(load, "slo_InternOpName", "operator name", INT_MAX);
            return nullptr;
        }
        block = static_cast<SloOpTextBlock*>(std::malloc(sizeof(SloOpTextBlock) + room));
        if (block == nullptr) {
            slo_OutOfMemory(load, "slo_InternOpName", "operator name",
                            static_cast<int>(sizeof(SloOpTextBlock) + room));
            return nullptr;
        }
        block->next = t->blocks;
        block->used = 0;
        block->size = room;
        t->blocks = block;
    }
    char* space = reinterpret_cast<char*>(block + 1) + block->used;
    block->used += size;
    return space;
}

const char* slo_InternOpText(SloShader* shader, const char* name, size_t length) {
    SloLoad* load = slo_LoadOfShader(shader);
    SloOpNames* t = shader->opNames;
    if (t == nullptr) {
        t = static_cast<SloOpNames*>(std::calloc(1, sizeof(SloOpNames)));
        if (t == nullptr) {
            slo_OutOfMemory(load, "slo_InternOpName", "operator name table",
                            static_cast<int>(sizeof(SloOpNames)));
            return nullptr;
        }
        slo_DrawOpNameKey(t->key);
        shader->opNames = t;
    }
    const unsigned hash = slo_HashName(t, name, length);
    int found = slo_FindOpName(t, name, length, hash);
    if (found >= 0)
        return t->names[found];
    if (t->count == t->capacity) {
        long long capacity = t->capacity == 0 ? SLO_FIRST_NAMES : 2LL * t->capacity;
        long long bytes = capacity * static_cast<long long>(sizeof(char*));
        if (bytes > INT_MAX) {
            slo_OutOfMemory(load, "slo_InternOpName", "operator name table", INT_MAX);
            return nullptr;
        }
        auto* grown = static_cast<char**>(std::realloc(t->names, static_cast<size_t>(bytes)));
        if (grown == nullptr) {
            slo_OutOfMemory(load, "slo_InternOpName", "operator name table",
                            static_cast<int>(bytes));
            return nullptr;
        }
        t->names = grown;
        t->capacity = static_cast<int>(capacity);
    }
    char* copy = slo_NameSpace(load, t, length + 1);
    if (copy == nullptr)
        return nullptr;
    std::memcpy(copy, name, length);
    copy[length] = '\0';
    // A name that would fill more than half the slots (or the first) makes a new index.
    // Without memory for it the copy stays unused in its block until the table is freed.
    if (2LL * (t->count + 1) > t->slotCount && !slo_GrowOpNameIndex(load, t, t->count + 1, false))
        return nullptr;
    t->names[t->count] = copy;
    slo_IndexOpName(t, t->count, hash);
    ++t->count;
    return copy;
}

void slo_FreeOpNames(SloOpNames* t) {
    if (t == nullptr)
        return;
    while (t->blocks != nullptr) {
        SloOpTextBlock* block = t->blocks;
        t->blocks = block->next;
        std::free(block);
    }
    std::free(t->names);
    std::free(t->slots);
    std::free(t);
}

int slo_OpNameCount(const SloShader* shader) {
    return shader != nullptr && shader->opNames != nullptr ? shader->opNames->count : 0;
}

void slo_SetOpNameKey(uint64_t first, uint64_t second) {
    __atomic_store_n(&sloFixedKey[0], first, __ATOMIC_RELAXED);
    __atomic_store_n(&sloFixedKey[1], second, __ATOMIC_RELAXED);
}

int slo_OpNameIndexSlots(const SloShader* shader) {
    return shader != nullptr && shader->opNames != nullptr ? shader->opNames->slotCount : 0;
}

long long slo_OpNameProbes(const SloShader* shader) {
    return shader != nullptr && shader->opNames != nullptr ? shader->opNames->probes : 0;
}
