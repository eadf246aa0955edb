// The program entry: the four output files, their headers and the argument walk.
#include "driver/driver.h"
#include "driver/replace.h"
#include "driver/update.h"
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

const char* dsOutputPaths[DS_COUNT] = {"RMatmosphere.ds", "RMdisplace.ds", "RMlight.ds",
                                       "RMshader.ds"};

FILE* dsOutputs[DS_COUNT];

// The four files being replaced, in the order of dsOutputPaths.
static DsReplacement dsReplacements[DS_COUNT];

int dsStdoutErrno;

// The stdio buffers of the output files: blocks reach the files in 64 KiB writes instead of
// the runtime's usual 4 KiB.
static const size_t DS_OUTPUT_BUFSIZE = 65536;
static char dsOutputBuffers[DS_COUNT][DS_OUTPUT_BUFSIZE];

static const char* const dsDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
static const char* const dsMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The last second of the year 9999: later times do not fit the four-digit year.
static const long long DS_EPOCH_MAX = 253402300799LL;

bool HasSloSuffix(const char* text) {
    if (text == nullptr)
        return false;
    size_t length = std::strlen(text);
    return length >= 4 && std::memcmp(text + length - 4, ".slo", 4) == 0;
}

// value brought into low..high, so that every field has its fixed width.
static int ds_Clamp(int value, int low, int high) {
    return value < low ? low : value > high ? high : value;
}

// Writes value (0..10^digits - 1) as digits decimal digits with leading zeros.
static char* ds_PutDigits(char* out, int value, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + digits;
}

static char* ds_PutText(char* out, const char* text, char after) {
    while (*text != '\0')
        *out++ = *text++;
    *out++ = after;
    return out;
}

void ds_FormatTime(const std::tm* time, char* buffer) {
    char* out = ds_PutText(buffer, dsDayNames[ds_Clamp(time->tm_wday, 0, 6)], ' ');
    out = ds_PutText(out, dsMonthNames[ds_Clamp(time->tm_mon, 0, 11)], ' ');
    out = ds_PutDigits(out, ds_Clamp(time->tm_mday, 0, 99), 2);
    *out++ = ' ';
    out = ds_PutDigits(out, ds_Clamp(time->tm_hour, 0, 99), 2);
    *out++ = ':';
    out = ds_PutDigits(out, ds_Clamp(time->tm_min, 0, 99), 2);
    *out++ = ':';
    out = ds_PutDigits(out, ds_Clamp(time->tm_sec, 0, 99), 2);
    *out++ = ' ';
    out = ds_PutDigits(out, ds_Clamp(time->tm_year, -1900, 9999 - 1900) + 1900, 4);
    *out++ = '\n';
    *out = '\0';
}

int ds_ParseEpoch(const char* text, long long* seconds) {
    if (text == nullptr || *text == '\0')
        return -1;
    long long value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return -1;
        value = value * 10 + (*p - '0');
        if (value > DS_EPOCH_MAX)
            return -1;
    }
    *seconds = value;
    return 0;
}

void ds_EpochToUtc(long long seconds, std::tm* out) {
    if (seconds < 0)
        seconds = 0;
    if (seconds > DS_EPOCH_MAX)
        seconds = DS_EPOCH_MAX;
    long long days = seconds / 86400;
    int secondOfDay = static_cast<int>(seconds % 86400);
    // The civil date of a day count, in years that start on the first of March, so that the
    // leap day is the last day of its year; 719468 days lie between 0000-03-01 and 1970-01-01.
    long long shifted = days + 719468;
    long long era = shifted / 146097;
    long long dayOfEra = shifted - era * 146097;
    long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    long long monthFromMarch = (5 * dayOfYear + 2) / 153;
    long long month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
    long long year = era * 400 + yearOfEra + (month <= 2 ? 1 : 0);
    std::memset(out, 0, sizeof *out);
    out->tm_year = static_cast<int>(year - 1900);
    out->tm_mon = static_cast<int>(month - 1);
    out->tm_mday = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    out->tm_hour = secondOfDay / 3600;
    out->tm_min = secondOfDay / 60 % 60;
    out->tm_sec = secondOfDay % 60;
    out->tm_wday = static_cast<int>((days + 4) % 7); // 1970-01-01 was a Thursday
}

// The clock in local time. *now is the clock in seconds, -1 when the runtime cannot tell
// it; false when it cannot be told or converted. Windows gets the 64-bit clock, since the
// 32-bit time_t of its runtime ends in 2038.
static bool ds_LocalNow(std::tm* out, long long* now) {
#ifdef _WIN32
    __time64_t clock = _time64(nullptr);
    *now = clock;
    return clock != -1 && _localtime64_s(out, &clock) == 0;
#else
    std::time_t clock = std::time(nullptr);
    *now = clock == static_cast<std::time_t>(-1) ? -1 : static_cast<long long>(clock);
    return *now != -1 && localtime_r(&clock, out) != nullptr;
#endif
}

// The time of the run: SOURCE_DATE_EPOCH in UTC when it is set, otherwise the clock in local
// time. Returns -1 when SOURCE_DATE_EPOCH is not a valid timestamp.
static int ds_RunTime(std::tm* out) {
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (epoch != nullptr) {
        long long seconds = 0;
        if (ds_ParseEpoch(epoch, &seconds) != 0)
            return -1;
        ds_EpochToUtc(seconds, out);
        return 0;
    }
    // A clock without local time shows UTC; one the runtime cannot tell, the epoch's start.
    long long now = -1;
    if (!ds_LocalNow(out, &now))
        ds_EpochToUtc(now < 0 ? 0 : now, out);
    return 0;
}

// Empties a file written in place. Only a regular file has a length to cut: a device or a
// pipe in the file's place is written to as it is.
static int ds_Empty(FILE* stream) {
    int descriptor = fileno(stream);
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        return 0;
#ifdef _WIN32
    return _chsize(descriptor, 0);
#else
    return ftruncate(descriptor, 0);
#endif
}

static void ds_RollBackOutputs() {
    for (int i = 0; i < DS_COUNT; ++i) {
        ds_RollBackReplacement(&dsReplacements[i]);
        dsOutputs[i] = nullptr;
    }
}

// Takes the four output files for replacing. Every check comes before any file changes: a
// file that may not be replaced leaves all four as they were. An update reads the files
// once all four are taken; only then are the files written in place emptied. Returns 0, or
// the exit status after the report.
static int ds_OpenOutputs() {
    for (int i = 0; i < DS_COUNT; ++i) {
        if (ds_TakeReplacement(&dsReplacements[i], dsOutputPaths[i]) != 0) {
            ds_RollBackOutputs();
            return 2;
        }
        FILE* stream = dsReplacements[i].stream;
        // Before the first write; a stream that keeps its own buffer is just as good.
        std::setvbuf(stream, dsOutputBuffers[i], _IOFBF, DS_OUTPUT_BUFSIZE);
        dsOutputs[i] = stream;
    }
    int read = ds_UpdateReadOutputs();
    if (read != 0) {
        ds_RollBackOutputs();
        return read;
    }
    for (int i = 0; i < DS_COUNT; ++i) {
        if (dsReplacements[i].inPlace && ds_Empty(dsOutputs[i]) != 0) {
            int reason = errno;
            std::fprintf(stderr, "knobwright: cannot empty %s: %s\n", dsOutputPaths[i],
                         std::strerror(reason));
            ds_RollBackOutputs();
            return 2;
        }
    }
    return 0;
}

void ds_NoteWriteError(FILE* stream, int reason) {
    if (reason == 0)
        return;
    if (stream == stdout) {
        if (dsStdoutErrno == 0)
            dsStdoutErrno = reason;
        return;
    }
    for (int i = 0; i < DS_COUNT; ++i) {
        if (dsOutputs[i] == stream && dsReplacements[i].error == 0)
            dsReplacements[i].error = reason;
    }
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

// Closes every output file, each brought to disk, and only when all four were written
// completely puts each in its place; otherwise every file stays as it was. A file that was
// not written completely or could not be put in its place is reported. Returns 0, or -1.
static int ds_CloseOutputs() {
    int result = 0;
    for (int i = 0; i < DS_COUNT; ++i) {
        dsOutputs[i] = nullptr;
        int reason = ds_CloseReplacement(&dsReplacements[i]);
        if (reason == 0)
            continue;
        std::fprintf(stderr, "knobwright: error writing %s: %s\n", dsOutputPaths[i],
                     std::strerror(reason));
        result = -1;
    }
    if (result != 0) {
        ds_RollBackOutputs();
        return -1;
    }
    for (int i = 0; i < DS_COUNT; ++i) {
        int reason = ds_CommitReplacement(&dsReplacements[i]);
        if (reason == 0)
            continue;
        std::fprintf(stderr, "knobwright: cannot replace %s: %s\n", dsOutputPaths[i],
                     std::strerror(reason));
        result = -1;
    }
    return result;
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
        ds_NoteNoShader();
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

// The conversion of the shaders from argv[first] on into the four output files; with update,
// into the files as they are.
static int ds_Convert(int argc, char** argv, int first, bool strict, bool update) {
    std::tm time{};
    if (ds_RunTime(&time) != 0) {
        std::fputs("knobwright: SOURCE_DATE_EPOCH is not a valid timestamp\n", stderr);
        return 2;
    }
    if (update) {
        int refused = ds_UpdatePrepare(argc, argv, first, strict);
        if (refused >= 0)
            return refused;
    }
    int opened = ds_OpenOutputs();
    if (opened != 0)
        return opened;
    ds_WriteHeaders(&time);
    int walked = ds_WalkArguments(argc, argv, first, strict);
    if (walked == 0 && ds_UpdateWriteOutputs() != 0)
        walked = -1;
    if (walked != 0) {
        ds_RollBackOutputs();
        ds_FinishStandardOutput();
        return 1;
    }
    int closed = ds_CloseOutputs();
    int reported = ds_FinishStandardOutput();
    if (closed != 0 || reported != 0)
        return 2;
    return strict && ds_FaultCount() > 0 ? 3 : 0;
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
    if (options.outputDir != nullptr && ds_UseOutputDirectory(options.outputDir) != 0)
        return 2;
    int status = ds_Convert(argc, argv, options.first, options.strict, options.update);
    ds_UpdateForget();
    ds_ForgetOutputDirectory();
    return status;
}
