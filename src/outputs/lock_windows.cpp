// The lock of an output folder on Windows: a lock file opened for no sharing, deleted when
// its handle closes.
#include "outputs/lock.h"
#include "outputs/system.h"

#include <cstdio>
#include <cstdlib>
#include <windows.h>

// How long a run waits for another one quietly, and how often it tries the lock meanwhile.
static const int DS_LOCK_QUIET_MS = 1000;
static const int DS_LOCK_RETRY_MS = 20;

// The lock file in the output directory, open with delete-on-close, or invalid.
static HANDLE dsLock = INVALID_HANDLE_VALUE;
static const char DS_LOCK_NAME[] = "knobwright.lock";

// One try of the lock: 1 when taken, 0 when another run holds it, -1 when this system or
// directory cannot lock (the run then goes on without it).
static int ds_TryLock(const char* directory) {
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
}

void ds_LockFolder(const char* directory, const char* label) {
    int waited = 0;
    bool said = false;
    for (;;) {
        int taken = ds_TryLock(directory);
        if (taken != 0)
            return;
        if (!said && waited >= DS_LOCK_QUIET_MS) {
            std::fprintf(stderr, "knobwright: waiting for another run writing in %s\n", label);
            said = true;
        }
        Sleep(static_cast<DWORD>(DS_LOCK_RETRY_MS));
        waited += DS_LOCK_RETRY_MS;
    }
}

void ds_UnlockFolder() {
    if (dsLock != INVALID_HANDLE_VALUE)
        CloseHandle(dsLock);
    dsLock = INVALID_HANDLE_VALUE;
}
