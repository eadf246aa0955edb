// The program entry: the headers of the four output files and the argument walk.
#include "driver/driver.h"
#include "driver/outputset.h"
#include "merge/merge.h"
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

const char* const dsOutputNames[DS_COUNT] = {"RMatmosphere.ds", "RMdisplace.ds", "RMlight.ds",
                                             "RMshader.ds"};

int dsStdoutErrno;

bool HasSloSuffix(const char* text) {
    if (text == nullptr)
        return false;
    size_t length = std::strlen(text);
    return length >= 4 && std::memcmp(text + length - 4, ".slo", 4) == 0;
}

int ds_CloseStream(FILE* stream, int reason, bool sync) {
    bool failed = reason != 0;
    errno = 0;
    if (std::fflush(stream) != 0) {
        failed = true;
        if (reason == 0)
            reason = errno;
    }
    failed = std::ferror(stream) != 0 || failed;
    // Only a regular file has bytes on a disk; a device or a pipe has nothing to bring there.
    struct stat status;
    if (!failed && sync && fstat(fileno(stream), &status) == 0 && S_ISREG(status.st_mode)) {
#ifdef _WIN32
        failed = _commit(fileno(stream)) != 0;
#else
        failed = fsync(fileno(stream)) != 0;
#endif
        if (failed && reason == 0)
            reason = errno;
    }
    errno = 0;
    if (std::fclose(stream) != 0) {
        failed = true;
        if (reason == 0)
            reason = errno;
    }
    if (!failed)
        return 0;
    return reason != 0 ? reason : EIO;
}

static void ds_WriteHeaders(const std::tm* time) {
    for (FILE* stream : dsOutputs) {
        char text[26];
        ds_FormatTime(time, text);
        std::fputs("# Houdini VazeroZor Dialog Script generated automatically\n", stream);
        std::fputs("# by knobwright. Contact " KNOBWRIGHT_CONTACT "\n", stream);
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

// Hands each argument from first up to the first without ".slo" to the writer, without
// the ending. Returns 0, or -1 when memory runs out for a base name.
static int ds_WalkArguments(int argc, char** argv, int first, bool strict) {
    if (first >= argc)
        ds_NoteNoShader(false);
    for (int i = first; i < argc; ++i) {
        if (!HasSloSuffix(argv[i])) {
            ds_NoteSkipped(argv[i], argc - i - 1, strict);
            break;
        }
        char* baseName = ds_CopyBaseName(argv[i], std::strlen(argv[i]) - 4, "ds_Main");
        if (baseName == nullptr)
            return -1;
        WriteDialogScript(baseName);
        ds_NoteShader(strict);
        std::free(baseName);
    }
    return 0;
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

// The conversion of the shaders from argv[first] on into the four output files; with
// --update, into the files as they are.
static int ds_Convert(int argc, char** argv, int first, const DsOptions& options) {
    if (options.strict && first >= argc) {
        ds_NoteNoShader(true);
        return 3;
    }
    std::tm time{};
    if (ds_RunTime(&time) != 0) {
        std::fputs("knobwright: SOURCE_DATE_EPOCH is not a valid timestamp\n", stderr);
        return 2;
    }
    if (options.update) {
        int refused = ds_UpdatePrepare(argc, argv, first, options.strict, options.outputDir);
        if (refused >= 0)
            return refused;
    }
    if (ds_TakeOutputs(options.outputDir) != 0)
        return 2;
    // Under the lock the set holds from here on, so two updates never lose a block.
    int read = ds_UpdateReadOutputs();
    if (read != 0) {
        ds_RollBackOutputs();
        return read;
    }
    ds_WriteHeaders(&time);
    int walked = ds_WalkArguments(argc, argv, first, options.strict);
    if (walked == 0 && ds_UpdateWriteOutputs() != 0)
        walked = -1;
    if (walked != 0) {
        ds_RollBackOutputs();
        ds_FinishStandardOutput();
        return 1;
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
    if (options.mode == DS_MODE_HELP || options.mode == DS_MODE_VERSION) {
        if (options.mode == DS_MODE_HELP)
            std::fputs(ds_HelpText(), stdout);
        else
            std::fputs("knobwright " KNOBWRIGHT_VERSION "\n", stdout);
        return ds_FinishStandardOutput() != 0 ? 2 : 0;
    }
    if (ds_UseShaderPath(&options) != 0)
        return 1;
    if (options.mode == DS_MODE_LIST || options.mode == DS_MODE_JSON)
        return ds_ListMain(argc - options.first, argv + options.first, options.mode == DS_MODE_JSON,
                           options.strict);
    if (options.outputDir != nullptr && ds_CheckOutputDirectory(options.outputDir) != 0)
        return 2;
    int status = ds_Convert(argc, argv, options.first, options);
    ds_UpdateForget();
    return status;
}
