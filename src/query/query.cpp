// The shader query interface: the current shader, its parameters and the code tables.
#include "query/query_internal.h"

#include <cstdlib>
#include <cstring>

// One row of a translation table: an internal code and the public code it stands for.
struct SloqueryCodeRow {
    int internalCode;
    int publicCode;
};

// Internal type codes to ArgType; "transformation" (9) has no internal code.
static const SloqueryCodeRow sloqueryTypeTable[] = {
    {SLO_TYPE_POINT, ARG_TYPE_POINT},
    {SLO_TYPE_COLOR, ARG_TYPE_COLOR},
    {SLO_TYPE_FLOAT, ARG_TYPE_FLOAT},
    {SLO_TYPE_STRING, ARG_TYPE_STRING},
    {SLO_TYPE_SURFACE, ARG_TYPE_SURFACE},
    {SLO_TYPE_LIGHT, ARG_TYPE_LIGHT},
    {SLO_TYPE_DISPLACEMENT, ARG_TYPE_DISPLACEMENT},
    {SLO_TYPE_VOLUME, ARG_TYPE_VOLUME},
    {SLO_TYPE_IMAGER, ARG_TYPE_IMAGER},
    {SLO_TYPE_VECTOR, ARG_TYPE_VECTOR},
    {SLO_TYPE_NORMAL, ARG_TYPE_NORMAL},
    {SLO_TYPE_MATRIX, ARG_TYPE_MATRIX},
};

// A storage code with no row here is translated to 0, and so is a detail code missing from the
// table that follows. Entry 0 of both label arrays is the unknown label.
static const SloqueryCodeRow sloqueryStorageTable[] = {
    {SLO_STORAGE_CONSTANT, ARG_STORAGE_CONSTANT},   {SLO_STORAGE_VARIABLE, ARG_STORAGE_VARIABLE},
    {SLO_STORAGE_TEMPORARY, ARG_STORAGE_TEMPORARY}, {SLO_STORAGE_PARAMETER, ARG_STORAGE_PARAMETER},
    {SLO_STORAGE_OUTPUT, ARG_STORAGE_OUTPUT},       {SLO_STORAGE_GSTATE, ARG_STORAGE_GSTATE},
};

static const SloqueryCodeRow sloqueryDetailTable[] = {
    {SLO_DETAIL_VARYING, ARG_DETAIL_VARYING},
    {SLO_DETAIL_UNIFORM, ARG_DETAIL_UNIFORM},
};

// ArgType codes and their labels; any other code is "unknown type".
struct SloqueryLabelRow {
    int code;
    const char* label;
};

// The unknown row has to stay first, because SloQuery_TypeLabel falls back to row 0 when no row
// matches.
static const SloqueryLabelRow sloqueryLabelTable[] = {
    {ARG_TYPE_UNKNOWN, "unknown type"}, {ARG_TYPE_POINT, "point"},
    {ARG_TYPE_COLOR, "color"},          {ARG_TYPE_FLOAT, "float"},
    {ARG_TYPE_STRING, "string"},        {ARG_TYPE_SURFACE, "surface"},
    {ARG_TYPE_LIGHT, "light"},          {ARG_TYPE_DISPLACEMENT, "displacement"},
    {ARG_TYPE_VOLUME, "volume"},        {ARG_TYPE_TRANSFORMATION, "transformation"},
    {ARG_TYPE_IMAGER, "imager"},        {ARG_TYPE_VECTOR, "vector"},
    {ARG_TYPE_NORMAL, "normal"},        {ARG_TYPE_MATRIX, "matrix"},
};

// These strings have static storage, so sloquery_Space can hand them out just as it hands out text
// from the shader's string table, and nobody frees the result.
static const char* const SLOQUERY_SPACE_CURRENT = "current";
static const char* const SLOQUERY_SPACE_RGB = "rgb";
static const char* const SLOQUERY_SPACE_UNKNOWN = "unknown space";
static const char* const SLOQUERY_SPACE_NONE = "";

// The program's state: the driver's current shader.
static SloQueryState sloqueryProgram;
// This is another name for the matrix inside the program's state, not a second buffer. A matrix
// default read through that state overwrites what is seen here.
float (&sloqueryMatrix)[16] = sloqueryProgram.matrix;

SloQueryState* sloquery_Program() {
    return &sloqueryProgram;
}

// N is deduced from the table, so rows can be added without keeping a count in step. The first
// matching row wins.
template <int N>
static int sloquery_Translate(const SloqueryCodeRow (&table)[N], int internalCode) {
    for (const SloqueryCodeRow& row : table) {
        if (row.internalCode == internalCode)
            return row.publicCode;
    }
    return 0;
}

int sloquery_TranslateType(int internalCode) {
    return sloquery_Translate(sloqueryTypeTable, internalCode);
}

int sloquery_TranslateStorage(int internalCode) {
    return sloquery_Translate(sloqueryStorageTable, internalCode);
}

int sloquery_TranslateDetail(int internalCode) {
    return sloquery_Translate(sloqueryDetailTable, internalCode);
}

const char* SloQuery_TypeLabel(int code) {
    for (const SloqueryLabelRow& row : sloqueryLabelTable) {
        if (row.code == code)
            return row.label;
    }
    return sloqueryLabelTable[0].label;
}

// Labels of the ArgStorage and ArgDetail codes, by code.
static const char* const sloqueryStorageLabels[] = {
    "unknown storage", "constant",         "variable",       "temporary",
    "parameter",       "output parameter", "graphics state",
};
static const char* const sloqueryDetailLabels[] = {"unknown detail", "varying", "uniform"};

// With the seven storage labels, code 5 gives "output parameter", while -1 and 7 both fall back to
// entry 0, "unknown storage".
template <size_t N> static const char* sloquery_Label(const char* const (&labels)[N], int code) {
    return code >= 0 && static_cast<size_t>(code) < N ? labels[code] : labels[0];
}

const char* SloQuery_StorageLabel(int code) {
    return sloquery_Label(sloqueryStorageLabels, code);
}

const char* SloQuery_DetailLabel(int code) {
    return sloquery_Label(sloqueryDetailLabels, code);
}

// The type here is a public ArgType code, so an internal code must go through
// sloquery_TranslateType first. A string gives 0, since its value is text and not floats.
int SloQuery_ValueFloats(int type) {
    switch (type) {
    case ARG_TYPE_FLOAT:
        return 1;
    case ARG_TYPE_POINT:
    case ARG_TYPE_VECTOR:
    case ARG_TYPE_NORMAL:
    case ARG_TYPE_COLOR:
        return 3;
    case ARG_TYPE_MATRIX:
        return 16;
    default:
        return 0;
    }
}

// Outputs count as parameters too. The index made in sloquery_AdoptIn and the scan in
// sloquery_ParamSymbolIn both rely on this one test, which keeps parameter positions the same on
// either path.
static bool sloquery_IsParameter(const SloSymbol* symbol) {
    return symbol->storage == SLO_STORAGE_PARAMETER || symbol->storage == SLO_STORAGE_OUTPUT;
}

// Returns the state to holding no shader while leaving the state itself usable. Pointers are
// nulled as they are freed, so a second call in a row finds nothing left to free, and the select
// functions depend on that.
void SloQuery_ReleaseIn(SloQueryState* q) {
    if (q->shader != nullptr)
        Slo_DisposeShader(q->shader);
    q->shader = nullptr;
    q->fromBytes = false;
    q->paramCount = 0;
    std::free(q->paramIndex);
    q->paramIndex = nullptr;
    sloquery_ForgetRoles(q);
    // The kept array list is recognised by its symbol's address, and a later shader's symbols
    // could land at the same address. Without this call sloquery_ArrayDefault could answer with
    // the previous shader's list.
    sloquery_ForgetArrayDefault(q);
}

void SloQuery_Release() {
    SloQuery_ReleaseIn(&sloqueryProgram);
}

void sloquery_Adopt(SloShader* shader) {
    sloquery_AdoptIn(&sloqueryProgram, shader);
}

// The state takes ownership of shader and disposes of it at the next release, so it must not be
// the shader the state already holds. Null leaves the state empty, which is how a failed load
// shows up to the select functions.
void sloquery_AdoptIn(SloQueryState* q, SloShader* shader) {
    SloQuery_ReleaseIn(q);
    if (shader == nullptr)
        return;
    // One pass over the symbols both counts the parameters and notes their positions, in
    // an index with room for every symbol.
    int count = 0;
    int* index = nullptr;
    if (shader->symbols != nullptr && shader->symbolCount > 0) {
        // Running out of memory here is no failure: the loop still counts the parameters, the
        // index stays null, and sloquery_ParamSymbolIn scans the symbols instead.
        index =
            static_cast<int*>(std::malloc(sizeof(int) * static_cast<size_t>(shader->symbolCount)));
        // For symbols stored as variable, parameter, output, the index becomes 1, 2 and the count
        // 2, so position 2 leads to symbol 2.
        for (int i = 0; i < shader->symbolCount; ++i) {
            if (!sloquery_IsParameter(&shader->symbols[i]))
                continue;
            if (index != nullptr)
                index[count] = i;
            ++count;
        }
    }
    if (count == 0) {
        std::free(index);
        index = nullptr;
    }
    // The shader, count and index are in place before sloquery_FindRoles runs, so the state it
    // receives can already answer parameter queries.
    q->shader = shader;
    q->paramCount = count;
    q->paramIndex = index;
    sloquery_FindRoles(q, shader);
}

const SloShader* sloquery_Current() {
    return sloqueryProgram.shader;
}

int SloQuery_Select(const char* name) {
    SloQueryState* q = &sloqueryProgram;
    if (name == nullptr)
        name = "";
    // The name the shader was loaded under decides reuse, not its own name: another file
    // may hold a shader of the same name.
    if (q->shader != nullptr && !q->fromBytes && q->shader->sourceName != nullptr &&
        std::strcmp(q->shader->sourceName, name) == 0)
        return 0;
    // The old shader goes before the new one is loaded, so a failed load leaves no current shader
    // rather than the previous one.
    SloQuery_Release();
    sloquery_Adopt(Slo_LoadByName(name));
    return q->shader != nullptr ? 0 : -1;
}

int SloQuery_SelectBytes(const void* data, size_t size, const char* name) {
    SloQueryState* q = &sloqueryProgram;
    SloQuery_Release();
    sloquery_Adopt(Slo_LoadBytes(data, size, name));
    // This must follow the adoption, whose release resets the flag to false. While it is set,
    // SloQuery_Select does not reuse the shader, even when its source name equals the name asked
    // for.
    q->fromBytes = q->shader != nullptr;
    return q->shader != nullptr ? 0 : -1;
}

// The zeroed block gives null pointers, zero counts and cleared flags, which is the state of
// having no shader. The caller ends it with SloQuery_FreeState.
SloQueryState* SloQuery_NewState() {
    // The state and its load in one block.
    struct Block {
        // The state has to stay the first member: SloQuery_FreeState passes the state's address to
        // free, and that works because it is also the address of the block.
        SloQueryState state;
        SloLoad load;
    };
    auto* block = static_cast<Block*>(std::calloc(1, sizeof(Block)));
    if (block == nullptr)
        return nullptr;
    block->state.load = &block->load;
    block->load.quiet = true;
    return &block->state;
}

// Takes a state made by SloQuery_NewState, or null. The program's own state is a static object and
// must not be passed here.
void SloQuery_FreeState(SloQueryState* q) {
    if (q == nullptr)
        return;
    SloQuery_ReleaseIn(q);
    std::free(q);
}

// Unlike SloQuery_Select, this loads again even when the same name is already held. The size limit
// is written to the load record before the loader is given that record.
int SloQuery_SelectIn(SloQueryState* q, const FsConfig* config, const char* shaderPath,
                      const char* name, unsigned long long maxBytes) {
    SloQuery_ReleaseIn(q);
    q->load->maxBytes = maxBytes;
    sloquery_AdoptIn(q, Slo_LoadByNameIn(q->load, config, shaderPath, name));
    return q->shader != nullptr ? 0 : -1;
}

int SloQuery_SelectBytesIn(SloQueryState* q, const FsConfig* config, const void* data, size_t size,
                           const char* name, unsigned long long maxBytes) {
    SloQuery_ReleaseIn(q);
    q->load->maxBytes = maxBytes;
    sloquery_AdoptIn(q, Slo_LoadBytesIn(q->load, config, data, size, name));
    q->fromBytes = q->shader != nullptr;
    return q->shader != nullptr ? 0 : -1;
}

// Needs a state whose load is set, as SloQuery_NewState does; the fault functions below need the
// same. The text belongs to the load, and an empty one is reported as null.
const char* SloQuery_OutOfMemoryIn(const SloQueryState* q) {
    return q->load->outOfMemory[0] != '\0' ? q->load->outOfMemory : nullptr;
}

const char* SloQuery_FaultIn(const SloQueryState* q) {
    return q->load->fault[0] != '\0' ? q->load->fault : nullptr;
}

// SloQuery_FaultCauseIn returns the loader's cause without translating it, so the two sets of
// codes must keep equal numbers.
static_assert(SLOQUERY_CAUSE_NONE == SLO_CAUSE_NONE &&
                  SLOQUERY_CAUSE_NOT_FOUND == SLO_CAUSE_NOT_FOUND &&
                  SLOQUERY_CAUSE_UNREADABLE == SLO_CAUSE_UNREADABLE &&
                  SLOQUERY_CAUSE_DAMAGED == SLO_CAUSE_DAMAGED &&
                  SLOQUERY_CAUSE_TOO_NEW == SLO_CAUSE_TOO_NEW &&
                  SLOQUERY_CAUSE_NO_MEMORY == SLO_CAUSE_NO_MEMORY &&
                  SLOQUERY_CAUSE_TOO_LARGE == SLO_CAUSE_TOO_LARGE,
              "the query's causes are the loader's");

int SloQuery_FaultCauseIn(const SloQueryState* q) {
    return q->load->cause;
}

// The line counts only together with a fault text; without one the result is 0, whatever faultLine
// holds.
long long SloQuery_FaultLineIn(const SloQueryState* q) {
    return q->load->fault[0] != '\0' ? q->load->faultLine : 0;
}

const char* SloQuery_FaultReasonIn(const SloQueryState* q) {
    return q->load->fault[0] != '\0' ? q->load->faultReason : nullptr;
}

const char* SloQuery_OutOfMemory() {
    return Slo_OutOfMemoryLine();
}

void SloQuery_SetQuiet() {
    Slo_SetQuiet(true);
}

const char* SloQuery_Fault(bool* printed) {
    // A reused shader is the one the last load read, so its fault is still the last one.
    const char* fault = Slo_LastFault(printed);
    return fault[0] != '\0' ? fault : nullptr;
}

// The release matters because SloQuery_Select reuses a shader by name alone. Without it, the same
// name would keep returning the shader found under the earlier path.
int SloQuery_UseShaderPath(const char* text) {
    SloQuery_Release();
    return Slo_UseShaderPath(text);
}

void SloQuery_SetDumpStream(std::FILE* stream) {
    Slo_SetDumpStream(stream);
}

int SloQuery_CountParamsIn(const SloQueryState* q) {
    return q->paramCount;
}

int SloQuery_CountParams() {
    return SloQuery_CountParamsIn(&sloqueryProgram);
}

// 0 means either that there is no shader or that its kind has no row in the type table.
int SloQuery_ShaderKindIn(const SloQueryState* q) {
    if (q->shader == nullptr)
        return 0;
    return sloquery_TranslateType(q->shader->kind);
}

int SloQuery_ShaderKind() {
    return SloQuery_ShaderKindIn(&sloqueryProgram);
}

const char* SloQuery_ShaderNameIn(const SloQueryState* q) {
    return q->shader != nullptr ? q->shader->name : nullptr;
}

const char* SloQuery_ShaderName() {
    return SloQuery_ShaderNameIn(&sloqueryProgram);
}

const SloSymbol* sloquery_ParamSymbol(int position) {
    return sloquery_ParamSymbolIn(&sloqueryProgram, position);
}

const SloSymbol* sloquery_ParamSymbolIn(const SloQueryState* q, int position) {
    if (q->shader == nullptr || q->shader->symbols == nullptr)
        return nullptr;
    // Positions of 0 or less name the first parameter; clamping keeps the countdown safe.
    if (position < 1)
        position = 1;
    // Only the upper end needs a check here, since the clamp above has already made the position
    // at least 1.
    if (q->paramIndex != nullptr) {
        if (position > q->paramCount)
            return nullptr;
        return &q->shader->symbols[q->paramIndex[position - 1]];
    }
    // Reached when there is no index, either because its allocation failed or because the shader
    // has no parameters. For position 2, the first parameter lowers the countdown to 1 and the
    // second to 0, so the second is returned.
    for (int i = 0; i < q->shader->symbolCount; ++i) {
        const SloSymbol* symbol = &q->shader->symbols[i];
        if (!sloquery_IsParameter(symbol))
            continue;
        if (--position <= 0)
            return symbol;
    }
    return nullptr;
}

// Each state has one record, and the next call on that state overwrites it. A matrix value points
// to the state's matrix instead of the record, so a caller that keeps a result must copy the value
// as well as the record.
SloArgInfo* SloQuery_ParamAtIn(SloQueryState* q, int position) {
    const SloSymbol* symbol = sloquery_ParamSymbolIn(q, position);
    if (symbol == nullptr)
        return nullptr;
    SloQuery_DescribeIn(q, symbol, &q->record);
    return &q->record;
}

SloArgInfo* SloQuery_ParamAt(int position) {
    return SloQuery_ParamAtIn(&sloqueryProgram, position);
}

const char* SloQuery_FilePathIn(const SloQueryState* q) {
    return q->shader != nullptr ? q->shader->filePath : nullptr;
}

const char* SloQuery_FilePath() {
    return SloQuery_FilePathIn(&sloqueryProgram);
}

int SloQuery_FormatVersion(int* major, int* minor) {
    return SloQuery_FormatVersionIn(&sloqueryProgram, major, minor);
}

// Either pointer may be null when that number is not wanted. With no shader the result is -1 and
// neither number is written.
int SloQuery_FormatVersionIn(const SloQueryState* q, int* major, int* minor) {
    if (q->shader == nullptr)
        return -1;
    if (major != nullptr)
        *major = q->shader->versionMajor;
    if (minor != nullptr)
        *minor = q->shader->versionMinor;
    return 0;
}

static const char* sloquery_Space(const SloQueryState* q, const SloSymbol* symbol) {
    switch (symbol->type) {
    case SLO_TYPE_POINT:
    case SLO_TYPE_VECTOR:
    case SLO_TYPE_NORMAL:
    case SLO_TYPE_COLOR:
    case SLO_TYPE_MATRIX:
        break;
    default:
        return SLOQUERY_SPACE_NONE;
    }
    // An index of -1 means no space was recorded, so the type's default applies: "rgb" for a
    // color, "current" for the others. Other indexes that lead to no string give "unknown space"
    // instead.
    if (symbol->spaceIndex == -1)
        return symbol->type == SLO_TYPE_COLOR ? SLOQUERY_SPACE_RGB : SLOQUERY_SPACE_CURRENT;
    const SloShader* shader = q->shader;
    if (shader != nullptr && shader->strings != nullptr && symbol->spaceIndex >= 0 &&
        symbol->spaceIndex < shader->stringCount && shader->strings[symbol->spaceIndex] != nullptr)
        return shader->strings[symbol->spaceIndex];
    return SLOQUERY_SPACE_UNKNOWN;
}

void SloQuery_Describe(const SloSymbol* symbol, SloArgInfo* record) {
    SloQuery_DescribeIn(&sloqueryProgram, symbol, record);
}

void SloQuery_DescribeIn(SloQueryState* q, const SloSymbol* symbol, SloArgInfo* record) {
    record->name = symbol->name;
    record->type = sloquery_TranslateType(symbol->type);
    record->storage = sloquery_TranslateStorage(symbol->storage);
    record->detail = sloquery_TranslateDetail(symbol->detail);
    record->arrayLength = symbol->arrayLength;
    // The space must be set before the default is read: SloQuery_DefaultValueIn starts from
    // record->space and replaces it when the value comes from a transform that names its own
    // space.
    record->space = sloquery_Space(q, symbol);
    SloQuery_DefaultValueIn(q, symbol, record);
}

int SloQuery_NewConfig(const char* const* environment, const char* shaderPath, FsConfig** out) {
    return Slo_NewConfig(environment, shaderPath, out) == 0 ? 0 : -1;
}

void SloQuery_FreeConfig(FsConfig* config) {
    Slo_FreeConfig(config);
}

const char* SloQuery_ConfigShaderPath(const FsConfig* config) {
    return Slo_ConfigShaderPath(config);
}

// A copy of text, or null when memory runs out.
static char* sloquery_Copy(const char* text) {
    size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(std::malloc(size));
    if (copy != nullptr)
        std::memcpy(copy, text, size);
    return copy;
}

// Copies the loader's result into a list the caller owns and ends with SloQuery_FreeFoundShaders.
// On failure *out stays null and -1 is returned. Finding nothing is a success with a count of 0
// and a null array.
int SloQuery_FindShadersIn(const FsConfig* config, SloFoundShaders** out) {
    *out = nullptr;
    PathFound* found = nullptr;
    if (Slo_FindShaders(config, &found) != 0)
        return -1;
    size_t count = Slo_FoundCount(found);
    auto* list = static_cast<SloFoundShaders*>(std::calloc(1, sizeof(SloFoundShaders)));
    bool kept = list != nullptr;
    if (kept && count > 0) {
        list->shaders = static_cast<SloFoundShader*>(std::calloc(count, sizeof(SloFoundShader)));
        kept = list->shaders != nullptr;
    }
    for (size_t i = 0; kept && i < count; ++i) {
        // The count goes up before the strings are copied, so if a copy fails the cleanup still
        // reaches this half-filled entry. Its unset pointers are null from calloc.
        SloFoundShader* shader = &list->shaders[list->count++];
        shader->name = sloquery_Copy(Slo_FoundName(found, i));
        shader->path = sloquery_Copy(Slo_FoundPath(found, i));
        kept = shader->name != nullptr && shader->path != nullptr;
    }
    // The names and paths have been copied by now, so the loader's result is freed here once for
    // both success and failure.
    Slo_FreeFound(found);
    if (!kept) {
        SloQuery_FreeFoundShaders(list);
        return -1;
    }
    *out = list;
    return 0;
}

int SloQuery_FindShaders(SloFoundShaders** out) {
    return SloQuery_FindShadersIn(nullptr, out);
}

// There are three results, 1 for found, 0 for not found and -1 for a failed search, so the value
// must not be tested as a plain true or false.
int SloQuery_CanFind(const char* name) {
    bool found = false;
    if (Slo_CanFind(nullptr, name, &found) != 0)
        return -1;
    return found ? 1 : 0;
}

// Also accepts the partial lists that SloQuery_FindShadersIn gives up on, including a null list,
// because free ignores null names, paths and arrays.
void SloQuery_FreeFoundShaders(SloFoundShaders* found) {
    if (found == nullptr)
        return;
    for (size_t i = 0; i < found->count; ++i) {
        std::free(found->shaders[i].name);
        std::free(found->shaders[i].path);
    }
    std::free(found->shaders);
    std::free(found);
}
