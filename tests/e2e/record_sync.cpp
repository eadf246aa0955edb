// Preloaded into the program by an end-to-end case: each rename that succeeds and each
// fsync, of a file or of a folder, is written in order into the file KNOBWRIGHT_SYNC_LOG
// names, so the case can show that a folder is brought to disk after every rename in it.
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void Note(const char* what, const char* name) {
    const char* log = std::getenv("KNOBWRIGHT_SYNC_LOG");
    if (log == nullptr)
        return;
    int descriptor = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return;
    char line[1024];
    int length = std::snprintf(line, sizeof line, "%s%s%s\n", what, name != nullptr ? " " : "",
                               name != nullptr ? name : "");
    if (length > 0 && static_cast<size_t>(length) < sizeof line) {
        ssize_t written = write(descriptor, line, static_cast<size_t>(length));
        (void)written;
    }
    close(descriptor);
}

template <typename Function> Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                         unsigned int flags) {
    static auto next = Next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    int result = next(fromFolder, from, toFolder, to, flags);
    if (result == 0)
        Note("rename", to);
    return result;
}

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    static auto next = Next<int (*)(int, const char*, int, const char*)>("renameat");
    int result = next(fromFolder, from, toFolder, to);
    if (result == 0)
        Note("rename", to);
    return result;
}

extern "C" int rename(const char* from, const char* to) {
    static auto next = Next<int (*)(const char*, const char*)>("rename");
    int result = next(from, to);
    if (result == 0)
        Note("rename", to);
    return result;
}

extern "C" int fsync(int descriptor) {
    static auto next = Next<int (*)(int)>("fsync");
    int result = next(descriptor);
    struct stat status;
    if (result == 0 && fstat(descriptor, &status) == 0)
        Note(S_ISDIR(status.st_mode) ? "fsync folder" : "fsync file", nullptr);
    return result;
}
