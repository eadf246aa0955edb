// The program's start on POSIX systems: the shell has expanded the patterns already.
#include "platform/host.h"
#include "platform/wildcards.h"

char** platform_StartProgram(int argc, char** argv, int* count) {
    return platform_ExpandWildcards(argc, argv, count);
}
