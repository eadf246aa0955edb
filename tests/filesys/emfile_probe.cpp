// Test probe: fills the descriptor table, opens a file (along a path or directly) and
// prints the result, then frees a descriptor and opens again.
//   emfile_probe search PATHVALUE NAME   prints "full: CODE ARCH" and "free: CODE ARCH"
//   emfile_probe direct NAME             prints "full: CODE" and "free: CODE"
#include "filesys/filesys.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    bool search = argc == 4 && std::strcmp(argv[1], "search") == 0;
    if (!search && !(argc == 3 && std::strcmp(argv[1], "direct") == 0))
        return 2;
    SearchPath path = {nullptr, "/probe", nullptr, "/standardprobe"};
    if (search && path_Set(&path, argv[2]) == nullptr)
        return 3;
    const char* name = search ? argv[3] : argv[2];

    std::vector<int> taken;
    for (int fd = open("/dev/null", O_RDONLY); fd >= 0; fd = open("/dev/null", O_RDONLY))
        taken.push_back(fd);
    if (taken.empty())
        return 4;

    ByteStream* stream = nullptr;
    int full = path_Open(&path, name, OPEN_READ, &stream);
    // The architecture is fixed by the first token normalised; a later value shows that
    // no element holding a token was reached.
    setenv("VIVI_ARCHITECTURE", "late", 1);
    const char* archAfterFull = search ? path_ArchitectureName() : "";
    std::printf(search ? "full: %d %s\n" : "full: %d\n", full, archAfterFull);

    path_ResetArchitectureForTesting();
    setenv("VIVI_ARCHITECTURE", "early", 1);
    for (int fd : taken)
        close(fd);
    int freed = path_Open(&path, name, OPEN_READ, &stream);
    setenv("VIVI_ARCHITECTURE", "late", 1);
    std::printf(search ? "free: %d %s\n" : "free: %d\n", freed,
                search ? path_ArchitectureName() : "");
    if (freed == BS_OK)
        bs_Close(stream);
    std::free(path.value);
    return 0;
}
