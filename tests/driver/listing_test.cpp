// The listings' texts: shortest float texts, JSON and terminal escaping, and what a run does
// when standard output cannot be written.
#include "driver/driver.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <regex>
#include <string>

namespace {

std::string Shortest(float value) {
    char text[DS_SHORTEST_TEXT_SIZE];
    std::memset(text, 'x', sizeof text);
    char* end = ds_FormatShortest(text, value);
    EXPECT_EQ(*end, '\0');
    EXPECT_EQ(static_cast<size_t>(end - text), std::strlen(text));
    return text;
}

TEST(FormatShortest, Table) {
    struct {
        uint32_t bits;
        const char* text;
    } const cases[] = {
        {0x00000000u, "0"},
        {0x80000000u, "-0"}, // the sign of zero is kept
        {0x3f000000u, "0.5"},
        {0xbf800000u, "-1"},
        {0x3dcccccdu, "0.1"}, // not 0.100000001
        {0x3f4ccccdu, "0.8"},
        {0x3e800000u, "0.25"},
        {0x40490fdbu, "3.1415927"},
        {0x4b800000u, "16777216"},
        {0x7149f2cau, "1e+30"},
        {0xf149f2cau, "-1e+30"},
        {0x7f7fffffu, "3.4028235e+38"}, // the largest float
        {0x00800000u, "1.1754944e-38"}, // the smallest normal
        {0x00000001u, "1e-45"},         // the smallest denormal
        {0x007fffffu, "1.1754942e-38"}, // the largest denormal
        {0x7f800000u, "inf"},
        {0xff800000u, "-inf"},
        {0x7fc00000u, "nan"},
        {0xffc00000u, "nan"}, // no sign on NaN
        {0x7f800001u, "nan"}, // a signalling NaN
    };
    for (const auto& c : cases)
        EXPECT_EQ(Shortest(std::bit_cast<float>(c.bits)), c.text) << std::hex << c.bits;
}

// The text reads back as the same bits, and it is a JSON number.
void ExpectRoundTrip(uint32_t bits, int* mismatches) {
    static const std::regex jsonNumber("-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][+-]?[0-9]+)?");
    float value = std::bit_cast<float>(bits);
    if (!std::isfinite(value))
        return;
    std::string text = Shortest(value);
    float back = std::strtof(text.c_str(), nullptr);
    if ((std::bit_cast<uint32_t>(back) != bits || !std::regex_match(text, jsonNumber)) &&
        ++*mismatches <= 10)
        ADD_FAILURE() << std::hex << bits << ": " << text;
}

TEST(FormatShortest, RoundTripsAsJsonNumbers) {
    std::mt19937 random(20241225u);
    int mismatches = 0;
    for (int i = 0; i < 300000; ++i)
        ExpectRoundTrip(static_cast<uint32_t>(random()), &mismatches);
    // Every exponent, with the lowest and highest mantissas and both signs.
    for (uint32_t biased = 0; biased < 255; ++biased) {
        for (uint32_t mantissa = 0; mantissa < 64; ++mantissa) {
            for (uint32_t sign : {0u, 0x80000000u}) {
                ExpectRoundTrip(sign | biased << 23 | mantissa, &mismatches);
                ExpectRoundTrip(sign | biased << 23 | (0x7fffffu - mantissa), &mismatches);
            }
        }
    }
}

std::string JsonFloat(float value) {
    char text[DS_SHORTEST_TEXT_SIZE];
    std::memset(text, 'x', sizeof text);
    char* end = ds_FormatJsonFloat(text, value);
    EXPECT_EQ(*end, '\0');
    EXPECT_EQ(static_cast<size_t>(end - text), std::strlen(text));
    return text;
}

// The shortest text, with ".0" where it has neither a point nor an exponent.
TEST(FormatJsonFloat, Table) {
    struct {
        uint32_t bits;
        const char* text;
    } const cases[] = {
        {0x00000000u, "0.0"},    {0x80000000u, "-0.0"},          {0x3f800000u, "1.0"},
        {0xbf800000u, "-1.0"},   {0x3f000000u, "0.5"},           {0x3dcccccdu, "0.1"},
        {0x44800000u, "1024.0"}, {0x4b800000u, "16777216.0"},    {0x7149f2cau, "1e+30"},
        {0x00000001u, "1e-45"},  {0x7f7fffffu, "3.4028235e+38"}, {0x7f800000u, "inf"},
        {0xff800000u, "-inf"},   {0x7fc00000u, "nan"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JsonFloat(std::bit_cast<float>(c.bits)), c.text) << std::hex << c.bits;
}

// Every finite float: the same bits read back, a JSON number with a fraction or an
// exponent, and no longer than the shortest text and ".0".
TEST(FormatJsonFloat, ReadsBackAsAFloat) {
    static const std::regex jsonFloat(
        "-?(0|[1-9][0-9]*)(\\.[0-9]+([eE][+-]?[0-9]+)?|[eE][+-]?[0-9]+)");
    std::mt19937 random(20261226u);
    int mismatches = 0;
    for (int i = 0; i < 200000; ++i) {
        uint32_t bits = static_cast<uint32_t>(random());
        float value = std::bit_cast<float>(bits);
        if (!std::isfinite(value))
            continue;
        std::string text = JsonFloat(value);
        std::string shortest = Shortest(value);
        float back = std::strtof(text.c_str(), nullptr);
        bool ok = std::bit_cast<uint32_t>(back) == bits && std::regex_match(text, jsonFloat) &&
                  (text == shortest || text == shortest + ".0");
        if (!ok && ++mismatches <= 10)
            ADD_FAILURE() << std::hex << bits << ": " << text;
    }
}

// The list column: the terminal's text when it differs from the JSON text (DEL and the C1
// controls, from UTF-8 or from single bytes, are escaped there too).
const char* const SAME = nullptr;

TEST(WriteText, Table) {
    struct {
        const char* text;
        const char* json;
        const char* list;
    } const cases[] = {
        {"", "", SAME},
        {"plastic", "plastic", SAME},
        {"a b/c{d}'e", "a b/c{d}'e", SAME},
        {"say \"hi\"", "say \\\"hi\\\"", SAME},
        {"C:\\maps\\", "C:\\\\maps\\\\", SAME},
        {"\b\f\n\r\t", "\\b\\f\\n\\r\\t", SAME},
        {"\x01\x1b[31m\x1f", "\\u0001\\u001b[31m\\u001f", SAME},
        {"\x7f", "\x7f", "\\u007f"},
        // Valid UTF-8 of 2, 3 and 4 bytes, from the lowest to the highest of each length.
        {"gr\xc3\xb6\xc3\x9f", "gr\xc3\xb6\xc3\x9f", SAME},
        {"\xc2\x80\xc2\x9b[2J\xdf\xbf", "\xc2\x80\xc2\x9b[2J\xdf\xbf", "\\u0080\\u009b[2J\xdf\xbf"},
        {"\xe0\xa0\x80\xe2\x82\xac\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf",
         "\xe0\xa0\x80\xe2\x82\xac\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf", SAME},
        {"\xf0\x90\x80\x80\xf0\x9f\x8e\xa8\xf4\x8f\xbf\xbf",
         "\xf0\x90\x80\x80\xf0\x9f\x8e\xa8\xf4\x8f\xbf\xbf", SAME},
        // Bytes that are not UTF-8 become the Latin-1 character of their value.
        {"caf\xe9", "caf\xc3\xa9", SAME},
        {"\x80\x85\x9f\xa0\xff", "\xc2\x80\xc2\x85\xc2\x9f\xc2\xa0\xc3\xbf",
         "\\u0080\\u0085\\u009f\xc2\xa0\xc3\xbf"},
        {"\xc0\xaf", "\xc3\x80\xc2\xaf", SAME},                                  // overlong '/'
        {"\xc1\xbf", "\xc3\x81\xc2\xbf", SAME},                                  // overlong DEL
        {"\xe0\x9f\xbf", "\xc3\xa0\xc2\x9f\xc2\xbf", "\xc3\xa0\\u009f\xc2\xbf"}, // overlong U+07FF
        {"\xf0\x8f\xbf\xbf", "\xc3\xb0\xc2\x8f\xc2\xbf\xc2\xbf",                 // overlong U+FFFF
         "\xc3\xb0\\u008f\xc2\xbf\xc2\xbf"},
        {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80", "\xc3\xad\xc2\xa0\\u0080"}, // U+D800
        {"\xed\xbf\xbf", "\xc3\xad\xc2\xbf\xc2\xbf", SAME},                      // U+DFFF
        {"\xf4\x90\x80\x80", "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80",                 // U+110000
         "\xc3\xb4\\u0090\\u0080\\u0080"},
        {"\xf5\xbf\xbf\xbf", "\xc3\xb5\xc2\xbf\xc2\xbf\xc2\xbf", SAME}, // no such lead byte
        // Sequences cut short, at the end and before another character.
        {"\xc3", "\xc3\x83", SAME},
        {"\xe2\x82", "\xc3\xa2\xc2\x82", "\xc3\xa2\\u0082"},
        {"\xf0\x9f\x8e", "\xc3\xb0\xc2\x9f\xc2\x8e", "\xc3\xb0\\u009f\\u008e"},
        {"\xe2\x82x\xc3\xb6", "\xc3\xa2\xc2\x82x\xc3\xb6", "\xc3\xa2\\u0082x\xc3\xb6"},
        {"\xc3\"", "\xc3\x83\\\"", SAME},
        {"\xe2\x82\xe2\x82\xac", "\xc3\xa2\xc2\x82\xe2\x82\xac", "\xc3\xa2\\u0082\xe2\x82\xac"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kw_Written(ds_WriteJsonText, c.text), c.json) << c.text;
        EXPECT_EQ(kw_Written(ds_WriteListText, c.text), c.list != SAME ? c.list : c.json) << c.text;
    }
    EXPECT_EQ(kw_Written(ds_WriteJsonText, nullptr), "");
    EXPECT_EQ(kw_Written(ds_WriteListText, nullptr), "");
}

// Runs the program on the example shaders with standard output going where options say.
ChildResult ListExamples(const char* mode, ChildOptions options) {
    TempDir home;
    options.cwd = std::string(KW_SOURCE_DIR) + "/examples";
    options.env = {"HOME=" + home.path, "LC_ALL=C"};
    return kw_Run({kw_Program(), mode, "plastic", "missing", "matte.slo"}, options);
}

TEST(ListingStandardOutput, WriteFailuresAreReported) {
    struct {
        const char* name;
        const char* path;
        bool brokenPipe;
        const char* reason;
    } const cases[] = {
        {"full device", "/dev/full", false, "No space left on device"},
        {"nobody reads", "", true, "Broken pipe"},
    };
    for (const auto& c : cases) {
        for (const char* mode : {"--list", "--json"}) {
            ChildOptions options;
            options.stdoutPath = c.path;
            options.stdoutBrokenPipe = c.brokenPipe;
            ChildResult result = ListExamples(mode, options);
            EXPECT_EQ(result.status, 2) << c.name << ' ' << mode;
            // The listing is written in blocks, so the shader that was not found is still
            // reached and told before the write fails.
            EXPECT_EQ(result.err,
                      std::string("knobwright: missing.slo: not found along the shader path (.:.)\n"
                                  "knobwright: error writing standard output: ") +
                          c.reason + "\n")
                << c.name << ' ' << mode;
        }
    }
}

} // namespace
