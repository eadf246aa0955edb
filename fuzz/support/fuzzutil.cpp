/*
 * Gives a fuzz process one scratch directory, made on first use and removed at normal exit, plus
 * helpers that write files, silence standard output and read result bytes. fuzz_ScratchPath goes
 * through fuzz_ScratchDir, so either may be called first. The directory's path is kept in
 * fuzzScratch, whose memory the exit handler frees. A scratch directory or path that cannot be
 * made ends in abort, while fuzz_WriteFile reports failure to its caller.
 */
#include "fuzzutil.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static char* fuzzScratch;
static volatile unsigned char fuzzSink;

// Removes the directory tree at path; the scratch tree is shallow and holds only what the
// targets made.
static void fuzz_RemoveTree(const char* path) {
    DIR* dir = opendir(path);
    if (dir != nullptr) {
        struct dirent* entry;
        while ((entry = readdir(dir)) != nullptr) {
            if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
                continue;
            size_t length = strlen(path) + strlen(entry->d_name) + 2;
            char* child = static_cast<char*>(malloc(length));
            if (child == nullptr)
                continue;
            snprintf(child, length, "%s/%s", path, entry->d_name);
            struct stat info;
            // lstat does not follow links, so a link to a directory is itself unlinked and the
            // tree it points to stays untouched.
            if (lstat(child, &info) == 0 && S_ISDIR(info.st_mode))
                fuzz_RemoveTree(child);
            else
                unlink(child);
            free(child);
        }
        closedir(dir);
    }
    rmdir(path);
}

static void fuzz_RemoveScratch() {
    if (fuzzScratch != nullptr)
        fuzz_RemoveTree(fuzzScratch);
    free(fuzzScratch);
    fuzzScratch = nullptr;
}

const char* fuzz_ScratchDir() {
    if (fuzzScratch != nullptr)
        return fuzzScratch;
    const char* base = getenv("TMPDIR");
    struct stat info;
    if (base == nullptr || base[0] == '\0')
        base = (stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode)) ? "/dev/shm" : "/tmp";
    size_t length = strlen(base) + sizeof("/kwfuzz.XXXXXX");
    char* templ = static_cast<char*>(malloc(length));
    if (templ == nullptr)
        abort();
    snprintf(templ, length, "%s/kwfuzz.XXXXXX", base);
    if (mkdtemp(templ) == nullptr) {
        perror("fuzz: cannot make a scratch directory");
        abort();
    }
    fuzzScratch = templ;
    // Registered once, since later calls return early with fuzzScratch set.
    atexit(fuzz_RemoveScratch);
    return fuzzScratch;
}

char* fuzz_ScratchPath(const char* name) {
    const char* dir = fuzz_ScratchDir();
    size_t length = strlen(dir) + strlen(name) + 2;
    char* path = static_cast<char*>(malloc(length));
    if (path == nullptr)
        abort();
    snprintf(path, length, "%s/%s", dir, name);
    return path;
}

int fuzz_WriteFile(const char* path, const void* data, size_t size) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return -1;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        ssize_t written = write(fd, bytes, size);
        // A write may take fewer bytes than asked, hence the loop; zero counts as failure, or the
        // loop might never end.
        if (written <= 0) {
            close(fd);
            return -1;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    // close can report a delayed write error, so its result counts too.
    return close(fd) == 0 ? 0 : -1;
}

void fuzz_QuietStdout() {
    // Text already buffered goes to the old output before the descriptor is replaced.
    fflush(stdout);
    int fd = open("/dev/null", O_WRONLY);
    if (fd >= 0) {
        dup2(fd, STDOUT_FILENO);
        close(fd);
    }
}

void fuzz_Touch(const void* data, size_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    unsigned char sum = 0;
    for (size_t i = 0; i < size; ++i)
        sum = static_cast<unsigned char>(sum + bytes[i]);
    fuzzSink = static_cast<unsigned char>(fuzzSink ^ sum);
}

void fuzz_TouchText(const char* text) {
    if (text != nullptr)
        fuzz_Touch(text, strlen(text) + 1);
}
