// Test probe: looks names up in a map file and prints each answer, then how many lines
// were read from the file.
//   map_probe MAPFILE NAME...   prints "NAME WORD" ("NAME -" for none) per name, then
//                               "lines N"
#include "filesys/filesys.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    fsSettings.mapFile = std::fopen(argv[1], "r");
    if (fsSettings.mapFile == nullptr)
        return 3;
    fsSettings.mapFileOpen = true;
    for (int i = 2; i < argc; ++i) {
        char line[256];
        const char* word = path_MapLookup(argv[i], line);
        std::printf("%s %s\n", argv[i], word != nullptr ? word : "-");
    }
    std::printf("lines %ld\n", path_MapLinesRead());
    fs_ResetForTesting();
    return 0;
}
