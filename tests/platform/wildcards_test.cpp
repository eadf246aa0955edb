// The file-name matching of the Windows program's wildcard arguments, which follows a POSIX
// shell's.
#include "platform/wildcards.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

TEST(PlatformMatchName, MatchesAsAPosixShellDoes) {
    const struct {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        // The suffix exactly, by byte and case.
        {"*.slo", "plastic.slo", true},
        {"*.slo", ".slo", false},
        {"*.slo", "Marble.SLO", false},
        {"*.slo", "marble.Slo", false},
        {"*.slo", "x.slo_old", false},
        {"*.slo", "n.slox", false},
        {"*.slo", "MARBLE~1.SLO", false},
        {"*.slo", "a.slo.slo", true},
        {"*.slo", "slo", false},
        {"*.SLO", "Marble.SLO", true},
        {"*.SLO", "plastic.slo", false},
        // '?' is exactly one character.
        {"?.slo", "b.slo", true},
        {"?.slo", "bb.slo", false},
        {"?.slo", ".slo", false},
        {"??", "ab", true},
        {"??", "a", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        // '*' takes any run, none included, and backs off as far as it must.
        {"*", "anything", true},
        {"*", "", true},
        {"**", "ab", true},
        {"a*", "a", true},
        {"*a", "a", true},
        {"a*b*c", "abc", true},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"*ab", "aab", true},
        {"*ab", "abab", true},
        {"*ab", "abba", false},
        {"m*.slo", "matte.slo", true},
        {"m*.slo", "Matte.slo", false},
        {"zz*.slo", "plastic.slo", false},
        {"*?", "", false},
        {"*?", "a", true},
        // No pattern characters: the name itself.
        {"plastic.slo", "plastic.slo", true},
        {"plastic.slo", "plastic.sl", false},
        {"plastic.sl", "plastic.slo", false},
        {"", "", true},
        {"", "a", false},
        // A leading period only by a period.
        {".*", ".hidden.slo", true},
        {".*.slo", ".hidden.slo", true},
        {"*", ".hidden", false},
        {"?hidden", ".hidden", false},
        {"*.slo", "a.hidden.slo", true},
        // Brackets and backslashes are plain characters.
        {"[ab].slo", "a.slo", false},
        {"[ab].slo", "[ab].slo", true},
        {"a\\*", "a\\bc", true},
        // Bytes above 127 are characters like any other.
        {"?.slo", "\xe9.slo", true},
        {"*\xe9*", "caf\xe9s", true},
        {"*\xc9*", "caf\xe9s", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform_MatchName(c.pattern, c.name), c.matches)
            << '"' << c.pattern << "\" against \"" << c.name << '"';
}

// A pattern of many stars against a long name that fails at its end costs no more than the
// pattern times the name (each star gives up only the last one's place).
TEST(PlatformMatchName, ManyStarsDoNotBacktrackWithoutEnd) {
    const std::string pattern = std::string(30, '*') + "a*" + std::string(30, '*') + "b";
    const std::string name(100000, 'a');
    EXPECT_FALSE(platform_MatchName(pattern.c_str(), name.c_str()));
    EXPECT_TRUE(platform_MatchName(pattern.c_str(), (name + "b").c_str()));
}

// The Windows program's matching: without case, '?' one character of UTF-8. The case of
// letters beyond ASCII comes from the host's table (here the C library's, under a UTF-8
// locale; on Windows the system's).
TEST(PlatformMatchNameIgnoringCase, MatchesAsTheWindowsFileSystemCompares) {
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr)
        GTEST_SKIP() << "no C.UTF-8 locale";
    const struct {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"*.slo", "plastic.slo", true},
        {"*.slo", "Marble.SLO", true},
        {"*.SLO", "matte.slo", true},
        {"*.slo", "marble.Slo", true},
        {"*.slo", "x.slo_old", false},
        {"*.slo", "n.slox", false},
        {"M*.slo", "matte.slo", true},
        {"*.slo", ".hidden.slo", false},
        {".*", ".hidden.slo", true},
        // '?' takes one character, of however many bytes.
        {"?.slo", "\xe6\x9c\xa8.slo", true}, // 木
        {"??.slo", "\xe6\x9c\xa8.slo", false},
        {"D?se.slo", "D\xc3\xbcse.slo", true}, // Düse
        {"d?SE.SLO", "D\xc3\xbcse.slo", true},
        {"?????.slo", "\xd0\xa1\xd0\xbc\xd0\xbe\xd0\xbb\xd0\xb0.slo", true}, // Смола
        // Letters beyond ASCII without case: ü and Ü, с and С.
        {"D\xc3\x9c*", "D\xc3\xbcse.slo", true},
        {"\xd1\x81*", "\xd0\xa1\xd0\xbc\xd0\xbe\xd0\xbb\xd0\xb0.slo", true},
        {"\xd1\x81*", "\xe6\x9c\xa8.slo", false},
        // A byte that is no part of UTF-8 is a character of its own, equal only to itself.
        {"?.slo", "\xe9.slo", true},
        {"*\xe9*", "caf\xe9s", true},
        {"*\xc9*", "caf\xe9s", false},
        {"\xc3*", "\xc3\xbc", false},
        // The same backing off as the POSIX matching.
        {"a*b*c", "AxByBzC", true},
        {"a*b*c", "aXbYbZ", false},
        {"*ab", "ABAB", true},
        {"", "", true},
        {"", "a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform_MatchNameIgnoringCase(c.pattern, c.name), c.matches)
            << '"' << c.pattern << "\" against \"" << c.name << '"';
    std::setlocale(LC_CTYPE, "C");
}

// The directory part kept in front of each name found: Windows separators, either slash,
// and a drive letter.
TEST(PlatformDirectoryLength, EndsAtTheLastSeparatorOrDrive) {
    const struct {
        const char* pattern;
        size_t length;
    } cases[] = {
        {"*.slo", 0},
        {"Z:\\dir\\*.slo", 7},
        {"lib\\*.slo", 4},
        {"lib/*.slo", 4},
        {"lib\\sub/*.slo", 8},
        {"lib/sub\\*.slo", 8},
        {"\\\\server\\share\\*.slo", 15},
        {"C:*.slo", 2},
        {"lib\\", 4},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform_DirectoryLength(c.pattern), c.length) << c.pattern;
}

} // namespace
