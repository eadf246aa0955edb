// The operator-name table: one shared copy of each distinct name, with a hash index.
#include "slo/slo_internal.h"

#include <climits>
#include <cstdlib>
#include <cstring>

// The operator-name table: one copy of each distinct name, shared by the operators of the
// loaded shader. It grows as needed and is emptied when a shader is disposed.
static char** sloOpNames = nullptr;
static int sloOpNameCount = 0;
static int sloOpNameCapacity = 0;

// A hash index over the operator-name table, so that interning does not compare the name
// with every name in use: open addressing, each slot the table position of a name plus 1,
// 0 when empty. It has at least twice as many slots as names, which keeps probes short.
// It is emptied with the table; without it (its allocation failed) the table is searched.
static int* sloOpNameSlots = nullptr;
static int sloOpNameSlotCount = 0; // a power of two, or 0

// The names' texts, packed into blocks so that a new name costs no allocation of its own:
// blocks of SLO_NAME_BLOCK_SIZE bytes (a longer name gets a block of its size), each
// followed by its bytes. Emptying the table frees all but one standard block, which the
// next shader fills again.
struct SloNameBlock {
    SloNameBlock* next;
    size_t used;
    size_t size;
};

constexpr size_t SLO_NAME_BLOCK_SIZE = 4096;

static SloNameBlock* sloNameBlocks = nullptr; // the block being filled first, then older ones

// FNV-1a over the name's length bytes.
static unsigned slo_HashName(const char* name, size_t length) {
    unsigned hash = 2166136261u;
    const auto* bytes = reinterpret_cast<const unsigned char*>(name);
    for (size_t i = 0; i < length; ++i)
        hash = (hash ^ bytes[i]) * 16777619u;
    return hash;
}

// Whether the table's name is the length bytes at name. (strncmp stops at the end of a
// shorter stored name, which memcmp might read past.)
static bool slo_IsOpName(const char* stored, const char* name, size_t length) {
    return std::strncmp(stored, name, length) == 0 && stored[length] == '\0';
}

// Puts the name at table position into the index, which has a free slot.
static void slo_IndexOpName(int position) {
    unsigned mask = static_cast<unsigned>(sloOpNameSlotCount) - 1;
    const char* name = sloOpNames[position];
    unsigned slot = slo_HashName(name, std::strlen(name)) & mask;
    while (sloOpNameSlots[slot] != 0)
        slot = (slot + 1) & mask;
    sloOpNameSlots[slot] = position + 1;
}

// Makes a new index of at least 512 slots and four times as many as there are names, and
// puts every name in use into it; when memory runs out there is no index any more.
static void slo_GrowOpNameIndex() {
    long long slots = 512;
    while (slots < 4LL * sloOpNameCount)
        slots *= 2;
    std::free(sloOpNameSlots);
    sloOpNameSlots = nullptr;
    sloOpNameSlotCount = 0;
    if (slots > INT_MAX / static_cast<long long>(sizeof(int)))
        return;
    sloOpNameSlots = static_cast<int*>(std::calloc(static_cast<size_t>(slots), sizeof(int)));
    if (sloOpNameSlots == nullptr)
        return;
    sloOpNameSlotCount = static_cast<int>(slots);
    for (int i = 0; i < sloOpNameCount; ++i)
        slo_IndexOpName(i);
}

// The table position of the name, or -1 when it is not in use.
static int slo_FindOpName(const char* name, size_t length) {
    if (sloOpNameSlots == nullptr) {
        for (int i = 0; i < sloOpNameCount; ++i) {
            if (slo_IsOpName(sloOpNames[i], name, length))
                return i;
        }
        return -1;
    }
    unsigned mask = static_cast<unsigned>(sloOpNameSlotCount) - 1;
    for (unsigned slot = slo_HashName(name, length) & mask; sloOpNameSlots[slot] != 0;
         slot = (slot + 1) & mask) {
        int position = sloOpNameSlots[slot] - 1;
        if (slo_IsOpName(sloOpNames[position], name, length))
            return position;
    }
    return -1;
}

// Room for size bytes of name text in the name blocks.
static char* slo_NameSpace(size_t size) {
    SloNameBlock* block = sloNameBlocks;
    if (block == nullptr || block->size - block->used < size) {
        size_t room = size > SLO_NAME_BLOCK_SIZE ? size : SLO_NAME_BLOCK_SIZE;
        if (room > static_cast<size_t>(INT_MAX) - sizeof(SloNameBlock))
            slo_OutOfMemory("slo_InternOpName", "operator name", INT_MAX);
        block = static_cast<SloNameBlock*>(std::malloc(sizeof(SloNameBlock) + room));
        if (block == nullptr)
            slo_OutOfMemory("slo_InternOpName", "operator name",
                            static_cast<int>(sizeof(SloNameBlock) + room));
        block->next = sloNameBlocks;
        block->used = 0;
        block->size = room;
        sloNameBlocks = block;
    }
    char* space = reinterpret_cast<char*>(block + 1) + block->used;
    block->used += size;
    return space;
}

const char* slo_InternOpText(const char* name, size_t length) {
    int found = slo_FindOpName(name, length);
    if (found >= 0)
        return sloOpNames[found];
    if (sloOpNameCount == sloOpNameCapacity) {
        long long capacity = sloOpNameCapacity == 0 ? 256 : 2LL * sloOpNameCapacity;
        long long bytes = capacity * static_cast<long long>(sizeof(char*));
        if (bytes > INT_MAX)
            slo_OutOfMemory("slo_InternOpName", "operator name table", INT_MAX);
        auto* grown = static_cast<char**>(std::realloc(sloOpNames, static_cast<size_t>(bytes)));
        if (grown == nullptr)
            slo_OutOfMemory("slo_InternOpName", "operator name table", static_cast<int>(bytes));
        sloOpNames = grown;
        sloOpNameCapacity = static_cast<int>(capacity);
    }
    char* copy = slo_NameSpace(length + 1);
    std::memcpy(copy, name, length);
    copy[length] = '\0';
    sloOpNames[sloOpNameCount++] = copy;
    // A name that would fill more than half the slots (or the first) makes a new index.
    if (2LL * sloOpNameCount > sloOpNameSlotCount)
        slo_GrowOpNameIndex();
    else
        slo_IndexOpName(sloOpNameCount - 1);
    return copy;
}

const char* slo_InternOpName(const char* name) {
    return slo_InternOpText(name, std::strlen(name));
}

void slo_ClearOpNames() {
    // One standard block stays for the next shader.
    SloNameBlock* kept = nullptr;
    while (sloNameBlocks != nullptr) {
        SloNameBlock* block = sloNameBlocks;
        sloNameBlocks = block->next;
        if (kept == nullptr && block->size == SLO_NAME_BLOCK_SIZE) {
            kept = block;
            kept->next = nullptr;
            kept->used = 0;
        } else {
            std::free(block);
        }
    }
    sloNameBlocks = kept;
    sloOpNameCount = 0;
    if (sloOpNameSlots != nullptr)
        std::memset(sloOpNameSlots, 0, sizeof(int) * static_cast<size_t>(sloOpNameSlotCount));
}

int slo_OpNameCount() {
    return sloOpNameCount;
}
