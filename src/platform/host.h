// The host's calls for names, the environment, the command line and the console, with every
// text in UTF-8: on Windows through the wide-character calls (host_windows.cpp), elsewhere
// the system's own calls, which take names as the bytes they are (host_posix.cpp).
#pragma once

#include <cstddef>
#include <cstdio>

// Whether the host's file system tells names apart by case. Windows does not, so there a
// shader's ".slo" ends its name in any case (MATTE.SLO) and patterns match without case.
#ifdef _WIN32
constexpr bool PLATFORM_NAMES_IGNORE_CASE = true;
#else
constexpr bool PLATFORM_NAMES_IGNORE_CASE = false;
#endif

// The separator that a search path is split at first, before its configured separator: ';'
// on Windows, as PATH has it, so that "a;b" is two folders and "C:\a;D:\b" two drives (a
// one-letter element joins the next as a drive letter only inside one ';' element); none
// ('\0') elsewhere.
#ifdef _WIN32
constexpr char PLATFORM_PATH_LIST_SEPARATOR = ';';
#else
constexpr char PLATFORM_PATH_LIST_SEPARATOR = '\0';
#endif

// open(2) of a UTF-8 name: the descriptor, or -1 with errno set.
int platform_Open(const char* name, int flags, int mode);

// fopen of a UTF-8 name; null with errno set.
FILE* platform_FOpen(const char* name, const char* mode);

// unlink(2) of a UTF-8 name (never a directory): 0, or -1 with errno set.
int platform_Unlink(const char* name);

// A directory being listed, and the names of its entries in UTF-8 ("." and ".." among them):
// null when it cannot be read; then each name in turn, valid until the next call, and null
// after the last.
struct PlatformDirectory;
PlatformDirectory* platform_OpenDirectory(const char* name);
const char* platform_ReadDirectory(PlatformDirectory* directory);
void platform_CloseDirectory(PlatformDirectory* directory);

// Whether the UTF-8 name names an existing directory.
bool platform_IsDirectory(const char* name);

// The value of the environment variable name as UTF-8, or null when it is not set. The text
// stays valid, unchanged, until the process ends (on Windows each value read is kept once).
const char* platform_GetEnv(const char* name);

// A copy of the process's environment as null-ended "NAME=value" texts in UTF-8 (on Windows
// read as UTF-16), each text and the array from malloc, for the caller to free; null when
// memory runs out.
char** platform_CopyEnvironment();

// Reads past a UTF-8 byte-order mark at the start of a text file just opened, on Windows,
// where editors write one; elsewhere the three bytes are text like any other.
void platform_SkipByteOrderMark(FILE* file);

// Whether text ends in suffix as the host's file system compares names: byte for byte, or
// on Windows with ASCII letters in either case.
bool platform_EndsWithName(const char* text, const char* suffix);

// The upper-case form of one Unicode character as the host's file system compares names
// (Windows: the system's table; elsewhere the C library's in the current locale).
char32_t platform_UpperCase(char32_t c);

// The program's arguments as UTF-8, with every wildcard argument expanded
// (platform_ExpandWildcards): on Windows read again from the command line as the system
// gives it (UTF-16); elsewhere argv itself. On Windows it also routes standard output and
// standard error, when either is a console, through WriteConsoleW, so that UTF-8 text
// reaches the console as its characters whatever the console's code page; written to a file
// or a pipe the bytes stay as they are. *count receives the argument count. The vector lives
// until the process ends.
char** platform_StartProgram(int argc, char** argv, int* count);
