// The compiled shader record and the loader's public operations.
#pragma once

#include "stream/bytestream.h"

#include <cstdint>
#include <cstdio>

// Internal type codes stored by the loader (file codes are translated to these).
constexpr int SLO_TYPE_UNKNOWN = 0;
constexpr int SLO_TYPE_POINT = 2;
constexpr int SLO_TYPE_VECTOR = 3;
constexpr int SLO_TYPE_NORMAL = 4;
constexpr int SLO_TYPE_COLOR = 5;
constexpr int SLO_TYPE_FLOAT = 6;
constexpr int SLO_TYPE_MATRIX = 8;
constexpr int SLO_TYPE_STRING = 9;
// File code 12: no kind of its own. The kind of a shader class and of a shader whose
// definition line has 11 fields, and the type of a method other than the kinds below.
constexpr int SLO_TYPE_NOKIND = 15;
constexpr int SLO_TYPE_SURFACE = 16;
constexpr int SLO_TYPE_LIGHT = 17;
constexpr int SLO_TYPE_DISPLACEMENT = 18;
constexpr int SLO_TYPE_VOLUME = 19;
constexpr int SLO_TYPE_IMAGER = 20;

// Storage codes (file values 0..13 kept, others become 0).
constexpr int SLO_STORAGE_CONSTANT = 2;
constexpr int SLO_STORAGE_VARIABLE = 3;
constexpr int SLO_STORAGE_TEMPORARY = 4;
constexpr int SLO_STORAGE_PARAMETER = 5;
constexpr int SLO_STORAGE_METHOD = 8;
constexpr int SLO_STORAGE_GSTATE = 10;
constexpr int SLO_STORAGE_OUTPUT = 13;

// Detail codes (file values 0..3 kept, others become 0).
constexpr int SLO_DETAIL_VARYING = 2;
constexpr int SLO_DETAIL_UNIFORM = 3;

struct SloOp {
    const char* opName; // owned by the operator-name table, shared by equal names
    int argCount;
    int firstArg; // 0-based position in SloShader::args of operand 0
};

// For a constant: its value in the float or string table (null when valueIndex is outside
// the table); for a graphics-state symbol: its global-variable identifier.
union SloBinding {
    float* floatValue;
    char** stringValue;
    int globalId;
};

struct SloSymbol {
    const char* name; // the whole name, held in its shader's name blocks
    int initOpCount;
    int symValue8;
    int initOpStart; // 1-based number of the first initialisation operator; 0 = none
    int symValue10;
    int symValue11;
    int symValue12;
    int type;    // internal type code
    int storage; // storage code
    int spaceIndex;
    SloBinding binding;
    int index; // own 0-based position in SloShader::symbols
    int detail;
    int components; // float components; 0 for an array
    int arrayLength;
    int elementComponents; // components of each element of an array; 0 otherwise
    int valueIndex;
    int spaceId;
};

// A block of symbol names of one shader (symbols.cpp): names never move once kept.
struct SloNameBlock;
// The operator-name table of one shader (opnames.cpp).
struct SloOpNames;
struct SloLoad;
struct FsConfig;

struct SloShader {
    char* name;       // from the definition line
    char* sourceName; // the name the loader was asked for
    int kind;         // internal type code of the shader
    int versionMajor;
    int versionMinor;
    int opCount;
    int checkedSymbolCount;
    SloOp* ops;
    int defValue4;
    int defValue5;
    int symbolCount;
    SloSymbol* symbols;
    int floatCount;
    float* floats;
    int defValue7;
    int defValue8;
    int defValue9;
    int defValue10;
    int defValue11;
    int uniformSize;
    int varyingSize;
    int stringCount;
    char** strings;    // stringCount pointers into stringTexts
    char* stringTexts; // the block of the string texts, each ended by NUL
    int argCount;
    int* args;
    int parameterCount;
    int arraySymbolCount;
    // Operators held in ops: fewer than opCount when the input ended inside the operator
    // section; the operators claimed after them are "_nil" ones (Slo_OpAt).
    int opsStored;
    SloNameBlock* symbolNames; // the blocks that hold the symbols' names, the newest first
    // The file the shader was read from, as the opener named it; null when it was read
    // from a stream that Slo_LoadByName did not open. Freed with the shader.
    char* filePath;
    // The shader's own operator names, which its operators point into; freed with it.
    SloOpNames* opNames;
    // The load that is reading the shader; null once it is read.
    SloLoad* load;
};

// Why a load gave no shader, or what damaged the one it gave (SloLoad::cause).
constexpr int SLO_CAUSE_NONE = 0;
constexpr int SLO_CAUSE_NOT_FOUND = 1;
constexpr int SLO_CAUSE_UNREADABLE = 2;
constexpr int SLO_CAUSE_DAMAGED = 3;
constexpr int SLO_CAUSE_TOO_NEW = 4;
constexpr int SLO_CAUSE_NO_MEMORY = 5;
constexpr int SLO_CAUSE_TOO_LARGE = 7;

constexpr int SLO_LOAD_LINE_SIZE = 1024;
constexpr int SLO_LOAD_TEXT_SIZE = 4096;

// Everything one load keeps between its steps: the line buffer and count, the reports and
// the first damage, why the file did not open. The caller makes one per load (on its
// stack: slo_BeginLoad fills it) and reads the outcome from it afterwards; so loads, each
// with its own record, run at once on any number of threads. The configuration it reads is
// only read.
struct SloLoad {
    const FsConfig* config;
    bool quiet;                  // no report is printed, whatever KNOBWRIGHT_VERBOSE says
    unsigned long long maxBytes; // the most bytes the stream may decode; 0: no limit
    // The file the reports name: reportName followed by reportSuffix, kept whole.
    const char* reportName;
    const char* reportSuffix;
    // The first damage: "FILE[:LINE]: MESSAGE" (a long name cut short), and its parts whole.
    char fault[2 * SLO_LOAD_TEXT_SIZE + 24];
    char faultReason[SLO_LOAD_TEXT_SIZE];
    long long faultLine;
    bool faultPrinted;
    int cause; // SLO_CAUSE_*: of the first damage, or why the file did not open
    // "ROUTINE: out of memory (SIZE bytes for WHAT)" once memory ran out; empty until then.
    char outOfMemory[256];
    // The lines: the buffer of those not ended in place, the number of the last one, and
    // whether its end was taken.
    char lineBuffer[SLO_LOAD_LINE_SIZE];
    long long lineNumber;
    bool lineEnded;
    bool notRegular; // the file opened is no regular file (a FIFO, a device)
};

// Starts a load on config (null: the program's) whose reports name name followed by suffix.
void slo_BeginLoad(SloLoad* load, const FsConfig* config, const char* name, const char* suffix);

// Slo_LoadByName on config, with load's record (filled by the call; its quiet and
// maxBytes are the caller's): the shader, or null. shaderPath, when not null, is the
// shader path of this load alone in the form of -p ('&' config's configured path, '@' the
// standard one); config is only read.
SloShader* Slo_LoadByNameIn(SloLoad* load, const FsConfig* config, const char* shaderPath,
                            const char* name);

// Slo_LoadBytes with load's record.
SloShader* Slo_LoadBytesIn(SloLoad* load, const FsConfig* config, const void* data, size_t size,
                           const char* name);

// True when symbol is a method of its shader: storage 8, detail varying and a type of file
// code 12 to 17 (internal 15 to 20; on a method, 20 is opacity).
bool Slo_IsMethod(const SloSymbol* symbol);

// Reads one compiled shader object from a stream positioned at its start. requestedName
// becomes sourceName; the reports name the file NAME.slo. Returns the new shader, which the
// caller disposes with Slo_DisposeShader, or null; problems found are recorded only in
// errno (EINVAL when it was 0). When memory runs out it gives null as well, and
// Slo_OutOfMemoryLine says so. The stream is not closed.
SloShader* Slo_GetDefFile(ByteStream* stream, const char* requestedName);

// Slo_GetDefFile for a shader whose reports name the file fileName as it is.
SloShader* Slo_GetDefFileNamed(ByteStream* stream, const char* requestedName, const char* fileName);

// "ROUTINE: out of memory (SIZE bytes for WHAT)" when memory ran out during the program's
// last load (one of the calls here without a load record), which then gave no shader; null
// otherwise. The text stays until the next such load.
const char* Slo_OutOfMemoryLine();

// Frees the shader and everything it owns (its operator names among them).
void Slo_DisposeShader(SloShader* shader);

// The operator at 0-based position of the shader's opCount operators: one held in ops, or
// a shared "_nil" operator for a position the input ended before. Null outside 0 ..
// opCount - 1.
const SloOp* Slo_OpAt(const SloShader* shader, int64_t position);

// Where the defaults dump of the one-time initialisation goes (standard output unless set).
void Slo_SetDumpStream(std::FILE* stream);

// With quiet, nothing is printed: neither the reports of KNOBWRIGHT_VERBOSE nor the
// defaults dump (set before the first load). For a library, which prints nothing.
void Slo_SetQuiet(bool quiet);

// Runs the one-time initialisation (defaults, file-system settings, search paths) if it has
// not run yet.
void Slo_InitOnce();

// Sets the shader path from text as a "/shaderpath" entry would, after every configuration
// file was read (reading them first if no load has yet): '&' stands for the path the
// configuration gave, '@' for the standard path. Null puts back the configured path.
// Returns 0, or -1 when memory runs out (the path is then as it was).
int Slo_UseShaderPath(const char* text);

// Opens NAME.slo along the shader search path as a buffered, gzip-decoding stream, or null.
ByteStream* Slo_OpenByName(const char* name);

// Opens, parses and closes NAME.slo. Returns the shader (owned by the caller), with the
// name of the file it was read from in filePath, or null.
SloShader* Slo_LoadByName(const char* name);

// Parses the size bytes at data, a compiled shader object as a file holds it, plain or
// gzip-compressed (bs_NewFromMemory). name becomes sourceName and is the file the reports
// name, as it is. Returns the shader (owned by the caller) or null. The one-time
// initialisation runs first when no load has run it yet.
SloShader* Slo_LoadBytes(const void* data, size_t size, const char* name);

// The first damage the program's last load (Slo_LoadByName, Slo_OpenByName, Slo_GetDefFile
// or Slo_LoadBytes; a load with a record of its own keeps it there) found, as "FILE:LINE: MESSAGE" (or "FILE: MESSAGE" when it concerns no
// line; FILE is NAME.slo, or the file name the load was given):
// why the shader was not loaded, or what a shader that loaded lost. Empty when there was
// none; notes about a sound file never count. *printed (when not null) tells whether
// KNOBWRIGHT_VERBOSE has printed it already. The text stays until the next load.
const char* Slo_LastFault(bool* printed);

// Configurations of their own, for the library (the program's is read by Slo_InitOnce).
// fs_NewConfig's: 0 with *out, or BS_NOMEM.
int Slo_NewConfig(const char* const* environment, const char* shaderPath, FsConfig** out);
void Slo_FreeConfig(FsConfig* config);
const char* Slo_ConfigShaderPath(const FsConfig* config);

// The shaders along config's shader path (null: the program's, read first when no load
// has): see path_FindShaders. 0 with *out, or BS_NOMEM.
struct PathFound;
int Slo_FindShaders(const FsConfig* config, PathFound** out);
size_t Slo_FoundCount(const PathFound* found);
const char* Slo_FoundName(const PathFound* found, size_t index);
const char* Slo_FoundPath(const PathFound* found, size_t index);
void Slo_FreeFound(PathFound* found);

// Whether a load of name by config (null: the program's, read first when no load has) would
// find a file: *found is false only when nothing is there along the shader path (or as
// named). The file is opened without waiting (a FIFO) and not read. 0, or BS_NOMEM.
int Slo_CanFind(const FsConfig* config, const char* name, bool* found);
