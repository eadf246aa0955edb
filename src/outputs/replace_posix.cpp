// Replacing one file whole on POSIX systems: taking it (the name opened as the shell would,
// links resolved, the temporary made beside the file), placing it by an exchange or a
// rename, and the signals that undo every listed record.
#include "outputs/outputset.h"
#include "outputs/replace.h"
#include "outputs/system.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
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

// The descriptor names of a record are relative to; the current directory without one.
static int ds_FolderOf(const DsReplacement* replacement) {
    return replacement->folder >= 0 ? replacement->folder : AT_FDCWD;
}

int ds_RemoveName(const DsReplacement* replacement, const char* name) {
    if (name == nullptr || unlinkat(ds_FolderOf(replacement), name, 0) == 0 || errno == ENOENT)
        return 0;
    return errno;
}

bool ds_MoveName(const DsReplacement* replacement, const char* from, const char* to) {
    int folder = ds_FolderOf(replacement);
    return renameat(folder, from, folder, to) == 0;
}

void ds_CloseFolder(DsReplacement* replacement) {
    if (replacement->folder >= 0)
        close(replacement->folder);
    replacement->folder = -1;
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

int ds_SignalPending() {
    sigset_t pending;
    if (sigpending(&pending) != 0)
        return 0;
    for (int signalNumber : dsCleanupSignals) {
        if (sigismember(&pending, signalNumber) == 1)
            return signalNumber;
    }
    return 0;
}

const char* ds_SignalName(int signalNumber) {
    static const struct {
        int number;
        const char* name;
    } names[] = {{SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},       {SIGQUIT, "SIGQUIT"},
                 {SIGTERM, "SIGTERM"}, {SIGALRM, "SIGALRM"},     {SIGUSR1, "SIGUSR1"},
                 {SIGUSR2, "SIGUSR2"}, {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"},
                 {SIGXCPU, "SIGXCPU"}, {SIGIO, "SIGIO"}};
    for (const auto& row : names) {
        if (row.number == signalNumber)
            return row.name;
    }
    return "a signal";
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

// The last part of name, after its last '/'.
static const char* ds_LeafOf(const char* name) {
    const char* slash = std::strrchr(name, '/');
    return slash != nullptr ? slash + 1 : name;
}

// Whether the folder refuses to let its entries be removed or replaced: append-only or
// immutable (where the file system tells), or, when file is given, sticky with the file
// another user's.
static int ds_CheckFolder(const DsReplacement* replacement, const struct stat* file) {
    if (replacement->folderOpenedForPath)
        return 0; // the file system's flags cannot be read through O_PATH
    int reason = 0;
    int flags = 0;
    if (ioctl(replacement->folder, FS_IOC_GETFLAGS, &flags) == 0 &&
        (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0)
        reason = EPERM;
    struct stat status;
    uid_t user = geteuid();
    if (reason == 0 && file != nullptr && fstat(replacement->folder, &status) == 0 &&
        (status.st_mode & S_ISVTX) != 0 && user != 0 && file->st_uid != user &&
        status.st_uid != user)
        reason = EPERM;
    return reason;
}

// Opens the folder named directory for the record: for reading, or, where it may not be
// read, with O_PATH for the *at calls alone. Returns 0, or the error number.
static int ds_OpenFolder(DsReplacement* replacement, const char* directory) {
    int folder = open(directory, O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
    if (folder < 0) {
        replacement->folderError = errno;
        folder = open(directory, O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
            return errno;
        replacement->folderOpenedForPath = true;
    }
    replacement->folder = folder;
    return 0;
}

int ds_CreateNew(DsReplacement* replacement, const char* name, int mode, bool exact) {
    // The umask can only take bits away; fchmod then gives exactly the file's bits, so the
    // temporary is never open to more users than the file.
    int descriptor =
        openat(replacement->folder, name, O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC,
               static_cast<mode_t>(mode & 0777));
    if (descriptor >= 0 && exact && fchmod(descriptor, static_cast<mode_t>(mode & 0777)) != 0) {
        int reason = errno;
        close(descriptor);
        unlinkat(replacement->folder, name, 0);
        errno = reason;
        return -1;
    }
    // Another run that finds this name knows from the lock that its writer lives.
    if (descriptor >= 0)
        flock(descriptor, LOCK_EX | LOCK_NB);
    return descriptor;
}

// Opens the stream of a rewrite or a streamed output: a temporary in the record's folder,
// or memory when none can be made there. A rewrite's backup goes where its temporary can:
// in a folder that takes none, the old text is kept in memory alone, as a file written in
// place by any other program would have it.
static int ds_OpenStage(DsReplacement* replacement) {
    int descriptor = -1;
    const char* base = replacement->target != nullptr ? replacement->target : nullptr;
    // A temporary in an append-only folder could never be removed again.
    int refused = replacement->folder < 0 ? EPERM : ds_CheckFolder(replacement, nullptr);
    if (refused == 0 && base != nullptr)
        descriptor = ds_CreateTemporary(replacement, base, 0600, true);
    else
        errno = refused != 0 ? refused : EPERM;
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
    replacement->backupless = true;
    replacement->stream = open_memstream(&replacement->memoryText, &replacement->memoryLength);
    return replacement->stream != nullptr ? 0 : errno;
}

// Makes descriptor the output and opens its stage; -1 after the report.
static int ds_StageOutput(DsReplacement* replacement, const char* path, int descriptor) {
    replacement->output = descriptor;
    int reason = ds_OpenStage(replacement);
    if (reason != 0) {
        ds_Report("open", path, reason);
        return -1;
    }
    return 0;
}

// The temporary of a rename: made with the old file's bits, or a new file's where nothing
// was, its group and then its owner kept where this user may set them.
static int ds_OpenRenameStage(DsReplacement* replacement, const struct stat* old) {
    int mode = old != nullptr ? static_cast<int>(old->st_mode & 0777) : 0666;
    int temporary = ds_CreateTemporary(replacement, replacement->target, mode, old != nullptr);
    if (temporary < 0) {
        ds_Report("write in", replacement->folderName, errno);
        return -1;
    }
    if (old != nullptr) {
        // A member of the file's group may give it that group; only a privileged user may
        // give it its owner. Each that is refused stays as a file written anew would have it.
        if (old->st_gid != getegid()) {
            int kept = fchown(temporary, static_cast<uid_t>(-1), old->st_gid);
            (void)kept;
        }
        if (old->st_uid != geteuid()) {
            int kept = fchown(temporary, old->st_uid, static_cast<gid_t>(-1));
            (void)kept;
        }
    }
    replacement->holdDescriptor = fcntl(temporary, F_DUPFD_CLOEXEC, 0);
    replacement->stream = fdopen(temporary, "w");
    if (replacement->stream == nullptr) {
        int reason = errno;
        ds_CloseDescriptor(temporary);
        ds_Report("open", replacement->path, reason);
        return -1;
    }
    return 0;
}

// Fills in where the file replaced is: its name in its folder, the folder opened, and how
// the folder and names beside the file are shown. Returns 0, or -1 after the report.
static int ds_FindFolder(DsReplacement* replacement, const char* resolved, const char* dirLabel,
                         bool needed) {
    const char* path = replacement->path;
    bool linked = std::strcmp(resolved, path) != 0;
    char* directory = ds_DirectoryOf(resolved);
    replacement->target = ds_Copy(ds_LeafOf(resolved));
    replacement->shown = linked ? ds_Copy(resolved) : nullptr;
    replacement->folderName = linked ? directory : ds_Copy(dirLabel);
    if (directory == nullptr || replacement->target == nullptr ||
        replacement->folderName == nullptr || (linked && replacement->shown == nullptr)) {
        if (!linked)
            std::free(directory);
        ds_Report("open", path, ENOMEM);
        return -1;
    }
    int reason = ds_OpenFolder(replacement, directory);
    if (!linked)
        std::free(directory);
    if (reason != 0 && needed) {
        ds_Report("open", path, reason);
        return -1;
    }
    return 0;
}

// A name where nothing is, or a link to nothing: nothing is made now. The temporary in the
// folder where the file would be shows that a file may be made there.
static int ds_TakeAbsent(DsReplacement* replacement, const char* resolved, const char* dirLabel) {
    replacement->absent = true;
    if (ds_FindFolder(replacement, resolved, dirLabel, true) != 0)
        return -1;
    int refused = ds_CheckFolder(replacement, nullptr);
    if (refused != 0) {
        ds_Report("replace", replacement->path, refused);
        return -1;
    }
    return ds_OpenRenameStage(replacement, nullptr);
}

int ds_Take(DsReplacement* replacement, const char* dirLabel, bool last) {
    const char* path = replacement->path;

    char* resolved = ds_ResolveLinks(path);
    if (resolved == nullptr) {
        ds_Report("open", path, ENOMEM);
        return -1;
    }
    int named = ds_DescriptorOf(resolved);
    struct stat before;
    if (named < 0 && stat(path, &before) != 0 && errno == ENOENT) {
        int taken = ds_TakeAbsent(replacement, resolved, dirLabel);
        std::free(resolved);
        return taken;
    }
    // Where a file is, signals stay open, since opening a FIFO waits for its reader.
    int descriptor = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    struct stat opened;
    if (descriptor < 0 || fstat(descriptor, &opened) != 0) {
        ds_Report("open", path, errno);
        if (descriptor >= 0)
            close(descriptor);
        std::free(resolved);
        return -1;
    }
    if (named >= 0) {
        // One of this process's descriptors: written through it, where it stands.
        close(descriptor);
        std::free(resolved);
        descriptor = fcntl(named, F_DUPFD_CLOEXEC, 0);
        if (descriptor < 0) {
            ds_Report("open", path, errno);
            return -1;
        }
        replacement->placing = DS_PLACE_STREAM;
        replacement->label = named == 1 ? "standard output" : "an open descriptor";
        return ds_StageOutput(replacement, path, descriptor);
    }
    bool regular = S_ISREG(opened.st_mode);
    int found = ds_FindFolder(replacement, resolved, dirLabel, regular);
    std::free(resolved);
    if (found != 0) {
        close(descriptor);
        return -1;
    }
    if (regular) {
        struct stat there;
        bool same =
            fstatat(replacement->folder, replacement->target, &there, AT_SYMLINK_NOFOLLOW) == 0 &&
            there.st_dev == opened.st_dev && there.st_ino == opened.st_ino;
        if (!same) {
            close(descriptor);
            if (!last)
                return 1;
            std::fprintf(stderr, "knobwright: cannot open %s: it changed while it was opened\n",
                         path);
            return -1;
        }
    }
    if (!regular) {
        replacement->placing = DS_PLACE_STREAM;
        replacement->label = S_ISFIFO(opened.st_mode) ? "a FIFO" : "a device";
    } else if (opened.st_nlink > 1) {
        // Renaming over one link would part it from the others. Its old text is read back
        // to be kept, through a second open of the same file.
        int both = openat(replacement->folder, replacement->target,
                          O_RDWR | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        struct stat again;
        if (both >= 0 && (fstat(both, &again) != 0 || again.st_ino != opened.st_ino ||
                          again.st_dev != opened.st_dev)) {
            close(both);
            both = -1;
        }
        if (both >= 0) {
            close(descriptor);
            descriptor = both;
            replacement->placing = DS_PLACE_REWRITE;
        } else {
            replacement->placing = DS_PLACE_STREAM;
            replacement->label = "a file of several links";
        }
    }
    if (replacement->placing == DS_PLACE_RENAME) {
        close(descriptor);
        int refused = ds_CheckFolder(replacement, &opened);
        if (refused != 0)
            ds_Report("replace", path, refused);
        if (refused != 0 || ds_OpenRenameStage(replacement, &opened) != 0) {
            return -1;
        }
        return 0;
    }
    return ds_StageOutput(replacement, path, descriptor);
}

// A folder opened with O_PATH cannot be brought to disk.
void ds_SyncFolder(const DsReplacement* replacement) {
    if (replacement->folder >= 0 && !replacement->folderOpenedForPath)
        fsync(replacement->folder);
}

int ds_CreateStaging(const DsReplacement* r, const char* name) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        int descriptor = openat(
            r->folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        if (descriptor >= 0 || errno != EEXIST || attempt > 0)
            return descriptor;
        if (unlinkat(r->folder, name, 0) != 0 && errno != ENOENT)
            return -1;
    }
    return -1;
}

int ds_PublishStaging(const DsReplacement* r, const char* staging, const char* name) {
    if (renameat2(r->folder, staging, r->folder, name, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    struct stat there;
    if (fstatat(r->folder, name, &there, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return renameat(r->folder, staging, r->folder, name) == 0 ? 0 : errno;
}

// A name where nothing was at the take, opened as the shell's ">" opens it, so that the
// system's rules for following links apply now. Returns 0, or the error number.
static int ds_MakeAbsent(DsReplacement* r) {
    struct stat there;
    if (fstatat(r->folder, r->target, &there, AT_SYMLINK_NOFOLLOW) == 0)
        return 0; // made since the take: replaced as any file is, its old one kept
    int descriptor = open(r->path, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return errno;
    struct stat opened;
    bool same = fstat(descriptor, &opened) == 0 &&
                fstatat(r->folder, r->target, &there, AT_SYMLINK_NOFOLLOW) == 0 &&
                opened.st_dev == there.st_dev && opened.st_ino == there.st_ino;
    close(descriptor);
    if (!same)
        return ESTALE;
    r->created = true;
    return 0;
}

// A free name beside target for keeping the old file ("NAME.old", "NAME.old2", ...), made
// as a second link of it. Returns the name, or null with errno set.
static char* ds_KeepBeside(const DsReplacement* r) {
    for (int attempt = 1; attempt <= DS_TEMPORARY_TRIES; ++attempt) {
        char* name = ds_SiblingName(r->target, ".old", attempt);
        if (name == nullptr) {
            errno = ENOMEM;
            return nullptr;
        }
        if (linkat(r->folder, r->target, r->folder, name, 0) == 0)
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
    if (r->absent) {
        int reason = ds_MakeAbsent(r);
        if (reason != 0)
            return reason;
    }
    char* temporary = r->temporary.load();
    int folder = r->folder;
    // An exchange would also swap in a directory put in the file's place since the take.
    struct stat now;
    if (fstatat(folder, r->target, &now, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(now.st_mode))
        return EISDIR;
    // A file this run just made holds nothing to keep: the rename goes over it.
    if (!r->created) {
        // The exchange leaves the old file under the temporary's name, in one step.
        if (renameat2(folder, temporary, folder, r->target, RENAME_EXCHANGE) == 0) {
            r->kept.store(temporary);
            r->temporary.store(nullptr);
            r->placed.store(true);
            ds_SyncFolder(r);
            return 0;
        }
        if (errno != EINVAL && errno != ENOSYS && errno != ENOENT)
            return errno;
    }
    // The file system cannot exchange: keep the old file under a second link.
    char* kept = nullptr;
    if (!r->created && fstatat(folder, r->target, &now, AT_SYMLINK_NOFOLLOW) == 0) {
        kept = ds_KeepBeside(r);
        if (kept == nullptr)
            return errno;
    }
    r->kept.store(kept);
    if (renameat(folder, temporary, folder, r->target) != 0) {
        int reason = errno;
        r->kept.store(nullptr);
        if (kept != nullptr)
            unlinkat(folder, kept, 0);
        std::free(kept);
        return reason;
    }
    ds_SyncFolder(r);
    // Where no file was left to keep, putting back means removing the new one.
    if (kept == nullptr)
        r->created = true;
    r->temporary.store(nullptr);
    std::free(temporary);
    r->placed.store(true);
    return 0;
}

int ds_OpenBeside(const DsReplacement* replacement, const char* name, bool writing) {
    if (replacement->folder < 0) {
        errno = EBADF;
        return -1;
    }
    // Never a FIFO's wait, nor a link's target, for a name a stopped run may have left.
    int flags = writing ? O_WRONLY : O_RDONLY | O_NONBLOCK;
    return openat(replacement->folder, name, flags | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
}

void ds_ReportLeftovers(const DsReplacement* r) {
    if (r->target == nullptr || r->folder < 0 || r->folderOpenedForPath)
        return;
    int listing = openat(r->folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* folder = listing >= 0 ? fdopendir(listing) : nullptr;
    if (folder == nullptr) {
        if (listing >= 0)
            close(listing);
        return;
    }
    char** left = nullptr;
    size_t count = 0, capacity = 0;
    const char* own = r->temporary.load();
    for (dirent* entry = readdir(folder); entry != nullptr; entry = readdir(folder)) {
        if (!ds_IsTemporaryOf(entry->d_name, r->target) ||
            (own != nullptr && std::strcmp(entry->d_name, own) == 0))
            continue;
        int descriptor = openat(r->folder, entry->d_name,
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat status;
        // A live run holds its temporary; one that no run holds was left.
        bool leftover = descriptor >= 0 && fstat(descriptor, &status) == 0 &&
                        S_ISREG(status.st_mode) && flock(descriptor, LOCK_SH | LOCK_NB) == 0;
        if (descriptor >= 0)
            close(descriptor);
        if (!leftover)
            continue;
        if (count == capacity) {
            size_t grown = capacity == 0 ? 4 : capacity * 2;
            void* more = std::realloc(left, grown * sizeof(char*));
            if (more == nullptr)
                break;
            left = static_cast<char**>(more);
            capacity = grown;
        }
        left[count] = ds_Copy(entry->d_name);
        if (left[count] != nullptr)
            ++count;
    }
    closedir(folder);
    ds_SayLeftovers(r, left, count);
}
