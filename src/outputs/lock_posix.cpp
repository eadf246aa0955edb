// The locks of the output folders on POSIX systems: flock on each folder itself, through
// the descriptor the take opened.
#include "outputs/lock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// How long a run waits for another one quietly, and how often it tries the lock meanwhile.
static const int DS_LOCK_QUIET_MS = 1000;
static const int DS_LOCK_RETRY_MS = 20;

// The folders of one set are at most one per output.
static const int DS_LOCK_MAX = 8;

// The locked folders: descriptors of their own on each, so that a record closing its folder
// lets go of nothing.
static int dsLocks[DS_LOCK_MAX];
static int dsLockCount;

// One folder to lock: the record that names it and its identity.
struct DsFolder {
    const DsReplacement* record;
    dev_t device;
    ino_t inode;
};

static int ds_CompareFolders(const void* a, const void* b) {
    const DsFolder* x = static_cast<const DsFolder*>(a);
    const DsFolder* y = static_cast<const DsFolder*>(b);
    if (x->device != y->device)
        return x->device < y->device ? -1 : 1;
    if (x->inode != y->inode)
        return x->inode < y->inode ? -1 : 1;
    return 0;
}

static void ds_Pause(int milliseconds) {
    struct timespec pause = {0, milliseconds * 1000000L};
    nanosleep(&pause, nullptr);
}

static void ds_CannotLock(const DsReplacement* record, int reason) {
    std::fprintf(stderr, "knobwright: cannot lock %s: %s\n", record->folderName,
                 std::strerror(reason));
}

// Locks one folder, waiting for another run as long as it holds it. Returns 0, or the
// error number that keeps it from being locked.
static int ds_LockOne(int descriptor, const char* label) {
    int waited = 0;
    for (;;) {
        if (flock(descriptor, LOCK_EX | LOCK_NB) == 0)
            return 0;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return errno;
        if (waited >= DS_LOCK_QUIET_MS)
            break;
        ds_Pause(DS_LOCK_RETRY_MS);
        waited += DS_LOCK_RETRY_MS;
    }
    std::fprintf(stderr, "knobwright: waiting for another run writing in %s\n", label);
    // Told once, the run waits in the system, which wakes it at the moment it can go.
    while (flock(descriptor, LOCK_EX) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

int ds_LockFolders(const DsReplacement* records, int count) {
    ds_UnlockFolders();
    DsFolder folders[DS_LOCK_MAX];
    int found = 0;
    int result = DS_LOCK_TAKEN;
    for (int i = 0; i < count && found < DS_LOCK_MAX; ++i) {
        const DsReplacement* record = &records[i];
        if (record->folder < 0)
            continue;
        struct stat status;
        if (fstat(record->folder, &status) != 0) {
            ds_CannotLock(record, errno);
            result = DS_LOCK_MISSING;
            continue;
        }
        bool seen = false;
        for (int f = 0; f < found; ++f)
            seen =
                seen || (folders[f].device == status.st_dev && folders[f].inode == status.st_ino);
        if (!seen)
            folders[found++] = DsFolder{record, status.st_dev, status.st_ino};
    }
    std::qsort(folders, static_cast<size_t>(found), sizeof(DsFolder), ds_CompareFolders);
    for (int f = 0; f < found; ++f) {
        const DsReplacement* record = folders[f].record;
        // A folder that may be written but not read has no descriptor a lock can be put on.
        if (record->folderOpenedForPath) {
            ds_CannotLock(record, record->folderError != 0 ? record->folderError : EACCES);
            result = DS_LOCK_MISSING;
            continue;
        }
        int descriptor = fcntl(record->folder, F_DUPFD_CLOEXEC, 0);
        int reason = descriptor < 0 ? errno : ds_LockOne(descriptor, record->folderName);
        if (reason != 0) {
            if (descriptor >= 0)
                close(descriptor);
            ds_CannotLock(record, reason);
            result = DS_LOCK_MISSING;
            continue;
        }
        dsLocks[dsLockCount++] = descriptor;
    }
    return result;
}

void ds_UnlockFolders() {
    for (int i = 0; i < dsLockCount; ++i) {
        flock(dsLocks[i], LOCK_UN);
        close(dsLocks[i]);
    }
    dsLockCount = 0;
}
