// Replacing one file whole: take, write aside, place, finish or roll back, and the list of
// records a signal or an exit undoes.
#include "driver/replace.h"
#include "driver/driver.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

// Tries of ".tmp", ".tmp2", ... before a run gives up on finding a free temporary name.
static const int DS_TEMPORARY_TRIES = 1000;

// Symbolic links followed from a name before it counts as a loop.
static const int DS_LINK_HOPS = 40;

// The bytes copied at once when a new text is written into a file.
static const size_t DS_COPY_CHUNK = 65536;

// The records with something to undo, newest first; walked by the signal handlers.
static std::atomic<DsReplacement*> dsLive{nullptr};

static bool dsCleanupInstalled;

#ifdef _WIN32
// Held by the main thread while it changes a listed record, and by the console handler,
// which runs on a thread of its own, from the moment it starts undoing until the process ends.
static CRITICAL_SECTION dsListLock;
#else
// The signals that end a run, which the handler catches and a placing holds.
static const int dsCleanupSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGALRM, SIGUSR1,
                                       SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO};
static sigset_t dsCleanupSet;
static sigset_t dsHeldMask;
static int dsHoldDepth;
#endif

// Removes a name and renames one over another; both safe in a signal handler.
static void ds_Unlink(const char* name) {
#ifdef _WIN32
    DeleteFileA(name);
#else
    unlink(name);
#endif
}

static bool ds_Rename(const char* from, const char* to) {
#ifdef _WIN32
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    return rename(from, to) == 0;
#endif
}

int ds_CloseDescriptor(int descriptor) {
#ifdef _WIN32
    return _close(descriptor);
#else
    return close(descriptor);
#endif
}

// Writes length bytes at offset (or at the descriptor's position when offset < 0), adding
// the bytes written to *done when done is given. Returns 0, or the error number. Safe in a
// signal handler.
static int ds_WriteAll(int descriptor, const char* bytes, size_t length, long long offset,
                       size_t* done = nullptr) {
    while (length > 0) {
        size_t piece = length < DS_COPY_CHUNK ? length : DS_COPY_CHUNK;
#ifdef _WIN32
        if (offset >= 0 && _lseeki64(descriptor, offset, SEEK_SET) < 0)
            return errno;
        int written = _write(descriptor, bytes, static_cast<unsigned>(piece));
#else
        ssize_t written = offset >= 0 ? pwrite(descriptor, bytes, piece, offset)
                                      : write(descriptor, bytes, piece);
#endif
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO;
        bytes += written;
        length -= static_cast<size_t>(written);
        if (done != nullptr)
            *done += static_cast<size_t>(written);
        if (offset >= 0)
            offset += written;
    }
    return 0;
}

static int ds_Truncate(int descriptor, long long length) {
#ifdef _WIN32
    return _chsize_s(descriptor, length) == 0 ? 0 : errno;
#else
    return ftruncate(descriptor, static_cast<off_t>(length)) == 0 ? 0 : errno;
#endif
}

// Undoes what a record has done, with system calls alone (a signal handler runs it): a
// placed file is put back, a temporary and a file the take created are removed.
static void ds_Undo(DsReplacement* r) {
    char* temporary = r->temporary.load();
    char* kept = r->kept.load();
    if (r->placed.load()) {
        if (r->placing == DS_PLACE_RENAME && kept != nullptr && !r->created &&
            ds_Rename(kept, r->target)) {
            kept = nullptr;
        } else if (r->placing == DS_PLACE_REWRITE) {
            ds_WriteAll(r->output, r->oldText, r->oldLength, 0);
            ds_Truncate(r->output, static_cast<long long>(r->oldLength));
        }
        r->placed.store(false);
    }
    if (r->created && r->target != nullptr)
        ds_Unlink(r->target);
    if (kept != nullptr)
        ds_Unlink(kept);
    if (temporary != nullptr)
        ds_Unlink(temporary);
    r->created = false;
    r->kept.store(nullptr);
    r->temporary.store(nullptr);
}

static void ds_UndoListed() {
    for (DsReplacement* r = dsLive.load(); r != nullptr; r = r->next.load())
        ds_Undo(r);
}

static void ds_UndoAtExit() {
#ifdef _WIN32
    EnterCriticalSection(&dsListLock);
    ds_UndoListed();
    LeaveCriticalSection(&dsListLock);
#else
    ds_UndoListed();
#endif
}

#ifdef _WIN32
// Ctrl-C, Ctrl-Break and closing the console share one handler, which runs on a thread of
// its own. It takes the lock and keeps it, so the main thread changes no record from then
// on, and ends the process as the system's own handler would, with the status that says
// it was interrupted.
static BOOL WINAPI ds_ConsoleHandler(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    EnterCriticalSection(&dsListLock);
    ds_UndoListed();
    ExitProcess(STATUS_CONTROL_C_EXIT);
    return TRUE;
}
#else
// Undoes every record, then lets the signal do what it would have done: the handler was
// reset on entry, and the signal stays blocked until it returns.
static void ds_UndoAndRaise(int signalNumber) {
    int saved = errno;
    ds_UndoListed();
    std::raise(signalNumber);
    errno = saved;
}
#endif

// A signal ignored when the program starts (nohup) stays ignored.
static void ds_InstallCleanup() {
    if (dsCleanupInstalled)
        return;
    dsCleanupInstalled = true;
#ifdef _WIN32
    InitializeCriticalSection(&dsListLock);
    SetConsoleCtrlHandler(ds_ConsoleHandler, TRUE);
#else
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
#endif
    std::atexit(ds_UndoAtExit);
}

void ds_HoldSignals() {
    ds_InstallCleanup();
#ifdef _WIN32
    EnterCriticalSection(&dsListLock);
#else
    if (dsHoldDepth++ == 0)
        sigprocmask(SIG_BLOCK, &dsCleanupSet, &dsHeldMask);
#endif
}

void ds_ReleaseSignals() {
#ifdef _WIN32
    LeaveCriticalSection(&dsListLock);
#else
    if (--dsHoldDepth == 0)
        sigprocmask(SIG_SETMASK, &dsHeldMask, nullptr);
#endif
}

bool ds_SignalPending() {
#ifdef _WIN32
    return false;
#else
    sigset_t pending;
    if (sigpending(&pending) != 0)
        return false;
    for (int signalNumber : dsCleanupSignals) {
        if (sigismember(&pending, signalNumber) == 1)
            return true;
    }
    return false;
#endif
}

// Both with signals held.
static void ds_List(DsReplacement* replacement) {
    for (DsReplacement* r = dsLive.load(); r != nullptr; r = r->next.load()) {
        if (r == replacement)
            return;
    }
    replacement->next.store(dsLive.load());
    dsLive.store(replacement);
}

static void ds_Unlist(DsReplacement* replacement) {
    std::atomic<DsReplacement*>* link = &dsLive;
    for (DsReplacement* r = link->load(); r != nullptr; r = link->load()) {
        if (r == replacement) {
            link->store(r->next.load());
            break;
        }
        link = &r->next;
    }
    replacement->next.store(nullptr);
}

static char* ds_Concat(const char* head, size_t headLength, const char* tail) {
    size_t tailLength = std::strlen(tail);
    char* text = static_cast<char*>(std::malloc(headLength + tailLength + 1));
    if (text == nullptr)
        return nullptr;
    std::memcpy(text, head, headLength);
    std::memcpy(text + headLength, tail, tailLength + 1);
    return text;
}

// The name of try attempt (from 1) for a file beside name: name and suffix, then with a
// number ("NAME.tmp", "NAME.tmp2", "NAME.tmp3", ...). Null when memory runs out.
static char* ds_SiblingName(const char* name, const char* suffix, int attempt) {
    char tail[16];
    if (attempt == 1)
        std::snprintf(tail, sizeof tail, "%s", suffix);
    else
        std::snprintf(tail, sizeof tail, "%s%d", suffix, attempt);
    return ds_Concat(name, std::strlen(name), tail);
}

static char* ds_Copy(const char* text) {
    return ds_Concat(text, std::strlen(text), "");
}

// The directory part of name ("dir" of "dir/file", "/" of "/file"), or "." without one.
static char* ds_DirectoryOf(const char* name) {
    const char* slash = nullptr;
    for (const char* p = name; *p != '\0'; ++p) {
        if (ds_IsDirectoryChar(*p))
            slash = p;
    }
    if (slash == nullptr)
        return ds_Copy(".");
    return ds_Concat(name, slash == name ? 1 : static_cast<size_t>(slash - name), "");
}

static void ds_Report(const char* verb, const char* path, int reason) {
    std::fprintf(stderr, "knobwright: cannot %s %s: %s\n", verb, path, std::strerror(reason));
}

#ifndef _WIN32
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
#endif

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
#ifdef _WIN32
        // Shared for deleting, so that the console handler can remove it while it is open.
        HANDLE handle = CreateFileA(name, GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        int descriptor = -1;
        int reason = EEXIST;
        if (handle == INVALID_HANDLE_VALUE) {
            DWORD code = GetLastError();
            reason = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ? EEXIST
                     : code == ERROR_ACCESS_DENIED                             ? EACCES
                     : code == ERROR_PATH_NOT_FOUND                            ? ENOENT
                     : code == ERROR_DISK_FULL                                 ? ENOSPC
                                                                               : EIO;
        } else {
            descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
            if (descriptor < 0) {
                CloseHandle(handle);
                DeleteFileA(name);
                reason = EMFILE;
            }
        }
        (void)mode;
#else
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
#endif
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
#ifndef _WIN32
    // A temporary in an append-only directory could never be removed again.
    char* directory = ds_DirectoryOf(replacement->path);
    bool removable = directory != nullptr && ds_CheckDirectory(directory, nullptr) == 0;
    std::free(directory);
    if (removable)
        descriptor = ds_CreateTemporary(replacement, replacement->path, 0600);
    else
        errno = EPERM;
#else
    descriptor = ds_CreateTemporary(replacement, replacement->path, 0600);
#endif
    if (descriptor >= 0) {
        replacement->stageDescriptor =
#ifdef _WIN32
            _dup(descriptor);
#else
            fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
#endif
        if (replacement->stageDescriptor >= 0) {
#ifdef _WIN32
            // The stream writes line ends as the program's other files have them; the
            // descriptor kept reads the bytes back as they are.
            _setmode(descriptor, _O_TEXT);
            replacement->stream = _fdopen(descriptor, "w");
#else
            replacement->stream = fdopen(descriptor, "w");
#endif
            if (replacement->stream != nullptr)
                return 0;
        }
        ds_CloseDescriptor(descriptor);
        return errno != 0 ? errno : ENOMEM;
    }
    int reason = errno;
#ifdef _WIN32
    return reason;
#else
    if (reason == ENOMEM)
        return reason;
    replacement->stream = open_memstream(&replacement->memoryText, &replacement->memoryLength);
    return replacement->stream != nullptr ? 0 : errno;
#endif
}

// Fills in a DS_PLACE_RENAME record: the file at target must be what descriptor opened,
// its directory must let it be replaced, and the temporary is made there.
static int ds_TakeRename(DsReplacement* replacement, int descriptor, const char* dirLabel) {
    const char* path = replacement->path;
    struct stat opened;
#ifdef _WIN32
    // Wine shows a Unix symbolic link as a plain file, and Windows follows its own links on
    // opening: the final name of what was opened is the file to replace.
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    char finalName[MAX_PATH + 8];
    DWORD length = GetFinalPathNameByHandleA(handle, finalName, sizeof finalName,
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    bool linked = false;
    char* target = nullptr;
    if (length > 0 && length < sizeof finalName) {
        const char* name = std::strncmp(finalName, "\\\\?\\", 4) == 0 ? finalName + 4 : finalName;
        char full[MAX_PATH + 8];
        DWORD fullLength = GetFullPathNameA(path, sizeof full, full, nullptr);
        linked = fullLength == 0 || fullLength >= sizeof full || _stricmp(full, name) != 0;
        target = ds_Copy(linked ? name : path);
    } else {
        target = ds_Copy(path);
    }
    // The console handler may be reading the record on its own thread.
    ds_HoldSignals();
    char* before = replacement->target;
    if (target != nullptr)
        replacement->target = target;
    ds_ReleaseSignals();
    if (target != nullptr)
        std::free(before);
    else
        ds_CloseDescriptor(descriptor);
    if (target == nullptr) {
        ds_Report("open", path, ENOMEM);
        return -1;
    }
    int status = fstat(descriptor, &opened);
    int reason = errno;
    ds_CloseDescriptor(descriptor);
    if (status != 0) {
        ds_Report("open", path, reason);
        return -1;
    }
#else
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
#endif
    char* directory = ds_DirectoryOf(replacement->target);
    if (directory == nullptr) {
        ds_Report("open", path, ENOMEM);
        return -1;
    }
#ifndef _WIN32
    int refused = ds_CheckDirectory(directory, &opened);
    if (refused != 0) {
        std::free(directory);
        ds_Report("replace", path, refused);
        return -1;
    }
#endif
    int temporary = ds_CreateTemporary(replacement, replacement->target,
                                       static_cast<int>(opened.st_mode & 0777));
    if (temporary < 0) {
        int reason = errno;
        ds_Report("write in", linked ? directory : dirLabel, reason);
        std::free(directory);
        return -1;
    }
    std::free(directory);
#ifndef _WIN32
    // Only a privileged user can give the file back to its owner; for anyone else the new
    // file stays theirs, as a file they wrote anew would.
    if (opened.st_uid != geteuid() || opened.st_gid != getegid()) {
        int kept = fchown(temporary, opened.st_uid, opened.st_gid);
        (void)kept;
    }
    replacement->stream = fdopen(temporary, "w");
#else
    _setmode(temporary, _O_TEXT);
    replacement->stream = _fdopen(temporary, "w");
#endif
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
#ifdef _WIN32
    // The runtime's stat always says one.
    BY_HANDLE_FILE_INFORMATION information;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    if (GetFileInformationByHandle(handle, &information))
        return information.nNumberOfLinks;
    return 1;
#else
    struct stat status;
    return fstat(descriptor, &status) == 0 ? static_cast<unsigned long>(status.st_nlink) : 1;
#endif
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
#ifdef _WIN32
    int descriptor = _open(path, _O_WRONLY | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    int descriptor = open(path, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
#endif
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
#ifndef _WIN32
    struct stat status;
    if (lstat(path, &status) == 0 && S_ISLNK(status.st_mode)) {
        char* target = ds_ResolveLinks(path);
        if (target != nullptr)
            directory = ds_DirectoryOf(target);
        std::free(target);
    }
#endif
    ds_Report("write in", directory != nullptr ? directory : dirLabel, reason);
    std::free(directory);
    return -1;
}

int ds_TakeReplacement(DsReplacement* replacement, const char* path, const char* dirLabel) {
    replacement->path = path;
    replacement->target = nullptr;
    replacement->placing = DS_PLACE_RENAME;
    replacement->label = nullptr;
    replacement->stream = nullptr;
    replacement->error = 0;
    replacement->created = false;
    replacement->temporary.store(nullptr);
    replacement->kept.store(nullptr);
    replacement->placed.store(false);
    replacement->output = -1;
    replacement->memoryText = nullptr;
    replacement->memoryLength = 0;
    replacement->stageDescriptor = -1;
    replacement->oldText = nullptr;
    replacement->oldLength = 0;
    replacement->reached = false;
    replacement->next.store(nullptr);
    ds_InstallCleanup();

    bool created = false;
    int descriptor = ds_OpenAsGiven(path, dirLabel, &created);
    if (descriptor < 0)
        return -1;
    if (created) {
        // What was made is a new regular file, the one a rename will replace.
        replacement->created = true;
#ifdef _WIN32
        replacement->target = ds_Copy(path);
#else
        replacement->target = ds_ResolveLinks(path);
#endif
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
#ifndef _WIN32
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
    } else
#endif
        if (!S_ISREG(opened.st_mode)) {
        replacement->placing = DS_PLACE_STREAM;
        replacement->label = S_ISFIFO(opened.st_mode) ? "a FIFO" : "a device";
    } else if (ds_LinkCount(descriptor) > 1) {
        // Renaming over one link would part it from the others. Its old text is read back
        // to be kept, through a second open of the same file.
#ifdef _WIN32
        int both = _open(path, _O_RDWR | _O_BINARY);
#else
        int both = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
        struct stat again;
        if (both >= 0 && (fstat(both, &again) != 0 || again.st_ino != opened.st_ino ||
                          again.st_dev != opened.st_dev)) {
            close(both);
            both = -1;
        }
#endif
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

int ds_CloseReplacement(DsReplacement* replacement) {
    FILE* stream = replacement->stream;
    if (stream == nullptr)
        return 0;
    replacement->stream = nullptr;
    // Only the file that is renamed into place needs its bytes on disk now; the others are
    // copied into their files, which are brought to disk then.
    return ds_CloseStream(stream, replacement->error, replacement->placing == DS_PLACE_RENAME);
}

#ifdef _WIN32
// The error number closest to why a move failed.
static int ds_MoveError(DWORD code) {
    switch (code) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    default:
        return EIO;
    }
}
#else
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
#endif

// A free name beside target for keeping the old file ("NAME.old", "NAME.old2", ...), made
// as a second link of it. Returns the name, or null with errno set.
static char* ds_KeepBeside(const char* target) {
    for (int attempt = 1; attempt <= DS_TEMPORARY_TRIES; ++attempt) {
        char* name = ds_SiblingName(target, ".old", attempt);
        if (name == nullptr) {
            errno = ENOMEM;
            return nullptr;
        }
#ifdef _WIN32
        if (MoveFileExA(target, name, MOVEFILE_WRITE_THROUGH))
            return name;
        DWORD code = GetLastError();
        int reason =
            code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS ? EEXIST : ds_MoveError(code);
#else
        if (link(target, name) == 0)
            return name;
        int reason = errno;
#endif
        std::free(name);
        if (reason != EEXIST) {
            errno = reason;
            return nullptr;
        }
    }
    errno = EEXIST;
    return nullptr;
}

static int ds_PlaceRename(DsReplacement* r) {
    char* temporary = r->temporary.load();
#ifndef _WIN32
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
#else
    char* kept = nullptr;
    if (GetFileAttributesA(r->target) != INVALID_FILE_ATTRIBUTES) {
        kept = ds_KeepBeside(r->target);
        if (kept == nullptr)
            return errno;
    }
    r->kept.store(kept);
    if (!MoveFileExA(temporary, r->target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        int reason = ds_MoveError(GetLastError());
        r->kept.store(nullptr);
        if (kept != nullptr)
            MoveFileExA(kept, r->target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        std::free(kept);
        return reason;
    }
#endif
    // Where no file was left to keep, putting back means removing the new one.
    if (kept == nullptr)
        r->created = true;
    r->temporary.store(nullptr);
    std::free(temporary);
    r->placed.store(true);
    return 0;
}

int ds_ReadWhole(int descriptor, size_t sizeHint, char** text, size_t* length) {
    size_t size = 0, capacity = sizeHint + 1;
    char* bytes = static_cast<char*>(std::malloc(capacity));
    if (bytes == nullptr) {
        *length = capacity;
        return ENOMEM;
    }
#ifdef _WIN32
    if (_lseeki64(descriptor, 0, SEEK_SET) < 0) {
        std::free(bytes);
        return errno;
    }
#endif
    for (;;) {
        if (size == capacity) {
            char* larger = static_cast<char*>(std::realloc(bytes, capacity * 2));
            if (larger == nullptr) {
                std::free(bytes);
                *length = capacity * 2;
                return ENOMEM;
            }
            bytes = larger;
            capacity *= 2;
        }
        size_t room = capacity - size;
        // One read takes at most 1 GiB, which every system's read accepts.
        unsigned piece = room > (1u << 30) ? (1u << 30) : static_cast<unsigned>(room);
#ifdef _WIN32
        int got = _read(descriptor, bytes + size, piece);
#else
        ssize_t got = pread(descriptor, bytes + size, piece, static_cast<off_t>(size));
#endif
        if (got < 0) {
            if (errno == EINTR)
                continue;
            int reason = errno;
            std::free(bytes);
            return reason;
        }
        if (got == 0)
            break;
        size += static_cast<size_t>(got);
    }
    *text = bytes;
    *length = size;
    return 0;
}

// The new text of a rewrite or a streamed output, whole: from memory, or read back from
// its temporary.
static int ds_NewText(DsReplacement* r, char** text, size_t* length, bool* borrowed) {
    if (r->stageDescriptor < 0) {
        *text = r->memoryText;
        *length = r->memoryLength;
        *borrowed = true;
        return 0;
    }
    *borrowed = false;
    return ds_ReadWhole(r->stageDescriptor, DS_COPY_CHUNK, text, length);
}

static int ds_PlaceRewrite(DsReplacement* r) {
    char* text = nullptr;
    size_t length = 0;
    bool borrowed = false;
    int reason = ds_NewText(r, &text, &length, &borrowed);
    if (reason != 0)
        return reason;
    reason = ds_ReadWhole(r->output, DS_COPY_CHUNK, &r->oldText, &r->oldLength);
    if (reason == 0) {
        r->placed.store(true);
        reason = ds_WriteAll(r->output, text, length, 0);
        if (reason == 0)
            reason = ds_Truncate(r->output, static_cast<long long>(length));
#ifdef _WIN32
        if (reason == 0 && _commit(r->output) != 0)
            reason = errno;
#else
        if (reason == 0 && fsync(r->output) != 0)
            reason = errno;
#endif
        if (reason != 0) {
            ds_WriteAll(r->output, r->oldText, r->oldLength, 0);
            ds_Truncate(r->output, static_cast<long long>(r->oldLength));
            r->placed.store(false);
        }
    }
    if (!borrowed)
        std::free(text);
    return reason;
}

static int ds_PlaceStream(DsReplacement* r) {
    char* text = nullptr;
    size_t length = 0;
    bool borrowed = false;
    int reason = ds_NewText(r, &text, &length, &borrowed);
    if (reason != 0)
        return reason;
    // What the processing lines wrote comes first on a standard output named as a file.
    std::fflush(stdout);
    size_t done = 0;
    reason = ds_WriteAll(r->output, text, length, -1, &done);
    r->reached = done > 0;
    if (!borrowed)
        std::free(text);
    return reason;
}

int ds_PlaceReplacement(DsReplacement* replacement) {
    switch (replacement->placing) {
    case DS_PLACE_RENAME:
        return ds_PlaceRename(replacement);
    case DS_PLACE_REWRITE:
        return ds_PlaceRewrite(replacement);
    default:
        return ds_PlaceStream(replacement);
    }
}

// Frees what the record holds once nothing is left to undo, and takes it off the list.
static void ds_Release(DsReplacement* r) {
    ds_Unlist(r);
    std::free(r->temporary.exchange(nullptr));
    std::free(r->kept.exchange(nullptr));
    std::free(r->target);
    r->target = nullptr;
    // A renamed file holds no descriptor, and a record never taken has them zero.
    if (r->placing != DS_PLACE_RENAME) {
        if (r->output >= 0)
            ds_CloseDescriptor(r->output);
        if (r->stageDescriptor >= 0)
            ds_CloseDescriptor(r->stageDescriptor);
    }
    r->output = -1;
    r->stageDescriptor = -1;
    std::free(r->memoryText);
    r->memoryText = nullptr;
    r->memoryLength = 0;
    std::free(r->oldText);
    r->oldText = nullptr;
    r->oldLength = 0;
    r->placed.store(false);
    r->created = false;
}

void ds_RollBackReplacement(DsReplacement* replacement) {
    if (replacement->stream != nullptr) {
        std::fclose(replacement->stream);
        replacement->stream = nullptr;
    }
    ds_HoldSignals();
    char* temporary = replacement->temporary.load();
    char* kept = replacement->kept.load();
    ds_Undo(replacement);
    // ds_Undo forgets the names without freeing them: it may run in a handler.
    std::free(temporary);
    std::free(kept);
    ds_Release(replacement);
    ds_ReleaseSignals();
}

void ds_FinishReplacement(DsReplacement* replacement) {
    if (replacement->stream != nullptr) {
        std::fclose(replacement->stream);
        replacement->stream = nullptr;
    }
    ds_HoldSignals();
    char* kept = replacement->kept.load();
    if (kept != nullptr)
        ds_Unlink(kept);
    char* temporary = replacement->temporary.load();
    if (temporary != nullptr)
        ds_Unlink(temporary);
    replacement->created = false;
    ds_Release(replacement);
    ds_ReleaseSignals();
}
