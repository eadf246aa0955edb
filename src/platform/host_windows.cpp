// The host's calls on Windows: UTF-8 names and environment values through the wide-character
// calls.
#include "platform/host.h"
#include "platform/windows_text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <io.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// Carries the host's calls out through the wide-character API, converting UTF-8 names on the way
// in and UTF-16 results on the way out. The two converters return malloc'd texts that the other
// functions free once the system call is done, and errno is kept across that freeing where callers
// may read it. Directory listing keeps its state in a heap object that owns the last name
// returned. Environment values instead go into a process-wide list under a lock, so their pointers
// outlive the call.
wchar_t* platform_Widen(const char* text) {
    // A source length of -1 counts the terminating NUL too, so "ab" measures 3. Malformed UTF-8
    // measures 0 because of the flag, and is reported as a name that doesn't exist.
    int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (length <= 0) {
        errno = ENOENT;
        return nullptr;
    }
    auto* wide = static_cast<wchar_t*>(std::malloc(sizeof(wchar_t) * static_cast<size_t>(length)));
    if (wide == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide, length);
    return wide;
}

char* platform_Narrow(const wchar_t* text) {
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // A text that can't be measured becomes an empty string, so null from here means that memory
    // ran out and nothing else.
    if (length <= 0)
        length = 1;
    auto* narrow = static_cast<char*>(std::malloc(static_cast<size_t>(length)));
    if (narrow == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    narrow[0] = '\0';
    WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow, length, nullptr, nullptr);
    return narrow;
}

int platform_Open(const char* name, int flags, int mode) {
    // No Windows name holds '*' or '?': a pattern that matched nothing names no file, which
    // the system would call an invalid argument.
    if (std::strpbrk(name, "*?") != nullptr) {
        errno = ENOENT;
        return -1;
    }
    wchar_t* wide = platform_Widen(name);
    if (wide == nullptr)
        return -1;
    int fd = _wopen(wide, flags, mode);
    // Freeing may change errno, so the open's own error is saved first and put back for the
    // caller.
    int error = errno;
    std::free(wide);
    errno = error;
    return fd;
}

FILE* platform_FOpen(const char* name, const char* mode) {
    wchar_t* wide = platform_Widen(name);
    wchar_t* wideMode = platform_Widen(mode);
    // Either conversion may have failed; then nothing is opened, and freeing the null one below
    // does nothing.
    FILE* file = wide != nullptr && wideMode != nullptr ? _wfopen(wide, wideMode) : nullptr;
    int error = errno;
    std::free(wide);
    std::free(wideMode);
    errno = error;
    return file;
}

int platform_Unlink(const char* name) {
    wchar_t* wide = platform_Widen(name);
    if (wide == nullptr)
        return -1;
    int result = _wunlink(wide);
    int error = errno;
    std::free(wide);
    errno = error;
    return result;
}

bool platform_IsDirectory(const char* name) {
    wchar_t* wide = platform_Widen(name);
    if (wide == nullptr)
        return false;
    DWORD attributes = GetFileAttributesW(wide);
    std::free(wide);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Created by platform_OpenDirectory and released by platform_CloseDirectory; it owns both the
// search handle and the name text.
struct PlatformDirectory {
    HANDLE search;
    bool pending; // the entry FindFirstFileW found is not handed out yet
    WIN32_FIND_DATAW found;
    char* name; // the last name handed out
};

PlatformDirectory* platform_OpenDirectory(const char* name) {
    size_t length = std::strlen(name);
    // Three spare bytes hold the separator, the '*' and the NUL: "lib" becomes "lib\*", five
    // characters and a NUL.
    auto* pattern = static_cast<char*>(std::malloc(length + 3));
    if (pattern == nullptr)
        return nullptr;
    std::memcpy(pattern, name, length);
    // Every entry: the directory's name, a separator unless it ends in one, and "*".
    size_t at = length;
    // Nothing is added after ':', since "C:*" lists the drive's current directory while "C:\*"
    // would list its root. An empty name gives "*", the current directory.
    if (at > 0 && pattern[at - 1] != '/' && pattern[at - 1] != '\\' && pattern[at - 1] != ':')
        pattern[at++] = '\\';
    pattern[at++] = '*';
    pattern[at] = '\0';
    wchar_t* wide = platform_Widen(pattern);
    std::free(pattern);
    if (wide == nullptr)
        return nullptr;
    // Zeroed memory leaves name null, so the first read can free it without a special case.
    auto* directory = static_cast<PlatformDirectory*>(std::calloc(1, sizeof(PlatformDirectory)));
    if (directory == nullptr) {
        std::free(wide);
        return nullptr;
    }
    // Starting the search also fetches its first entry, which is why pending is set below.
    directory->search = FindFirstFileW(wide, &directory->found);
    std::free(wide);
    if (directory->search == INVALID_HANDLE_VALUE) {
        std::free(directory);
        return nullptr;
    }
    directory->pending = true;
    return directory;
}

const char* platform_ReadDirectory(PlatformDirectory* directory) {
    // A name lasts only until the next read or the close, so a caller that needs it longer copies
    // it.
    std::free(directory->name);
    directory->name = nullptr;
    // While pending is set, the search must not advance, or the first entry would be lost.
    if (!directory->pending && !FindNextFileW(directory->search, &directory->found))
        return nullptr;
    directory->pending = false;
    directory->name = platform_Narrow(directory->found.cFileName);
    return directory->name;
}

void platform_CloseDirectory(PlatformDirectory* directory) {
    if (directory == nullptr)
        return;
    // A search handle is closed with FindClose, not CloseHandle.
    FindClose(directory->search);
    std::free(directory->name);
    std::free(directory);
}

namespace {

// Every environment value read, kept for the rest of the process, so that a text handed out
// stays valid; a value read again unchanged is the same text.
struct PlatformEnvValue {
    PlatformEnvValue* next;
    char* name;
    char* value;
};

PlatformEnvValue* platformEnvValues = nullptr;
// Guards platformEnvValues: both the search for a kept value and the insertion of a new one run
// under it.
SRWLOCK platformEnvLock = SRWLOCK_INIT;

// The variable's value as a new UTF-8 text, or null when it is not set or memory runs out.
char* platform_ReadEnv(const wchar_t* name) {
    DWORD room = 256;
    for (;;) {
        auto* value = static_cast<wchar_t*>(std::malloc(sizeof(wchar_t) * room));
        if (value == nullptr)
            return nullptr;
        // An empty variable also gives length 0, so the last error is cleared first; a stale "not
        // found" would otherwise make it look unset.
        SetLastError(ERROR_SUCCESS);
        DWORD length = GetEnvironmentVariableW(name, value, room);
        if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
            std::free(value);
            return nullptr;
        }
        // The returned length leaves out the NUL when the value fits but includes it when it
        // doesn't. With room for 256, a value of 255 characters returns 255 and is taken; one of
        // 256 returns 257 and goes round again. The loop repeats because another thread may
        // lengthen the value between calls.
        if (length < room) {
            value[length] = L'\0';
            char* narrow = platform_Narrow(value);
            std::free(value);
            return narrow;
        }
        std::free(value);
        room = length + 1; // the room the value needs, its NUL included
    }
}

} // namespace

const char* platform_GetEnv(const char* name) {
    wchar_t* wideName = platform_Widen(name);
    if (wideName == nullptr)
        return nullptr;
    char* value = platform_ReadEnv(wideName);
    std::free(wideName);
    if (value == nullptr)
        return nullptr;
    AcquireSRWLockExclusive(&platformEnvLock);
    const char* kept = nullptr;
    for (PlatformEnvValue* entry = platformEnvValues; entry != nullptr; entry = entry->next) {
        // Both texts must match: a changed value gets a new entry, and the old one stays for
        // whoever still holds its pointer.
        if (std::strcmp(entry->name, name) == 0 && std::strcmp(entry->value, value) == 0) {
            kept = entry->value;
            break;
        }
    }
    if (kept == nullptr) {
        auto* entry = static_cast<PlatformEnvValue*>(std::malloc(sizeof(PlatformEnvValue)));
        char* nameCopy = static_cast<char*>(std::malloc(std::strlen(name) + 1));
        if (entry != nullptr && nameCopy != nullptr) {
            std::strcpy(nameCopy, name);
            *entry = PlatformEnvValue{platformEnvValues, nameCopy, value};
            platformEnvValues = entry;
            kept = value;
            // The list now owns the text, so the free after the lock does nothing. When an equal
            // value was already kept, or an allocation failed, that free drops the fresh copy.
            value = nullptr;
        } else {
            std::free(entry);
            std::free(nameCopy);
        }
    }
    ReleaseSRWLockExclusive(&platformEnvLock);
    std::free(value);
    return kept;
}

char** platform_CopyEnvironment() {
    wchar_t* block = GetEnvironmentStringsW();
    if (block == nullptr)
        return static_cast<char**>(std::calloc(1, sizeof(char*)));
    size_t count = 0;
    // The block is a run of NUL-terminated texts closed by an empty one: "A=1", "B=2", "" counts
    // 2, each step passing the text and its NUL.
    for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1)
        ++count;
    auto** copy = static_cast<char**>(std::calloc(count + 1, sizeof(char*)));
    size_t i = 0;
    for (const wchar_t* entry = block; copy != nullptr && *entry != L'\0';
         entry += wcslen(entry) + 1) {
        copy[i] = platform_Narrow(entry);
        if (copy[i] == nullptr) {
            for (size_t j = 0; j < i; ++j)
                std::free(copy[j]);
            std::free(copy);
            // Leaving through the loop's end rather than returning lets the system's block be
            // freed on this path too.
            copy = nullptr;
            break;
        }
        ++i;
    }
    FreeEnvironmentStringsW(block);
    return copy;
}

void platform_SkipByteOrderMark(FILE* file) {
    if (file == nullptr)
        return;
    unsigned char mark[3];
    size_t got = std::fread(mark, 1, 3, file);
    if (got == 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF)
        return;
    // A file shorter than three bytes has set the end-of-file flag; it is cleared, and the bytes
    // read are given back by returning to the start. The file must therefore be at its beginning
    // when passed in.
    std::clearerr(file);
    std::fseek(file, 0, SEEK_SET);
}

// Compares the ending without regard to ASCII case, so "A.SLO" ends with ".slo"; bytes outside A
// to Z must match exactly.
bool platform_EndsWithName(const char* text, const char* suffix) {
    size_t length = std::strlen(text);
    size_t suffixLength = std::strlen(suffix);
    if (length < suffixLength)
        return false;
    const char* end = text + length - suffixLength;
    for (size_t i = 0; i < suffixLength; ++i) {
        char a = end[i];
        char b = suffix[i];
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = static_cast<char>(b - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

char32_t platform_UpperCase(char32_t c) {
    // The system's table covers the Basic Multilingual Plane; other characters have no case
    // that the file system folds.
    if (c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF))
        return c;
    // LCMapStringW, of KERNEL32, rather than CharUpperW: the DLL loads no USER32.
    WCHAR unit = static_cast<WCHAR>(c);
    // One unit goes in and one comes out; if the mapping fails, the character is returned
    // unchanged.
    WCHAR upper = unit;
    if (LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, &unit, 1, &upper, 1) != 1)
        return c;
    return upper;
}
