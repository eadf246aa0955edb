// The lock of an output folder on POSIX systems: flock on the folder itself.
#include "outputs/lock.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// How long a run waits for another one quietly, and how often it tries the lock meanwhile.
static const int DS_LOCK_QUIET_MS = 1000;
static const int DS_LOCK_RETRY_MS = 20;

// The output directory, open and locked with flock, or -1.
static int dsLock = -1;

static void ds_Pause(int milliseconds) {
    struct timespec pause = {0, milliseconds * 1000000L};
    nanosleep(&pause, nullptr);
}

// One try of the lock: 1 when taken, 0 when another run holds it, -1 when this system or
// directory cannot lock (the run then goes on without it).
static int ds_TryLock(const char* directory) {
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
        // Told once, the run waits in the system, which wakes it at the moment it can go.
        if (said) {
            while (flock(dsLock, LOCK_EX) != 0) {
                if (errno != EINTR)
                    return;
            }
            return;
        }
        ds_Pause(DS_LOCK_RETRY_MS);
        waited += DS_LOCK_RETRY_MS;
    }
}

void ds_UnlockFolder() {
    if (dsLock >= 0)
        close(dsLock);
    dsLock = -1;
}
