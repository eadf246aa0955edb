// Wildcard arguments expanded into file names on Windows, whose command shell passes them on.
#include "platform/wildcards.h"
#include "platform/host.h"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include "platform/windows_text.h"

#include <cerrno>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

bool platform_MatchName(const char* pattern, const char* name) {
    // A leading period is matched only by a period, as a shell hides such files from "*".
    if (name[0] == '.' && pattern[0] != '.')
        return false;
    // After a mismatch the pattern goes back to just after its last '*', which then takes
    // one more character of the name; earlier stars need not be retried.
    const char* afterStar = nullptr;
    const char* resume = nullptr;
    while (*name != '\0') {
        if (*pattern == '*') {
            afterStar = ++pattern;
            resume = name;
        } else if (*pattern == '?' || *pattern == *name) {
            ++pattern;
            ++name;
        } else if (afterStar != nullptr) {
            pattern = afterStar;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

namespace {

// The character that starts at text, as a code point, and its length in bytes: a UTF-8
// sequence in its shortest form, or else one byte (its value plus 0xDC00, which no UTF-8
// sequence gives, so that it equals only itself).
char32_t platform_NextCharacter(const char* text, size_t* length) {
    auto byte = [text](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    size_t needed = lead < 0x80             ? 1
                    : (lead & 0xE0) == 0xC0 ? 2
                    : (lead & 0xF0) == 0xE0 ? 3
                    : (lead & 0xF8) == 0xF0 ? 4
                                            : 0;
    char32_t c = needed == 1   ? lead
                 : needed == 2 ? lead & 0x1F
                 : needed == 3 ? lead & 0x0F
                               : lead & 0x07;
    bool whole = needed != 0;
    for (size_t i = 1; whole && i < needed; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            whole = false;
        else
            c = (c << 6) | (byte(i) & 0x3F);
    }
    static const char32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (!whole || c < smallest[needed] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        *length = 1;
        return 0xDC00 + lead;
    }
    *length = needed;
    return c;
}

} // namespace

bool platform_MatchNameIgnoringCase(const char* pattern, const char* name) {
    if (name[0] == '.' && pattern[0] != '.')
        return false;
    // The same backing off as platform_MatchName's, a character at a time.
    const char* afterStar = nullptr;
    const char* resume = nullptr;
    while (*name != '\0') {
        size_t nameLength = 0;
        char32_t nameCharacter = platform_NextCharacter(name, &nameLength);
        if (*pattern == '*') {
            afterStar = ++pattern;
            resume = name;
            continue;
        }
        size_t patternLength = 0;
        char32_t patternCharacter =
            *pattern == '\0' ? 0 : platform_NextCharacter(pattern, &patternLength);
        if (*pattern == '?' || (*pattern != '\0' && platform_UpperCase(patternCharacter) ==
                                                        platform_UpperCase(nameCharacter))) {
            pattern += *pattern == '?' ? 1 : patternLength;
            name += nameLength;
        } else if (afterStar != nullptr) {
            pattern = afterStar;
            platform_NextCharacter(resume, &nameLength);
            resume += nameLength;
            name = resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

size_t platform_DirectoryLength(const char* pattern) {
    size_t length = 0;
    for (size_t i = 0; pattern[i] != '\0'; ++i) {
        if (pattern[i] == '/' || pattern[i] == '\\' || pattern[i] == ':')
            length = i + 1;
    }
    return length;
}

#ifdef _WIN32

static bool platform_HasWildcard(const char* text) {
    return std::strpbrk(text, "*?") != nullptr;
}

// A growing array of argument texts.
struct PlatformArgs {
    char** items;
    int count;
    int room;
};

static bool platform_Push(PlatformArgs* args, char* text) {
    if (args->count == args->room) {
        int room = args->room == 0 ? 16 : args->room * 2;
        auto* items = static_cast<char**>(std::realloc(args->items, sizeof(char*) * (room + 1)));
        if (items == nullptr)
            return false;
        args->items = items;
        args->room = room;
    }
    args->items[args->count++] = text;
    args->items[args->count] = nullptr;
    return true;
}

static int platform_CompareNames(const void* a, const void* b) {
    return std::strcmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

// Appends the files of pattern's directory whose long names match its last part, sorted;
// false when memory runs out. *matched counts them. The directory is listed whole and
// matched here, since FindFirstFileW's own matching also tries each name's 8.3 short name
// ("*.slo" would take x.slo_old as X~1.SLO).
static bool platform_PushMatches(PlatformArgs* args, const char* pattern, int* matched) {
    *matched = 0;
    size_t directory = platform_DirectoryLength(pattern);
    const char* namePattern = pattern + directory;
    auto* everything = static_cast<char*>(std::malloc(directory + 2));
    if (everything == nullptr)
        return false;
    std::memcpy(everything, pattern, directory);
    std::memcpy(everything + directory, "*", 2);
    wchar_t* wideEverything = platform_Widen(everything);
    std::free(everything);
    if (wideEverything == nullptr)
        return errno != ENOMEM;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(wideEverything, &found);
    std::free(wideEverything);
    if (search == INVALID_HANDLE_VALUE)
        return true;
    int first = args->count;
    bool ok = true;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            continue;
        char* name = platform_Narrow(found.cFileName);
        if (name == nullptr) {
            ok = false;
            break;
        }
        bool matches = platform_MatchNameIgnoringCase(namePattern, name);
        size_t nameLength = std::strlen(name);
        char* text =
            matches ? static_cast<char*>(std::malloc(directory + nameLength + 1)) : nullptr;
        if (matches && (text == nullptr || !platform_Push(args, text))) {
            std::free(name);
            std::free(text);
            ok = false;
            break;
        }
        if (matches) {
            std::memcpy(text, pattern, directory);
            std::memcpy(text + directory, name, nameLength + 1);
        }
        std::free(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    *matched = args->count - first;
    std::qsort(args->items + first, static_cast<size_t>(*matched), sizeof(char*),
               platform_CompareNames);
    return ok;
}

char** platform_ExpandWildcards(int argc, char** argv, int* count) {
    *count = argc;
    PlatformArgs args = {nullptr, 0, 0};
    for (int i = 0; i < argc; ++i) {
        int matched = 0;
        bool ok = i == 0 || !platform_HasWildcard(argv[i]) ||
                  platform_PushMatches(&args, argv[i], &matched);
        if (!ok || (matched == 0 && !platform_Push(&args, argv[i]))) {
            // Out of memory: the arguments as they were given.
            std::free(args.items);
            return argv;
        }
    }
    *count = args.count;
    return args.items;
}

#else

char** platform_ExpandWildcards(int argc, char** argv, int* count) {
    *count = argc;
    return argv;
}

#endif
