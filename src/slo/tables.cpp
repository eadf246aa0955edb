// Table memory of a shader: byte sizes, growth as entries arrive, large tables' own mappings.
#include "slo/slo_internal.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifdef __linux__
#include <sys/mman.h>
#endif

int slo_BlockSize(long long count, size_t entrySize, long long extra) {
    if (count < 0 || extra < 0)
        return -1;
    long long size = count * static_cast<long long>(entrySize) + extra;
    if (count > INT_MAX || size > INT_MAX)
        return -1;
    return static_cast<int>(size);
}

// Tables that outgrow SLO_RESERVE_FROM bytes, where the address space is large: each is
// given its own mapping with room for every entry its count claims. Only the pages the
// entries fill take memory, so a damaged count still costs nothing, and the table never
// moves again: growing a table of a hundred megabytes by copying it touches twice as much
// fresh memory, and fresh memory is what a large load spends most of its time on. The
// mapping asks for large pages, which take a fraction of the page faults.
#if defined(__linux__) && defined(MADV_HUGEPAGE) && UINTPTR_MAX > 0xFFFFFFFFu
#define SLO_RESERVED_TABLES 1
#endif

constexpr size_t SLO_RESERVE_FROM = 4u << 20;
constexpr size_t SLO_LARGE_PAGE = 2u << 20;

// A slot is taken by storing its table (compared and exchanged from null), so that loads on
// several threads share the slots without a lock; base and length are read only by the
// one who frees that table. (The compiler's atomic operations, not std::atomic, whose
// out-of-line members the static library's one linked object cannot keep.)
struct SloReservedTable {
    void* table; // the table, the start of its mapping rounded up to a large page
    void* base;  // the mapping
    size_t length;
};

// The tables of the shaders being loaded or in use that have mappings of their own.
static SloReservedTable sloReservedTables[8];

// A mapping with room for limitBytes that holds the used bytes of table, which it frees;
// or null (table untouched) when there is no such mapping.
static void* slo_ReserveTable(void* table, size_t used, size_t limitBytes) {
#ifdef SLO_RESERVED_TABLES
    size_t length = ((limitBytes + SLO_LARGE_PAGE - 1) & ~(SLO_LARGE_PAGE - 1)) + SLO_LARGE_PAGE;
    void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED)
        return nullptr;
    uintptr_t start =
        (reinterpret_cast<uintptr_t>(base) + SLO_LARGE_PAGE - 1) & ~(SLO_LARGE_PAGE - 1);
    auto* aligned = reinterpret_cast<char*>(start);
    SloReservedTable* free = nullptr;
    for (SloReservedTable& entry : sloReservedTables) {
        void* none = nullptr;
        if (__atomic_compare_exchange_n(&entry.table, &none, static_cast<void*>(aligned), false,
                                        __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
            free = &entry;
            break;
        }
    }
    if (free == nullptr) {
        munmap(base, length);
        return nullptr;
    }
    free->base = base;
    free->length = length;
    madvise(aligned, length - (start - reinterpret_cast<uintptr_t>(base)), MADV_HUGEPAGE);
    if (used > 0)
        std::memcpy(aligned, table, used);
    std::free(table);
    return aligned;
#else
    (void)table;
    (void)used;
    (void)limitBytes;
    return nullptr;
#endif
}

int slo_ReservedTableCount() {
    int count = 0;
    for (const SloReservedTable& entry : sloReservedTables)
        count += __atomic_load_n(&entry.table, __ATOMIC_ACQUIRE) != nullptr ? 1 : 0;
    return count;
}

void slo_FreeTable(void* table) {
    if (table == nullptr)
        return;
#ifdef SLO_RESERVED_TABLES
    for (SloReservedTable& entry : sloReservedTables) {
        if (__atomic_load_n(&entry.table, __ATOMIC_ACQUIRE) == table) {
            munmap(entry.base, entry.length);
            __atomic_store_n(&entry.table, nullptr, __ATOMIC_RELEASE);
            return;
        }
    }
#endif
    std::free(table);
}

void* slo_GrowTable(SloLoad* load, void* table, int* room, int limit, size_t entrySize,
                    const char* routine, const char* what) {
    long long grown = *room < SLO_FIRST_ROOM ? SLO_FIRST_ROOM : 2LL * *room;
    if (grown > limit)
        grown = limit;
    // limit entries fit an int's byte size (the count was refused otherwise), so every
    // room up to it does too.
    int bytes = static_cast<int>(grown * static_cast<long long>(entrySize));
    if (static_cast<size_t>(bytes) >= SLO_RESERVE_FROM) {
        void* reserved = slo_ReserveTable(table, static_cast<size_t>(*room) * entrySize,
                                          static_cast<size_t>(limit) * entrySize);
        if (reserved != nullptr) {
            *room = limit;
            return reserved;
        }
    }
    void* larger = std::realloc(table, static_cast<size_t>(bytes));
    if (larger == nullptr) {
        slo_OutOfMemory(load, routine, what, bytes);
        return nullptr;
    }
    *room = static_cast<int>(grown);
    return larger;
}
