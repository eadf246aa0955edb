// Wildcard arguments expanded by the program itself, as Windows programs do.
#pragma once

// The argument vector with every argument after the program name that holds '*' or '?'
// replaced, on Windows, by the names of the files (not directories) it matches, in byte
// order of their names, each with the argument's directory part; an argument that matches
// nothing stays as it is. On other hosts, whose shells expand patterns, and when memory
// runs out, argv itself. *count receives the new argument count. The new vector and its
// texts live until the process ends.
char** platform_ExpandWildcards(int argc, char** argv, int* count);
