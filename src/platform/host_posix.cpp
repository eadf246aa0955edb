// The host's calls on POSIX systems, where names are the bytes they are.
#include "platform/host.h"

#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Passes file, directory and environment requests to the matching POSIX and C library calls,
// leaving names unconverted and errno as those calls set it. A directory is used in a fixed order:
// opened into a small heap object, read one name at a time until null, then closed, which frees
// the object. The environment copy shares nothing with the live environment, so the caller owns
// the vector and its texts.
int platform_Open(const char* name, int flags, int mode) {
    return open(name, flags, mode);
}

FILE* platform_FOpen(const char* name, const char* mode) {
    return std::fopen(name, mode);
}

int platform_Unlink(const char* name) {
    return unlink(name);
}

bool platform_IsDirectory(const char* name) {
    struct stat info;
    // stat follows symbolic links, so a link to a directory counts as one; a name that can't be
    // examined answers false.
    return stat(name, &info) == 0 && S_ISDIR(info.st_mode);
}

struct PlatformDirectory {
    DIR* dir;
};

PlatformDirectory* platform_OpenDirectory(const char* name) {
    DIR* dir = opendir(name);
    if (dir == nullptr)
        return nullptr;
    auto* directory = static_cast<PlatformDirectory*>(std::malloc(sizeof(PlatformDirectory)));
    if (directory == nullptr) {
        closedir(dir);
        return nullptr;
    }
    directory->dir = dir;
    return directory;
}

// The name belongs to the directory stream: a later read may overwrite it and closing ends it, so
// callers copy what they keep.
const char* platform_ReadDirectory(PlatformDirectory* directory) {
    struct dirent* entry = readdir(directory->dir);
    return entry != nullptr ? entry->d_name : nullptr;
}

void platform_CloseDirectory(PlatformDirectory* directory) {
    if (directory == nullptr)
        return;
    closedir(directory->dir);
    std::free(directory);
}

const char* platform_GetEnv(const char* name) {
    return std::getenv(name);
}

char** platform_CopyEnvironment() {
    size_t count = 0;
    while (environ != nullptr && environ[count] != nullptr)
        ++count;
    // The extra zeroed slot ends the vector: three variables take four slots, and copy[3] stays
    // null.
    auto** copy = static_cast<char**>(std::calloc(count + 1, sizeof(char*)));
    if (copy == nullptr)
        return nullptr;
    for (size_t i = 0; i < count; ++i) {
        copy[i] = strdup(environ[i]);
        if (copy[i] == nullptr) {
            // Slot i holds null here, so just the i texts before it need freeing.
            for (size_t j = 0; j < i; ++j)
                std::free(copy[j]);
            std::free(copy);
            return nullptr;
        }
    }
    return copy;
}

void platform_SkipByteOrderMark(FILE* file) {
    (void)file;
}

bool platform_EndsWithName(const char* text, const char* suffix) {
    size_t length = std::strlen(text);
    size_t suffixLength = std::strlen(suffix);
    // The length test comes first, or a short text would make the pointer start before its
    // beginning. For "a.slo" and ".slo" the comparison starts at offset 1.
    return length >= suffixLength &&
           std::memcmp(text + length - suffixLength, suffix, suffixLength) == 0;
}

char32_t platform_UpperCase(char32_t c) {
    return static_cast<char32_t>(std::towupper(static_cast<wint_t>(c)));
}
