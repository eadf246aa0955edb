// The host's calls on POSIX systems, where names are the bytes they are.
#include "platform/host.h"

#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    return stat(name, &info) == 0 && S_ISDIR(info.st_mode);
}

const char* platform_GetEnv(const char* name) {
    return std::getenv(name);
}

void platform_SkipByteOrderMark(FILE* file) {
    (void)file;
}

bool platform_EndsWithName(const char* text, const char* suffix) {
    size_t length = std::strlen(text);
    size_t suffixLength = std::strlen(suffix);
    return length >= suffixLength && std::memcmp(text + length - suffixLength, suffix, suffixLength) == 0;
}

char32_t platform_UpperCase(char32_t c) {
    return static_cast<char32_t>(std::towupper(static_cast<wint_t>(c)));
}
