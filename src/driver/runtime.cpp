// The run's time: the text of the headers' "Generated:" line, from SOURCE_DATE_EPOCH or the
// clock.
#include "driver/driver.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

static const char* const dsDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
static const char* const dsMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The last second of the year 9999: later times do not fit the four-digit year.
static const long long DS_EPOCH_MAX = 253402300799LL;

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

int ds_RunTime(std::tm* out) {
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
