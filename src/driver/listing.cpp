// The listing modes: each named shader's parameters on standard output, as text or JSON.
#include "driver/driver.h"
#include "query/query.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

// True when the record carries a default that can be written: a text for a string, the
// numbers of one value for the float types.
static bool ds_HasDefault(const SloArgInfo* info) {
    if ((info->flags & SLO_ARG_HASVALUE) == 0 || info->value == nullptr)
        return false;
    return info->type == ARG_TYPE_STRING || SloQuery_ValueFloats(info->type) > 0;
}

// JSON floats always show as floats; the listing's are as short as they can be.
static void ds_PutNumber(float value, bool json) {
    char text[DS_SHORTEST_TEXT_SIZE];
    if (json)
        ds_FormatJsonFloat(text, value);
    else
        ds_FormatShortest(text, value);
    // JSON has no numbers for infinities and NaN: they become strings.
    bool quoted = json && !std::isfinite(value);
    if (quoted)
        std::putc('"', stdout);
    std::fputs(text, stdout);
    if (quoted)
        std::putc('"', stdout);
}

static void ds_PutJsonString(const char* text);
static void ds_PutListString(const char* text);

// One value of an ArgType (a text, or the floats of ds_ValueFloats): in JSON a string, a
// number or a list of numbers; in the listing a quoted text or numbers between blanks.
static void ds_PutValue(int type, const void* value, bool json) {
    if (type == ARG_TYPE_STRING) {
        const char* text = static_cast<const char*>(value);
        if (json)
            ds_PutJsonString(text);
        else
            ds_PutListString(text);
        return;
    }
    const float* values = static_cast<const float*>(value);
    int count = SloQuery_ValueFloats(type);
    if (json && count > 1)
        std::putc('[', stdout);
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            std::fputs(json ? ", " : " ", stdout);
        ds_PutNumber(values[i], json);
    }
    if (json && count > 1)
        std::putc(']', stdout);
}

// The whole default of the array parameter at position: its element count (0 for none),
// or -1 after a report on standard error when memory runs out for it.
static int ds_ArrayDefaultCount(const SloArgInfo* info, int position) {
    int count = SloQuery_ArrayDefaultCount(position);
    if (count >= -1)
        return count < 0 ? 0 : count;
    std::fprintf(stderr, "ds_ListMain: out of memory (for the default of array %s)\n", info->name);
    return -1;
}

// The elements of an array default: in JSON a list of values, in the listing the values
// between braces, separated by commas.
static void ds_PutElements(const SloArgInfo* info, int position, int count, bool json) {
    std::putc(json ? '[' : '{', stdout);
    for (int element = 0; element < count; ++element) {
        if (element > 0)
            std::fputs(", ", stdout);
        const void* value = SloQuery_ArrayDefaultAt(position, element);
        if (value != nullptr)
            ds_PutValue(info->type, value, json);
        else if (json)
            std::fputs("null", stdout);
    }
    std::putc(json ? ']' : '}', stdout);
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

// A string member, or null for a null text.
static void ds_PutJsonMemberOrNull(const char* separator, const char* name, const char* text) {
    if (text != nullptr) {
        ds_PutJsonMember(separator, name, text);
        return;
    }
    std::fputs(separator, stdout);
    ds_PutJsonString(name);
    std::fputs(": null", stdout);
}

// The file read and its format version, null when the shader was not read, and the fault
// of the load, null when it was read from a sound file.
static void ds_JsonSource(const char* separator) {
    ds_PutJsonMemberOrNull(separator, "path", SloQuery_FilePath());
    int major = 0;
    int minor = 0;
    if (SloQuery_FormatVersion(&major, &minor) == 0)
        std::fprintf(stdout, ", \"version\": [%d, %d]", major, minor);
    else
        std::fputs(", \"version\": null", stdout);
    ds_PutJsonMemberOrNull(", ", "error", SloQuery_Fault(nullptr));
}

static void ds_JsonShaderHead(const char* file, const char* name, bool loaded, int kind,
                              bool first) {
    ds_PutJsonMember(first ? "\n  {" : ",\n  {", "file", file);
    ds_PutJsonMember(", ", "name", name);
    std::fputs(loaded ? ", \"loaded\": true" : ", \"loaded\": false", stdout);
    ds_PutJsonMember(", ", "kind", SloQuery_IsClass() != 0 ? "class" : SloQuery_TypeLabel(kind));
    ds_JsonSource(",\n   ");
    ds_JsonRolesAndMethods(",\n   ");
    std::fputs(",\n   \"parameters\": [", stdout);
}

// One parameter, the one at position. Returns false when memory runs out for its default.
static bool ds_JsonParameter(const SloArgInfo* info, int position, bool first) {
    int elements = 0;
    if (info->arrayLength != 0 && (elements = ds_ArrayDefaultCount(info, position)) < 0)
        return false;
    ds_PutJsonMember(first ? "\n     {" : ",\n     {", "name", info->name);
    ds_PutJsonMember(", ", "type", SloQuery_TypeLabel(info->type));
    ds_PutJsonMember(", ", "storage", SloQuery_StorageLabel(info->storage));
    ds_PutJsonMember(", ", "detail", SloQuery_DetailLabel(info->detail));
    std::fprintf(stdout, ",\n      \"arrayLength\": %d", info->arrayLength);
    ds_PutJsonMember(", ", "space", info->space != nullptr ? info->space : "");
    std::fputs(info->storage == ARG_STORAGE_OUTPUT ? ", \"output\": true" : ", \"output\": false",
               stdout);
    std::fputs(", \"default\": ", stdout);
    if (elements > 0)
        ds_PutElements(info, position, elements, true);
    else if (info->arrayLength == 0 && ds_HasDefault(info))
        ds_PutValue(info->type, info->value, true);
    else
        std::fputs("null", stdout);
    std::putc('}', stdout);
    return true;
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

// "    [output ]DETAIL TYPE NAME[[N]][ = DEFAULT][  "SPACE"]", an array's DEFAULT its elements
// between braces. Returns false when memory runs out for the default.
static bool ds_ListParameter(const SloArgInfo* info, int position) {
    int elements = 0;
    if (info->arrayLength != 0 && (elements = ds_ArrayDefaultCount(info, position)) < 0)
        return false;
    std::fputs("    ", stdout);
    if (info->storage == ARG_STORAGE_OUTPUT)
        std::fputs("output ", stdout);
    std::fputs(SloQuery_DetailLabel(info->detail), stdout);
    std::putc(' ', stdout);
    std::fputs(SloQuery_TypeLabel(info->type), stdout);
    std::putc(' ', stdout);
    ds_PutListName(info->name);
    if (info->arrayLength != 0)
        std::fprintf(stdout, "[%d]", info->arrayLength);
    if (elements > 0) {
        std::fputs(" = ", stdout);
        ds_PutElements(info, position, elements, false);
    } else if (info->arrayLength == 0 && ds_HasDefault(info)) {
        std::fputs(" = ", stdout);
        ds_PutValue(info->type, info->value, false);
    }
    if (info->space != nullptr && *info->space != '\0') {
        std::fputs("  ", stdout);
        ds_PutListString(info->space);
    }
    std::putc('\n', stdout);
    return true;
}

// ---------------------------------------------------------------------------------------
// The walk

// Lists the shader named by argument. Returns 0 when it was read, 3 when it could not be
// found or read, 1 when memory runs out for its base name or an array default.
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
    bool written = true;
    for (int position = 1; position <= count && written; ++position) {
        const SloArgInfo* info = SloQuery_ParamAt(position);
        if (info == nullptr)
            continue;
        written = json ? ds_JsonParameter(info, position, firstParameter)
                       : ds_ListParameter(info, position);
        firstParameter = false;
    }
    if (json && written)
        std::fputs("]}", stdout);
    SloQuery_Release();
    std::free(baseName);
    if (!written)
        return 1;
    return loaded ? 0 : 3;
}

int ds_ListMain(int count, char** shaders, bool json, bool strict) {
    // Standard output holds the listing alone.
    SloQuery_SetDumpStream(stderr);
    if (json)
        std::fputs("{\"schema\": 2, \"shaders\": [", stdout);
    int status = 0;
    for (int i = 0; i < count; ++i) {
        errno = 0;
        int listed = ds_ListShader(shaders[i], json, i == 0);
        if (listed == 1)
            return 1;
        if (listed != 0)
            status = listed;
        // A shader that was not read sets the status of a listing, with --strict or not.
        ds_NoteShader(strict || listed != 0);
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
