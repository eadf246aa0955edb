// The program entry: the four output files, their headers and the argument walk.
#include "driver/driver.h"
#include "version.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

const char* const dsOutputNames[DS_COUNT] = {"RMatmosphere.ds", "RMdisplace.ds", "RMlight.ds",
                                             "RMshader.ds"};

FILE* dsOutputs[DS_COUNT];

static const char* const dsDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
static const char* const dsMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The last second of the year 9999: later times do not fit the four-digit year.
static const long long DS_EPOCH_MAX = 253402300799LL;

static const char DS_USAGE[] =
    "usage: knobwright SHADER.slo [SHADER.slo ...]\n"
    "       knobwright --help | --version\n"
    "\n"
    "Writes a Houdini dialog-script block for each compiled shader into RMshader.ds,\n"
    "RMlight.ds, RMdisplace.ds or RMatmosphere.ds (surface, light, displacement and volume\n"
    "shaders) in the current directory; the four files are emptied first. The arguments are\n"
    "taken in order up to the first one that does not end in \".slo\".\n";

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
    if (static_cast<long long>(static_cast<std::time_t>(value)) != value)
        return -1;
    *seconds = value;
    return 0;
}

static bool ds_UtcTime(std::time_t seconds, std::tm* out) {
#ifdef _WIN32
    return gmtime_s(out, &seconds) == 0;
#else
    return gmtime_r(&seconds, out) != nullptr;
#endif
}

static bool ds_LocalTime(std::time_t seconds, std::tm* out) {
#ifdef _WIN32
    return localtime_s(out, &seconds) == 0;
#else
    return localtime_r(&seconds, out) != nullptr;
#endif
}

// The time of the run: SOURCE_DATE_EPOCH in UTC when it is set, otherwise the clock in local
// time. Returns -1 when SOURCE_DATE_EPOCH is not a valid timestamp.
static int ds_RunTime(std::tm* out) {
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (epoch != nullptr) {
        long long seconds = 0;
        if (ds_ParseEpoch(epoch, &seconds) != 0 ||
            !ds_UtcTime(static_cast<std::time_t>(seconds), out))
            return -1;
        return 0;
    }
    std::time_t now = std::time(nullptr);
    if (!ds_LocalTime(now, out) && !ds_UtcTime(now, out)) {
        // A clock the runtime cannot convert: show the start of the epoch.
        std::memset(out, 0, sizeof *out);
        out->tm_mday = 1;
        out->tm_year = 70;
        out->tm_wday = 4;
    }
    return 0;
}

static void ds_CloseQuietly() {
    for (FILE*& stream : dsOutputs) {
        if (stream != nullptr)
            std::fclose(stream);
        stream = nullptr;
    }
}

// Creates or empties each output file, then keeps it open for appending.
static int ds_OpenOutputs() {
    for (int i = 0; i < DS_COUNT; ++i) {
        FILE* stream = std::fopen(dsOutputNames[i], "w");
        if (stream != nullptr) {
            std::fclose(stream);
            stream = std::fopen(dsOutputNames[i], "a");
        }
        if (stream == nullptr) {
            int reason = errno;
            std::fprintf(stderr, "knobwright: cannot open %s: %s\n", dsOutputNames[i],
                         std::strerror(reason));
            ds_CloseQuietly();
            return -1;
        }
        dsOutputs[i] = stream;
    }
    return 0;
}

// Closes every output file; a stream on which any write failed is reported. Returns 0, or
// -1 when a file was not written completely.
static int ds_CloseOutputs() {
    int result = 0;
    for (int i = 0; i < DS_COUNT; ++i) {
        FILE* stream = dsOutputs[i];
        dsOutputs[i] = nullptr;
        if (stream == nullptr)
            continue;
        errno = 0;
        bool failed = std::fflush(stream) != 0;
        int reason = errno;
        failed = std::ferror(stream) != 0 || failed;
        errno = 0;
        if (std::fclose(stream) != 0) {
            failed = true;
            if (reason == 0)
                reason = errno;
        }
        if (!failed)
            continue;
        // An earlier failed write whose cause is no longer known.
        if (reason == 0)
            reason = EIO;
        std::fprintf(stderr, "knobwright: error writing %s: %s\n", dsOutputNames[i],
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

// Hands each argument up to the first without ".slo" to the writer, without the ending.
// Returns 0, or -1 when memory runs out for a base name.
static int ds_WalkArguments(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (!HasSloSuffix(argv[i]))
            break;
        size_t length = std::strlen(argv[i]) - 4;
        char* baseName = static_cast<char*>(std::malloc(length + 1));
        if (baseName == nullptr) {
            int size = length >= INT_MAX ? INT_MAX : static_cast<int>(length + 1);
            std::fprintf(stderr, "ds_Main: out of memory (%d bytes for base name)\n", size);
            return -1;
        }
        std::memcpy(baseName, argv[i], length);
        baseName[length] = '\0';
        WriteDialogScript(baseName);
        std::free(baseName);
    }
    return 0;
}

int ds_Main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(DS_USAGE, stdout);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs("knobwright " KNOBWRIGHT_VERSION "\n", stdout);
        return 0;
    }
    std::tm time{};
    if (ds_RunTime(&time) != 0) {
        std::fputs("knobwright: SOURCE_DATE_EPOCH is not a valid timestamp\n", stderr);
        return 2;
    }
    if (ds_OpenOutputs() != 0)
        return 2;
    ds_WriteHeaders(&time);
    int walked = ds_WalkArguments(argc, argv);
    int closed = ds_CloseOutputs();
    if (walked != 0)
        return 1;
    return closed != 0 ? 2 : 0;
}
