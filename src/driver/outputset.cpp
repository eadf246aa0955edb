// The four output files as one set: the lock of their directory, take all, commit all,
// roll back all.
#include "driver/outputset.h"
#include "driver/driver.h"
#include "driver/replace.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

FILE* dsOutputs[DS_COUNT];

// The four files being replaced, in the order of dsOutputNames, and their paths.
static DsReplacement dsReplacements[DS_COUNT];
static char* dsPaths[DS_COUNT];

// The directory as reports name it: as given with -o, or ".".
static const char* dsDirectoryLabel = ".";

// The stdio buffers of the output files: blocks reach the temporaries in 64 KiB writes
// instead of the runtime's usual 4 KiB.
static const size_t DS_OUTPUT_BUFSIZE = 65536;
static char dsOutputBuffers[DS_COUNT][DS_OUTPUT_BUFSIZE];

// How long a run waits for another one quietly, and how often it tries the lock meanwhile.
static const int DS_LOCK_QUIET_MS = 1000;
static const int DS_LOCK_RETRY_MS = 20;

#ifdef _WIN32
// The lock file in the output directory, open with delete-on-close, or invalid.
static HANDLE dsLock = INVALID_HANDLE_VALUE;
static const char DS_LOCK_NAME[] = "knobwright.lock";
#else
// The output directory, open and locked with flock, or -1.
static int dsLock = -1;
#endif

bool ds_IsDirectoryChar(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// The error number that makes directory unusable for the output files, or 0. The Windows
// runtime finds nothing under a name that ends in a separator, so those are left off for
// the test (a name of separators alone, or a drive's root such as "C:/", keeps one).
static int ds_DirectoryError(const char* directory) {
    size_t length = std::strlen(directory);
    if (length == 0)
        return ENOENT;
    char* name = static_cast<char*>(std::malloc(length + 1));
    if (name == nullptr)
        return ENOMEM;
    std::memcpy(name, directory, length + 1);
    size_t keep = length > 1 && name[1] == ':' ? 3 : 1;
    while (length > keep && ds_IsDirectoryChar(name[length - 1]))
        name[--length] = '\0';
    struct stat status;
    int reason = 0;
    if (stat(name, &status) != 0)
        reason = errno;
    else if (!S_ISDIR(status.st_mode))
        reason = ENOTDIR;
    std::free(name);
    return reason;
}

int ds_CheckOutputDirectory(const char* directory) {
    int reason = ds_DirectoryError(directory);
    if (reason == 0)
        return 0;
    std::fprintf(stderr, "knobwright: cannot use output directory %s: %s\n", directory,
                 std::strerror(reason));
    return -1;
}

// directory joined with name (a separator between them unless directory ends in one).
static char* ds_Join(const char* directory, const char* name) {
    size_t length = std::strlen(directory);
    size_t nameLength = std::strlen(name);
    char* path = static_cast<char*>(std::malloc(length + 1 + nameLength + 1));
    if (path == nullptr)
        return nullptr;
    std::memcpy(path, directory, length);
    size_t at = length;
    if (length > 0 && !ds_IsDirectoryChar(directory[length - 1]))
        path[at++] = '/';
    std::memcpy(path + at, name, nameLength + 1);
    return path;
}

bool ds_OutputCreated(int index) {
    return index >= 0 && index < DS_COUNT && dsReplacements[index].created;
}

char* ds_JoinOutputPath(const char* directory, int index) {
    return ds_Join(directory != nullptr ? directory : "", dsOutputNames[index]);
}

static void ds_ForgetPaths() {
    for (char*& path : dsPaths) {
        std::free(path);
        path = nullptr;
    }
}

const char* ds_OutputPath(int index) {
    return index >= 0 && index < DS_COUNT && dsPaths[index] != nullptr ? dsPaths[index]
                                                                       : dsOutputNames[index];
}

static void ds_Pause(int milliseconds) {
#ifdef _WIN32
    Sleep(static_cast<DWORD>(milliseconds));
#else
    struct timespec pause = {0, milliseconds * 1000000L};
    nanosleep(&pause, nullptr);
#endif
}

// One try of the lock: 1 when taken, 0 when another run holds it, -1 when this system or
// directory cannot lock (the run then goes on without it).
static int ds_TryLock(const char* directory) {
#ifdef _WIN32
    char* name = ds_Join(directory, DS_LOCK_NAME);
    if (name == nullptr)
        return -1;
    HANDLE handle = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    std::free(name);
    if (handle != INVALID_HANDLE_VALUE) {
        dsLock = handle;
        return 1;
    }
    // Held open by another run, or just closed by one and not yet gone.
    DWORD code = GetLastError();
    return code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED ? 0 : -1;
#else
    if (dsLock < 0) {
        dsLock = open(directory, O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
        if (dsLock < 0)
            return -1;
    }
    if (flock(dsLock, LOCK_EX | LOCK_NB) == 0)
        return 1;
    if (errno == EWOULDBLOCK || errno == EINTR)
        return 0;
    close(dsLock);
    dsLock = -1;
    return -1;
#endif
}

// Takes the lock of directory, waiting for another run as long as it holds it. The lock
// belongs to the process: the system lets it go when the process ends, however it ends.
static void ds_Lock(const char* directory) {
    int waited = 0;
    bool said = false;
    for (;;) {
        int taken = ds_TryLock(directory);
        if (taken != 0)
            return;
        if (!said && waited >= DS_LOCK_QUIET_MS) {
            std::fprintf(stderr, "knobwright: waiting for another run writing in %s\n",
                         dsDirectoryLabel);
            said = true;
        }
#ifndef _WIN32
        // Told once, the run waits in the system, which wakes it at the moment it can go.
        if (said) {
            while (flock(dsLock, LOCK_EX) != 0) {
                if (errno != EINTR)
                    return;
            }
            return;
        }
#endif
        ds_Pause(DS_LOCK_RETRY_MS);
        waited += DS_LOCK_RETRY_MS;
    }
}

static void ds_Unlock() {
#ifdef _WIN32
    if (dsLock != INVALID_HANDLE_VALUE)
        CloseHandle(dsLock);
    dsLock = INVALID_HANDLE_VALUE;
#else
    if (dsLock >= 0)
        close(dsLock);
    dsLock = -1;
#endif
}

// Rolls back, in reverse of the order they were placed, every file of the set.
static void ds_RollBackAll() {
    static const int order[] = {DS_PLACE_STREAM, DS_PLACE_REWRITE, DS_PLACE_RENAME};
    ds_HoldSignals();
    for (int placing : order) {
        for (int i = DS_COUNT - 1; i >= 0; --i) {
            if (dsReplacements[i].placing == placing)
                ds_RollBackReplacement(&dsReplacements[i]);
        }
    }
    ds_ReleaseSignals();
    for (FILE*& stream : dsOutputs)
        stream = nullptr;
}

void ds_RollBackOutputs() {
    ds_RollBackAll();
    ds_Unlock();
    ds_ForgetPaths();
}

int ds_TakeOutputs(const char* directory) {
    ds_ForgetPaths();
    dsDirectoryLabel = directory != nullptr ? directory : ".";
    for (int i = 0; i < DS_COUNT; ++i) {
        dsPaths[i] = directory != nullptr ? ds_Join(directory, dsOutputNames[i])
                                          : ds_Join("", dsOutputNames[i]);
        if (dsPaths[i] == nullptr) {
            std::fprintf(stderr, "knobwright: cannot use output directory %s: %s\n",
                         dsDirectoryLabel, std::strerror(ENOMEM));
            ds_ForgetPaths();
            return -1;
        }
    }
    ds_Lock(dsDirectoryLabel);
    for (int i = 0; i < DS_COUNT; ++i) {
        // A record not yet taken has nothing to roll back.
        dsReplacements[i].placing = DS_PLACE_RENAME;
        dsReplacements[i].stream = nullptr;
    }
    for (int i = 0; i < DS_COUNT; ++i) {
        if (ds_TakeReplacement(&dsReplacements[i], dsPaths[i], dsDirectoryLabel) != 0) {
            for (int j = i - 1; j >= 0; --j)
                ds_RollBackReplacement(&dsReplacements[j]);
            for (FILE*& stream : dsOutputs)
                stream = nullptr;
            ds_Unlock();
            ds_ForgetPaths();
            return -1;
        }
        FILE* stream = dsReplacements[i].stream;
        // Before the first write; a stream that keeps its own buffer is just as good. A
        // text held in memory is a buffer already.
        bool inMemory =
            dsReplacements[i].placing != DS_PLACE_RENAME && dsReplacements[i].stageDescriptor < 0;
        if (!inMemory)
            std::setvbuf(stream, dsOutputBuffers[i], _IOFBF, DS_OUTPUT_BUFSIZE);
        dsOutputs[i] = stream;
    }
    return 0;
}

void ds_NoteWriteError(FILE* stream, int reason) {
    if (reason == 0)
        return;
    if (stream == stdout) {
        if (dsStdoutErrno == 0)
            dsStdoutErrno = reason;
        return;
    }
    for (int i = 0; i < DS_COUNT; ++i) {
        if (dsOutputs[i] == stream && dsReplacements[i].error == 0)
            dsReplacements[i].error = reason;
    }
}

// Places every file of one kind, in order. Returns 0, or -1 after the report.
static int ds_PlaceAll(int placing) {
    for (int i = 0; i < DS_COUNT; ++i) {
        DsReplacement* r = &dsReplacements[i];
        if (r->placing != placing)
            continue;
        int reason = ds_PlaceReplacement(r);
        if (reason == 0)
            continue;
        std::fprintf(stderr, "knobwright: %s %s: %s\n",
                     placing == DS_PLACE_STREAM ? "error writing" : "cannot replace", r->path,
                     std::strerror(reason));
        return -1;
    }
    return 0;
}

// After a streamed output failed: what the others were given stays there.
static void ds_ReportReached() {
    for (const DsReplacement& r : dsReplacements) {
        if (r.placing == DS_PLACE_STREAM && r.reached)
            std::fprintf(stderr, "knobwright: %s (%s) may hold part of this run's text\n", r.path,
                         r.label);
    }
}

int ds_CommitOutputs() {
    int result = 0;
    for (int i = 0; i < DS_COUNT; ++i) {
        dsOutputs[i] = nullptr;
        int reason = ds_CloseReplacement(&dsReplacements[i]);
        if (reason == 0)
            continue;
        std::fprintf(stderr, "knobwright: error writing %s: %s\n", dsReplacements[i].path,
                     std::strerror(reason));
        result = -1;
    }
    if (result == 0) {
        ds_HoldSignals();
        if (ds_PlaceAll(DS_PLACE_RENAME) != 0 || ds_PlaceAll(DS_PLACE_REWRITE) != 0)
            result = -1;
        // A run asked to stop while its files were put in place ends with none changed.
        if (result == 0 && ds_SignalPending())
            result = -1;
        if (result != 0)
            ds_RollBackAll();
        ds_ReleaseSignals();
    }
    if (result == 0 && ds_PlaceAll(DS_PLACE_STREAM) != 0) {
        ds_ReportReached();
        result = -1;
    }
    if (result != 0) {
        ds_RollBackOutputs();
        return -1;
    }
    ds_HoldSignals();
    for (DsReplacement& r : dsReplacements)
        ds_FinishReplacement(&r);
    ds_ReleaseSignals();
    ds_Unlock();
    ds_ForgetPaths();
    return 0;
}
