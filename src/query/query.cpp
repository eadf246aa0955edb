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

static const SloqueryLabelRow sloqueryLabelTable[] = {
    {ARG_TYPE_UNKNOWN, "unknown type"}, {ARG_TYPE_POINT, "point"},
    {ARG_TYPE_COLOR, "color"},          {ARG_TYPE_FLOAT, "float"},
    {ARG_TYPE_STRING, "string"},        {ARG_TYPE_SURFACE, "surface"},
    {ARG_TYPE_LIGHT, "light"},          {ARG_TYPE_DISPLACEMENT, "displacement"},
    {ARG_TYPE_VOLUME, "volume"},        {ARG_TYPE_TRANSFORMATION, "transformation"},
    {ARG_TYPE_IMAGER, "imager"},        {ARG_TYPE_VECTOR, "vector"},
    {ARG_TYPE_NORMAL, "normal"},        {ARG_TYPE_MATRIX, "matrix"},
};

static const char* const SLOQUERY_SPACE_CURRENT = "current";
static const char* const SLOQUERY_SPACE_RGB = "rgb";
static const char* const SLOQUERY_SPACE_UNKNOWN = "unknown space";
static const char* const SLOQUERY_SPACE_NONE = "";

static SloShader* sloqueryShader = nullptr;
// The current shader was loaded from bytes in memory: its name says nothing of a file.
static bool sloqueryFromBytes = false;
static int sloqueryParamCount = 0;
// The symbol positions of the current shader's parameters, in table order, so that a
// position finds its parameter at once; null when there are none or the allocation failed
// (the parameters are then found by walking the symbols).
static int* sloqueryParamIndex = nullptr;
static SloArgInfo sloqueryRecord;
float sloqueryMatrix[16];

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

template <size_t N> static const char* sloquery_Label(const char* const (&labels)[N], int code) {
    return code >= 0 && static_cast<size_t>(code) < N ? labels[code] : labels[0];
}

const char* SloQuery_StorageLabel(int code) {
    return sloquery_Label(sloqueryStorageLabels, code);
}

const char* SloQuery_DetailLabel(int code) {
    return sloquery_Label(sloqueryDetailLabels, code);
}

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

static bool sloquery_IsParameter(const SloSymbol* symbol) {
    return symbol->storage == SLO_STORAGE_PARAMETER || symbol->storage == SLO_STORAGE_OUTPUT;
}

void SloQuery_Release() {
    if (sloqueryShader != nullptr)
        Slo_DisposeShader(sloqueryShader);
    sloqueryShader = nullptr;
    sloqueryFromBytes = false;
    sloqueryParamCount = 0;
    std::free(sloqueryParamIndex);
    sloqueryParamIndex = nullptr;
    sloquery_ForgetRoles();
    sloquery_ForgetArrayDefault();
}

void sloquery_Adopt(SloShader* shader) {
    SloQuery_Release();
    if (shader == nullptr)
        return;
    // One pass over the symbols both counts the parameters and notes their positions, in
    // an index with room for every symbol.
    int count = 0;
    int* index = nullptr;
    if (shader->symbols != nullptr && shader->symbolCount > 0) {
        index =
            static_cast<int*>(std::malloc(sizeof(int) * static_cast<size_t>(shader->symbolCount)));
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
    sloqueryShader = shader;
    sloqueryParamCount = count;
    sloqueryParamIndex = index;
    sloquery_FindRoles(shader);
}

const SloShader* sloquery_Current() {
    return sloqueryShader;
}

int SloQuery_Select(const char* name) {
    if (name == nullptr)
        name = "";
    // The name the shader was loaded under decides reuse, not its own name: another file
    // may hold a shader of the same name.
    if (sloqueryShader != nullptr && !sloqueryFromBytes && sloqueryShader->sourceName != nullptr &&
        std::strcmp(sloqueryShader->sourceName, name) == 0)
        return 0;
    SloQuery_Release();
    sloquery_Adopt(Slo_LoadByName(name));
    return sloqueryShader != nullptr ? 0 : -1;
}

int SloQuery_SelectBytes(const void* data, size_t size, const char* name) {
    SloQuery_Release();
    sloquery_Adopt(Slo_LoadBytes(data, size, name));
    sloqueryFromBytes = sloqueryShader != nullptr;
    return sloqueryShader != nullptr ? 0 : -1;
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

int SloQuery_UseShaderPath(const char* text) {
    SloQuery_Release();
    return Slo_UseShaderPath(text);
}

void SloQuery_SetDumpStream(std::FILE* stream) {
    Slo_SetDumpStream(stream);
}

int SloQuery_CountParams() {
    return sloqueryParamCount;
}

int SloQuery_ShaderKind() {
    if (sloqueryShader == nullptr)
        return 0;
    return sloquery_TranslateType(sloqueryShader->kind);
}

const char* SloQuery_ShaderName() {
    return sloqueryShader != nullptr ? sloqueryShader->name : nullptr;
}

const SloSymbol* sloquery_ParamSymbol(int position) {
    if (sloqueryShader == nullptr || sloqueryShader->symbols == nullptr)
        return nullptr;
    // Positions of 0 or less name the first parameter; clamping keeps the countdown safe.
    if (position < 1)
        position = 1;
    if (sloqueryParamIndex != nullptr) {
        if (position > sloqueryParamCount)
            return nullptr;
        return &sloqueryShader->symbols[sloqueryParamIndex[position - 1]];
    }
    for (int i = 0; i < sloqueryShader->symbolCount; ++i) {
        const SloSymbol* symbol = &sloqueryShader->symbols[i];
        if (!sloquery_IsParameter(symbol))
            continue;
        if (--position <= 0)
            return symbol;
    }
    return nullptr;
}

SloArgInfo* SloQuery_ParamAt(int position) {
    const SloSymbol* symbol = sloquery_ParamSymbol(position);
    if (symbol == nullptr)
        return nullptr;
    SloQuery_Describe(symbol, &sloqueryRecord);
    return &sloqueryRecord;
}

const char* SloQuery_FilePath() {
    return sloqueryShader != nullptr ? sloqueryShader->filePath : nullptr;
}

int SloQuery_FormatVersion(int* major, int* minor) {
    if (sloqueryShader == nullptr)
        return -1;
    if (major != nullptr)
        *major = sloqueryShader->versionMajor;
    if (minor != nullptr)
        *minor = sloqueryShader->versionMinor;
    return 0;
}

static const char* sloquery_Space(const SloSymbol* symbol) {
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
    if (symbol->spaceIndex == -1)
        return symbol->type == SLO_TYPE_COLOR ? SLOQUERY_SPACE_RGB : SLOQUERY_SPACE_CURRENT;
    const SloShader* shader = sloqueryShader;
    if (shader != nullptr && shader->strings != nullptr && symbol->spaceIndex >= 0 &&
        symbol->spaceIndex < shader->stringCount && shader->strings[symbol->spaceIndex] != nullptr)
        return shader->strings[symbol->spaceIndex];
    return SLOQUERY_SPACE_UNKNOWN;
}

void SloQuery_Describe(const SloSymbol* symbol, SloArgInfo* record) {
    record->name = symbol->name;
    record->type = sloquery_TranslateType(symbol->type);
    record->storage = sloquery_TranslateStorage(symbol->storage);
    record->detail = sloquery_TranslateDetail(symbol->detail);
    record->arrayLength = symbol->arrayLength;
    record->space = sloquery_Space(symbol);
    SloQuery_DefaultValue(symbol, record);
}
