// The shader record: loading a compiled shader, disposing it, its operators, the reports.
#include "slo/slo_internal.h"

#include "defaults/defaults.h"
#include "filesys/filesys.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The program's load: the record of the loads that name none of their own (the program's
// selections, and a stream read outside any load), whose outcome Slo_LastFault and
// Slo_OutOfMemoryLine give.
static SloLoad sloProgramLoad;
// Set for a library: no report of the program's loads is printed.
static bool sloQuiet = false;

SloLoad* slo_ProgramLoad() {
    return &sloProgramLoad;
}

void slo_BeginLoad(SloLoad* load, const FsConfig* config, const char* name, const char* suffix) {
    load->config = config != nullptr ? config : fs_ProgramConfig();
    if (load == &sloProgramLoad)
        load->quiet = sloQuiet;
    load->reportName = name != nullptr ? name : "";
    load->reportSuffix = suffix != nullptr ? suffix : "";
    load->fault[0] = '\0';
    load->faultReason[0] = '\0';
    load->faultLine = 0;
    load->faultPrinted = false;
    load->cause = SLO_CAUSE_NONE;
    load->outOfMemory[0] = '\0';
    load->lineNumber = 0;
    load->lineEnded = true;
    load->notRegular = false;
}

SloLoad* slo_LoadOfShader(const SloShader* shader) {
    return shader != nullptr && shader->load != nullptr ? shader->load : &sloProgramLoad;
}

void slo_BeginFileReports(const char* fileName) {
    slo_BeginLoad(&sloProgramLoad, nullptr, fileName, "");
}

void slo_BeginReports(const char* name) {
    slo_BeginLoad(&sloProgramLoad, nullptr, name, ".slo");
}

void Slo_SetQuiet(bool quiet) {
    sloQuiet = quiet;
    sloProgramLoad.quiet = quiet;
    dflt_SetQuiet(quiet);
}

const char* Slo_LastFault(bool* printed) {
    if (printed != nullptr)
        *printed = sloProgramLoad.faultPrinted;
    return sloProgramLoad.fault;
}

// Set and neither empty nor "0", so that KNOBWRIGHT_VERBOSE=0 turns the reports off. The
// program's own variable, read from the process's environment.
static bool slo_Verbose(const SloLoad* load) {
    if (load->quiet)
        return false;
    const char* verbose = std::getenv("KNOBWRIGHT_VERBOSE");
    return verbose != nullptr && *verbose != '\0' && std::strcmp(verbose, "0") != 0;
}

// The cause of damage the load has not named otherwise.
static int slo_DamageCause(const SloLoad* load) {
    return load->cause != SLO_CAUSE_NONE ? load->cause : SLO_CAUSE_DAMAGED;
}

// Records a report: errno becomes EINVAL when it is 0, the first damage is kept as the
// load's fault, and with KNOBWRIGHT_VERBOSE the report is printed with the routine after it.
static void slo_Record(SloLoad* load, const char* routine, const char* message, bool damage,
                       bool atLine, int cause) {
    if (errno == 0)
        errno = EINVAL;
    // A failing print (standard error closed) must not replace the recorded error.
    int recorded = errno;
    long long line = atLine ? load->lineNumber : 0;
    // The text may shorten a long name (as the program has always printed it); the parts
    // are kept whole.
    char file[SLO_LOAD_TEXT_SIZE];
    std::snprintf(file, sizeof file, "%s%s", load->reportName, load->reportSuffix);
    char where[SLO_LOAD_TEXT_SIZE + 24];
    if (line > 0)
        std::snprintf(where, sizeof where, "%s:%lld", file, line);
    else
        std::snprintf(where, sizeof where, "%s", file);
    bool verbose = slo_Verbose(load);
    if (damage && load->fault[0] == '\0') {
        std::snprintf(load->fault, sizeof load->fault, "%s: %s", where, message);
        std::snprintf(load->faultReason, sizeof load->faultReason, "%s", message);
        load->faultLine = line > 0 ? line : 0;
        load->faultPrinted = verbose;
        if (load->cause == SLO_CAUSE_NONE)
            load->cause = cause;
    }
    if (verbose)
        std::fprintf(stderr, "knobwright: %s: %s%s [%s]\n", where, damage ? "" : "note: ", message,
                     routine);
    errno = recorded;
}

void slo_Report(SloLoad* load, const char* routine, const char* message) {
    slo_Record(load, routine, message, true, true, slo_DamageCause(load));
}

void slo_ReportCause(SloLoad* load, const char* routine, const char* message, int cause) {
    slo_Record(load, routine, message, true, true, cause);
}

void slo_Note(SloLoad* load, const char* routine, const char* message) {
    slo_Record(load, routine, message, false, true, SLO_CAUSE_NONE);
}

void slo_ReportOpen(SloLoad* load, const char* routine, const char* message, int cause) {
    slo_Record(load, routine, message, true, false, cause);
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
    SloLoad* load = slo_LoadOf(stream);
    if (stream != nullptr && stream->failure == BS_TOO_LARGE) {
        // Not damage of the file: the load is refused whole (slo_FinishLoad).
        char limit[SLO_MESSAGE_SIZE];
        std::snprintf(limit, sizeof limit, "larger than the %llu bytes this program reads",
                      stream->limit);
        slo_Record(load, routine, limit, true, false, SLO_CAUSE_TOO_LARGE);
        return;
    }
    // A gzip stream that gave nothing could not be read at all.
    int cause = SLO_CAUSE_DAMAGED;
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
            if (stream->delivered == 0)
                cause = SLO_CAUSE_UNREADABLE;
        } else {
            cause = SLO_CAUSE_UNREADABLE;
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
    slo_ReportCause(load, routine, message, load->cause != SLO_CAUSE_NONE ? load->cause : cause);
}

void slo_OutOfMemory(SloLoad* load, const char* routine, const char* what, int size) {
    if (load->outOfMemory[0] == '\0')
        std::snprintf(load->outOfMemory, sizeof load->outOfMemory,
                      "%s: out of memory (%d bytes for %s)", routine, size, what);
}

const char* Slo_OutOfMemoryLine() {
    return sloProgramLoad.outOfMemory[0] != '\0' ? sloProgramLoad.outOfMemory : nullptr;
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

// Frees a shader and everything it owns.
static void slo_FreeShader(SloShader* shader) {
    slo_FreeTable(shader->ops);
    slo_FreeTable(shader->symbols);
    std::free(shader->strings);
    slo_FreeTable(shader->stringTexts);
    slo_FreeTable(shader->floats);
    slo_FreeTable(shader->args);
    slo_FreeSymbolNames(shader);
    slo_FreeOpNames(shader->opNames);
    std::free(shader->filePath);
    std::free(shader);
}

// Slo_GetDefFile once the reports have begun.
static SloShader* slo_ReadShader(ByteStream* stream, const char* requestedName) {
    SloLoad* load = slo_LoadOf(stream);
    char line[SLO_HEADER_LINE_SIZE];
    int stored = 0;
    if (slo_ReadLine(stream, line, SLO_HEADER_LINE_SIZE, false, &stored) < 0) {
        // Only the appended LF: not a byte came.
        if (stored <= 1 && (stream->flags & BS_ERROR) == 0)
            slo_ReportCause(load, "Slo_GetDefFile", "file is empty",
                            load->notRegular ? SLO_CAUSE_UNREADABLE : SLO_CAUSE_DAMAGED);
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
        slo_ReportCause(load, "Slo_GetDefFile", message, SLO_CAUSE_TOO_NEW);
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
        slo_Report(load, "Slo_GetDefFile", "bad shader header");
        return nullptr;
    }

    auto* shader = static_cast<SloShader*>(std::calloc(1, static_cast<size_t>(size)));
    if (shader == nullptr) {
        slo_OutOfMemory(load, "Slo_GetDefFile", "shader definition", size);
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
    shader->load = load;

    if (slo_GetStrings(stream, shader) < 0 || slo_GetFcons(stream, shader) < 0 ||
        slo_GetTextures(stream, shader) < 0 || slo_GetTables(stream, shader) < 0 ||
        GetArgs(stream, shader) < 0) {
        slo_FreeShader(shader);
        return nullptr;
    }
    slo_GetOps(stream, opCount, shader, nullptr);
    // A file past the limit is refused whole, however much of it parsed.
    if (load->outOfMemory[0] != '\0' || stream->failure == BS_TOO_LARGE) {
        slo_FreeShader(shader);
        return nullptr;
    }
    shader->load = nullptr;
    return shader;
}

SloShader* slo_ReadShaderWith(SloLoad* load, ByteStream* stream, const char* requestedName) {
    stream->reader = load;
    stream->limit = load->maxBytes;
    SloShader* shader = slo_ReadShader(stream, requestedName);
    stream->reader = nullptr;
    return shader;
}

SloShader* Slo_GetDefFile(ByteStream* stream, const char* requestedName) {
    if (stream == nullptr)
        return nullptr;
    if (requestedName == nullptr)
        requestedName = "";
    slo_BeginReports(requestedName);
    return slo_ReadShaderWith(slo_ProgramLoad(), stream, requestedName);
}

SloShader* Slo_GetDefFileNamed(ByteStream* stream, const char* requestedName,
                               const char* fileName) {
    if (stream == nullptr)
        return nullptr;
    if (requestedName == nullptr)
        requestedName = "";
    slo_BeginFileReports(fileName);
    return slo_ReadShaderWith(slo_ProgramLoad(), stream, requestedName);
}

void Slo_DisposeShader(SloShader* shader) {
    if (shader != nullptr)
        slo_FreeShader(shader);
}
