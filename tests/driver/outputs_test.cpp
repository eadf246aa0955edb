// The driver's helpers: the suffix test, the time text, SOURCE_DATE_EPOCH and the writing
// of words and quoted texts.
#include "driver/driver.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// A name passes when its last four bytes are exactly ".slo", in lower case. Nothing need stand
// before the suffix, so ".slo" alone passes, while one trailing space is enough to refuse a name.
TEST(HasSloSuffix, Table) {
    struct {
        const char* text;
        bool accepted;
    } const cases[] = {
        {"plastic.slo", true},
        {".slo", true},
        {"lib/plastic.slo", true},
        {"a b.slo", true},
        {"x.slo.slo", true},
        {"plastic.SLO", false},
        {"plastic.Slo", false},
        {"plastic.slo ", false},
        {"plastic.sl", false},
        {"slo", false},
        {"", false},
        {"-h", false},
        {"--help", false},
        {"plastic.txt", false},
        {"plasticslo", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HasSloSuffix(c.text), c.accepted) << c.text;
    // Null is a permitted argument and counts as a name without the suffix.
    EXPECT_FALSE(HasSloSuffix(nullptr));
}

// Builds a tm from calendar numbers: 1970 is stored as 70 and January as 0. Nothing is normalised,
// so out-of-range values such as month 13 or hour -1 reach ds_FormatTime as they are.
std::tm Time(int year, int month, int day, int hour, int minute, int second, int weekday) {
    std::tm time{};
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    // The weekday is not derived from the date, so each row has to give the right one: 0 is
    // Sunday, 4 Thursday.
    time.tm_wday = weekday;
    return time;
}

// The text is always 25 characters and a terminator, with the day padded by a zero where asctime
// would use a space. In the last row values are limited to what fits the width, not to the
// calendar: year 12000 becomes 9999, day 100 becomes 99 and hour -1 becomes 00, but minute 60 and
// second 61 stay.
TEST(FormatTime, Table) {
    struct {
        std::tm time;
        const char* text;
    } const cases[] = {
        {Time(1970, 1, 1, 0, 0, 0, 4), "Thu Jan 01 00:00:00 1970\n"},
        {Time(2023, 11, 14, 22, 13, 20, 2), "Tue Nov 14 22:13:20 2023\n"},
        {Time(2024, 2, 29, 9, 5, 7, 4), "Thu Feb 29 09:05:07 2024\n"},
        {Time(1999, 12, 31, 23, 59, 59, 5), "Fri Dec 31 23:59:59 1999\n"},
        {Time(2001, 7, 7, 7, 7, 7, 6), "Sat Jul 07 07:07:07 2001\n"},
        {Time(2010, 3, 1, 12, 0, 0, 1), "Mon Mar 01 12:00:00 2010\n"},
        {Time(2017, 4, 2, 1, 2, 3, 0), "Sun Apr 02 01:02:03 2017\n"},
        {Time(2005, 5, 3, 0, 0, 0, 2), "Tue May 03 00:00:00 2005\n"},
        {Time(2006, 6, 7, 0, 0, 0, 3), "Wed Jun 07 00:00:00 2006\n"},
        {Time(2008, 8, 8, 0, 0, 0, 5), "Fri Aug 08 00:00:00 2008\n"},
        {Time(2009, 9, 9, 0, 0, 0, 3), "Wed Sep 09 00:00:00 2009\n"},
        {Time(2012, 10, 10, 0, 0, 0, 3), "Wed Oct 10 00:00:00 2012\n"},
        {Time(9999, 12, 31, 23, 59, 59, 5), "Fri Dec 31 23:59:59 9999\n"},
        {Time(812, 1, 1, 0, 0, 0, 0), "Sun Jan 01 00:00:00 0812\n"},
        // Fields out of range keep the fixed width.
        {Time(12000, 13, 100, -1, 60, 61, 9), "Sat Dec 99 00:60:61 9999\n"},
    };
    for (const auto& c : cases) {
        char buffer[32];
        // The fill gives byte 26 a known value, so a write just past the terminator at index 25
        // shows up.
        std::memset(buffer, 'x', sizeof buffer);
        ds_FormatTime(&c.time, buffer);
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(buffer[26], 'x'); // nothing past the 26 bytes
    }
}

// Only plain decimal digits are accepted, with no sign, space or prefix, and leading zeros do not
// mean octal. The 23-digit row does not fit a long long, so it must be refused rather than wrap
// into the valid range.
TEST(ParseEpoch, Table) {
    struct {
        const char* text;
        bool valid;
        long long seconds;
    } const cases[] = {
        {"0", true, 0},
        {"1700000000", true, 1700000000},
        {"0001", true, 1},
        {"2147483648", true, 2147483648LL},     // past a 32-bit time_t
        {"253402300799", true, 253402300799LL}, // the end of 9999
        {"253402300800", false, 0},
        {"99999999999999999999999", false, 0},
        {"", false, 0},
        {"-1", false, 0},
        {"+1", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"12abc", false, 0},
        {"1.5", false, 0},
        {"0x10", false, 0},
        {"abc", false, 0},
    };
    for (const auto& c : cases) {
        // No row expects -7, so a refused text that still wrote a result, or an accepted one that
        // wrote none, is caught. Starting at 0 would hide both for the value 0.
        long long seconds = -7;
        int result = ds_ParseEpoch(c.text, &seconds);
        if (!c.valid) {
            EXPECT_EQ(result, -1) << '"' << c.text << '"';
            EXPECT_EQ(seconds, -7) << '"' << c.text << '"';
            continue;
        }
        EXPECT_EQ(result, 0) << c.text;
        EXPECT_EQ(seconds, c.seconds) << c.text;
    }
    long long seconds = 0;
    // Null is refused like any malformed text.
    EXPECT_EQ(ds_ParseEpoch(nullptr, &seconds), -1);
}

// The UTC date of an epoch value, formatted as in the header.
std::string UtcText(long long seconds) {
    // Going through ds_FormatTime lets one string comparison cover the date, the time and the
    // weekday.
    std::tm time{};
    ds_EpochToUtc(seconds, &time);
    char buffer[32];
    ds_FormatTime(&time, buffer);
    return buffer;
}

// To check a row by hand, divide by 86400: 68169600 is day 789, which is 730 days for 1970 and
// 1971 plus 59, so February 29, 1972. Day 0 is a Thursday (4), and (4 + 789) % 7 = 2 gives
// Tuesday.
TEST(EpochToUtc, Table) {
    struct {
        long long seconds;
        const char* text;
    } const cases[] = {
        {0, "Thu Jan 01 00:00:00 1970\n"},
        {86399, "Thu Jan 01 23:59:59 1970\n"},
        {86400, "Fri Jan 02 00:00:00 1970\n"},
        {68169600, "Tue Feb 29 00:00:00 1972\n"},  // the first leap day
        {951782400, "Tue Feb 29 00:00:00 2000\n"}, // a leap day of a year divisible by 400
        {951868800, "Wed Mar 01 00:00:00 2000\n"},
        {1699344545, "Tue Nov 07 08:09:05 2023\n"},
        {2147483647, "Tue Jan 19 03:14:07 2038\n"}, // the last second of a 32-bit time_t
        {2147483648LL, "Tue Jan 19 03:14:08 2038\n"},
        {4107542400LL, "Mon Mar 01 00:00:00 2100\n"}, // 2100 has no leap day
        {32535215999LL, "Wed Dec 31 23:59:59 3000\n"},
        {253402300799LL, "Fri Dec 31 23:59:59 9999\n"},
        // Outside the range: clamped.
        {-1, "Thu Jan 01 00:00:00 1970\n"},
        {253402300800LL, "Fri Dec 31 23:59:59 9999\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UtcText(c.seconds), c.text) << c.seconds;
}

#ifndef _WIN32
// Every 37 days, 7 hours and 13 seconds from 1970 to 9999 agrees with the C library.
TEST(EpochToUtc, AgreesWithGmtime) {
    if (sizeof(std::time_t) < 8)
        GTEST_SKIP() << "the C library's time_t ends in 2038";
    // The step is 3222013 seconds, giving about 78,600 samples. Since it is no whole number of
    // days, weeks or minutes, the samples drift through weekdays, hours and seconds.
    for (long long seconds = 0; seconds <= 253402300799LL; seconds += 37 * 86400 + 7 * 3600 + 13) {
        std::time_t t = static_cast<std::time_t>(seconds);
        std::tm expected{};
        // ASSERT ends the test at the first mismatch, where EXPECT could report thousands.
        ASSERT_NE(gmtime_r(&t, &expected), nullptr);
        std::tm actual{};
        ds_EpochToUtc(seconds, &actual);
        ASSERT_EQ(actual.tm_year, expected.tm_year) << seconds;
        ASSERT_EQ(actual.tm_mon, expected.tm_mon) << seconds;
        ASSERT_EQ(actual.tm_mday, expected.tm_mday) << seconds;
        ASSERT_EQ(actual.tm_hour, expected.tm_hour) << seconds;
        ASSERT_EQ(actual.tm_min, expected.tm_min) << seconds;
        ASSERT_EQ(actual.tm_sec, expected.tm_sec) << seconds;
        ASSERT_EQ(actual.tm_wday, expected.tm_wday) << seconds;
    }
}
#endif

// A word stays bare unless it is empty or holds white space, a quote of either kind, a backslash
// or a brace. Inside the quotes only the double quote and the backslash get a backslash before
// them; tabs and line ends go out raw. So the three characters a\b become the six characters
// "a\\b".
TEST(WriteWord, Table) {
    struct {
        const char* text;
        const char* word;
    } const cases[] = {
        {"plastic", "plastic"},
        {"lib/plastic", "lib/plastic"},
        {"a.b-c_d$e", "a.b-c_d$e"},
        {"e'f", "\"e'f\""},
        {"'", "\"'\""},
        {"", "\"\""},
        {"my shaders/plastic", "\"my shaders/plastic\""},
        {"a\tb", "\"a\tb\""},
        {"a\rb", "\"a\rb\""},
        {"a\nb", "\"a\nb\""},
        {"a\"b", "\"a\\\"b\""},
        {"a\\b", "\"a\\\\b\""},
        {"{x}", "\"{x}\""},
        {"}", "\"}\""},
        {"C:\\shaders\\my plastic", "\"C:\\\\shaders\\\\my plastic\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kw_Written(ds_WriteWord, c.text), c.word) << c.text;
    // Null is written like the empty text, as a pair of quotes, so a word still appears in the
    // output.
    EXPECT_EQ(kw_Written(ds_WriteWord, nullptr), "\"\"");
}

// The same escapes as in ds_WriteWord, but no surrounding quotes are added, and spaces and braces
// change nothing. The two characters \" become the four \\\", and a trailing backslash is doubled
// so that it cannot escape a quote written after it.
TEST(WriteQuoted, Table) {
    struct {
        const char* text;
        const char* quoted;
    } const cases[] = {
        {"plastic", "plastic"},
        {"", ""},
        {"two words {and} tabs\t", "two words {and} tabs\t"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"C:\\maps\\", "C:\\\\maps\\\\"},
        {"\\\"", "\\\\\\\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kw_Written(ds_WriteQuoted, c.text), c.quoted) << c.text;
    // Here null writes nothing at all, unlike ds_WriteWord.
    EXPECT_EQ(kw_Written(ds_WriteQuoted, nullptr), "");
}

} // namespace
