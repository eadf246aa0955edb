// Wildcard arguments expanded into file names on Windows, whose command shell passes them on.
#include "platform/wildcards.h"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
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
// matched here, since FindFirstFileA's own matching ignores case and also tries each
// name's 8.3 short name ("*.slo" would take Marble.SLO and x.slo_old).
static bool platform_PushMatches(PlatformArgs* args, const char* pattern, int* matched) {
    *matched = 0;
    size_t directory = platform_DirectoryLength(pattern);
    const char* namePattern = pattern + directory;
    auto* everything = static_cast<char*>(std::malloc(directory + 2));
    if (everything == nullptr)
        return false;
    std::memcpy(everything, pattern, directory);
    std::memcpy(everything + directory, "*", 2);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(everything, &found);
    std::free(everything);
    if (search == INVALID_HANDLE_VALUE)
        return true;
    int first = args->count;
    bool ok = true;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
            !platform_MatchName(namePattern, found.cFileName))
            continue;
        size_t nameLength = std::strlen(found.cFileName);
        auto* text = static_cast<char*>(std::malloc(directory + nameLength + 1));
        if (text == nullptr || !platform_Push(args, text)) {
            std::free(text);
            ok = false;
            break;
        }
        std::memcpy(text, pattern, directory);
        std::memcpy(text + directory, found.cFileName, nameLength + 1);
    } while (FindNextFileA(search, &found));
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
