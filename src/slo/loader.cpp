// The shader record: loading a compiled shader, disposing it, its operators, the reports.
#include "slo/slo_internal.h"

#include "defaults/defaults.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The file the reports of the current load concern, NAME.slo; empty before the first.
static char sloReportFile[SLO_FAULT_SIZE];
// Room for the file name, a colon and a line number.
static const size_t SLO_WHERE_SIZE = SLO_FAULT_SIZE + 24;
// The first damage report of the current load, "FILE[:LINE]: MESSAGE" (a long one cut
// short); empty when none.
static char sloFault[SLO_WHERE_SIZE + SLO_FAULT_SIZE];
static bool sloFaultPrinted;
// The out-of-memory line of the current load; empty while memory has not run out.
static char sloOutOfMemory[SLO_MESSAGE_SIZE];
// Set for a library: no report is printed, whatever KNOBWRIGHT_VERBOSE says.
static bool sloQuiet = false;

void slo_BeginFileReports(const char* fileName) {
    std::snprintf(sloReportFile, sizeof sloReportFile, "%s", fileName != nullptr ? fileName : "");
    sloFault[0] = '\0';
    sloFaultPrinted = false;
    sloOutOfMemory[0] = '\0';
    slo_StartLines();
}

void slo_BeginReports(const char* name) {
    char fileName[SLO_FAULT_SIZE];
    std::snprintf(fileName, sizeof fileName, "%s.slo", name != nullptr ? name : "");
    slo_BeginFileReports(fileName);
}

void Slo_SetQuiet(bool quiet) {
    sloQuiet = quiet;
    dflt_SetQuiet(quiet);
}

const char* Slo_LastFault(bool* printed) {
    if (printed != nullptr)
        *printed = sloFaultPrinted;
    return sloFault;
}

// Set and neither empty nor "0", so that KNOBWRIGHT_VERBOSE=0 turns the reports off.
static bool slo_Verbose() {
    if (sloQuiet)
        return false;
    const char* verbose = std::getenv("KNOBWRIGHT_VERBOSE");
    return verbose != nullptr && *verbose != '\0' && std::strcmp(verbose, "0") != 0;
}

// Records a report: errno becomes EINVAL when it is 0, the first damage is kept as the
// load's fault, and with KNOBWRIGHT_VERBOSE the report is printed with the routine after it.
static void slo_Record(const char* routine, const char* message, bool damage, bool atLine) {
    if (errno == 0)
        errno = EINVAL;
    // A failing print (standard error closed) must not replace the recorded error.
    int recorded = errno;
    char where[SLO_WHERE_SIZE];
    long line = slo_LineNumber();
    if (atLine && line > 0)
        std::snprintf(where, sizeof where, "%s:%ld", sloReportFile, line);
    else
        std::snprintf(where, sizeof where, "%s", sloReportFile);
    bool verbose = slo_Verbose();
    if (damage && sloFault[0] == '\0') {
        std::snprintf(sloFault, sizeof sloFault, "%s: %s", where, message);
        sloFaultPrinted = verbose;
    }
    if (verbose)
        std::fprintf(stderr, "knobwright: %s: %s%s [%s]\n", where, damage ? "" : "note: ", message,
                     routine);
    errno = recorded;
}

void slo_Report(const char* routine, const char* message) {
    slo_Record(routine, message, true, true);
}

void slo_Note(const char* routine, const char* message) {
    slo_Record(routine, message, false, true);
}

void slo_ReportOpen(const char* routine, const char* message) {
    slo_Record(routine, message, true, false);
}

// The words for each reader's section, in the order of the file.
struct SloSectionName {
    const char* routine;
    const char* section;
};

static const SloSectionName sloSectionNames[] = {
    {"Slo_GetDefFile", "header"},         {"slo_GetStrings", "string section"},
    {"slo_GetFcons", "constant section"}, {"slo_GetTextures", "texture section"},
    {"slo_GetTables", "symbol section"},  {"slo_GetSymbol", "symbol section"},
    {"GetArgs", "argument section"},      {"slo_GetOps", "operator section"},
};

void slo_ReportEnd(const ByteStream* stream, const char* routine, long long declared,
                   long long read) {
    const char* section = "file";
    for (const SloSectionName& row : sloSectionNames) {
        if (std::strcmp(row.routine, routine) == 0)
            section = row.section;
    }
    // A read that failed says why; otherwise the data simply ended.
    const char* what = "file ends";
    const char* reason = "";
    const char* reasonText = "";
    if (stream != nullptr && (stream->flags & BS_ERROR) != 0) {
        if (stream->failure == BS_GZIP_CUT || stream->failure == BS_GZIP_CORRUPT) {
            what = bs_FailureText(stream);
        } else {
            what = "reading fails";
            reason = ": ";
            reasonText = bs_FailureText(stream);
        }
    }
    char message[SLO_MESSAGE_SIZE];
    if (declared < 0)
        std::snprintf(message, sizeof message, "%s before the %s%s%s", what, section, reason,
                      reasonText);
    else if (read < 0)
        std::snprintf(message, sizeof message, "%s inside the %s%s%s", what, section, reason,
                      reasonText);
    else
        std::snprintf(message, sizeof message, "%s inside the %s (%lld declared, %lld read)%s%s",
                      what, section, declared, read, reason, reasonText);
    slo_Report(routine, message);
}

void slo_OutOfMemory(const char* routine, const char* what, int size) {
    if (sloOutOfMemory[0] == '\0')
        std::snprintf(sloOutOfMemory, sizeof sloOutOfMemory, "%s: out of memory (%d bytes for %s)",
                      routine, size, what);
}

const char* Slo_OutOfMemoryLine() {
    return sloOutOfMemory[0] != '\0' ? sloOutOfMemory : nullptr;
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
    slo_FreeSymbolNames(shader);
    std::free(shader->filePath);
    std::free(shader);
}

// Slo_GetDefFile once the reports have begun.
static SloShader* slo_ReadShader(ByteStream* stream, const char* requestedName) {
    char line[SLO_HEADER_LINE_SIZE];
    int stored = 0;
    if (slo_ReadLine(stream, line, SLO_HEADER_LINE_SIZE, false, &stored) < 0) {
        // Only the appended LF: not a byte came.
        if (stored <= 1 && (stream->flags & BS_ERROR) == 0)
            slo_Report("Slo_GetDefFile", "file is empty");
        else
            slo_ReportEnd(stream, "Slo_GetDefFile", 0, -1);
        return nullptr;
    }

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
    // Versions 5 and 6 differ from 4 only in operator lines that carry three more
    // integers, which the operator scanner does not read; later generations do not parse.
    if (versionMajor > SLO_FORMAT_MAJOR_MAX) {
        char message[SLO_MESSAGE_SIZE];
        std::snprintf(message, sizeof message,
                      "format version %d.%d is newer than this program reads (up to %d)",
                      versionMajor, versionMinor, SLO_FORMAT_MAJOR_MAX);
        slo_Report("Slo_GetDefFile", message);
        return nullptr;
    }
    for (int i = 0; i < lineCount; ++i) {
        if (slo_getline(stream, line, SLO_HEADER_LINE_SIZE) < 0) {
            slo_ReportEnd(stream, "Slo_GetDefFile", lineCount, -1);
            return nullptr;
        }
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
        slo_Report("Slo_GetDefFile", "bad shader header");
        return nullptr;
    }

    auto* shader = static_cast<SloShader*>(std::calloc(1, static_cast<size_t>(size)));
    if (shader == nullptr) {
        slo_OutOfMemory("Slo_GetDefFile", "shader definition", size);
        return nullptr;
    }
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
    if (Slo_OutOfMemoryLine() != nullptr) {
        // The names interned before memory ran out belong to no shader.
        slo_ClearOpNames();
        slo_FreeShader(shader);
        return nullptr;
    }
    return shader;
}

SloShader* Slo_GetDefFile(ByteStream* stream, const char* requestedName) {
    if (stream == nullptr)
        return nullptr;
    if (requestedName == nullptr)
        requestedName = "";
    slo_BeginReports(requestedName);
    return slo_ReadShader(stream, requestedName);
}

SloShader* Slo_GetDefFileNamed(ByteStream* stream, const char* requestedName,
                               const char* fileName) {
    if (stream == nullptr)
        return nullptr;
    if (requestedName == nullptr)
        requestedName = "";
    slo_BeginFileReports(fileName);
    return slo_ReadShader(stream, requestedName);
}

void Slo_DisposeShader(SloShader* shader) {
    slo_ClearOpNames();
    if (shader != nullptr)
        slo_FreeShader(shader);
}
