// Loader cases at the edges of the format: the header's version test, strings holding NUL
// bytes, string blocks sized short by one, and extreme float counts.
#include "slo/slo_internal.h"
#include "support/testutil.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

struct Outcome {
    SloShader* shader = nullptr;
    int errnoAfter = 0;
    std::string reports; // what KNOBWRIGHT_VERBOSE printed
    int nextByte = 0;    // the stream's next byte after the load
};

Outcome Load(const std::string& text) {
    Outcome result;
    ByteStream* stream = kw_MemoryStream(text);
    setenv("KNOBWRIGHT_VERBOSE", "1", 1);
    testing::internal::CaptureStderr();
    errno = 0;
    result.shader = Slo_GetDefFile(stream, "requested");
    result.errnoAfter = errno;
    result.reports = testing::internal::GetCapturedStderr();
    unsetenv("KNOBWRIGHT_VERBOSE");
    result.nextByte = bs_GetByte(stream);
    bs_Close(stream);
    return result;
}

const char* const DEFINITION = "tiny 0 0 0 0 0 0 0 0 0 0 13\n";
const char* const EMPTY_SECTIONS_AFTER_STRINGS = "0\n0\n0\n0\n";

TEST(SloHeaderVersion, MajorAboveSixIsRejectedBeforeAnyFurtherLine) {
    struct Case {
        const char* header;
        std::string reports;
        int nextByte; // the first byte after the header line
    };
    const std::string upTo = " is newer than this program reads (up to " +
                             std::to_string(SLO_FORMAT_MAJOR_MAX) + ") [Slo_GetDefFile]\n";
    const Case cases[] = {
        {"shader_obj 7.1 1\n", "knobwright: requested.slo:1: format version 7.1" + upTo, 't'},
        {"shader_obj 9.3 0 7\n", "knobwright: requested.slo:1: format version 9.3" + upTo, 't'},
        // Fewer than three numbers: version 3.0, so the header line itself is the
        // definition line, which fails.
        {"shader_obj 5.0\n", "knobwright: requested.slo:1: bad shader header [Slo_GetDefFile]\n",
         't'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        Outcome out =
            Load(std::string(c.header) + DEFINITION + "0 0\n" + EMPTY_SECTIONS_AFTER_STRINGS);
        EXPECT_EQ(out.shader, nullptr);
        EXPECT_EQ(out.errnoAfter, EINVAL);
        EXPECT_EQ(out.reports, c.reports);
        EXPECT_EQ(out.nextByte, c.nextByte) << "a line after the header was read";
        Slo_DisposeShader(out.shader);
    }
}

// The appended line end of a string line is what becomes its terminator; a NUL byte inside
// the line must neither cut the string short nor make the reader write before the string.
TEST(SloStringSection, NulByteInAStringLineKeepsTheLayout) {
    const std::string strings = std::string("2 9\nab", 6) + std::string(1, '\0') + "cd\nxyz\n";
    Outcome out = Load(DEFINITION + strings + EMPTY_SECTIONS_AFTER_STRINGS);
    ASSERT_NE(out.shader, nullptr) << out.reports;
    const SloShader& s = *out.shader;
    ASSERT_EQ(s.stringCount, 2);
    EXPECT_STREQ(s.strings[0], "ab");
    EXPECT_EQ(s.strings[1], s.strings[0] + 6) << "the second string overlays the first";
    EXPECT_STREQ(s.strings[1], "xyz");
    Slo_DisposeShader(out.shader);

    // A string line that starts with NUL: its terminator is its own byte, not the byte
    // before it (outside the text block when it is the first string).
    const std::string leading = std::string("1 5\n", 4) + std::string(1, '\0') + "abc\n";
    out = Load(DEFINITION + leading + EMPTY_SECTIONS_AFTER_STRINGS);
    ASSERT_NE(out.shader, nullptr) << out.reports;
    char* const area = out.shader->stringTexts;
    EXPECT_EQ(out.shader->strings[0], area);
    EXPECT_EQ(area[4], '\0') << "the appended line end did not become the terminator";
    Slo_DisposeShader(out.shader);
}

std::string LineEnds(const std::string& text, const char* end) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += end;
        else
            out += c;
    }
    return out;
}

// A declared text size one short of the strings' needs: the block's spare bytes hold the
// string either way, and the line end style must not change what happens.
TEST(SloStringSection, SizeShortByOneGivesTheSameOutcomeForCrLf) {
    const std::string text = std::string(DEFINITION) + "1 4\nabcd\n" + EMPTY_SECTIONS_AFTER_STRINGS;
    Outcome lf = Load(text);
    ASSERT_NE(lf.shader, nullptr) << lf.reports;
    EXPECT_STREQ(lf.shader->strings[0], "abcd");
    EXPECT_EQ(lf.reports, "");
    Slo_DisposeShader(lf.shader);
    for (const char* end : {"\r\n", "\n\r", "\r"}) {
        SCOPED_TRACE(testing::PrintToString(end));
        Outcome other = Load(LineEnds(text, end));
        ASSERT_NE(other.shader, nullptr) << other.reports;
        EXPECT_STREQ(other.shader->strings[0], "abcd");
        EXPECT_EQ(other.reports, "");
        EXPECT_EQ(other.errnoAfter, 0);
        EXPECT_EQ(other.nextByte, BS_EOF);
        Slo_DisposeShader(other.shader);
    }
}

// Strings are read in pieces into a buffer that grows: lines of every length around the
// pieces' edges, with every line end, give the same strings as they would read whole, with
// an exact declared size and with one far beyond the file; a line longer than the declared
// size still fails.
TEST(SloStringSection, LongLinesAndHugeDeclaredSizesReadWhole) {
    std::vector<std::string> strings;
    for (int length : {0, 60, 61, 62, 63, 64, 65, 124, 125, 126, 127, 128, 253, 254, 255, 5000})
        strings.push_back(std::string(static_cast<size_t>(length), 'x') + "y");
    long long exact = 0;
    std::string lines;
    for (const std::string& text : strings) {
        exact += static_cast<long long>(text.size()) + 1;
        lines += text + "\n";
    }
    const std::string count = std::to_string(strings.size());
    for (const char* end : {"\n", "\r\n", "\n\r", "\r"}) {
        for (long long declared : {exact, exact + 1, 2000000000LL}) {
            SCOPED_TRACE(testing::PrintToString(end) + " " + std::to_string(declared));
            Outcome out = Load(LineEnds(DEFINITION + count + " " + std::to_string(declared) + "\n" +
                                            lines + EMPTY_SECTIONS_AFTER_STRINGS,
                                        end));
            ASSERT_NE(out.shader, nullptr) << out.reports;
            ASSERT_EQ(out.shader->stringCount, static_cast<int>(strings.size()));
            char* area = out.shader->stringTexts;
            for (size_t i = 0; i < strings.size(); ++i) {
                EXPECT_EQ(out.shader->strings[i], area) << i;
                EXPECT_EQ(out.shader->strings[i], strings[i]) << i;
                area += strings[i].size() + 1;
            }
            EXPECT_EQ(out.reports, "");
            EXPECT_EQ(out.nextByte, BS_EOF);
            Slo_DisposeShader(out.shader);
        }
        // One byte short of the last string's need (the 3 spare bytes included): it is cut
        // before its end.
        Outcome cut = Load(LineEnds(DEFINITION + count + " " + std::to_string(exact - 3) + "\n" +
                                        lines + EMPTY_SECTIONS_AFTER_STRINGS,
                                    end));
        EXPECT_EQ(cut.shader, nullptr);
        EXPECT_EQ(cut.reports, "knobwright: requested.slo:18: bad string spec [slo_GetStrings]\n");
        Slo_DisposeShader(cut.shader);
    }
}

// The lowest float counts are stored as read; a constant's binding test must not overflow
// on them (this fails under UndefinedBehaviorSanitizer, which ends the process).
TEST(SloConstants, PointConstantWithTheLowestFloatCountHasNoBinding) {
    for (const char* count : {"-2147483648", "-2147483647", "-99999999999"}) {
        SCOPED_TRACE(count);
        const std::string text =
            std::string(DEFINITION) + "0 0\n" + count +
            "\n0\n2\n$p 2 2 -1 0 3 0 0 0 0 0 0\n$v 21 2 -1 0 3 0 0 0 0 0 0\n0\n";
        Outcome out = Load(text);
        ASSERT_NE(out.shader, nullptr) << out.reports;
        EXPECT_EQ(out.shader->floats, nullptr);
        EXPECT_EQ(out.shader->symbols[0].binding.floatValue, nullptr);
        EXPECT_EQ(out.shader->symbols[1].binding.floatValue, nullptr);
        Slo_DisposeShader(out.shader);
    }
}

// Every line and result of a text, read with the given capacity until the input ends.
std::vector<std::pair<int, std::string>> Lines(ByteStream* stream, int capacity) {
    std::vector<std::pair<int, std::string>> lines;
    std::vector<char> buffer(static_cast<size_t>(capacity));
    for (;;) {
        int result = slo_getline(stream, buffer.data(), capacity);
        lines.emplace_back(result, std::string(buffer.data()));
        if (result < 0 && lines.back().second == "\n")
            return lines;
    }
}

// Line ends split across refills (the partner of CR or LF as the first byte of the next
// buffer, pushed back there), plain and compressed, give the lines of one whole buffer.
TEST(SloGetline, BufferBoundariesDoNotChangeTheLines) {
    const std::string text = "ab\r\ncd\n\ref\r\rg\n\nhij\rk\r\n\n\rlmnopq\nrs";
    TempDir dir;
    kw_WriteFile(dir / "plain", text);
    kw_WriteFile(dir / "packed", kw_Gzip(text));
    for (int capacity : {100, 5}) {
        SCOPED_TRACE(capacity);
        ByteStream* whole = kw_MemoryStream(text);
        const auto expected = Lines(whole, capacity);
        bs_Close(whole);
        for (const char* name : {"plain", "packed"}) {
            for (unsigned bufSize = 1; bufSize <= 9; ++bufSize) {
                SCOPED_TRACE(std::string(name) + " buffer " + std::to_string(bufSize));
                int fd = open((dir / name).c_str(), O_RDONLY);
                ASSERT_GE(fd, 0);
                ByteStream* stream = nullptr;
                ASSERT_EQ(bs_NewFromDescriptor(fd, OPEN_READ, &stream), BS_OK);
                ASSERT_EQ(bs_AttachBuffer(stream, bufSize, nullptr), BS_OK);
                EXPECT_EQ(Lines(stream, capacity), expected);
                EXPECT_EQ(bs_Close(stream), BS_OK);
            }
        }
    }
}

} // namespace
