// Replacing one file whole on POSIX systems: taking it (the name opened as the shell would,
// links resolved, the temporary made beside the file), placing it by an exchange or a
// rename, and the signals that undo every listed record.
#include "outputs/outputset.h"
#include "outputs/replace.h"
#include "outputs/system.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// Symbolic links followed from a name before it counts as a loop.
static const int DS_LINK_HOPS = 40;

static bool dsCleanupInstalled;

// The signals that end a run, which the handler catches and a placing holds.
static const int dsCleanupSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGALRM, SIGUSR1,
                                       SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO};
static sigset_t dsCleanupSet;
static sigset_t dsHeldMask;
static int dsHoldDepth;

bool ds_IsDirectoryChar(char c) {
    return c == '/';
}

void ds_Unlink(const char* name) {
    unlink(name);
}

bool ds_Rename(const char* from, const char* to) {
    return rename(from, to) == 0;
}

int ds_CloseDescriptor(int descriptor) {
    return close(descriptor);
}

long long ds_WriteAt(int descriptor, const char* bytes, size_t length, long long offset) {
    return offset >= 0 ? pwrite(descriptor, bytes, length, static_cast<off_t>(offset))
                       : write(descriptor, bytes, length);
}

long long ds_ReadAt(int descriptor, char* bytes, size_t length, long long offset) {
    return pread(descriptor, bytes, length, static_cast<off_t>(offset));
}

int ds_Truncate(int descriptor, long long length) {
    return ftruncate(descriptor, static_cast<off_t>(length)) == 0 ? 0 : errno;
}

int ds_SyncDescriptor(int descriptor) {
    return fsync(descriptor) == 0 ? 0 : errno;
}

static void ds_UndoAtExit() {
    ds_UndoListed();
}

// Undoes every record, then lets the signal do what it would have done: the handler was
// reset on entry, and the signal stays blocked until it returns.
static void ds_UndoAndRaise(int signalNumber) {
    int saved = errno;
    ds_UndoListed();
    std::raise(signalNumber);
    errno = saved;
}

// A signal ignored when the program starts (nohup) stays ignored.
void ds_InstallCleanup() {
    if (dsCleanupInstalled)
        return;
    dsCleanupInstalled = true;
    sigemptyset(&dsCleanupSet);
    for (int signalNumber : dsCleanupSignals)
        sigaddset(&dsCleanupSet, signalNumber);
    for (int signalNumber : dsCleanupSignals) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        if (sigaction(signalNumber, nullptr, &action) != 0 || action.sa_handler == SIG_IGN)
            continue;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = ds_UndoAndRaise;
        action.sa_flags = SA_RESETHAND;
        // One handler at a time: a second signal waits until the first has undone all.
        action.sa_mask = dsCleanupSet;
        sigaction(signalNumber, &action, nullptr);
    }
    std::atexit(ds_UndoAtExit);
}

void ds_HoldSignals() {
    ds_InstallCleanup();
    if (dsHoldDepth++ == 0)
        sigprocmask(SIG_BLOCK, &dsCleanupSet, &dsHeldMask);
}

void ds_ReleaseSignals() {
    if (--dsHoldDepth == 0)
        sigprocmask(SIG_SETMASK, &dsHeldMask, nullptr);
}

bool ds_SignalPending() {
    sigset_t pending;
    if (sigpending(&pending) != 0)
        return false;
    for (int signalNumber : dsCleanupSignals) {
        if (sigismember(&pending, signalNumber) == 1)
            return true;
    }
    return false;
}

// The text of the symbolic link at path, or null (errno set).
static char* ds_ReadLink(const char* path, size_t sizeHint) {
    size_t size = sizeHint + 1 < 256 ? 256 : sizeHint + 1;
    for (;;) {
        char* text = static_cast<char*>(std::malloc(size));
        if (text == nullptr)
            return nullptr;
        ssize_t length = readlink(path, text, size);
        if (length < 0) {
            std::free(text);
            return nullptr;
        }
        if (static_cast<size_t>(length) < size) {
            text[length] = '\0';
            return text;
        }
        // The link grew since lstat: try again with room for more.
        std::free(text);
        size *= 2;
    }
}

// The descriptor that name stands for when it is one of this process's descriptors
// ("/proc/self/fd/N", "/dev/fd/N"), or -1.
static int ds_DescriptorOf(const char* name) {
    const char* number = nullptr;
    for (const char* prefix : {"/proc/self/fd/", "/dev/fd/"}) {
        size_t length = std::strlen(prefix);
        if (std::strncmp(name, prefix, length) == 0)
            number = name + length;
    }
    if (number == nullptr || *number == '\0')
        return -1;
    long value = 0;
    for (const char* p = number; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9' || value > 1000000)
            return -1;
        value = value * 10 + (*p - '0');
    }
    return static_cast<int>(value);
}

// The name of the file that path stands for once every symbolic link is followed, a
// relative link read from the directory of the link. The walk ends at a descriptor of this
// process, whose link text names no file. It only finds where the file is: what the system
// opened decides, and the caller compares the two. Null when memory runs out.
static char* ds_ResolveLinks(const char* path) {
    char* current = ds_Copy(path);
    for (int hop = 0; current != nullptr && hop < DS_LINK_HOPS; ++hop) {
        struct stat status;
        if (ds_DescriptorOf(current) >= 0 || lstat(current, &status) != 0 ||
            !S_ISLNK(status.st_mode))
            break;
        char* link = ds_ReadLink(current, static_cast<size_t>(status.st_size));
        if (link == nullptr)
            break;
        const char* slash = std::strrchr(current, '/');
        char* next = link[0] == '/' || slash == nullptr
                         ? ds_Copy(link)
                         : ds_Concat(current, static_cast<size_t>(slash - current) + 1, link);
        std::free(link);
        std::free(current);
        current = next;
    }
    return current;
}

// Whether the directory refuses to let its entries be removed or replaced: append-only or
// immutable (where the file system tells), or, when file is given, sticky with the file
// another user's.
static int ds_CheckDirectory(const char* directory, const struct stat* file) {
    int descriptor = open(directory, O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return 0; // creating the temporary will tell why
    int reason = 0;
    int flags = 0;
    if (ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0 &&
        (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0)
        reason = EPERM;
    struct stat status;
    uid_t user = geteuid();
    if (reason == 0 && file != nullptr && fstat(descriptor, &status) == 0 &&
        (status.st_mode & S_ISVTX) != 0 && user != 0 && file->st_uid != user &&
        status.st_uid != user)
        reason = EPERM;
    close(descriptor);
    return reason;
}

// Creates the first free one of base ".tmp", ".tmp2", ... exclusively, readable and
// writable, with mode's permission bits, and lists the record. Returns the descriptor, or
// -1 with errno set.
static int ds_CreateTemporary(DsReplacement* replacement, const char* base, int mode) {
    for (int attempt = 1; attempt <= DS_TEMPORARY_TRIES; ++attempt) {
        char* name = ds_SiblingName(base, ".tmp", attempt);
        if (name == nullptr) {
            errno = ENOMEM;
            return -1;
        }
        // Held from creating the name to listing it, so that no signal finds it unlisted.
        ds_HoldSignals();
        // The umask can only take bits away; fchmod then gives exactly the file's bits, so
        // the temporary is never open to more users than the file.
        int descriptor = open(name, O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC,
                              static_cast<mode_t>(mode & 0777));
        int reason = errno;
        if (descriptor >= 0 && fchmod(descriptor, static_cast<mode_t>(mode & 0777)) != 0) {
            reason = errno;
            close(descriptor);
            unlink(name);
            descriptor = -1;
        }
        if (descriptor >= 0) {
            replacement->temporary.store(name);
            ds_List(replacement);
            ds_ReleaseSignals();
            return descriptor;
        }
        ds_ReleaseSignals();
        std::free(name);
        if (reason != EEXIST) {
            errno = reason;
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

// Opens the stream of a rewrite or a streamed output: a temporary beside the name given,
// or memory when none can be made there.
static int ds_OpenStage(DsReplacement* replacement) {
    int descriptor = -1;
    // A temporary in an append-only directory could never be removed again.
    char* directory = ds_DirectoryOf(replacement->path);
    bool removable = directory != nullptr && ds_CheckDirectory(directory, nullptr) == 0;
    std::free(directory);
    if (removable)
        descriptor = ds_CreateTemporary(replacement, replacement->path, 0600);
    else
        errno = EPERM;
    if (descriptor >= 0) {
        replacement->stageDescriptor = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
        if (replacement->stageDescriptor >= 0) {
            replacement->stream = fdopen(descriptor, "w");
            if (replacement->stream != nullptr)
                return 0;
        }
        ds_CloseDescriptor(descriptor);
        return errno != 0 ? errno : ENOMEM;
    }
    int reason = errno;
    if (reason == ENOMEM)
        return reason;
    replacement->stream = open_memstream(&replacement->memoryText, &replacement->memoryLength);
    return replacement->stream != nullptr ? 0 : errno;
}

// Fills in a DS_PLACE_RENAME record: the file at target must be what descriptor opened,
// its directory must let it be replaced, and the temporary is made there.
static int ds_TakeRename(DsReplacement* replacement, int descriptor, const char* dirLabel) {
    const char* path = replacement->path;
    struct stat opened;
    if (replacement->target == nullptr)
        replacement->target = ds_ResolveLinks(path);
    if (replacement->target == nullptr) {
        close(descriptor);
        ds_Report("open", path, ENOMEM);
        return -1;
    }
    struct stat found;
    bool same = fstat(descriptor, &opened) == 0 && lstat(replacement->target, &found) == 0 &&
                opened.st_dev == found.st_dev && opened.st_ino == found.st_ino;
    close(descriptor);
    if (!same) {
        std::fprintf(stderr, "knobwright: cannot open %s: it changed while it was opened\n", path);
        return -1;
    }
    bool linked = std::strcmp(replacement->target, path) != 0;
    char* directory = ds_DirectoryOf(replacement->target);
    if (directory == nullptr) {
        ds_Report("open", path, ENOMEM);
        return -1;
    }
    int refused = ds_CheckDirectory(directory, &opened);
    if (refused != 0) {
        std::free(directory);
        ds_Report("replace", path, refused);
        return -1;
    }
    int temporary = ds_CreateTemporary(replacement, replacement->target,
                                       static_cast<int>(opened.st_mode & 0777));
    if (temporary < 0) {
        int reason = errno;
        ds_Report("write in", linked ? directory : dirLabel, reason);
        std::free(directory);
        return -1;
    }
    std::free(directory);
    // Only a privileged user can give the file back to its owner; for anyone else the new
    // file stays theirs, as a file they wrote anew would.
    if (opened.st_uid != geteuid() || opened.st_gid != getegid()) {
        int kept = fchown(temporary, opened.st_uid, opened.st_gid);
        (void)kept;
    }
    replacement->stream = fdopen(temporary, "w");
    if (replacement->stream == nullptr) {
        int reason = errno;
        ds_CloseDescriptor(temporary);
        ds_Report("open", path, reason);
        return -1;
    }
    return 0;
}

// The number of links of the file open on descriptor, 1 when it cannot be told.
static unsigned long ds_LinkCount(int descriptor) {
    struct stat status;
    return fstat(descriptor, &status) == 0 ? static_cast<unsigned long>(status.st_nlink) : 1;
}

// Opens the name as given for writing, as the shell would without emptying it. Returns the
// descriptor, or -1 after the report; *created tells whether the open made the file.
static int ds_OpenAsGiven(const char* path, const char* dirLabel, bool* created) {
    struct stat before;
    bool absent = stat(path, &before) != 0 && errno == ENOENT;
    // A file this open makes is listed before a signal can come (the caller lets them go);
    // where a file is, signals stay open, since opening a FIFO waits for its reader.
    if (absent)
        ds_HoldSignals();
    int descriptor = open(path, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
    if (descriptor >= 0) {
        *created = absent;
        return descriptor;
    }
    int reason = errno;
    if (absent)
        ds_ReleaseSignals();
    if (!absent || reason != EACCES) {
        ds_Report("open", path, reason);
        return -1;
    }
    // Where nothing was, only the directory can have refused: for a dangling link, the
    // directory its target would be made in.
    char* directory = nullptr;
    struct stat status;
    if (lstat(path, &status) == 0 && S_ISLNK(status.st_mode)) {
        char* target = ds_ResolveLinks(path);
        if (target != nullptr)
            directory = ds_DirectoryOf(target);
        std::free(target);
    }
    ds_Report("write in", directory != nullptr ? directory : dirLabel, reason);
    std::free(directory);
    return -1;
}

int ds_TakeReplacement(DsReplacement* replacement, const char* path, const char* dirLabel) {
    ds_ResetReplacement(replacement, path);
    ds_InstallCleanup();

    bool created = false;
    int descriptor = ds_OpenAsGiven(path, dirLabel, &created);
    if (descriptor < 0)
        return -1;
    if (created) {
        // What was made is a new regular file, the one a rename will replace.
        replacement->created = true;
        replacement->target = ds_ResolveLinks(path);
        if (replacement->target != nullptr)
            ds_List(replacement);
        ds_ReleaseSignals();
        if (replacement->target == nullptr) {
            ds_CloseDescriptor(descriptor);
            ds_Report("open", path, ENOMEM);
            return -1;
        }
    }
    struct stat opened;
    if (fstat(descriptor, &opened) != 0) {
        ds_Report("open", path, errno);
        ds_CloseDescriptor(descriptor);
        return -1;
    }
    char* resolved = ds_ResolveLinks(path);
    int named = resolved != nullptr ? ds_DescriptorOf(resolved) : -1;
    std::free(resolved);
    if (named >= 0) {
        // One of this process's descriptors: written through it, where it stands.
        close(descriptor);
        descriptor = fcntl(named, F_DUPFD_CLOEXEC, 0);
        if (descriptor < 0) {
            ds_Report("open", path, errno);
            return -1;
        }
        replacement->placing = DS_PLACE_STREAM;
        replacement->label = named == 1 ? "standard output" : "an open descriptor";
    } else if (!S_ISREG(opened.st_mode)) {
        replacement->placing = DS_PLACE_STREAM;
        replacement->label = S_ISFIFO(opened.st_mode) ? "a FIFO" : "a device";
    } else if (ds_LinkCount(descriptor) > 1) {
        // Renaming over one link would part it from the others. Its old text is read back
        // to be kept, through a second open of the same file.
        int both = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
        struct stat again;
        if (both >= 0 && (fstat(both, &again) != 0 || again.st_ino != opened.st_ino ||
                          again.st_dev != opened.st_dev)) {
            close(both);
            both = -1;
        }
        if (both >= 0) {
            ds_CloseDescriptor(descriptor);
            descriptor = both;
            replacement->placing = DS_PLACE_REWRITE;
        } else {
            replacement->placing = DS_PLACE_STREAM;
            replacement->label = "a file of several links";
        }
    }
    if (replacement->placing == DS_PLACE_RENAME) {
        if (ds_TakeRename(replacement, descriptor, dirLabel) != 0) {
            ds_RollBackReplacement(replacement);
            return -1;
        }
        return 0;
    }
    replacement->output = descriptor;
    int reason = ds_OpenStage(replacement);
    if (reason != 0) {
        ds_Report("open", path, reason);
        ds_RollBackReplacement(replacement);
        return -1;
    }
    return 0;
}

// Brings the directory entries of a new name to disk; the file is whole either way, so a
// failure here changes nothing that a later reader sees.
static void ds_SyncDirectory(const char* target) {
    char* directory = ds_DirectoryOf(target);
    if (directory == nullptr)
        return;
    int descriptor = open(directory, O_RDONLY | O_CLOEXEC);
    std::free(directory);
    if (descriptor < 0)
        return;
    fsync(descriptor);
    close(descriptor);
}

// A free name beside target for keeping the old file ("NAME.old", "NAME.old2", ...), made
// as a second link of it. Returns the name, or null with errno set.
static char* ds_KeepBeside(const char* target) {
    for (int attempt = 1; attempt <= DS_TEMPORARY_TRIES; ++attempt) {
        char* name = ds_SiblingName(target, ".old", attempt);
        if (name == nullptr) {
            errno = ENOMEM;
            return nullptr;
        }
        if (link(target, name) == 0)
            return name;
        int reason = errno;
        std::free(name);
        if (reason != EEXIST) {
            errno = reason;
            return nullptr;
        }
    }
    errno = EEXIST;
    return nullptr;
}

int ds_PlaceRename(DsReplacement* r) {
    char* temporary = r->temporary.load();
    // An exchange would also swap in a directory put in the file's place since the take.
    struct stat now;
    if (lstat(r->target, &now) == 0 && S_ISDIR(now.st_mode))
        return EISDIR;
    // The exchange leaves the old file under the temporary's name, in one step.
    if (syscall(SYS_renameat2, AT_FDCWD, temporary, AT_FDCWD, r->target, 2 /* exchange */) == 0) {
        r->kept.store(temporary);
        r->temporary.store(nullptr);
        r->placed.store(true);
        ds_SyncDirectory(r->target);
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOENT)
        return errno;
    // The file system cannot exchange: keep the old file under a second link.
    char* kept = nullptr;
    struct stat status;
    if (lstat(r->target, &status) == 0) {
        kept = ds_KeepBeside(r->target);
        if (kept == nullptr)
            return errno;
    }
    r->kept.store(kept);
    if (rename(temporary, r->target) != 0) {
        int reason = errno;
        r->kept.store(nullptr);
        if (kept != nullptr)
            unlink(kept);
        std::free(kept);
        return reason;
    }
    ds_SyncDirectory(r->target);
    // Where no file was left to keep, putting back means removing the new one.
    if (kept == nullptr)
        r->created = true;
    r->temporary.store(nullptr);
    std::free(temporary);
    r->placed.store(true);
    return 0;
}
