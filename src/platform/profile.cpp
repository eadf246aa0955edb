// The Windows profile lookup; on other hosts it always answers "not found".
#include "platform/profile.h"

#ifdef _WIN32
#include "platform/windows_text.h"

#include <cstdlib>
#include <cstring>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {

bool platform_OwnLookup(const char* section, const char* key, char* buffer, int size) {
    if (buffer == nullptr || size <= 0)
        return false;
    buffer[0] = '\0';
#ifdef _WIN32
    // Read as UTF-16 and handed on as UTF-8, whatever the code page.
    wchar_t* wideSection = platform_Widen(section);
    wchar_t* wideKey = platform_Widen(key);
    auto* wide = static_cast<wchar_t*>(std::malloc(sizeof(wchar_t) * static_cast<size_t>(size)));
    char* value = nullptr;
    if (wideSection != nullptr && wideKey != nullptr && wide != nullptr &&
        GetProfileStringW(wideSection, wideKey, L"", wide, static_cast<DWORD>(size)) > 0)
        value = platform_Narrow(wide);
    std::free(wideSection);
    std::free(wideKey);
    std::free(wide);
    if (value == nullptr)
        return false;
    // A value too long for the buffer is cut, as the system cuts it.
    std::strncpy(buffer, value, static_cast<size_t>(size) - 1);
    buffer[size - 1] = '\0';
    std::free(value);
    return buffer[0] != '\0';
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

void platform_SetProfileLookup(PlatformProfileLookup lookup) {
    platformLookup = lookup;
}
