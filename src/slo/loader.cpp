// The shader record: loading a compiled shader, disposing it, its operators, the reports.
#include "slo/slo_internal.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// The operator that stands for every claimed operator line the file did not hold.
static const SloOp sloMissingOp = {"_nil", 0, 0};

const SloOp* Slo_OpAt(const SloShader* shader, int64_t position) {
    if (shader == nullptr || position < 0 || position >= shader->opCount)
        return nullptr;
    if (position < shader->opsStored && shader->ops != nullptr)
        return &shader->ops[position];
    return &sloMissingOp;
}

// Frees a shader that failed to load; the operator-name table is not touched.
static void slo_FreeShader(SloShader* shader) {
    slo_FreeTable(shader->ops);
    slo_FreeTable(shader->symbols);
    std::free(shader->strings);
    slo_FreeTable(shader->stringTexts);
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
