// Preloaded into the program by an end-to-end case: bringing a file to disk fails with EIO,
// as it does on a disk that has gone bad, so the case shows that no output changes then.
#include <cerrno>

extern "C" int fsync(int) {
    errno = EIO;
    return -1;
}

extern "C" int fdatasync(int) {
    errno = EIO;
    return -1;
}
