// The program entry: the headers of the four output files and the argument walk.
#include "driver/driver.h"
#include "driver/updaterun.h"
#include "outputs/outputset.h"
#include "platform/host.h"
#include "query/query.h"
#include "version.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

int dsStdoutErrno;

const char dsHeaderFirst[] = "# Houdini VazeroZor Dialog Script generated automatically\n";
const char dsHeaderSecond[] = "# by knobwright. Contact " KNOBWRIGHT_CONTACT "\n";

bool HasSloSuffix(const char* text) {
    if (text == nullptr)
        return false;
    // In any case on Windows (MATTE.SLO), whose file system does not tell cases apart.
    return platform_EndsWithName(text, ".slo");
}

void ds_NoteWriteError(FILE* stream, int reason) {
    if (stream != stdout)
        ds_NoteOutputError(stream, reason);
    else if (dsStdoutErrno == 0)
        dsStdoutErrno = reason;
}

static void ds_WriteHeaders(const std::tm* time) {
    for (FILE* stream : dsOutputs) {
        char text[26];
        ds_FormatTime(time, text);
        std::fputs(dsHeaderFirst, stream);
        std::fputs(dsHeaderSecond, stream);
        std::fprintf(stream, "# Generated: %s\n", text);
    }
}

char* ds_CopyBaseName(const char* argument, size_t length, const char* routine) {
    char* baseName = static_cast<char*>(std::malloc(length + 1));
    if (baseName == nullptr) {
        int size = length >= INT_MAX ? INT_MAX : static_cast<int>(length + 1);
        std::fprintf(stderr, "%s: out of memory (%d bytes for base name)\n", routine, size);
        return nullptr;
    }
    std::memcpy(baseName, argument, length);
    baseName[length] = '\0';
    return baseName;
}

// The output directory of a run that merges (null: the current one).
static const char* dsTakeDirectory;

// The arguments of the run, for the stop rule's report.
static int dsArgc;
static char** dsArgv;

// The names a run takes, each a new text.
struct DsNames {
    char** names;
    int count;
    int stopped; // the argument the stop rule stopped at, reported after the walk; or -1
};

static void ds_FreeNames(DsNames* names) {
    for (int i = 0; i < names->count; ++i)
        std::free(names->names[i]);
    std::free(names->names);
    *names = DsNames{nullptr, 0, -1};
}

// The base names of argv[first ...]: with slo, each argument up to the first that does not
// end in ".slo" (the stop rule, reported at once when it takes no name, else after the
// walk) without its ending; without it, every argument,
// ".slo" dropped where it ends one. Returns 0, or -1 when memory runs out (reported).
static int ds_NamesOfArguments(int argc, char** argv, int first, bool slo, bool strict,
                               DsNames* out) {
    dsArgc = argc;
    dsArgv = argv;
    *out = DsNames{nullptr, 0, -1};
    int count = argc > first ? argc - first : 0;
    out->names = static_cast<char**>(std::calloc(count > 0 ? count : 1, sizeof(char*)));
    if (out->names == nullptr) {
        std::fprintf(stderr, "ds_Main: out of memory (%d bytes for base name)\n",
                     static_cast<int>(sizeof(char*)) * (count > 0 ? count : 1));
        return -1;
    }
    for (int i = first; i < argc; ++i) {
        bool suffix = HasSloSuffix(argv[i]);
        if (slo && !suffix) {
            out->stopped = i;
            if (out->count == 0)
                ds_NoteSkipped(argv[i], argc - i - 1, strict);
            break;
        }
        size_t length = std::strlen(argv[i]) - (suffix ? 4 : 0);
        char* name = ds_CopyBaseName(argv[i], length, "ds_Main");
        if (name == nullptr) {
            ds_FreeNames(out);
            return -1;
        }
        out->names[out->count++] = name;
    }
    return 0;
}

// The names of a run: every shader along the path with --all, else its arguments.
static int ds_TakeNames(int argc, char** argv, const DsOptions& options, bool slo, DsNames* out) {
    if (!options.all)
        return ds_NamesOfArguments(argc, argv, options.first, slo, options.strict, out);
    *out = DsNames{nullptr, 0, -1};
    SloFoundShaders* found = nullptr;
    bool ok = SloQuery_FindShaders(&found) == 0;
    size_t count = ok ? found->count : 0;
    if (ok) {
        out->names = static_cast<char**>(std::calloc(count > 0 ? count : 1, sizeof(char*)));
        ok = out->names != nullptr;
    }
    bool reported = false; // ds_CopyBaseName reports its own failure
    for (size_t i = 0; ok && i < count; ++i) {
        size_t length = std::strlen(found->shaders[i].name);
        out->names[i] = ds_CopyBaseName(found->shaders[i].name, length, "ds_Main");
        ok = out->names[i] != nullptr;
        reported = !ok;
        if (ok)
            out->count = static_cast<int>(i + 1);
    }
    if (found != nullptr)
        SloQuery_FreeFoundShaders(found);
    if (!ok) {
        if (!reported)
            std::fprintf(stderr, "ds_Main: out of memory (%d bytes for the shader names)\n",
                         static_cast<int>((count > 0 ? count : 1) * sizeof(char*)));
        ds_FreeNames(out);
        return -1;
    }
    return 0;
}

// Hands each name to the writer, then tells where the stop rule stopped; the writer ends the
// process when memory runs out while a shader loads.
static void ds_WalkNames(const DsNames& names, bool strict) {
    for (int i = 0; i < names.count; ++i) {
        WriteDialogScript(names.names[i]);
        ds_NoteShader(strict);
    }
    if (names.stopped >= 0 && names.count > 0)
        ds_NoteSkipped(dsArgv[names.stopped], dsArgc - names.stopped - 1, strict);
}

// Standard input, output and error opened on the null device when the process was started
// without them, so that no output file takes their place. Opened for reading only, a
// missing standard output still fails every write as a closed one does. A closed pipe on
// standard output fails the write instead of ending the process: the processing lines
// are a report, and the conversion goes on without them.
static void ds_GuardStandardStreams() {
#ifdef _WIN32
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (_get_osfhandle(descriptor) == -1) {
            int opened = _open("NUL", _O_RDONLY);
            if (opened >= 0 && opened != descriptor) {
                _dup2(opened, descriptor);
                _close(opened);
            }
        }
    }
#else
    std::signal(SIGPIPE, SIG_IGN);
    // Past a file-size limit a write fails with its reason, which is reported, instead of
    // ending the process with the outputs half written.
    std::signal(SIGXFSZ, SIG_IGN);
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) == -1 && errno == EBADF) {
            int opened = open("/dev/null", O_RDONLY);
            if (opened >= 0 && opened != descriptor) {
                dup2(opened, descriptor);
                close(opened);
            }
        }
    }
#endif
}

// The end of a run that changes no file because it read no shader: status 0, or 3 with
// strict (each of its shaders counted as a fault).
static int ds_NoneRead(bool strict, bool check) {
    if (!check)
        ds_NoteNoneRead(strict);
    if (ds_FinishStandardOutput() != 0)
        return 2;
    return strict ? 3 : 0;
}

// A plain conversion: the four files written as the shaders are read, and replaced.
static int ds_ConvertPlain(const DsNames& names, const DsOptions& options, const std::tm* time) {
    if (ds_TakeOutputs(options.outputDir) != 0)
        return 2;
    // The temporaries are written while the shaders are read, before the lock, so that
    // memory stays flat across a batch.
    ds_WriteHeaders(time);
    ds_WalkNames(names, options.strict);
    if (ds_UpdateReadCount() == 0) {
        ds_RollBackOutputs();
        return ds_NoneRead(options.strict, false);
    }
    // A conversion writes whole files, so it may go on where a folder cannot be locked.
    if (ds_LockOutputs() == DS_OUTPUTS_REFUSED) {
        ds_RollBackOutputs();
        ds_FinishStandardOutput();
        return 2;
    }
    // With --strict, a run that ends with status 3 changes no file.
    bool kept = options.strict && ds_FaultCount() > 0;
    int committed = 0;
    if (kept)
        ds_RollBackOutputs();
    else
        committed = ds_CommitOutputs();
    int reported = ds_FinishStandardOutput();
    if (committed != 0 || reported != 0)
        return 2;
    return kept ? 3 : 0;
}

// The end of a run that starts from the files as they are, once their new bodies are
// known: the headers, the bodies, the set committed. kept: --strict found a fault, and no
// file changes. leaveAbsent: the run only removes blocks (ds_UpdateWriteOutputs).
static int ds_WriteMerged(const std::tm* time, bool kept, bool leaveAbsent) {
    if (kept) {
        ds_RollBackOutputs();
        return ds_FinishStandardOutput() != 0 ? 2 : 3;
    }
    ds_WriteHeaders(time);
    if (ds_UpdateWriteOutputs(leaveAbsent) != 0) {
        ds_RollBackOutputs();
        ds_FinishStandardOutput();
        return 1;
    }
    int committed = ds_CommitOutputs();
    int reported = ds_FinishStandardOutput();
    return committed != 0 || reported != 0 ? 2 : 0;
}

// Takes and locks the set and reads the outputs as they are, for a run that merges them.
// Returns 0, or the exit status with the set rolled back.
static int ds_TakeMerged() {
    if (ds_TakeOutputs(dsTakeDirectory) != 0)
        return 2;
    // Without the lock another run's blocks could be lost: such a run does not go on.
    if (ds_LockOutputs() != DS_OUTPUTS_LOCKED) {
        ds_RollBackOutputs();
        ds_FinishStandardOutput();
        return 2;
    }
    // Under the lock from here on, so two updates never lose a block.
    int read = ds_UpdateReadOutputs();
    if (read != 0) {
        ds_RollBackOutputs();
        ds_FinishStandardOutput();
        return read;
    }
    return 0;
}

// --update and --check: the shaders read first, their blocks kept in memory; then the files
// are taken and merged, or compared.
static int ds_ConvertCollected(const DsNames& names, const DsOptions& options,
                               const std::tm* time) {
    dsTakeDirectory = options.outputDir;
    // A run that only prunes makes no file where none was.
    bool pruneOnly = options.prune && names.count == 0;
    int refused = ds_CollectBegin(options.outputDir);
    if (refused != 0)
        return refused;
    ds_SetProcessingLines(!options.check);
    ds_WalkNames(names, options.strict);
    if (names.count > 0 && ds_UpdateReadCount() == 0 && !options.prune)
        return ds_NoneRead(options.strict, options.check);
    if (options.check) {
        int status = ds_CheckOutputs(options.update, options.prune, pruneOnly);
        if (ds_FinishStandardOutput() != 0)
            return 2;
        if (status == 1 || status == 2)
            return status;
        return options.strict && ds_FaultCount() > 0 ? 3 : status;
    }
    int taken = ds_TakeMerged();
    if (taken != 0)
        return taken;
    if (options.prune)
        ds_UpdatePrune(true);
    return ds_WriteMerged(time, options.strict && ds_FaultCount() > 0, pruneOnly);
}

// A conversion: the shaders of argv[options.first ...] (or --all) into the four files.
static int ds_Convert(int argc, char** argv, const DsOptions& options) {
    std::tm time{};
    if (ds_RunTime(&time) != 0) {
        std::fputs("knobwright: SOURCE_DATE_EPOCH is not a valid timestamp\n", stderr);
        return 2;
    }
    DsNames names;
    if (ds_TakeNames(argc, argv, options, true, &names) != 0)
        return 1;
    // --update --prune without shaders only prunes.
    if (names.count == 0 && !(options.update && options.prune && !options.all)) {
        ds_FreeNames(&names);
        ds_NoteNoShader();
        return 2;
    }
    int status = options.update || options.check ? ds_ConvertCollected(names, options, &time)
                                                 : ds_ConvertPlain(names, options, &time);
    ds_FreeNames(&names);
    return status;
}

// --remove: every block of each name taken out of the four files; no shader is read.
static int ds_Remove(int argc, char** argv, const DsOptions& options) {
    std::tm time{};
    if (ds_RunTime(&time) != 0) {
        std::fputs("knobwright: SOURCE_DATE_EPOCH is not a valid timestamp\n", stderr);
        return 2;
    }
    DsNames names;
    if (ds_NamesOfArguments(argc, argv, options.first, false, options.strict, &names) != 0)
        return 1;
    int status = ds_CollectBegin(options.outputDir);
    for (int i = 0; status == 0 && i < names.count; ++i)
        ds_UpdateRemove(names.names[i]);
    ds_FreeNames(&names);
    if (status != 0)
        return status;
    dsTakeDirectory = options.outputDir;
    int taken = ds_TakeMerged();
    if (taken != 0)
        return taken;
    bool kept = ds_UpdateReportUnremoved(options.strict) > 0 && options.strict;
    return ds_WriteMerged(&time, kept, true);
}

int ds_FinishStandardOutput() {
    int reason = ds_CloseStream(stdout, dsStdoutErrno, false);
    if (reason == 0)
        return 0;
    std::fprintf(stderr, "knobwright: error writing standard output: %s\n", std::strerror(reason));
    return -1;
}

int ds_Main(int argc, char** argv) {
    ds_GuardStandardStreams();
    DsOptions options;
    if (ds_ReadOptions(argc, argv, &options) != 0)
        return 2;
    ds_SetQuiet(options.quiet);
    if (options.mode == DS_MODE_USAGE) {
        std::fputs(ds_UsageText(), stderr);
        return 2;
    }
    if (options.mode == DS_MODE_HELP || options.mode == DS_MODE_VERSION) {
        if (options.mode == DS_MODE_HELP)
            std::fputs(ds_HelpText(), stdout);
        else
            std::fputs("knobwright " KNOBWRIGHT_VERSION "\n", stdout);
        return ds_FinishStandardOutput() != 0 ? 2 : 0;
    }
    bool listing = options.mode == DS_MODE_LIST || options.mode == DS_MODE_JSON;
    // Named alone, with nothing to list or remove, is a slip: nothing is done.
    if ((listing || options.mode == DS_MODE_REMOVE) && !options.all && options.first >= argc) {
        std::fputs("knobwright: no shader named (see --help)\n", stderr);
        return 2;
    }
    // Reading the configuration may print the defaults dump, which a listing keeps off
    // standard output.
    if (listing)
        SloQuery_SetDumpStream(stderr);
    if (ds_UseShaderPath(&options) != 0)
        return 1;
    if (listing && !options.all)
        return ds_ListMain(argc - options.first, argv + options.first, options.mode == DS_MODE_JSON,
                           options.strict);
    if (listing) {
        DsNames names;
        if (ds_TakeNames(argc, argv, options, false, &names) != 0)
            return 1;
        int status = 2;
        if (names.count == 0)
            std::fputs("knobwright: no shader named (see --help)\n", stderr);
        else
            status =
                ds_ListMain(names.count, names.names, options.mode == DS_MODE_JSON, options.strict);
        ds_FreeNames(&names);
        return status;
    }
    if (options.outputDir != nullptr && ds_CheckOutputDirectory(options.outputDir) != 0)
        return 2;
    int status = options.mode == DS_MODE_REMOVE ? ds_Remove(argc, argv, options)
                                                : ds_Convert(argc, argv, options);
    ds_UpdateForget();
    return status;
}
