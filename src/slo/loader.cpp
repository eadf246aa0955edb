// The compiled shader loader: field scanner, line reader, section readers, shader record.
#include "slo/slo_internal.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef __linux__
#include <sys/mman.h>
#endif

char sloLineBuffer[SLO_LINE_SIZE];
char sloMessageBuffer[SLO_MESSAGE_SIZE];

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

// ---------------------------------------------------------------------------------------
// Reports

void slo_Report(const char* routine, const char* object, const char* message) {
    if (errno == 0)
        errno = EINVAL;
    const char* verbose = std::getenv("KNOBWRIGHT_VERBOSE");
    if (verbose == nullptr || *verbose == '\0')
        return;
    // A failing print (standard error closed) must not replace the recorded error.
    int recorded = errno;
    if (object != nullptr)
        std::fprintf(stderr, "knobwright: %s: %s: %s\n", routine, object, message);
    else
        std::fprintf(stderr, "knobwright: %s: %s\n", routine, message);
    errno = recorded;
}

void slo_OutOfMemory(const char* routine, const char* what, int size) {
    std::fprintf(stderr, "%s: out of memory (%d bytes for %s)\n", routine, size, what);
    std::exit(1);
}

// ---------------------------------------------------------------------------------------
// Field scanner

// Character classes of the scanners, by byte value: one table lookup instead of a chain of
// comparisons for every byte of every line.
constexpr unsigned char SLO_CLASS_SPACE = 1;    // white space, as isspace in the C locale
constexpr unsigned char SLO_CLASS_DIGIT = 2;    // 0 to 9
constexpr unsigned char SLO_CLASS_WORD_END = 4; // ends a name: white space or NUL
constexpr unsigned char SLO_CLASS_ARG_SEP = 8;  // separates argument entries
constexpr unsigned char SLO_CLASS_ARG_END = 16; // ends an argument entry: a separator or NUL

struct SloClassTable {
    unsigned char of[256];
};

static constexpr SloClassTable slo_MakeClassTable() {
    SloClassTable table{};
    for (int c = '0'; c <= '9'; ++c)
        table.of[c] = SLO_CLASS_DIGIT;
    const char spaces[] = " \t\n\v\f\r";
    for (int i = 0; spaces[i] != '\0'; ++i)
        table.of[static_cast<unsigned char>(spaces[i])] = SLO_CLASS_SPACE | SLO_CLASS_WORD_END;
    const char separators[] = " \t\n\r";
    for (int i = 0; separators[i] != '\0'; ++i)
        table.of[static_cast<unsigned char>(separators[i])] |=
            SLO_CLASS_ARG_SEP | SLO_CLASS_ARG_END;
    table.of[0] = SLO_CLASS_WORD_END | SLO_CLASS_ARG_END;
    return table;
}

static constexpr SloClassTable sloClasses = slo_MakeClassTable();

static bool slo_HasClass(char c, unsigned char classes) {
    return (sloClasses.of[static_cast<unsigned char>(c)] & classes) != 0;
}

static bool slo_IsSpace(int c) {
    return (sloClasses.of[static_cast<unsigned char>(c)] & SLO_CLASS_SPACE) != 0;
}

static bool slo_IsDigit(int c) {
    return c >= '0' && c <= '9';
}

// Reads the integer at p as slo_ParseInt does into *value; returns the position after it,
// or null when p does not start with an integer.
static inline const unsigned char* slo_ReadInt(const unsigned char* p, int* value) {
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    unsigned digit = *p - static_cast<unsigned>('0');
    if (digit > 9)
        return nullptr;
    // Nine digits always fit; only a longer number needs the clamp.
    unsigned small = digit;
    int digits = 1;
    for (digit = *++p - static_cast<unsigned>('0'); digit <= 9 && digits < 9;
         digit = *++p - static_cast<unsigned>('0')) {
        small = small * 10 + digit;
        ++digits;
    }
    if (digit > 9) {
        *value = negative ? static_cast<int>(0u - small) : static_cast<int>(small);
        return p;
    }
    // Stop growing at the limit but keep consuming digits, so an overlong number is one
    // clamped field.
    long long magnitude = small;
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    for (; digit <= 9; digit = *++p - static_cast<unsigned>('0')) {
        if (magnitude < limit)
            magnitude = magnitude * 10 + digit;
    }
    if (magnitude > limit)
        magnitude = limit;
    *value = static_cast<int>(negative ? -magnitude : magnitude);
    return p;
}

int slo_ParseInt(const char* text, int* value) {
    const auto* start = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = slo_ReadInt(start, value);
    return end == nullptr ? 0 : static_cast<int>(end - start);
}

// Powers of ten that a float holds exactly (5^10 < 2^24).
static const float sloExactPowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                            1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

// Decimal significands up to 2^24 are exact in a float.
constexpr unsigned long long SLO_EXACT_SIGNIFICAND = 1ULL << 24;

// Significant digits gathered before a number goes to strtof.
constexpr int SLO_SIGNIFICAND_DIGITS = 19;

int slo_ParseFloat(const char* text, float* value) {
    const char* p = text;
    bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    // The digits before and after the point as one integer, when it has at most 19
    // significant digits, and the power of ten that scales it.
    unsigned long long significand = 0;
    int significantDigits = 0;
    long exponent = 0;
    const char* digits = p;
    for (; slo_IsDigit(*p); ++p) {
        if (significand != 0 || *p != '0')
            ++significantDigits;
        if (significantDigits <= SLO_SIGNIFICAND_DIGITS)
            significand = significand * 10 + static_cast<unsigned>(*p - '0');
        else
            ++exponent;
    }
    size_t integerDigits = static_cast<size_t>(p - digits);
    size_t fractionDigits = 0;
    if (*p == '.') {
        const char* fraction = ++p;
        for (; slo_IsDigit(*p); ++p) {
            if (significand != 0 || *p != '0')
                ++significantDigits;
            if (significantDigits <= SLO_SIGNIFICAND_DIGITS) {
                significand = significand * 10 + static_cast<unsigned>(*p - '0');
                --exponent;
            }
        }
        fractionDigits = static_cast<size_t>(p - fraction);
    }
    if (integerDigits + fractionDigits == 0)
        return 0;
    if (*p == 'e' || *p == 'E') {
        // An exponent mark without digits is not part of the number.
        const char* q = p + 1;
        bool negativeExponent = *q == '-';
        if (*q == '+' || *q == '-')
            ++q;
        if (slo_IsDigit(*q)) {
            long written = 0;
            for (; slo_IsDigit(*q); ++q) {
                if (written < 100000)
                    written = written * 10 + (*q - '0');
            }
            exponent += negativeExponent ? -written : written;
            p = q;
        }
    }
    // strtof would read "0x..." as a hexadecimal number; here it is the number 0.
    if (integerDigits == 1 && fractionDigits == 0 && p == digits + 1 && *digits == '0' &&
        (*p == 'x' || *p == 'X')) {
        *value = negative ? -0.0f : 0.0f;
        return static_cast<int>(p - text);
    }
    int used = static_cast<int>(p - text);
    // Most numbers in shaders are short: an exact significand and an exact power of ten
    // make the value one correctly rounded float operation, the value strtof gives. (Where
    // floats are computed in wider registers, rounding twice still gives it: the wider
    // format has more than twice the float's precision plus two bits.)
    if (significantDigits <= SLO_SIGNIFICAND_DIGITS && significand > SLO_EXACT_SIGNIFICAND) {
        while (significand % 10 == 0) {
            significand /= 10;
            ++exponent;
        }
    }
    if (significantDigits <= SLO_SIGNIFICAND_DIGITS && significand <= SLO_EXACT_SIGNIFICAND &&
        exponent >= -10 && exponent <= 10) {
        auto exact = static_cast<float>(significand);
        float result = exponent >= 0 ? exact * sloExactPowersOfTen[exponent]
                                     : exact / sloExactPowersOfTen[-exponent];
        *value = negative ? -result : result;
        return used;
    }
    // Other numbers go to strtof, which reads them exactly (correctly rounded, out of range
    // to infinity or zero); it must not leave ERANGE in errno, which holds the loader's
    // own reports.
    int savedErrno = errno;
    *value = std::strtof(text, nullptr);
    errno = savedErrno;
    return used;
}

// Conversions: "%d" (int*) as slo_ParseInt, "%f" (float*) as slo_ParseFloat, "%Ns"
// (char* with room for N + 1 bytes) a run of up to N characters other than white space,
// "%%" a literal percent sign. Each conversion first skips white space. White space in the
// format matches any amount of white space in the text, none included; any other character
// must match itself exactly. The result is the number of fields assigned before the first
// conversion or literal that does not match (0, never EOF, when the text is used up before
// the first field). "%s" without a width is refused: it ends the scan like a mismatch.
int slo_Scan(const char* text, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int assigned = 0;
    const char* p = text;
    const char* f = format;
    while (*f != '\0') {
        if (slo_IsSpace(static_cast<unsigned char>(*f))) {
            while (slo_IsSpace(static_cast<unsigned char>(*f)))
                ++f;
            while (slo_IsSpace(static_cast<unsigned char>(*p)))
                ++p;
            continue;
        }
        if (*f != '%' || f[1] == '%') {
            if (*f == '%')
                ++f;
            if (*p != *f)
                break;
            ++p;
            ++f;
            continue;
        }
        ++f;
        long width = 0;
        while (slo_IsDigit(*f) && width < INT_MAX)
            width = width * 10 + (*f++ - '0');
        char conversion = *f++;
        while (slo_IsSpace(static_cast<unsigned char>(*p)))
            ++p;
        int used = 0;
        if (conversion == 'd') {
            used = slo_ParseInt(p, va_arg(args, int*));
        } else if (conversion == 'f') {
            used = slo_ParseFloat(p, va_arg(args, float*));
        } else if (conversion == 's' && width > 0) {
            char* out = va_arg(args, char*);
            while (used < width && p[used] != '\0' &&
                   !slo_IsSpace(static_cast<unsigned char>(p[used]))) {
                out[used] = p[used];
                ++used;
            }
            if (used > 0)
                out[used] = '\0';
        }
        if (used == 0)
            break;
        p += used;
        ++assigned;
    }
    va_end(args);
    return assigned;
}

static const char* slo_SkipSpace(const char* p) {
    while (slo_HasClass(*p, SLO_CLASS_SPACE))
        ++p;
    return p;
}

// Each conversion of slo_Scan skips white space first, and white space between the
// conversions of a format matches any amount of it: so every field here is white space,
// then the field.
int slo_ScanInts(const char* text, int* values, int count) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    int read = 0;
    for (; read < count; ++read) {
        while ((sloClasses.of[*p] & SLO_CLASS_SPACE) != 0)
            ++p;
        // Most fields are a single digit; p[1] is at most the terminating NUL.
        unsigned digit = *p - static_cast<unsigned>('0');
        if (digit <= 9 && (sloClasses.of[p[1]] & SLO_CLASS_DIGIT) == 0) {
            values[read] = static_cast<int>(digit);
            ++p;
            continue;
        }
        p = slo_ReadInt(p, &values[read]);
        if (p == nullptr)
            break;
    }
    return read;
}

int slo_ScanNameInts(const char* text, const char** name, int* nameLength, int* values, int count) {
    const char* start = slo_SkipSpace(text);
    const char* p = start;
    while (!slo_HasClass(*p, SLO_CLASS_WORD_END))
        ++p;
    if (p == start)
        return 0;
    *name = start;
    *nameLength = static_cast<int>(p - start);
    return 1 + slo_ScanInts(p, values, count);
}

int slo_ScanFloat(const char* text, float* value) {
    return slo_ParseFloat(slo_SkipSpace(text), value) > 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------
// Line reader

// The number of bytes before the first CR or LF among the n at bytes (n when none is).
// Lines are short, so a library search per line end would cost more in calls than in
// bytes: sixteen bytes at a time where the processor has SSE2, one at a time otherwise.
static int slo_PlainRun(const unsigned char* bytes, int n) {
    int i = 0;
#ifdef __SSE2__
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; i + 16 <= n; i += 16) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        int ends =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, lf), _mm_cmpeq_epi8(chunk, cr)));
        if (ends != 0)
            return i + __builtin_ctz(static_cast<unsigned>(ends));
    }
#endif
    for (; i < n; ++i) {
        if (bytes[i] == '\n' || bytes[i] == '\r')
            return i;
    }
    return n;
}

int slo_ReadLine(ByteStream* stream, char* buffer, int capacity, bool pairAtAllowance,
                 int* stored) {
    if (capacity < 3) {
        if (capacity > 0)
            buffer[0] = '\0';
        if (stored != nullptr)
            *stored = 0;
        return -1;
    }
    const int allowance = capacity - 2;
    int taken = 0;
    int length = 0;
    int lineEnd = 0; // the CR or LF that ended the line, 0 when none did
    bool ended = false;
    while (taken < allowance) {
        // The plain bytes already in the stream's buffer, up to a line end or the
        // allowance, go over in one copy.
        unsigned char* bytes = nullptr;
        int n = bs_Peek(stream, &bytes);
        if (n > allowance - taken)
            n = allowance - taken;
        int plain = slo_PlainRun(bytes, n);
        if (plain > 0) {
            std::memcpy(buffer + length, bytes, static_cast<size_t>(plain));
            bs_Skip(stream, plain);
            length += plain;
            taken += plain;
            if (taken == allowance)
                break;
        }
        // A line end, or the buffer is used up and the stream refills.
        int c = bs_GetByte(stream);
        if (c < 0) {
            ended = true;
            break;
        }
        ++taken;
        if (c == '\r' || c == '\n') {
            lineEnd = c;
            break;
        }
        buffer[length++] = static_cast<char>(c);
    }
    // The partner of the line end completes a CR LF or LF CR pair; any other byte is put
    // back and a code is dropped. The partner is never stored, so taking it does not
    // need room in the buffer.
    if (lineEnd != 0 && (taken < allowance || pairAtAllowance)) {
        int partner = lineEnd == '\r' ? '\n' : '\r';
        int c = bs_GetByte(stream);
        if (c >= 0 && c != partner)
            bs_UngetByte(stream, c);
    }
    buffer[length++] = '\n';
    buffer[length] = '\0';
    if (stored != nullptr)
        *stored = length;
    if (ended) {
        slo_Report("slo_getline", nullptr, "Unexpected EOF");
        return -1;
    }
    return 0;
}

// When the allowance ends directly after a CR or LF, the partner of a pair stays unread
// and the next call returns it as an empty line.
int slo_getline(ByteStream* stream, char* buffer, int capacity) {
    return slo_ReadLine(stream, buffer, capacity, false, nullptr);
}

const char* slo_NextLine(ByteStream* stream) {
    unsigned char* bytes = nullptr;
    int n = bs_Peek(stream, &bytes);
    const int allowance = SLO_LINE_SIZE - 2;
    int window = n < allowance ? n : allowance;
    int end = slo_PlainRun(bytes, window);
    // The line end lies in the window, and the byte after it, which may complete a pair,
    // is there too unless the line end is the last byte the allowance takes (slo_getline
    // then leaves the partner unread).
    if (end < window && (end + 1 >= allowance || end + 1 < n)) {
        int taken = end + 1;
        int partner = bytes[end] == '\r' ? '\n' : '\r';
        if (taken < allowance && bytes[taken] == partner)
            ++taken;
        bytes[end] = '\0';
        bs_Skip(stream, taken);
        return reinterpret_cast<const char*>(bytes);
    }
    if (slo_getline(stream, sloLineBuffer, SLO_LINE_SIZE) < 0)
        return nullptr;
    return sloLineBuffer;
}

// ---------------------------------------------------------------------------------------
// Operator names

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

// The shared copy of the length bytes at name (which hold no NUL).
static const char* slo_InternOpText(const char* name, size_t length) {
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

// ---------------------------------------------------------------------------------------
// Sections

// Byte size of count entries of entrySize bytes plus extra bytes, or -1 when it is
// negative or does not fit an int (the limit is the same on 32- and 64-bit builds).
static int slo_BlockSize(long long count, size_t entrySize, long long extra) {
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

struct SloReservedTable {
    void* table; // the table, the start of its mapping rounded up to a large page
    void* base;  // the mapping
    size_t length;
};

// The tables of the shader being loaded or in use that have mappings of their own.
static SloReservedTable sloReservedTables[8];

// A mapping with room for limitBytes that holds the used bytes of table, which it frees;
// or null (table untouched) when there is no such mapping.
static void* slo_ReserveTable(void* table, size_t used, size_t limitBytes) {
#ifdef SLO_RESERVED_TABLES
    SloReservedTable* free = nullptr;
    for (SloReservedTable& entry : sloReservedTables) {
        if (entry.table == nullptr) {
            free = &entry;
            break;
        }
    }
    if (free == nullptr)
        return nullptr;
    size_t length = ((limitBytes + SLO_LARGE_PAGE - 1) & ~(SLO_LARGE_PAGE - 1)) + SLO_LARGE_PAGE;
    void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED)
        return nullptr;
    uintptr_t start =
        (reinterpret_cast<uintptr_t>(base) + SLO_LARGE_PAGE - 1) & ~(SLO_LARGE_PAGE - 1);
    auto* aligned = reinterpret_cast<char*>(start);
    madvise(aligned, length - (start - reinterpret_cast<uintptr_t>(base)), MADV_HUGEPAGE);
    if (used > 0)
        std::memcpy(aligned, table, used);
    std::free(table);
    *free = SloReservedTable{aligned, base, length};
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
        count += entry.table != nullptr ? 1 : 0;
    return count;
}

void slo_FreeTable(void* table) {
    if (table == nullptr)
        return;
#ifdef SLO_RESERVED_TABLES
    for (SloReservedTable& entry : sloReservedTables) {
        if (entry.table == table) {
            munmap(entry.base, entry.length);
            entry = SloReservedTable{};
            return;
        }
    }
#endif
    std::free(table);
}

int slo_GetCount(ByteStream* stream, SloShader* shader, const char* routine, const char* message,
                 size_t entrySize, int* count) {
    const char* line = slo_NextLine(stream);
    if (line == nullptr)
        return -1;
    *count = 0;
    if (slo_ScanInts(line, count, 1) != 1 ||
        (*count > 0 && slo_BlockSize(*count, entrySize, 0) < 0)) {
        slo_Report(routine, shader->name, message);
        return -1;
    }
    return 0;
}

void* slo_GrowTable(void* table, int* room, int limit, size_t entrySize, const char* routine,
                    const char* what) {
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
    if (larger == nullptr)
        slo_OutOfMemory(routine, what, bytes);
    *room = static_cast<int>(grown);
    return larger;
}

// Reads string number index into the growing text buffer at *used: in pieces that fit
// its room, which give the same line as one read with the whole remaining space would
// (a piece that is cut short is continued; pieces never end at a line end unread). Stores
// the text's offset in starts[index]. Returns 0, -1 when the input ends, -2 when the line
// does not fit the remaining space.
static int slo_ReadString(ByteStream* stream, SloShader* shader, char** texts, int* textRoom,
                          int area, int* used, int* starts, int index) {
    const int remaining = area - *used;
    int length = 0; // characters of this line read so far
    for (;;) {
        const int lineRoom = remaining - length;
        while (*textRoom - *used - length < 3 && *textRoom < area)
            *texts = static_cast<char*>(
                slo_GrowTable(*texts, textRoom, area, 1, "slo_GetStrings", "shader strings"));
        int capacity = *textRoom - *used - length;
        if (capacity > lineRoom)
            capacity = lineRoom;
        // The length is what the reader stored, not what strlen finds: a NUL byte in the
        // line stays inside the string, and the appended LF is what becomes its end. A
        // CR LF or LF CR pair counts as one line end even when its first byte is the last
        // one the space allows, as it does when the line ends in LF alone.
        int stored = 0;
        if (slo_ReadLine(stream, *texts + *used + length, capacity, true, &stored) < 0)
            return -1;
        length += stored - 1;
        if (stored < capacity - 1)
            break; // a line end
        if (capacity == lineRoom) {
            slo_Report("slo_GetStrings", shader->name, "bad string spec");
            return -2;
        }
    }
    (*texts)[*used + length] = '\0';
    starts[index] = *used;
    *used += length + 1;
    return 0;
}

int slo_GetStrings(ByteStream* stream, SloShader* shader) {
    const char* line = slo_NextLine(stream);
    if (line == nullptr)
        return -1;
    int count = 0;
    int declaredSize = 0;
    int size = -1;
    int numbers[2] = {};
    if (slo_ScanInts(line, numbers, 2) == 2 && numbers[1] >= 0) {
        count = numbers[0];
        declaredSize = numbers[1];
        size = slo_BlockSize(count, sizeof(char*), declaredSize + 3LL);
    }
    if (size < 0) {
        slo_Report("slo_GetStrings", shader->name, "bad string spec");
        return -1;
    }
    shader->stringCount = count;
    if (count == 0)
        return 0;
    // The strings share a text area of the declared size plus 3 bytes, each line read with
    // the space that is left in it. The counts are only claims of the file, though, so the
    // texts go into a buffer that grows as lines arrive (up to the area), with their
    // offsets beside them; the block of pointers followed by the texts is made from them
    // once every string is read.
    const int area = declaredSize + 3;
    char* texts = nullptr;
    int textRoom = 0;
    int used = 0;
    int* starts = nullptr;
    int startRoom = 0;
    int result = 0;
    for (int i = 0; i < count && result == 0; ++i) {
        // A line of capacity - 2 characters may have been cut before its end: it does not
        // fit, and neither does anything once fewer than 3 bytes remain.
        if (area - used < 3) {
            slo_Report("slo_GetStrings", shader->name, "bad string spec");
            result = -1;
            break;
        }
        if (i == startRoom)
            starts = static_cast<int*>(slo_GrowTable(starts, &startRoom, count, sizeof(int),
                                                     "slo_GetStrings", "shader strings"));
        // The stream has ended: the strings left would stay empty and the next section's
        // count line is missing, so the load fails here already.
        if (slo_ReadString(stream, shader, &texts, &textRoom, area, &used, starts, i) < 0)
            result = -1;
    }
    if (result == 0) {
        size = slo_BlockSize(count, sizeof(char*), used);
        auto* block = static_cast<char**>(std::malloc(static_cast<size_t>(size)));
        if (block == nullptr)
            slo_OutOfMemory("slo_GetStrings", "shader strings", size);
        char* area0 = reinterpret_cast<char*>(block + count);
        std::memcpy(area0, texts, static_cast<size_t>(used));
        for (int i = 0; i < count; ++i)
            block[i] = area0 + starts[i];
        shader->strings = block;
    }
    slo_FreeTable(texts);
    slo_FreeTable(starts);
    return result;
}

int slo_GetFcons(ByteStream* stream, SloShader* shader) {
    shader->floats = nullptr;
    int count = 0;
    if (slo_GetCount(stream, shader, "slo_GetFcons", "bad constant spec", sizeof(float), &count) <
        0)
        return -1;
    shader->floatCount = count;
    if (count <= 0)
        return 0;
    // The table grows as constant lines arrive (up to the count), so that a damaged count
    // takes no memory beyond the lines the file holds.
    float* floats = nullptr;
    int room = 0;
    int result = 0;
    for (int i = 0; i < count; ++i) {
        // Once the stream has ended every further line is missing as well, and the section
        // fails either way.
        const char* line = slo_NextLine(stream);
        if (line == nullptr)
            return -1;
        if (i == room) {
            floats = static_cast<float*>(slo_GrowTable(floats, &room, count, sizeof(float),
                                                       "slo_GetFcons", "shader constants"));
            shader->floats = floats;
        }
        if (slo_ScanFloat(line, &floats[i]) != 1) {
            slo_Report("slo_GetFcons", shader->name, "bad constant definition");
            floats[i] = 0.0f;
            result = -1;
        }
    }
    return result;
}

int slo_GetTextures(ByteStream* stream, SloShader* shader) {
    const char* line = slo_NextLine(stream);
    if (line == nullptr)
        return -1;
    int count = 0;
    if (slo_ScanInts(line, &count, 1) != 1) {
        slo_Report("slo_GetTextures", shader->name, "bad texture spec");
        return -1;
    }
    return 0;
}

// Argument entries are separated by blanks, tabs, CR and LF (not the other white space).
static bool slo_IsArgSeparator(char c) {
    return slo_HasClass(c, SLO_CLASS_ARG_SEP);
}

int GetArgs(ByteStream* stream, SloShader* shader) {
    int count = 0;
    if (slo_GetCount(stream, shader, "GetArgs", "bad arg spec", sizeof(int), &count) < 0)
        return -1;
    shader->argCount = count;
    if (count < 1)
        return 0;
    // The table grows as entries arrive (up to the count), so that a damaged count takes
    // no memory beyond the entries the file holds.
    int* args = nullptr;
    int room = 0;
    const char* p = nullptr; // the rest of the current line; null when a new one is needed
    int filled = 0;
    while (filled < count) {
        bool fresh = false;
        if (p == nullptr) {
            p = slo_NextLine(stream);
            if (p == nullptr)
                return -1;
            fresh = true;
        }
        while (slo_IsArgSeparator(*p))
            ++p;
        if (*p == '\0') {
            if (fresh) {
                slo_Report("GetArgs", shader->name, "bad arg definition");
                return -1;
            }
            p = nullptr;
            continue;
        }
        int value = 0;
        p += slo_ParseInt(p, &value);
        if (filled == room) {
            args = static_cast<int*>(slo_GrowTable(args, &room, count, sizeof(int), "GetArgs",
                                                   "shader operator arguments"));
            shader->args = args;
        }
        args[filled++] = value;
        while (!slo_HasClass(*p, SLO_CLASS_ARG_END))
            ++p;
    }
    return 0;
}

SloOp* slo_GetOps(ByteStream* stream, int opCount, SloShader* shader, SloOp* ops) {
    // The count is only a claim of the definition line: a damaged one can ask for a hundred
    // million operators in a file of a few bytes. So, unless the caller gives an array
    // with room for all of them, the array grows (doubling, up to the count) as operator
    // lines arrive, and memory follows the lines the file really holds.
    int room = ops != nullptr ? opCount : 0;
    int stored = 0;
    while (stored < opCount) {
        if (stored == room)
            ops = static_cast<SloOp*>(slo_GrowTable(ops, &room, opCount, sizeof(SloOp),
                                                    "slo_GetOps", "shader operators"));
        // "%s\t%d %d": the name, taken whole, then the argument count and the first argument.
        const char* text = nullptr;
        int length = 0;
        int numbers[2] = {};
        const char* line = slo_NextLine(stream);
        bool ended = line == nullptr;
        int fields = ended ? 0 : slo_ScanNameInts(line, &text, &length, numbers, 2);
        int argCount = numbers[0];
        int firstArg = numbers[1];
        if (fields != 3 || length > SLO_OP_NAME_MAX) {
            slo_Report("slo_GetOps", shader->name, "bad op spec");
            text = "_nil";
            length = 4;
            argCount = 0;
            firstArg = 0;
        }
        ops[stored].opName = slo_InternOpText(text, static_cast<size_t>(length));
        ops[stored].argCount = argCount;
        ops[stored].firstArg = firstArg;
        ++stored;
        // After the end of input every further line is missing as well. Those operators
        // are "_nil" ones that take no memory: opCount keeps the count claimed, opsStored
        // says how many are held, and Slo_OpAt answers for the rest.
        if (ended)
            break;
    }
    shader->ops = ops;
    shader->opCount = opCount;
    shader->opsStored = stored;
    return ops;
}

// The operator that stands for every claimed operator line the file did not hold.
static const SloOp sloMissingOp = {"_nil", 0, 0};

const SloOp* Slo_OpAt(const SloShader* shader, int64_t position) {
    if (shader == nullptr || position < 0 || position >= shader->opCount)
        return nullptr;
    if (position < shader->opsStored && shader->ops != nullptr)
        return &shader->ops[position];
    return &sloMissingOp;
}

// ---------------------------------------------------------------------------------------
// The shader record

// Frees a shader that failed to load; the operator-name table is not touched.
static void slo_FreeShader(SloShader* shader) {
    slo_FreeTable(shader->ops);
    slo_FreeTable(shader->symbols);
    std::free(shader->strings);
    slo_FreeTable(shader->floats);
    slo_FreeTable(shader->args);
    std::free(shader);
}

SloShader* Slo_GetDefFile(ByteStream* stream, const char* requestedName) {
    if (stream == nullptr)
        return nullptr;
    if (requestedName == nullptr)
        requestedName = "";
    char line[SLO_HEADER_LINE_SIZE];
    if (slo_getline(stream, line, SLO_HEADER_LINE_SIZE) < 0)
        return nullptr;

    int versionMajor = 3;
    int versionMinor = 0;
    int lineCount = 0;
    int unused = 0;
    if (slo_Scan(line, "shader_obj %d.%d %d %d", &versionMajor, &versionMinor, &lineCount,
                 &unused) < 3) {
        versionMajor = 3;
        versionMinor = 0;
        lineCount = 0;
    }
    // Version 5 objects differ from 4 only in operator lines that carry three more
    // integers, which the operator scanner does not read; later generations do not parse.
    if (versionMajor > 5) {
        slo_Report("Slo_GetDefFile", nullptr, "unrecognized shader format");
        return nullptr;
    }
    for (int i = 0; i < lineCount; ++i) {
        if (slo_getline(stream, line, SLO_HEADER_LINE_SIZE) < 0)
            return nullptr;
    }

    // "%s %d %d %d %d %d %d %d %d %d %d %d": the name, taken whole (the line is shorter
    // than its buffer), and fields 2 to 12.
    const char* name = "";
    int nameLength = 0;
    int field[13] = {}; // field[k] holds definition field k (2 to 12)
    int fields = slo_ScanNameInts(line, &name, &nameLength, &field[2], 11);
    int opCount = field[6];
    size_t nameSize = static_cast<size_t>(nameLength) + 1;
    size_t requestedSize = std::strlen(requestedName) + 1;
    int size = -1;
    // The operators are a block of their own that grows as they are read (slo_GetOps); the
    // count is still refused when it is negative or its operators' byte size does not fit
    // an int.
    if ((fields == 11 || fields == 12) && requestedSize < INT_MAX &&
        slo_BlockSize(opCount, sizeof(SloOp), 0) >= 0)
        size = slo_BlockSize(1, sizeof(SloShader) + nameSize + requestedSize, 0);
    if (size < 0) {
        slo_Report("Slo_GetDefFile", requestedName, "bad shader header");
        return nullptr;
    }

    auto* shader = static_cast<SloShader*>(std::calloc(1, static_cast<size_t>(size)));
    if (shader == nullptr)
        slo_OutOfMemory("Slo_GetDefFile", "shader definition", size);
    shader->ops = nullptr;
    shader->name = reinterpret_cast<char*>(shader + 1);
    std::memcpy(shader->name, name, nameSize - 1);
    shader->name[nameSize - 1] = '\0';
    shader->sourceName = shader->name + nameSize;
    std::memcpy(shader->sourceName, requestedName, requestedSize);
    shader->opCount = opCount;
    shader->checkedSymbolCount = field[2];
    shader->defValue4 = field[4];
    shader->defValue5 = field[5];
    shader->defValue7 = field[7];
    shader->defValue8 = field[8];
    shader->defValue9 = field[9];
    shader->defValue10 = field[10];
    shader->defValue11 = field[11];
    shader->kind = fields == 12 ? slo_TranslateType(field[12]) : SLO_TYPE_NOKIND;
    shader->versionMajor = versionMajor;
    shader->versionMinor = versionMinor;

    if (slo_GetStrings(stream, shader) < 0 || slo_GetFcons(stream, shader) < 0 ||
        slo_GetTextures(stream, shader) < 0 || slo_GetTables(stream, shader) < 0 ||
        GetArgs(stream, shader) < 0) {
        slo_FreeShader(shader);
        return nullptr;
    }
    slo_GetOps(stream, opCount, shader, nullptr);
    return shader;
}

void Slo_DisposeShader(SloShader* shader) {
    slo_ClearOpNames();
    if (shader != nullptr)
        slo_FreeShader(shader);
}
