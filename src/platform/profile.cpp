// The Windows profile lookup; on other hosts it always answers "not found".
#include "platform/profile.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {

// Answers profile queries through a replaceable lookup, with a built-in one as the default. The
// built-in lookup rejects a null or zero-sized buffer, empties it before searching, and treats an
// empty value as not found.
bool platform_OwnLookup(const char* section, const char* key, char* buffer, int size) {
    if (buffer == nullptr || size <= 0)
        return false;
    buffer[0] = '\0';
#ifdef _WIN32
    DWORD length = GetProfileStringA(section, key, "", buffer, static_cast<DWORD>(size));
    return length > 0 && buffer[0] != '\0';
#else
    (void)section;
    (void)key;
    return false;
#endif
}

PlatformProfileLookup platformLookup = nullptr;

} // namespace

bool platform_GetProfileString(const char* section, const char* key, char* buffer, int size) {
    // An installed lookup has the final word: its false is returned without trying the built-in
    // one.
    if (platformLookup != nullptr)
        return platformLookup(section, key, buffer, size);
    return platform_OwnLookup(section, key, buffer, size);
}

// Null brings the built-in lookup back.
void platform_SetProfileLookup(PlatformProfileLookup lookup) { platformLookup = lookup; }
