// The loader's internal operations, shared by its source files and its tests.
#pragma once

#include "slo/slo.h"

#include <climits>
#include <cstddef>
#include <cstdint>

// The newest format generation read; a header of a later major version is refused.
constexpr int SLO_FORMAT_MAJOR_MAX = 6;

constexpr int SLO_HEADER_LINE_SIZE = 100;
constexpr int SLO_LINE_SIZE = 1024;
constexpr int SLO_MESSAGE_SIZE = 256;
constexpr int SLO_OP_NAME_MAX = 99;
constexpr int SLO_FAULT_SIZE = 4096;

// Code tables of the file format.
int slo_TranslateType(int fileCode);      // file type code -> internal type code
int slo_FileTypeCode(int internalCode);   // internal type code -> the file code that gives it
int slo_TranslateStorage(int fileCode);   // 0..13 kept, others 0
int slo_TranslateDetail(int fileCode);    // 0..3 kept, others 0
int slo_TypeComponents(int internalCode); // components per element; -1 for an unrecognised type
bool slo_IsNonStorageType(int internalCode);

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

constexpr SloClassTable slo_MakeClassTable() {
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

// Defined once (scan.cpp), an ordinary symbol: an inline variable would be a unique global
// that the static library cannot make local.
extern const SloClassTable sloClasses;

inline bool slo_HasClass(char c, unsigned char classes) {
    return (sloClasses.of[static_cast<unsigned char>(c)] & classes) != 0;
}

// Field scanning of lines. slo_Scan reads fields from text by a format of "%d" (int*),
// "%f" (float*), "%Ns" (char* with room for N + 1 bytes; the width is required), "%%",
// white space (matching any amount of white space, none included) and literal characters
// (matching themselves). It returns the number of fields assigned before the first
// mismatch, 0 rather than EOF when the text ends before the first field.
int slo_Scan(const char* text, const char* format, ...);

// Scanners for the shapes of line that the sections read. Each gives the same fields, and
// the same count of them, as slo_Scan with the format named, without reading a format.
//
// "%Ns %d %d ...": a name, then up to count integers into values. The name is the run of
// characters other than white space after any leading white space (as "%Ns" reads it when
// N is at least the text's length): *name points at it in text and *nameLength is its
// length. Returns the fields read, the name counting as one; 0 without a name.
inline int slo_ScanNameInts(const char* text, const char** name, int* nameLength, int* values,
                            int count);

// "%d", "%d %d", ...: up to count integers into values; returns how many were read.
inline int slo_ScanInts(const char* text, int* values, int count);

// "%f": one float into *value; returns 1, or 0 (value untouched) when there is none.
int slo_ScanFloat(const char* text, float* value);

// A decimal integer at text (no white space skipped): optional sign and at least one
// digit. Values beyond the int range are clamped to INT_MIN or INT_MAX. Returns the number
// of characters used, 0 (value untouched) when text does not start with a number.
inline int slo_ParseInt(const char* text, int* value);

// A decimal float at text (no white space skipped): optional sign, digits with an optional
// fraction (at least one digit in all), optional exponent. The value is the one strtof
// gives for that text; errno is left unchanged. Returns the number of characters used, 0
// (value untouched) when text does not start with a number.
int slo_ParseFloat(const char* text, float* value);

// Reads one line of at most capacity - 2 characters into buffer, its line end (CR, LF,
// CR LF or LF CR) replaced by one LF, then NUL. Returns 0, or -1 when the input ends before
// a line end (which the caller reports).
int slo_getline(ByteStream* stream, char* buffer, int capacity);

// slo_getline that also gives, in *stored (when not null), the number of characters it
// stored, the appended LF included (a NUL byte read from the line counts as one). With
// pairAtAllowance, a CR or LF that is the last byte the capacity allows still takes its
// partner of a pair from the stream (it is not stored), so that the next line starts
// where it would after a lone LF.
int slo_ReadLine(ByteStream* stream, char* buffer, int capacity, bool pairAtAllowance, int* stored);

// The next line for a section scanner, read as slo_getline reads it into a line buffer of
// SLO_LINE_SIZE bytes but ended by NUL alone, without the LF (the scanners read "...\n\0"
// and "...\0" alike). When the whole line, its line end and the byte after that are already
// in the stream's buffer, the line is ended in place there, over its line end, which saves
// copying it; otherwise it is read into that buffer. The text stays valid until the next
// read from the stream. Returns the line, or null when the input ends before a line end.
const char* slo_NextLine(ByteStream* stream);

int slo_GetStrings(ByteStream* stream, SloShader* shader);
int slo_GetFcons(ByteStream* stream, SloShader* shader);
int slo_GetTextures(ByteStream* stream, SloShader* shader);
int slo_GetTables(ByteStream* stream, SloShader* shader);
int slo_GetSymbol(ByteStream* stream, SloShader* shader, SloSymbol* symbol);

// A copy of the length bytes at name, NUL-terminated, in the shader's name blocks, where it
// stays until slo_FreeSymbolNames; names of any length that a line holds are kept whole.
// Null after slo_OutOfMemory when memory runs out.
const char* slo_KeepSymbolName(SloShader* shader, const char* name, size_t length);

// Frees the shader's name blocks; its symbols' names are gone then.
void slo_FreeSymbolNames(SloShader* shader);
void slo_FixConstantSymbol(SloShader* shader, SloSymbol* symbol);
void slo_FixGstateSymbol(SloShader* shader, SloSymbol* symbol);
int GetArgs(ByteStream* stream, SloShader* shader);

// Reads a section's count line into *count. Returns 0, or -1 when the line is missing, or
// (reported as routine's message) holds no integer or a count whose table of entrySize
// entries would not fit a 32-bit signed byte size.
int slo_GetCount(ByteStream* stream, const char* routine, const char* message, size_t entrySize,
                 int* count);

// The program's load, whose outcome Slo_LastFault gives.
SloLoad* slo_ProgramLoad();
// The load a stream is read for: its reader, or the program's load for a stream read
// outside any load. Inline: every line asks for it.
inline SloLoad* slo_LoadOf(const ByteStream* stream) {
    return stream != nullptr && stream->reader != nullptr ? static_cast<SloLoad*>(stream->reader)
                                                          : slo_ProgramLoad();
}
// The load reading shader (the program's once it is read).
SloLoad* slo_LoadOfShader(const SloShader* shader);

// Reads a shader from stream for load, which the stream names as its reader (and whose
// limit it keeps) while it is read; load has begun (slo_BeginLoad).
SloShader* slo_ReadShaderWith(SloLoad* load, ByteStream* stream, const char* requestedName);

// Reads up to opCount operator lines into ops, which has room for opCount operators, or,
// when ops is null, into an array that grows as the lines arrive. Once the input has
// ended, the operators after the first missing line are not stored. Sets shader->ops to
// the array, shader->opCount to opCount and shader->opsStored to the number of operators
// stored; returns the array. When memory runs out (slo_OutOfMemory) it stops there.
SloOp* slo_GetOps(ByteStream* stream, int opCount, SloShader* shader, SloOp* ops);

// Byte size of count entries of entrySize bytes plus extra bytes, or -1 when it is
// negative or does not fit an int (the limit is the same on 32- and 64-bit builds).
int slo_BlockSize(long long count, size_t entrySize, long long extra);

// The first room of a growing table, in entries.
constexpr int SLO_FIRST_ROOM = 64;

// Grows table (null for none) from *room entries of entrySize bytes to twice as many, or
// SLO_FIRST_ROOM, but never past limit entries, whose byte size must fit an int; a large
// table may be given room for all limit entries at once. Sets *room and returns the
// table; when memory runs out, slo_OutOfMemory with routine, what and the new size, and
// null (the table is then unchanged and still the caller's).
void* slo_GrowTable(SloLoad* load, void* table, int* room, int limit, size_t entrySize,
                    const char* routine, const char* what);

// Frees a table that slo_GrowTable made (or any block of malloc's).
void slo_FreeTable(void* table);

// The number of tables that have a mapping of their own (see slo_GrowTable) and are not
// freed yet.
int slo_ReservedTableCount();

// The operator-name table of a shader: one copy of each distinct name its operators use.
// The copy of the length bytes at name (which hold no NUL) in shader's table (made at the
// first name), or null after slo_OutOfMemory (the table is then as it was).
const char* slo_InternOpText(SloShader* shader, const char* name, size_t length);
// Frees a table (null is ignored).
void slo_FreeOpNames(SloOpNames* names);
// The names in shader's table.
int slo_OpNameCount(const SloShader* shader);
// The slots of the table's hash index (0 before the first name).
int slo_OpNameIndexSlots(const SloShader* shader);
// The slots of the index looked at by every search of a name in the table so far.
long long slo_OpNameProbes(const SloShader* shader);
// Makes the tables made from now on hash with this key instead of one drawn for each (for
// tests: a key of their own makes the probes the same in every run); with both 0, each
// draws its own again.
void slo_SetOpNameKey(uint64_t first, uint64_t second);

// SipHash-2-4 of length bytes under a 128-bit key (the index uses SipHash-1-3, the same
// code with fewer rounds).
uint64_t slo_SipHash24(const uint64_t key[2], const void* bytes, size_t length);

// The reports of one load. Each names the file the load concerns and, for those made while
// reading the file, the number of the line last read: "knobwright: FILE:LINE: MESSAGE
// [ROUTINE]" on standard error when KNOBWRIGHT_VERBOSE is set, not empty and not "0". Every report
// sets errno to EINVAL when it is 0.

// Starts the reports of the program's load of NAME.slo: the file name, no fault, no
// out-of-memory line, line count 0.
void slo_BeginReports(const char* name);
// The same for a load whose reports name fileName as it is.
void slo_BeginFileReports(const char* fileName);

// Damage: the file is not what it claims to be. The first of a load is its fault
// (Slo_LastFault), of the cause the load has noted or else SLO_CAUSE_DAMAGED.
void slo_Report(SloLoad* load, const char* routine, const char* message);
// The same, of the cause given when it is the load's first.
void slo_ReportCause(SloLoad* load, const char* routine, const char* message, int cause);

// A note about a file that loads: something it holds that this reader does not use; printed
// as "note: MESSAGE".
void slo_Note(SloLoad* load, const char* routine, const char* message);

// Damage found while opening, before a line is read: the report names no line.
void slo_ReportOpen(SloLoad* load, const char* routine, const char* message, int cause);

// Damage: the data ended (or a read failed, in the stream's words) where routine wanted a
// line: before its section when declared is negative, inside it otherwise, with the counts
// declared and read when read is not negative.
void slo_ReportEnd(const ByteStream* stream, const char* routine, long long declared,
                   long long read);

// Starts counting the program's lines afresh, for a new file.
void slo_StartLines();

// The number of the line the stream's load read last, or was reading when the data ended;
// 0 before the first.
long long slo_LineNumberOf(const ByteStream* stream);
// The same for the program's load.
long slo_LineNumber();

// Records "ROUTINE: out of memory (SIZE bytes for WHAT)" as the load's end
// (Slo_OutOfMemoryLine), unless one is recorded already. The caller gives up at once,
// reporting nothing more: the load gives no shader.
void slo_OutOfMemory(SloLoad* load, const char* routine, const char* what, int size);

// Tables of the symbol fix-ups.
int slo_GlobalId(const char* name); // 36 when the name is not a known global
int slo_SpaceId(const char* name);  // 4 when the name is not a known space

// The integer scanners are defined here so that the section readers, each in its own file,
// take them inline: they run for every field of every symbol, operator and argument line.

// Reads the integer at p as slo_ParseInt does into *value; returns the position after it,
// or null when p does not start with an integer.
inline const unsigned char* slo_ReadInt(const unsigned char* p, int* value) {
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

inline int slo_ParseInt(const char* text, int* value) {
    const auto* start = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = slo_ReadInt(start, value);
    return end == nullptr ? 0 : static_cast<int>(end - start);
}

inline const char* slo_SkipSpace(const char* p) {
    while (slo_HasClass(*p, SLO_CLASS_SPACE))
        ++p;
    return p;
}

// Each conversion of slo_Scan skips white space first, and white space between the
// conversions of a format matches any amount of it: so every field here is white space,
// then the field.
inline int slo_ScanInts(const char* text, int* values, int count) {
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

inline int slo_ScanNameInts(const char* text, const char** name, int* nameLength, int* values,
                            int count) {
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
