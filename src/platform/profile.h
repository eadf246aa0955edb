// The Windows profile (win.ini) lookup, with a stand-in answer on other hosts.
#pragma once

// Copies the value of KEY in SECTION of the Windows profile into buffer (at most size - 1
// characters and a NUL). Returns true when a non-empty value was found. On hosts other
// than Windows the answer is always "not found".
bool platform_GetProfileString(const char* section, const char* key, char* buffer, int size);

// Replaces the lookup, for tests; null restores the platform's own.
using PlatformProfileLookup = bool (*)(const char* section, const char* key, char* buffer,
                                       int size);
void platform_SetProfileLookup(PlatformProfileLookup lookup);
