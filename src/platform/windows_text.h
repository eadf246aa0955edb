// Texts between UTF-8, as the program and the library hold them, and UTF-16, as Windows'
// wide-character calls take and give them (Windows only).
#pragma once

#include <cstddef>

// A new UTF-16 copy of the UTF-8 text, for free(); null when memory runs out (errno ENOMEM)
// or when text is not UTF-8 (errno ENOENT: no file can have that name).
wchar_t* platform_Widen(const char* text);

// A new UTF-8 copy of the UTF-16 text, for free(); null when memory runs out. A lone
// surrogate becomes U+FFFD.
char* platform_Narrow(const wchar_t* text);
