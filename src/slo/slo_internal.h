// The loader's internal operations, shared by its source files and its tests.
#pragma once

#include "slo/slo.h"

#include <cstddef>

constexpr int SLO_HEADER_LINE_SIZE = 100;
constexpr int SLO_LINE_SIZE = 1024;
constexpr int SLO_MESSAGE_SIZE = 256;
constexpr int SLO_OP_NAME_MAX = 99;

// Code tables of the file format.
int slo_TranslateType(int fileCode);      // file type code -> internal type code
int slo_FileTypeCode(int internalCode);   // internal type code -> the file code that gives it
int slo_TranslateStorage(int fileCode);   // 0..13 kept, others 0
int slo_TranslateDetail(int fileCode);    // 0..3 kept, others 0
int slo_TypeComponents(int internalCode); // components per element; -1 for an unrecognised type
bool slo_IsNonStorageType(int internalCode);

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
int slo_ScanNameInts(const char* text, const char** name, int* nameLength, int* values, int count);

// "%d", "%d %d", ...: up to count integers into values; returns how many were read.
int slo_ScanInts(const char* text, int* values, int count);

// "%f": one float into *value; returns 1, or 0 (value untouched) when there is none.
int slo_ScanFloat(const char* text, float* value);

// A decimal integer at text (no white space skipped): optional sign and at least one
// digit. Values beyond the int range are clamped to INT_MIN or INT_MAX. Returns the number
// of characters used, 0 (value untouched) when text does not start with a number.
int slo_ParseInt(const char* text, int* value);

// A decimal float at text (no white space skipped): optional sign, digits with an optional
// fraction (at least one digit in all), optional exponent. The value is the one strtof
// gives for that text; errno is left unchanged. Returns the number of characters used, 0
// (value untouched) when text does not start with a number.
int slo_ParseFloat(const char* text, float* value);

// The shared 1024-byte line buffer and the 256-byte message buffer.
extern char sloLineBuffer[SLO_LINE_SIZE];
extern char sloMessageBuffer[SLO_MESSAGE_SIZE];

// Reads one line of at most capacity - 2 characters into buffer, its line end (CR, LF,
// CR LF or LF CR) replaced by one LF, then NUL. Returns 0, or -1 when the input ends before
// a line end (reported as "Unexpected EOF").
int slo_getline(ByteStream* stream, char* buffer, int capacity);

// slo_getline that also gives, in *stored (when not null), the number of characters it
// stored, the appended LF included (a NUL byte read from the line counts as one). With
// pairAtAllowance, a CR or LF that is the last byte the capacity allows still takes its
// partner of a pair from the stream (it is not stored), so that the next line starts
// where it would after a lone LF.
int slo_ReadLine(ByteStream* stream, char* buffer, int capacity, bool pairAtAllowance, int* stored);

// The next line for a section scanner, read as slo_getline reads it into sloLineBuffer but
// ended by NUL alone, without the LF (the scanners read "...\n\0" and "...\0" alike). When
// the whole line, its line end and the byte after that are already in the stream's buffer,
// the line is ended in place there, over its line end, which saves copying it; otherwise
// it is read into sloLineBuffer. The text stays valid until the next read from the
// stream. Returns the line, or null when the input ends before a line end.
const char* slo_NextLine(ByteStream* stream);

int slo_GetStrings(ByteStream* stream, SloShader* shader);
int slo_GetFcons(ByteStream* stream, SloShader* shader);
int slo_GetTextures(ByteStream* stream, SloShader* shader);
int slo_GetTables(ByteStream* stream, SloShader* shader);
int slo_GetSymbol(ByteStream* stream, SloShader* shader, SloSymbol* symbol);
void slo_FixConstantSymbol(SloShader* shader, SloSymbol* symbol);
void slo_FixGstateSymbol(SloShader* shader, SloSymbol* symbol);
int GetArgs(ByteStream* stream, SloShader* shader);

// Reads a section's count line into *count. Returns 0, or -1 when the line is missing, or
// (reported as routine's message) holds no integer or a count whose table of entrySize
// entries would not fit a 32-bit signed byte size.
int slo_GetCount(ByteStream* stream, SloShader* shader, const char* routine, const char* message,
                 size_t entrySize, int* count);

// Reads up to opCount operator lines into ops, which has room for opCount operators, or,
// when ops is null, into an array that grows as the lines arrive. Once the input has
// ended, the operators after the first missing line are not stored. Sets shader->ops to
// the array, shader->opCount to opCount and shader->opsStored to the number of operators
// stored; returns the array.
SloOp* slo_GetOps(ByteStream* stream, int opCount, SloShader* shader, SloOp* ops);

// The first room of a growing table, in entries.
constexpr int SLO_FIRST_ROOM = 64;

// Grows table (null for none) from *room entries of entrySize bytes to twice as many, or
// SLO_FIRST_ROOM, but never past limit entries, whose byte size must fit an int; a large
// table may be given room for all limit entries at once. Sets *room and returns the
// table; when memory runs out, slo_OutOfMemory with routine, what and the new size.
void* slo_GrowTable(void* table, int* room, int limit, size_t entrySize, const char* routine,
                    const char* what);

// Frees a table that slo_GrowTable made (or any block of malloc's).
void slo_FreeTable(void* table);

// The number of tables that have a mapping of their own (see slo_GrowTable) and are not
// freed yet.
int slo_ReservedTableCount();

// The operator-name table: one shared copy of each distinct name.
const char* slo_InternOpName(const char* name);
void slo_ClearOpNames();
int slo_OpNameCount();

// Records a problem: sets errno to EINVAL when it is 0. With KNOBWRIGHT_VERBOSE set and not
// empty, also prints "knobwright: ROUTINE: OBJECT: MESSAGE" on standard error.
void slo_Report(const char* routine, const char* object, const char* message);

// Prints "ROUTINE: out of memory (SIZE bytes for WHAT)" on standard error and exits with 1.
[[noreturn]] void slo_OutOfMemory(const char* routine, const char* what, int size);

// Tables of the symbol fix-ups.
int slo_GlobalId(const char* name); // 36 when the name is not a known global
int slo_SpaceId(const char* name);  // 4 when the name is not a known space
