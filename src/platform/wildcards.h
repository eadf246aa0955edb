// Wildcard arguments expanded by the program itself, as Windows programs do.
#pragma once

#include <cstddef>

// The argument vector with every argument after the program name that holds '*' or '?'
// replaced, on Windows, by the files (not directories) of the argument's directory part
// (platform_DirectoryLength) whose long names the rest matches as
// platform_MatchNameIgnoringCase does, in byte order of their names, each with that
// directory part; an argument that matches nothing stays as it is (and is then a shader
// that is not found). On other hosts, whose shells expand patterns, and when memory runs
// out, argv itself. *count receives the new argument count. The new vector and its texts
// live until the process ends.
char** platform_ExpandWildcards(int argc, char** argv, int* count);

// Whether the file name matches the pattern as a POSIX shell matches one: '*' stands for
// any run of characters, '?' for any one character, every other byte for itself (case
// counts; '[' is no bracket expression); a name that begins with '.' needs a pattern that
// begins with '.'.
bool platform_MatchName(const char* pattern, const char* name);

// platform_MatchName as the Windows file system compares names: without case (each
// character as platform_UpperCase gives it), '?' standing for one character of UTF-8 however
// many bytes it takes. A byte that is no part of UTF-8 is a character of its own.
bool platform_MatchNameIgnoringCase(const char* pattern, const char* name);

// The length of pattern's directory part, which the expansion keeps in front of each name
// it finds: everything up to its last '/' or '\', or a drive's ':' (C:\dir\, lib/, C:).
// Both separators count whatever the "/files/" settings say, as Windows takes either.
size_t platform_DirectoryLength(const char* pattern);
