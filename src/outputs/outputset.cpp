// The four output files as one set: the lock of their directory, take all, commit all,
// roll back all.
#include "outputs/outputset.h"
#include "outputs/lock.h"
#include "outputs/replace.h"
#include "outputs/system.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

const char* const dsOutputNames[DS_COUNT] = {"RMatmosphere.ds", "RMdisplace.ds", "RMlight.ds",
                                             "RMshader.ds"};

FILE* dsOutputs[DS_COUNT];

// The four files being replaced, in the order of dsOutputNames, and their paths.
static DsReplacement dsReplacements[DS_COUNT];
static char* dsPaths[DS_COUNT];

// Whether the records hold a take (a record never taken has nothing to roll back), whether
// the folders are locked, and the outputs the caller leaves as they are.
static bool dsTaken;
static bool dsLocked;
static bool dsLeft[DS_COUNT];

// The directory as reports name it: as given with -o, or ".".
static const char* dsDirectoryLabel = ".";

// The stdio buffers of the output files: blocks reach the temporaries in 64 KiB writes
// instead of the runtime's usual 4 KiB.
static const size_t DS_OUTPUT_BUFSIZE = 65536;
static char dsOutputBuffers[DS_COUNT][DS_OUTPUT_BUFSIZE];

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

char* ds_Join(const char* directory, const char* name) {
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
    return index >= 0 && index < DS_COUNT && dsTaken && dsReplacements[index].absent;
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

// Rolls back, in reverse of the order they were placed, every file of the set.
static void ds_RollBackAll() {
    static const int order[] = {DS_PLACE_STREAM, DS_PLACE_REWRITE, DS_PLACE_RENAME};
    if (dsTaken) {
        ds_HoldSignals();
        for (int placing : order) {
            for (int i = DS_COUNT - 1; i >= 0; --i) {
                if (dsReplacements[i].placing == placing)
                    ds_RollBackReplacement(&dsReplacements[i]);
            }
        }
        ds_ReleaseSignals();
    }
    dsTaken = false;
    for (FILE*& stream : dsOutputs)
        stream = nullptr;
}

// Ends the set: the locks let go, the paths and what was left forgotten.
static void ds_EndSet() {
    if (dsLocked)
        ds_UnlockFolders();
    dsLocked = false;
    for (bool& left : dsLeft)
        left = false;
    ds_ForgetPaths();
}

void ds_RollBackOutputs() {
    ds_RollBackAll();
    ds_EndSet();
}

int ds_TakeOutputs(const char* directory) {
    ds_RollBackOutputs();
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
    for (DsReplacement& r : dsReplacements)
        ds_ResetReplacement(&r);
    dsTaken = true;
    for (int i = 0; i < DS_COUNT; ++i) {
        if (ds_TakeReplacement(&dsReplacements[i], dsPaths[i], dsDirectoryLabel) != 0) {
            ds_RollBackOutputs();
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

int ds_LockOutputs() {
    if (!dsTaken)
        return DS_OUTPUTS_NOT_LOCKED;
    if (dsLocked)
        return DS_OUTPUTS_LOCKED;
    int locked = ds_LockFolders(dsReplacements, DS_COUNT);
    if (locked == DS_LOCK_REFUSED)
        return DS_OUTPUTS_REFUSED;
    dsLocked = true;
    if (locked != DS_LOCK_TAKEN)
        return DS_OUTPUTS_NOT_LOCKED;
    // Only under the lock is a backup or a temporary known to be no live run's.
    for (const DsReplacement& r : dsReplacements) {
        if (ds_RecoverReplacement(const_cast<DsReplacement*>(&r)) != 0)
            return DS_OUTPUTS_REFUSED;
    }
    for (const DsReplacement& r : dsReplacements)
        ds_ReportLeftovers(&r);
    return DS_OUTPUTS_LOCKED;
}

void ds_LeaveOutput(int index) {
    if (index >= 0 && index < DS_COUNT && dsTaken)
        dsLeft[index] = true;
}

void ds_NoteOutputError(FILE* stream, int reason) {
    if (reason == 0)
        return;
    for (int i = 0; i < DS_COUNT; ++i) {
        if (dsOutputs[i] == stream && dsReplacements[i].error == 0)
            dsReplacements[i].error = reason;
    }
}

// Places every file of one kind, in order. Returns 0, or -1 after the report.
static int ds_PlaceAll(int placing) {
    for (int i = 0; i < DS_COUNT; ++i) {
        DsReplacement* r = &dsReplacements[i];
        if (r->placing != placing || dsLeft[i])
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
    if (!dsLocked && ds_LockOutputs() == DS_OUTPUTS_REFUSED) {
        ds_RollBackOutputs();
        return -1;
    }
    for (int i = 0; i < DS_COUNT; ++i) {
        dsOutputs[i] = nullptr;
        // An output left as it is: its temporary goes, and the file is not touched.
        if (dsLeft[i]) {
            ds_RollBackReplacement(&dsReplacements[i]);
            continue;
        }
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
        int pending = result == 0 ? ds_SignalPending() : 0;
        if (pending != 0) {
            std::fprintf(stderr, "knobwright: stopped by %s: no file was changed\n",
                         ds_SignalName(pending));
            result = -1;
        }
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
    for (int i = 0; i < DS_COUNT; ++i) {
        if (!dsLeft[i] && ds_FinishReplacement(&dsReplacements[i]) != 0)
            result = -1;
    }
    dsTaken = false;
    ds_ReleaseSignals();
    ds_EndSet();
    return result;
}
