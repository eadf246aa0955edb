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

// The stdio buffers of the output files: blocks reach the files in 64 KiB writes instead of
// the runtime's usual 4 KiB.
static const size_t DS_OUTPUT_BUFSIZE = 65536;
static char dsOutputBuffers[DS_COUNT][DS_OUTPUT_BUFSIZE];

static const char* const dsDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
static const char* const dsMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The last second of the year 9999: later times do not fit the four-digit year.
static const long long DS_EPOCH_MAX = 253402300799LL;

static const char DS_USAGE[] =
    "usage: knobwright SHADER.slo [SHADER.slo ...]\n"
    "       knobwright --list | --json SHADER [SHADER ...]\n"
    "       knobwright --help | --version\n"
    "\n"
    "Writes a Houdini dialog-script block for each compiled shader into RMshader.ds,\n"
    "RMlight.ds, RMdisplace.ds or RMatmosphere.ds (surface, light, displacement and volume\n"
    "shaders) in the current directory; the four files are emptied first. The arguments are\n"
    "taken in order up to the first one that does not end in \".slo\".\n"
    "\n"
    "--list and --json print each named shader's parameters (types, defaults, spaces) on\n"
    "standard output, for a reader or as one JSON document; no file is written. They exit\n"
    "with status 3 when a shader could not be found or read.\n";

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
        // Before the first write; a stream that keeps its own buffer is just as good.
        if (stream != nullptr)
            std::setvbuf(stream, dsOutputBuffers[i], _IOFBF, DS_OUTPUT_BUFSIZE);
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
    if (argc > 1 && (std::strcmp(argv[1], "--list") == 0 || std::strcmp(argv[1], "--json") == 0))
        return ds_ListMain(argc, argv);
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
