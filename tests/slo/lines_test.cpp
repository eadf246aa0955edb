// Tests of the loader's field scanner and line reader.
#include "slo/slo_internal.h"
#include "support/testutil.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

TEST(SloParseInt, ReadsSignedDecimalsAndClamps) {
    struct Case {
        const char* text;
        int used;
        int value;
    };
    const Case cases[] = {
        {"0", 1, 0},
        {"-0", 2, 0},
        {"+5", 2, 5},
        {"42 rest", 2, 42},
        {"12abc", 2, 12},
        {"007", 3, 7},
        {"2147483647", 10, INT_MAX},
        {"-2147483648", 11, INT_MIN},
        {"2147483648", 10, INT_MAX},
        {"-2147483649", 11, INT_MIN},
        {"99999999999999999999999", 23, INT_MAX},
        {"-99999999999999999999999", 24, INT_MIN},
        {"", 0, -99},
        {"-", 0, -99},
        {"+x", 0, -99},
        {" 5", 0, -99}, // white space is the scanner's business
        {"x5", 0, -99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int value = -99;
        EXPECT_EQ(slo_ParseInt(c.text, &value), c.used);
        EXPECT_EQ(value, c.value);
    }
}

TEST(SloParseFloat, AgreesWithStrtofOnTheNumbersText) {
    struct Case {
        const char* text;
        int used;
    };
    const Case cases[] = {
        {"1", 1},
        {"-1e+010", 7},
        {"1e-006", 6},
        {".5", 2},
        {"5.", 2},
        {"+3.25e2x", 7},
        {"0.1", 3},
        {"1e", 1},
        {"1e+", 1},
        {"2E-3", 4},
        {"3.4e39", 6},
        {"-1e-50", 6},
        {"1.17549435e-38", 14},
        {"16777217", 8},
        {"0.30000001192092896", 19},
        {"123456789012345678901234567890", 30},
        {"1.5.5", 3},
        {"-.75e1", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        float value = -99.0f;
        errno = 0;
        ASSERT_EQ(slo_ParseFloat(c.text, &value), c.used);
        EXPECT_EQ(errno, 0) << "ERANGE leaked";
        std::string number(c.text, static_cast<size_t>(c.used));
        float expected = std::strtof(number.c_str(), nullptr);
        EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << value << " vs " << expected;
    }
    // Not numbers here, though strtof reads some of them.
    for (const char* text : {"", ".", "-", "+.e5", "e5", "inf", "nan", "infinity", " 1"}) {
        SCOPED_TRACE(text);
        float value = -99.0f;
        EXPECT_EQ(slo_ParseFloat(text, &value), 0);
        EXPECT_EQ(value, -99.0f);
    }
    // Hexadecimal forms are the number 0 followed by other text.
    float value = 1.0f;
    EXPECT_EQ(slo_ParseFloat("0x10", &value), 1);
    EXPECT_EQ(value, 0.0f);
    EXPECT_EQ(slo_ParseFloat("-0x1p3", &value), 2);
    EXPECT_TRUE(value == 0.0f && std::signbit(value));
}

// The reader computes short numbers itself; every number, short or long, must still give
// strtof's float bit for bit. Numbers of the shapes shaders hold, near the edges of the
// short form (2^24, ten digits, exponents of 10): a fixed seed keeps failures repeatable.
TEST(SloParseFloat, AgreesWithStrtofOnManyNumbers) {
    unsigned long long state = 20261222;
    auto next = [&state](unsigned long long bound) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (state >> 33) % bound;
    };
    const char* const edges[] = {"16777216",
                                 "16777217",
                                 "16777218",
                                 "33554431",
                                 "0.0000000001",
                                 "1e10",
                                 "1e11",
                                 "1e-10",
                                 "1e-11",
                                 "16777216e10",
                                 "16777217e-10",
                                 "0e99",
                                 "-0",
                                 "-0.0e-5",
                                 "000000000000000000000000001",
                                 "1.0000000000000000000000",
                                 "100000000000000000000e-20",
                                 "3.40282347e38",
                                 "1.4e-45",
                                 "0.1000000000"};
    std::vector<std::string> numbers(std::begin(edges), std::end(edges));
    for (int i = 0; i < 200000; ++i) {
        std::string text;
        if (next(4) == 0)
            text += next(2) ? "-" : "+";
        const unsigned long long magnitudes[] = {
            10, 1000, 100000, 16777300, 100000000, 10000000000ULL, 10000000000000000000ULL};
        std::string digits = std::to_string(next(magnitudes[next(7)]));
        digits.insert(0, next(3), '0');
        digits.append(next(3), '0');
        size_t point = next(digits.size() + 2);
        if (point <= digits.size())
            digits.insert(point, ".");
        text += digits;
        if (next(3) == 0)
            text += (next(2) ? "e" : "E") + std::to_string(static_cast<long>(next(27)) - 13);
        numbers.push_back(text);
    }
    int checked = 0;
    for (const std::string& text : numbers) {
        float value = -99.0f;
        int used = slo_ParseFloat(text.c_str(), &value);
        if (used == 0)
            continue; // a lone "." or sign
        ASSERT_EQ(used, static_cast<int>(text.size())) << text;
        float expected = std::strtof(text.c_str(), nullptr);
        ASSERT_EQ(std::memcmp(&value, &expected, sizeof value), 0)
            << text << ": " << value << " vs " << expected;
        ++checked;
    }
    EXPECT_GT(checked, 190000);
}

TEST(SloScan, CountsFieldsLikeTheLoaderNeeds) {
    int a = -1, b = -1, c = -1, d = -1;
    auto reset = [&] { a = b = c = d = -1; };
    const char* header = "shader_obj %d.%d %d %d";
    struct Case {
        const char* text;
        int count;
        int a, b, c, d;
    };
    const Case headers[] = {
        {"shader_obj 4.0 3\n", 3, 4, 0, 3, -1},
        {"shader_obj 4.1 2 9\n", 4, 4, 1, 2, 9},
        {"shader_obj4.0 3", 3, 4, 0, 3, -1}, // white space in a format matches none
        {"shader_obj  \t 4. 7\t 3", 3, 4, 7, 3, -1},
        {"shader_obj 4 3\n", 1, 4, -1, -1, -1}, // the "." must be there
        {"shader_obj 4.0\n", 2, 4, 0, -1, -1},
        {" shader_obj 4.0 3\n", 0, -1, -1, -1, -1}, // the word starts in column one
        {"Shader_obj 4.0 3\n", 0, -1, -1, -1, -1},
        {"shader_ob", 0, -1, -1, -1, -1},
        {"", 0, -1, -1, -1, -1},
        {"shader_obj -5.-2 +1\n", 3, -5, -2, 1, -1},
    };
    for (const Case& h : headers) {
        SCOPED_TRACE(h.text);
        reset();
        EXPECT_EQ(slo_Scan(h.text, header, &a, &b, &c, &d), h.count);
        EXPECT_EQ(a, h.a);
        EXPECT_EQ(b, h.b);
        EXPECT_EQ(c, h.c);
        EXPECT_EQ(d, h.d);
    }

    char name[8];
    reset();
    EXPECT_EQ(slo_Scan("  _assign\t2 0 0 0 0\n", "%7s\t%d %d", name, &a, &b), 3);
    EXPECT_STREQ(name, "_assign");
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 0);
    reset();
    EXPECT_EQ(slo_Scan("_return 2\n", "%7s\t%d %d", name, &a, &b), 2);
    // A width stops the field; the scan goes on right after it.
    EXPECT_EQ(slo_Scan("abcd5", "%3s%d", name, &a), 1);
    EXPECT_STREQ(name, "abc");
    EXPECT_EQ(slo_Scan("abc5", "%3s%d", name, &a), 2);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(slo_Scan("abc", "%s", name), 0) << "%s needs a width";
    EXPECT_EQ(slo_Scan("\n", "%7s", name), 0);
    EXPECT_EQ(slo_Scan("100% 7", "100%% %d", &a), 1);
    EXPECT_EQ(a, 7);

    float f = 0.0f;
    EXPECT_EQ(slo_Scan("   -1e+010 junk\n", "%f", &f), 1);
    EXPECT_EQ(f, -1e10f);
    EXPECT_EQ(slo_Scan("junk\n", "%f", &f), 0);
    EXPECT_EQ(slo_Scan("3 10\n", "%d %d", &a, &b), 2);
    EXPECT_EQ(slo_Scan("3\n", "%d %d", &a, &b), 1);
    EXPECT_EQ(slo_Scan("3 x\n", "%d %d", &a, &b), 1);
}

// The scanners for the loader's line shapes give what the format scanner gives for the
// formats they stand for: the same count, the same fields, the same untouched fields.
TEST(SloLineScanners, AgreeWithTheFormatScanner) {
    const char* const lines[] = {
        "Ka 4 5 -1 0 3 1 1 7 1 0 0\n",
        "  pts\t2 5 0 -1 2 0 0 0 0 0 0 4\n",
        "Ka 4 5 -1 0 3 1 1 7 1 0 0 4 99 junk\n",
        "Ka 4 5 -1 0 3 1 1 7 1 0\n",
        "Ka 4 5 -1 0 3 1 1 x7 1 0 0\n",
        "Ka 4 5 -1 0 3 1 1 7,1 0 0\n",
        "Ka 4 5 -1 0 3 1 1 7 - 0 0\n",
        "Ka\v4\f5\r-1 +0 3 1 1 7 1 0 0\n",
        "Ka 99999999999 -99999999999 2147483648 -2147483649 0 0 0 0 0 0 0\n",
        "_assign\t2 0\n",
        "_assign 2\n",
        "_assign\n",
        "a_name_much_longer_than_thirty_one_characters 1 2\n",
        "   -1e+010 junk\n",
        "1.5e\n",
        ".5 3\n",
        "-. 3\n",
        "0x1p3 4\n",
        "3 10\n",
        "3\n",
        "3 x\n",
        "+\n",
        "\n",
        "",
        "\t \n",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        char expectedName[SLO_LINE_SIZE] = "";
        int expected[12];
        int actual[12];
        for (int i = 0; i < 12; ++i)
            expected[i] = actual[i] = -7;
        int expectedCount = slo_Scan(
            line, "%1023s %d %d %d %d %d %d %d %d %d %d %d %d", expectedName, &expected[0],
            &expected[1], &expected[2], &expected[3], &expected[4], &expected[5], &expected[6],
            &expected[7], &expected[8], &expected[9], &expected[10], &expected[11]);
        const char* name = nullptr;
        int nameLength = -1;
        ASSERT_EQ(slo_ScanNameInts(line, &name, &nameLength, actual, 12), expectedCount);
        if (expectedCount > 0) {
            EXPECT_EQ(std::string(name, static_cast<size_t>(nameLength)), expectedName);
        }
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(actual[i], expected[i]) << "field " << i + 2;

        expected[0] = expected[1] = actual[0] = actual[1] = -7;
        EXPECT_EQ(slo_ScanInts(line, actual, 2),
                  slo_Scan(line, "%d %d", &expected[0], &expected[1]));
        EXPECT_EQ(actual[0], expected[0]);
        EXPECT_EQ(actual[1], expected[1]);

        float expectedFloat = -7.0f;
        float actualFloat = -7.0f;
        EXPECT_EQ(slo_ScanFloat(line, &actualFloat), slo_Scan(line, "%f", &expectedFloat));
        EXPECT_EQ(std::memcmp(&actualFloat, &expectedFloat, sizeof(float)), 0);
    }
}

// A stream over input: from memory in one buffer when bufSize is 0, otherwise from a file
// in dir through a buffer of bufSize bytes.
ByteStream* OpenInput(const TempDir& dir, const std::string& input, unsigned bufSize) {
    if (bufSize == 0)
        return kw_MemoryStream(input);
    kw_WriteFile(dir / "input", input);
    return kw_FileStream(dir / "input", bufSize);
}

// Reads lines until the expected ones are used up, checking each result and text.
struct GetlineCase {
    const char* name;
    std::string input;
    int capacity;
    std::vector<std::pair<int, std::string>> lines; // result and buffer contents
};

TEST(SloGetline, LineEndsCapacityAndEndOfInput) {
    const GetlineCase cases[] = {
        {"lf", "abc\nde\n", 100, {{0, "abc\n"}, {0, "de\n"}, {-1, "\n"}}},
        {"crlf", "abc\r\nde\r\n", 100, {{0, "abc\n"}, {0, "de\n"}, {-1, "\n"}}},
        {"lfcr", "abc\n\rde\n\r", 100, {{0, "abc\n"}, {0, "de\n"}, {-1, "\n"}}},
        {"cr", "abc\rde\r", 100, {{0, "abc\n"}, {0, "de\n"}, {-1, "\n"}}},
        {"lf lf is two ends", "a\n\nb\n", 100, {{0, "a\n"}, {0, "\n"}, {0, "b\n"}}},
        {"cr cr is two ends", "a\r\rb\r", 100, {{0, "a\n"}, {0, "\n"}, {0, "b\n"}, {-1, "\n"}}},
        {"mixture",
         "a\rb\n\rc\r\rd\n\ne\r\n",
         100,
         {{0, "a\n"}, {0, "b\n"}, {0, "c\n"}, {0, "\n"}, {0, "d\n"}, {0, "\n"}, {0, "e\n"}}},
        {"crlf crlf", "\r\n\r\nx\n", 100, {{0, "\n"}, {0, "\n"}, {0, "x\n"}}},
        {"blanks and tabs kept", " \t x \n", 100, {{0, " \t x \n"}}},
        {"empty input", "", 100, {{-1, "\n"}, {-1, "\n"}}},
        {"end inside a line", "abc", 100, {{-1, "abc\n"}, {-1, "\n"}}},
        {"end after a line end", "abc\r", 100, {{0, "abc\n"}, {-1, "\n"}}},
        // Capacity 6: at most 4 bytes taken per call.
        {"exactly at capacity", "abcd\nz\n", 6, {{0, "abcd\n"}, {0, "\n"}, {0, "z\n"}}},
        {"just over capacity", "abcde\n", 6, {{0, "abcd\n"}, {0, "e\n"}, {-1, "\n"}}},
        {"long line in pieces", "abcdefghij\n", 6, {{0, "abcd\n"}, {0, "efgh\n"}, {0, "ij\n"}}},
        {"lf at the allowance's end", "abc\nz\n", 6, {{0, "abc\n"}, {0, "z\n"}}},
        {"cr lf split at the allowance", "abc\r\nz\n", 6, {{0, "abc\n"}, {0, "\n"}, {0, "z\n"}}},
        {"lf cr split at the allowance", "abc\n\rz\n", 6, {{0, "abc\n"}, {0, "\n"}, {0, "z\n"}}},
        {"smallest capacity", "ab\n", 3, {{0, "a\n"}, {0, "b\n"}, {0, "\n"}, {-1, "\n"}}},
        {"end exactly at capacity", "abcd", 6, {{0, "abcd\n"}, {-1, "\n"}}},
        {"byte ff and nul", std::string("\xff\x01x\n", 4), 100, {{0, "\xff\x01x\n"}}},
    };
    // From memory in one buffer, and from a file through buffers so small that line ends,
    // pairs and push-backs fall on refills.
    TempDir dir;
    for (const GetlineCase& c : cases) {
        for (unsigned bufSize : {0u, 1u, 2u, 3u, 5u}) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(bufSize);
            ByteStream* stream = OpenInput(dir, c.input, bufSize);
            ASSERT_NE(stream, nullptr);
            for (size_t i = 0; i < c.lines.size(); ++i) {
                SCOPED_TRACE(i);
                // Guard bytes past the capacity show any write beyond it.
                std::vector<char> buffer(static_cast<size_t>(c.capacity) + 8, '#');
                errno = 0;
                int result = slo_getline(stream, buffer.data(), c.capacity);
                EXPECT_EQ(result, c.lines[i].first);
                EXPECT_EQ(errno, result < 0 ? EINVAL : 0);
                EXPECT_EQ(std::string(buffer.data()), c.lines[i].second);
                for (size_t g = static_cast<size_t>(c.capacity); g < buffer.size(); ++g)
                    ASSERT_EQ(buffer[g], '#') << "written past the capacity";
            }
            bs_Close(stream);
        }
    }
}

// The line number of the reports counts lines of the text: the pieces of a line longer than
// the allowance, and the empty line a pair's partner gives when the allowance ends between
// CR and LF, belong to the line they come from. Read in place and through the line reader,
// from one buffer and through buffers so small that pairs fall on refills.
TEST(SloLineNumber, CountsLinesOfTheText) {
    const std::string full(SLO_LINE_SIZE - 3, 'x'); // with its CR, the allowance exactly
    struct Case {
        const char* name;
        std::string input;
        std::vector<long> numbers; // slo_LineNumber after each read
    };
    const Case cases[] = {
        {"short lines", "a\nb\r\nc\rd\n\re\n", {1, 2, 3, 4, 5}},
        {"empty lines", "\n\nx\r\r\n", {1, 2, 3, 4}},
        {"cr lf split at the allowance", full + "\r\nnext\n", {1, 1, 2}},
        {"cr lf just inside the allowance", full.substr(1) + "\r\nnext\n", {1, 2}},
        {"lf cr just inside the allowance", full.substr(1) + "\n\rnext\n", {1, 2}},
        {"lf cr split at the allowance", full + "\n\rnext\n", {1, 1, 2}},
        {"cr cr at the allowance", full + "\r\rnext\n", {1, 2, 3}},
        {"line end after the allowance", full + "y\nnext\n", {1, 1, 2}},
        {"long line in pieces", std::string(3 * SLO_LINE_SIZE, 'z') + "\nnext\n", {1, 1, 1, 1, 2}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        for (bool inPlace : {true, false}) {
            for (unsigned bufSize : {0u, 1u, 7u, 4096u}) {
                SCOPED_TRACE(c.name);
                SCOPED_TRACE(inPlace ? "in place" : "line reader");
                SCOPED_TRACE(bufSize);
                ByteStream* stream = OpenInput(dir, c.input, bufSize);
                ASSERT_NE(stream, nullptr);
                slo_StartLines();
                std::vector<char> buffer(SLO_LINE_SIZE);
                for (size_t i = 0; i < c.numbers.size(); ++i) {
                    SCOPED_TRACE(i);
                    if (inPlace)
                        ASSERT_NE(slo_NextLine(stream), nullptr);
                    else
                        ASSERT_EQ(slo_getline(stream, buffer.data(), SLO_LINE_SIZE), 0);
                    EXPECT_EQ(slo_LineNumber(), c.numbers[i]);
                }
                bs_Close(stream);
            }
        }
    }
}

// The reports of a load name the line of the text, also after a CR LF line that fills the
// line reader's allowance but one (1,020 bytes before its CR LF): here the string count's
// line, padded with blanks, before a damaged float count on line 5. The stream's buffer
// sizes have the line read in place and by the line reader.
TEST(SloLineNumber, ReportsAfterALongCrLfLineNameTheirLine) {
    const std::string stringCount = "0 0";
    const std::string text = "shader_obj 4.0 2\r\ncompiled by vzslc 4.0.2 from tiny.sl\r\n"
                             "tiny 0 0 0 0 0 0 0 0 0 0 13\r\n" +
                             stringCount + std::string(1020 - stringCount.size(), ' ') +
                             "\r\nbad\r\n";
    TempDir dir;
    for (unsigned bufSize : {0u, 7u, 4096u}) {
        SCOPED_TRACE(bufSize);
        ByteStream* stream = OpenInput(dir, text, bufSize);
        ASSERT_NE(stream, nullptr);
        ASSERT_EQ(setenv("KNOBWRIGHT_VERBOSE", "1", 1), 0);
        testing::internal::CaptureStderr();
        SloShader* shader = Slo_GetDefFile(stream, "crlf");
        std::string reports = testing::internal::GetCapturedStderr();
        unsetenv("KNOBWRIGHT_VERBOSE");
        bs_Close(stream);
        EXPECT_EQ(shader, nullptr);
        EXPECT_EQ(reports, "knobwright: crlf.slo:5: bad constant spec [slo_GetFcons]\n");
        Slo_DisposeShader(shader);
    }
}

// The end of input is recorded in errno, and left to the section that wanted the line to
// report with its own words.
TEST(SloGetline, RecordsTheEndWithoutPrinting) {
    ByteStream* stream = kw_MemoryStream("");
    char buffer[16];
    ASSERT_EQ(setenv("KNOBWRIGHT_VERBOSE", "1", 1), 0);
    testing::internal::CaptureStderr();
    errno = ENOENT; // an earlier error number is kept
    EXPECT_EQ(slo_getline(stream, buffer, sizeof buffer), -1);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_EQ(slo_getline(stream, buffer, sizeof buffer), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    unsetenv("KNOBWRIGHT_VERBOSE");
    bs_Close(stream);
}

// The verbose print failing (standard error on a full device) leaves the recorded error.
TEST(SloReport, AFailingPrintKeepsTheErrorNumber) {
    int full = open("/dev/full", O_WRONLY);
    if (full < 0)
        GTEST_SKIP() << "no /dev/full";
    std::fflush(stderr);
    int saved = dup(2);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(dup2(full, 2), 2);
    ASSERT_EQ(setenv("KNOBWRIGHT_VERBOSE", "1", 1), 0);
    errno = 0;
    slo_Report(slo_ProgramLoad(), "slo_GetOps", "bad op spec");
    int fresh = errno;
    errno = ENOENT;
    slo_Note(slo_ProgramLoad(), "slo_GetSymbol", "undefined global");
    int earlier = errno;
    unsetenv("KNOBWRIGHT_VERBOSE");
    dup2(saved, 2);
    close(saved);
    close(full);
    std::clearerr(stderr);
    EXPECT_EQ(fresh, EINVAL);
    EXPECT_EQ(earlier, ENOENT);
}

// The reader's count of what it stored includes NUL bytes read from the line and the
// appended LF; with pairAtAllowance, a line end that is the last byte allowed still takes
// its partner, and a byte that is no partner is put back.
TEST(SloReadLine, StoredCountAndPairsAtTheAllowance) {
    struct Case {
        std::string input;
        int capacity;
        bool pairAtAllowance;
        int stored;
        std::string next; // the line read after it (capacity 16)
    };
    const Case cases[] = {
        {std::string("a\0b\nz\n", 6), 16, false, 4, "z\n"},
        {std::string("\0\0\nz\n", 5), 16, false, 3, "z\n"},
        {"abc\r\nz\n", 6, true, 4, "z\n"},
        {"abc\n\rz\n", 6, true, 4, "z\n"},
        {"abc\rz\n", 6, true, 4, "z\n"},
        {"abc\r\r\n", 6, true, 4, "\n"},
        {"abc\r\nz\n", 6, false, 4, "\n"},
        {"abcd\nz\n", 6, true, 5, "\nz\n"}, // cut: the line end is the next line's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.input));
        ByteStream* stream = kw_MemoryStream(c.input);
        std::vector<char> buffer(static_cast<size_t>(c.capacity), '#');
        int stored = -1;
        EXPECT_EQ(slo_ReadLine(stream, buffer.data(), c.capacity, c.pairAtAllowance, &stored), 0);
        EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(buffer[static_cast<size_t>(stored) - 1], '\n');
        EXPECT_EQ(buffer[static_cast<size_t>(stored)], '\0');
        char next[16];
        EXPECT_EQ(slo_getline(stream, next, sizeof next), 0);
        EXPECT_EQ(std::string(next), c.next.substr(0, c.next.find('\n') + 1));
        bs_Close(stream);
    }
}

} // namespace
