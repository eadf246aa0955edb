// The listing modes: each named shader's parameters on standard output, as text or JSON.
#include "driver/driver.h"
#include "query/query.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Labels of the ArgStorage and ArgDetail codes, by code.
static const char* const dsStorageLabels[] = {
    "unknown storage", "constant",         "variable",       "temporary",
    "parameter",       "output parameter", "graphics state",
};
static const char* const dsDetailLabels[] = {"unknown detail", "varying", "uniform"};

static const char* ds_Label(const char* const* labels, int count, int code) {
    return code >= 0 && code < count ? labels[code] : labels[0];
}

static const char* ds_StorageLabel(int code) {
    return ds_Label(dsStorageLabels, sizeof dsStorageLabels / sizeof dsStorageLabels[0], code);
}

static const char* ds_DetailLabel(int code) {
    return ds_Label(dsDetailLabels, sizeof dsDetailLabels / sizeof dsDetailLabels[0], code);
}

// The numbers of a parameter's default: 1 for a float, 3 for a point, vector, normal or
// color, 16 for a matrix; 0 for a string or a parameter without a value.
static int ds_DefaultFloats(const SloArgInfo* info, const float** values) {
    *values = static_cast<const float*>(info->value);
    if ((info->flags & SLO_ARG_HASVALUE) == 0 || info->value == nullptr)
        return 0;
    switch (info->type) {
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

// The text of a string default, or null.
static const char* ds_DefaultText(const SloArgInfo* info) {
    if ((info->flags & SLO_ARG_HASVALUE) == 0 || info->type != ARG_TYPE_STRING)
        return nullptr;
    return static_cast<const char*>(info->value);
}

static void ds_PutNumber(float value, bool json) {
    char text[DS_SHORTEST_TEXT_SIZE];
    ds_FormatShortest(text, value);
    // JSON has no numbers for infinities and NaN: they become strings.
    bool quoted = json && !std::isfinite(value);
    if (quoted)
        std::putc('"', stdout);
    std::fputs(text, stdout);
    if (quoted)
        std::putc('"', stdout);
}

// ---------------------------------------------------------------------------------------
// --json

static void ds_PutJsonString(const char* text) {
    std::putc('"', stdout);
    ds_WriteJsonText(stdout, text);
    std::putc('"', stdout);
}

// The member "name": and its string value, after separator.
static void ds_PutJsonMember(const char* separator, const char* name, const char* text) {
    std::fputs(separator, stdout);
    ds_PutJsonString(name);
    std::fputs(": ", stdout);
    ds_PutJsonString(text);
}

// The members "kinds" (the labels of the roles) and "methods" (their names), after
// separator.
static void ds_JsonRolesAndMethods(const char* separator) {
    std::fputs(separator, stdout);
    std::fputs("\"kinds\": [", stdout);
    int roles = SloQuery_CountRoles();
    for (int position = 1; position <= roles; ++position) {
        if (position > 1)
            std::fputs(", ", stdout);
        ds_PutJsonString(SloQuery_TypeLabel(SloQuery_RoleAt(position)));
    }
    std::fputs("], \"methods\": [", stdout);
    int methods = SloQuery_CountMethods();
    for (int position = 1; position <= methods; ++position) {
        if (position > 1)
            std::fputs(", ", stdout);
        ds_PutJsonString(SloQuery_MethodAt(position));
    }
    std::putc(']', stdout);
}

static void ds_JsonShaderHead(const char* file, const char* name, bool loaded, int kind,
                              bool first) {
    ds_PutJsonMember(first ? "\n  {" : ",\n  {", "file", file);
    ds_PutJsonMember(", ", "name", name);
    std::fputs(loaded ? ", \"loaded\": true" : ", \"loaded\": false", stdout);
    ds_PutJsonMember(", ", "kind", SloQuery_IsClass() != 0 ? "class" : SloQuery_TypeLabel(kind));
    ds_JsonRolesAndMethods(",\n   ");
    std::fputs(",\n   \"parameters\": [", stdout);
}

static void ds_JsonParameter(const SloArgInfo* info, bool first) {
    ds_PutJsonMember(first ? "\n     {" : ",\n     {", "name", info->name);
    ds_PutJsonMember(", ", "type", SloQuery_TypeLabel(info->type));
    ds_PutJsonMember(", ", "storage", ds_StorageLabel(info->storage));
    ds_PutJsonMember(", ", "detail", ds_DetailLabel(info->detail));
    std::fprintf(stdout, ",\n      \"arrayLength\": %d", info->arrayLength);
    ds_PutJsonMember(", ", "space", info->space != nullptr ? info->space : "");
    std::fputs(", \"default\": ", stdout);
    const float* values = nullptr;
    int count = ds_DefaultFloats(info, &values);
    const char* text = ds_DefaultText(info);
    if (text != nullptr) {
        ds_PutJsonString(text);
    } else if (count == 1) {
        ds_PutNumber(values[0], true);
    } else if (count > 1) {
        std::putc('[', stdout);
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                std::fputs(", ", stdout);
            ds_PutNumber(values[i], true);
        }
        std::putc(']', stdout);
    } else {
        std::fputs("null", stdout);
    }
    std::putc('}', stdout);
}

// ---------------------------------------------------------------------------------------
// --list

// True when text can stand unquoted: printable ASCII without blank, double quote or
// backslash, and not empty.
static bool ds_IsBare(const char* text) {
    if (text == nullptr || *text == '\0')
        return false;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p <= ' ' || *p >= 0x7f || *p == '"' || *p == '\\')
            return false;
    }
    return true;
}

static void ds_PutListString(const char* text) {
    std::putc('"', stdout);
    ds_WriteListText(stdout, text);
    std::putc('"', stdout);
}

static void ds_PutListName(const char* text) {
    if (ds_IsBare(text))
        std::fputs(text, stdout);
    else
        ds_PutListString(text);
}

// "KIND "NAME"  (FILE)", KIND as on the processing line; a class's methods on a line of
// their own after it.
static void ds_ListShaderHead(const char* file, const char* name, bool loaded) {
    ds_WriteKindLabel(stdout);
    std::putc(' ', stdout);
    ds_PutListString(name);
    std::fputs("  (", stdout);
    ds_PutListName(file);
    std::fputs(loaded ? ")\n" : "): not found or not readable\n", stdout);
    if (SloQuery_IsClass() == 0)
        return;
    std::fputs("    methods:", stdout);
    int methods = SloQuery_CountMethods();
    for (int position = 1; position <= methods; ++position) {
        std::fputs(position == 1 ? " " : ", ", stdout);
        ds_PutListName(SloQuery_MethodAt(position));
    }
    std::putc('\n', stdout);
}

// "    [output ]DETAIL TYPE NAME[[N]][ = DEFAULT][  "SPACE"]"
static void ds_ListParameter(const SloArgInfo* info) {
    std::fputs("    ", stdout);
    if (info->storage == ARG_STORAGE_OUTPUT)
        std::fputs("output ", stdout);
    std::fputs(ds_DetailLabel(info->detail), stdout);
    std::putc(' ', stdout);
    std::fputs(SloQuery_TypeLabel(info->type), stdout);
    std::putc(' ', stdout);
    ds_PutListName(info->name);
    if (info->arrayLength != 0)
        std::fprintf(stdout, "[%d]", info->arrayLength);
    const float* values = nullptr;
    int count = ds_DefaultFloats(info, &values);
    const char* text = ds_DefaultText(info);
    if (text != nullptr || count > 0)
        std::fputs(" =", stdout);
    if (text != nullptr) {
        std::putc(' ', stdout);
        ds_PutListString(text);
    }
    for (int i = 0; i < count; ++i) {
        std::putc(' ', stdout);
        ds_PutNumber(values[i], false);
    }
    if (info->space != nullptr && *info->space != '\0') {
        std::fputs("  ", stdout);
        ds_PutListString(info->space);
    }
    std::putc('\n', stdout);
}

// ---------------------------------------------------------------------------------------
// The walk

// Lists the shader named by argument. Returns 0 when it was read, 3 when it could not be
// found or read, 1 when memory runs out for its base name.
static int ds_ListShader(const char* argument, bool json, bool first) {
    size_t length = std::strlen(argument);
    if (HasSloSuffix(argument))
        length -= 4;
    char* baseName = ds_CopyBaseName(argument, length, "ds_ListMain");
    if (baseName == nullptr)
        return 1;
    bool loaded = ds_SelectShader(baseName) == 0;
    int kind = SloQuery_ShaderKind();
    if (json)
        ds_JsonShaderHead(argument, baseName, loaded, kind, first);
    else
        ds_ListShaderHead(argument, baseName, loaded);
    int count = SloQuery_CountParams();
    bool firstParameter = true;
    for (int position = 1; position <= count; ++position) {
        const SloArgInfo* info = SloQuery_ParamAt(position);
        if (info == nullptr)
            continue;
        if (json)
            ds_JsonParameter(info, firstParameter);
        else
            ds_ListParameter(info);
        firstParameter = false;
    }
    if (json)
        std::fputs("]}", stdout);
    SloQuery_Release();
    std::free(baseName);
    return loaded ? 0 : 3;
}

int ds_ListMain(int count, char** shaders, bool json, bool strict) {
    // Standard output holds the listing alone.
    SloQuery_SetDumpStream(stderr);
    if (json)
        std::fputs("{\"shaders\": [", stdout);
    int status = 0;
    for (int i = 0; i < count; ++i) {
        errno = 0;
        int listed = ds_ListShader(shaders[i], json, i == 0);
        if (listed == 1)
            return 1;
        if (listed != 0)
            status = listed;
        ds_NoteShader(strict);
        // Nobody reads the rest: stop at the first failed write and keep its cause.
        if (std::ferror(stdout) != 0) {
            dsStdoutErrno = errno;
            break;
        }
    }
    if (json)
        std::fputs("]}\n", stdout);
    if (ds_FinishStandardOutput() != 0)
        return 2;
    return strict && ds_FaultCount() > 0 ? 3 : status;
}
