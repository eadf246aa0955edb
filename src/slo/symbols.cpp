// The symbol section of a compiled shader and the fix-ups that complete each symbol.
#include "slo/slo_internal.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The text of a report that names a value of the symbol has room for a whole name.
constexpr size_t SLO_SYMBOL_MESSAGE_SIZE = SLO_MESSAGE_SIZE + SLO_LINE_SIZE;

// The name blocks of a shader: each holds names one after another, each ended by NUL, in
// the bytes after its header. A full block is kept and a larger one started, so a name
// never moves and a symbol can point at it while the symbol table itself grows and moves.
struct SloNameBlock {
    SloNameBlock* older;
    size_t size; // bytes for names
    size_t used;
};

constexpr size_t SLO_FIRST_NAME_BLOCK = 1024;
constexpr size_t SLO_LARGEST_NAME_BLOCK = 1u << 20;

const char* slo_KeepSymbolName(SloShader* shader, const char* name, size_t length) {
    SloNameBlock* block = shader->symbolNames;
    if (block == nullptr || block->size - block->used <= length) {
        size_t size = SLO_FIRST_NAME_BLOCK;
        if (block != nullptr)
            size = block->size < SLO_LARGEST_NAME_BLOCK ? 2 * block->size : block->size;
        if (size <= length)
            size = length + 1;
        auto* fresh = static_cast<SloNameBlock*>(std::malloc(sizeof(SloNameBlock) + size));
        if (fresh == nullptr) {
            slo_OutOfMemory(slo_LoadOfShader(shader), "slo_GetSymbol", "symbol names",
                            static_cast<int>(sizeof(SloNameBlock) + size));
            return nullptr;
        }
        *fresh = SloNameBlock{block, size, 0};
        shader->symbolNames = block = fresh;
    }
    char* text = reinterpret_cast<char*>(block + 1) + block->used;
    std::memcpy(text, name, length);
    text[length] = '\0';
    block->used += length + 1;
    return text;
}

void slo_FreeSymbolNames(SloShader* shader) {
    SloNameBlock* block = shader->symbolNames;
    while (block != nullptr) {
        SloNameBlock* older = block->older;
        std::free(block);
        block = older;
    }
    shader->symbolNames = nullptr;
}

struct SloNameCode {
    const char* name;
    int code;
};

// Global variables of the shading state, by name.
static const SloNameCode sloGlobalTable[] = {
    {"finalcolor", 0},
    {"Ci", 0},
    {"finalopacity", 17},
    {"Oi", 17},
    {"defaultcolor", 3},
    {"Cs", 3},
    {"defaultopacity", 16},
    {"Os", 16},
    {"normal", 1},
    {"N", 1},
    {"Ng", 13},
    {"eye", 2},
    {"P", 2},
    {"Ps", 2},
    {"I", 26},
    {"dPdu", 4},
    {"dPdv", 5},
    {"L", 8},
    {"Cl", 9},
    {"s", 11},
    {"t", 12},
    {"u", 22},
    {"v", 23},
    {"du", 20},
    {"dv", 21},
    {"_proc", 14},
    {"_nproc", 15},
    {"E", 25},
    {"ncomps", 27},
    {"time", 28},
    {nullptr, 0},
};

constexpr int SLO_GLOBAL_UNKNOWN = 36;

// Coordinate and colour spaces, by name.
static const SloNameCode sloSpaceTable[] = {
    {"current", 5}, {"shader", 6}, {"eye", 5}, {"camera", 1}, {"object", 2},
    {"world", 3},   {"rgb", 7},    {"hsv", 8}, {nullptr, 0},
};

constexpr int SLO_SPACE_UNKNOWN = 4;

static int slo_LookUp(const SloNameCode* table, const char* name, int missing) {
    // Every symbol of the shading state is looked up; the first character rules out most
    // rows without a call.
    for (const SloNameCode* row = table; row->name != nullptr; ++row) {
        if (row->name[0] == name[0] && std::strcmp(row->name, name) == 0)
            return row->code;
    }
    return missing;
}

int slo_GlobalId(const char* name) {
    return slo_LookUp(sloGlobalTable, name, SLO_GLOBAL_UNKNOWN);
}

int slo_SpaceId(const char* name) {
    return slo_LookUp(sloSpaceTable, name, SLO_SPACE_UNKNOWN);
}

// Adds to a size summary with wrap-around: the summaries are not read, and a file may hold
// any lengths, negative ones included.
static int slo_AddSize(int total, long long size) {
    return static_cast<int>(static_cast<unsigned>(total) + static_cast<unsigned>(size));
}

void slo_FixConstantSymbol(SloShader* shader, SloSymbol* symbol) {
    char sloMessageBuffer[SLO_SYMBOL_MESSAGE_SIZE];
    int index = symbol->valueIndex;
    switch (symbol->type) {
    case SLO_TYPE_POINT:
    case SLO_TYPE_VECTOR:
    case SLO_TYPE_NORMAL:
    case SLO_TYPE_FLOAT: {
        // The value and all its components must lie inside the table; otherwise there is
        // no binding rather than an address outside it.
        // In 64 bits: the count is stored as read, down to INT_MIN.
        long long last = symbol->type == SLO_TYPE_FLOAT ? 0 : 2;
        if (index >= 0 && index + last < static_cast<long long>(shader->floatCount) &&
            shader->floats != nullptr)
            symbol->binding.floatValue = shader->floats + index;
        else
            symbol->binding.floatValue = nullptr;
        return;
    }
    case SLO_TYPE_STRING:
        if (index >= 0 && index < shader->stringCount && shader->strings != nullptr)
            symbol->binding.stringValue = shader->strings + index;
        else
            symbol->binding.stringValue = nullptr;
        return;
    case SLO_TYPE_COLOR:
    case SLO_TYPE_MATRIX:
        // No binding, but the defaults read these values from the float table by their
        // value index, so nothing is lost to note.
        symbol->binding.floatValue = nullptr;
        return;
    default:
        break;
    }
    symbol->binding.floatValue = nullptr;
    std::snprintf(sloMessageBuffer, SLO_MESSAGE_SIZE, "unimplemented constant type %d",
                  slo_FileTypeCode(symbol->type));
    slo_Note(slo_LoadOfShader(shader), "slo_FixConstantSymbol", sloMessageBuffer);
}

void slo_FixGstateSymbol(SloShader* shader, SloSymbol* symbol) {
    char sloMessageBuffer[SLO_SYMBOL_MESSAGE_SIZE];
    symbol->binding.globalId = slo_GlobalId(symbol->name);
    if (symbol->binding.globalId == SLO_GLOBAL_UNKNOWN) {
        std::snprintf(sloMessageBuffer, SLO_MESSAGE_SIZE, "undefined global \"%s\"", symbol->name);
        slo_Note(slo_LoadOfShader(shader), "slo_FixGstateSymbol", sloMessageBuffer);
    }
}

int slo_GetSymbol(ByteStream* stream, SloShader* shader, SloSymbol* symbol) {
    char sloMessageBuffer[SLO_SYMBOL_MESSAGE_SIZE];
    std::memset(symbol, 0, sizeof(SloSymbol));
    const char* line = slo_NextLine(stream);
    if (line == nullptr) {
        slo_ReportEnd(stream, "slo_GetSymbol", shader->symbolCount, symbol - shader->symbols);
        return -1;
    }
    // "%s %d %d %d %d %d %d %d %d %d %d %d %d": the name, taken whole so that a long one
    // neither runs past the record nor shifts the fields after it, and fields 2 to 13.
    const char* name = nullptr;
    int nameLength = 0;
    int field[14] = {}; // field[k] holds symbol field k (2 to 13)
    int fields = slo_ScanNameInts(line, &name, &nameLength, &field[2], 12);
    int fileType = field[2];
    int fileStorage = field[3];
    symbol->spaceIndex = field[4];
    symbol->valueIndex = field[5];
    int fileDetail = field[6];
    symbol->initOpCount = field[7];
    symbol->symValue8 = field[8];
    symbol->initOpStart = field[9];
    symbol->symValue10 = field[10];
    symbol->symValue11 = field[11];
    symbol->symValue12 = field[12];
    symbol->arrayLength = field[13];
    symbol->detail = slo_TranslateDetail(fileDetail);
    symbol->storage = slo_TranslateStorage(fileStorage);
    symbol->type = slo_TranslateType(fileType);
    if (fields == 12)
        symbol->arrayLength = 0;
    if (fields != 12 && fields != 13) {
        slo_Report(slo_LoadOf(stream), "slo_GetSymbol", "bad symbol definition");
        std::memset(symbol, 0, sizeof(SloSymbol));
        return -1;
    }
    // The name is kept whole: a shortened one would name a parameter the shader does not
    // have. A line longer than the reader takes is split and fails above instead.
    symbol->name = slo_KeepSymbolName(shader, name, static_cast<size_t>(nameLength));
    if (symbol->name == nullptr) {
        std::memset(symbol, 0, sizeof(SloSymbol));
        return -1;
    }
    symbol->index = static_cast<int>(symbol - shader->symbols);

    int perElement = slo_TypeComponents(symbol->type);
    // A method is a non-storage symbol that belongs among the checked ones.
    if (slo_IsNonStorageType(symbol->type) && symbol->index < shader->checkedSymbolCount &&
        !Slo_IsMethod(symbol)) {
        std::snprintf(sloMessageBuffer, SLO_MESSAGE_SIZE, "illegal non-storage symbol \"%s\"",
                      symbol->name);
        slo_Note(slo_LoadOf(stream), "slo_GetSymbol", sloMessageBuffer);
    }
    if (perElement < 0) {
        std::snprintf(sloMessageBuffer, SLO_MESSAGE_SIZE,
                      "unknown shader variable type %d for symbol \"%s\"", fileType, symbol->name);
        slo_Note(slo_LoadOf(stream), "slo_GetSymbol", sloMessageBuffer);
        perElement = 1;
    }
    long long size;
    if (symbol->arrayLength != 0) {
        symbol->elementComponents = perElement;
        symbol->components = 0;
        size = static_cast<long long>(perElement) * symbol->arrayLength;
        ++shader->arraySymbolCount;
    } else {
        symbol->elementComponents = 0;
        symbol->components = perElement;
        size = perElement;
    }

    if (symbol->spaceIndex >= 0 && symbol->spaceIndex < shader->stringCount &&
        shader->strings != nullptr)
        symbol->spaceId = slo_SpaceId(shader->strings[symbol->spaceIndex]);
    else
        symbol->spaceId = 0;

    switch (symbol->storage) {
    case SLO_STORAGE_CONSTANT:
        slo_FixConstantSymbol(shader, symbol);
        break;
    case SLO_STORAGE_GSTATE:
        slo_FixGstateSymbol(shader, symbol);
        break;
    case SLO_STORAGE_PARAMETER:
        ++shader->parameterCount;
        shader->uniformSize = slo_AddSize(shader->uniformSize, size);
        break;
    case 8:
    case 12:
        break;
    default:
        if (symbol->detail == SLO_DETAIL_UNIFORM)
            shader->uniformSize = slo_AddSize(shader->uniformSize, size);
        else
            shader->varyingSize = slo_AddSize(shader->varyingSize, size);
        break;
    }
    return 0;
}

int slo_GetTables(ByteStream* stream, SloShader* shader) {
    shader->symbols = nullptr;
    int count = 0;
    if (slo_GetCount(stream, "slo_GetTables", "bad symbol table spec", sizeof(SloSymbol), &count) <
        0)
        return -1;
    shader->symbolCount = count;
    if (count <= 0)
        return 0;
    // The table grows as symbol lines arrive (up to the count), so that a damaged count
    // takes no memory beyond the lines the file holds. Nothing points into it while it
    // grows: each symbol's index is its position in the table.
    int room = 0;
    for (int i = 0; i < count; ++i) {
        if (i == room) {
            void* grown = slo_GrowTable(slo_LoadOf(stream), shader->symbols, &room, count,
                                        sizeof(SloSymbol), "slo_GetTables", "shader symbols");
            if (grown == nullptr)
                return -1;
            shader->symbols = static_cast<SloSymbol*>(grown);
        }
        if (slo_GetSymbol(stream, shader, &shader->symbols[i]) < 0)
            return -1;
    }
    return 0;
}
