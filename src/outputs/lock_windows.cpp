// The locks of the output folders on Windows: in each, a lock file opened for no sharing and
// deleted when its handle closes.
#include "outputs/lock.h"
#include "outputs/system.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <windows.h>

// How long a run waits for another one quietly, how often it tries the lock meanwhile, and
// how long a lock file that is going away may take to go.
static const int DS_LOCK_QUIET_MS = 1000;
static const int DS_LOCK_RETRY_MS = 20;
static const int DS_LOCK_GOING_MS = 1000;

// The folders of one set are at most one per output.
static const int DS_LOCK_MAX = 8;

// The lock files held, each open with delete-on-close.
static HANDLE dsLocks[DS_LOCK_MAX];
static int dsLockCount;

static const char DS_LOCK_NAME[] = "knobwright.lock";

// What one try found.
enum DsTry {
    DS_TRY_TAKEN,
    DS_TRY_HELD,
    DS_TRY_GOING,
    DS_TRY_UNWRITABLE,
    DS_TRY_NOT_FILE,
    DS_TRY_READ_ONLY,
    DS_TRY_FAILED
};

// One try of the lock file name; *handle is set when it is taken, *code to the system's
// error otherwise.
static int ds_TryLock(const char* name, HANDLE* handle, DWORD* code) {
    *handle = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (*handle != INVALID_HANDLE_VALUE)
        return DS_TRY_TAKEN;
    *code = GetLastError();
    if (*code == ERROR_SHARING_VIOLATION)
        return DS_TRY_HELD;
    if (*code != ERROR_ACCESS_DENIED)
        return DS_TRY_FAILED;
    // Access denied means one of three things: a directory of that name, no file there and
    // a folder that may not be written, or a lock file just let go and not yet gone (whose
    // attributes cannot be read either). A read-only file left there would never go: it
    // is a lock that cannot be taken, not one to wait for.
    DWORD attributes = GetFileAttributesA(name);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD why = GetLastError();
        return why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND ? DS_TRY_UNWRITABLE
                                                                          : DS_TRY_GOING;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return DS_TRY_NOT_FILE;
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return DS_TRY_READ_ONLY;
    return DS_TRY_GOING;
}

// Locks the folder named directory (label: as reports name it). Returns a DsLockResult.
static int ds_LockOne(const char* directory, const char* label) {
    char* name = ds_Join(directory, DS_LOCK_NAME);
    if (name == nullptr) {
        std::fprintf(stderr, "knobwright: cannot lock %s: %s\n", label, std::strerror(ENOMEM));
        return DS_LOCK_MISSING;
    }
    int waited = 0, going = 0;
    bool said = false;
    int result = DS_LOCK_TAKEN;
    for (;;) {
        HANDLE handle = INVALID_HANDLE_VALUE;
        DWORD code = 0;
        int tried = ds_TryLock(name, &handle, &code);
        if (tried == DS_TRY_TAKEN) {
            dsLocks[dsLockCount++] = handle;
            break;
        }
        if (tried == DS_TRY_UNWRITABLE) {
            std::fprintf(stderr, "knobwright: cannot write in %s: %s\n", label,
                         std::strerror(EACCES));
            result = DS_LOCK_REFUSED;
            break;
        }
        if (tried == DS_TRY_NOT_FILE) {
            std::fprintf(stderr, "knobwright: cannot lock %s: %s is not a file\n", label,
                         DS_LOCK_NAME);
            result = DS_LOCK_MISSING;
            break;
        }
        if (tried == DS_TRY_READ_ONLY) {
            std::fprintf(stderr, "knobwright: cannot lock %s: %s\n", label, std::strerror(EACCES));
            result = DS_LOCK_MISSING;
            break;
        }
        if (tried == DS_TRY_FAILED) {
            std::fprintf(stderr, "knobwright: cannot lock %s: %s\n", label,
                         std::strerror(ds_FileError(code)));
            result = DS_LOCK_MISSING;
            break;
        }
        // A lock file going away is tried again for a while, then waited for as a held one.
        if (tried == DS_TRY_GOING && going < DS_LOCK_GOING_MS) {
            going += DS_LOCK_RETRY_MS;
        } else {
            if (!said && waited >= DS_LOCK_QUIET_MS) {
                std::fprintf(stderr, "knobwright: waiting for another run writing in %s\n", label);
                said = true;
            }
            waited += DS_LOCK_RETRY_MS;
        }
        Sleep(static_cast<DWORD>(DS_LOCK_RETRY_MS));
    }
    std::free(name);
    return result;
}

int ds_LockFolders(const DsReplacement* records, int count) {
    ds_UnlockFolders();
    const char* folders[DS_LOCK_MAX];
    const char* labels[DS_LOCK_MAX];
    char* owned[DS_LOCK_MAX];
    int found = 0;
    bool missing = false;
    for (int i = 0; i < count && found < DS_LOCK_MAX; ++i) {
        const DsReplacement* record = &records[i];
        if (record->target == nullptr || record->folderName == nullptr)
            continue;
        char* directory = ds_DirectoryOf(record->target);
        if (directory == nullptr) {
            std::fprintf(stderr, "knobwright: cannot lock %s: %s\n", record->folderName,
                         std::strerror(ENOMEM));
            missing = true;
            continue;
        }
        bool seen = false;
        for (int f = 0; f < found && !seen; ++f)
            seen = _stricmp(folders[f], directory) == 0;
        if (seen) {
            std::free(directory);
            continue;
        }
        owned[found] = directory;
        folders[found] = directory;
        labels[found] = record->folderName;
        ++found;
    }
    // One order for every run: the folders' names, without case.
    for (int i = 1; i < found; ++i) {
        for (int j = i; j > 0 && _stricmp(folders[j - 1], folders[j]) > 0; --j) {
            const char* folder = folders[j];
            folders[j] = folders[j - 1];
            folders[j - 1] = folder;
            const char* label = labels[j];
            labels[j] = labels[j - 1];
            labels[j - 1] = label;
        }
    }
    int result = missing ? DS_LOCK_MISSING : DS_LOCK_TAKEN;
    for (int f = 0; f < found && result != DS_LOCK_REFUSED; ++f) {
        int locked = ds_LockOne(folders[f], labels[f]);
        if (locked != DS_LOCK_TAKEN)
            result = locked;
    }
    for (int f = 0; f < found; ++f)
        std::free(owned[f]);
    if (result == DS_LOCK_REFUSED)
        ds_UnlockFolders();
    return result;
}

void ds_UnlockFolders() {
    for (int i = 0; i < dsLockCount; ++i)
        CloseHandle(dsLocks[i]);
    dsLockCount = 0;
}
