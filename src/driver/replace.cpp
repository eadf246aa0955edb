// Replacing a file whole: take, write, commit or roll back, and the list of live temporaries.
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
#include <unistd.h>
#endif

// Tries of ".tmp", ".tmp2", ... before a run gives up on finding a free temporary name.
static const int DS_TEMPORARY_TRIES = 1000;

// Symbolic links followed from a name before it counts as a loop.
static const int DS_LINK_HOPS = 40;

// The live temporaries, newest first; walked by the signal handlers.
static std::atomic<DsReplacement*> dsLive{nullptr};

static bool dsCleanupInstalled;

// Removes a name; safe in a signal handler.
static void ds_Unlink(const char* name) {
#ifdef _WIN32
    _unlink(name);
#else
    unlink(name);
#endif
}

static void ds_RemoveLiveTemporaries() {
    for (DsReplacement* r = dsLive.load(); r != nullptr; r = r->next.load()) {
        if (r->temporary != nullptr)
            ds_Unlink(r->temporary);
    }
}

// Removes the temporaries, then lets the signal do what it would have done.
static void ds_CleanUpAndRaise(int signalNumber) {
    int saved = errno;
    ds_RemoveLiveTemporaries();
#ifdef _WIN32
    std::signal(signalNumber, SIG_DFL);
#endif
    // The handler was reset on entry, and the signal stays blocked until it returns.
    std::raise(signalNumber);
    errno = saved;
}

// The signals that end a run which the user or the system asked to stop.
static const int dsCleanupSignals[] = {
#ifdef _WIN32
    SIGINT,
    SIGTERM,
    SIGBREAK,
#else
    SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGXCPU,
#endif
};

// A signal ignored when the program starts (nohup) stays ignored.
static void ds_InstallCleanup() {
    if (dsCleanupInstalled)
        return;
    dsCleanupInstalled = true;
    std::atexit(ds_RemoveLiveTemporaries);
    for (int signalNumber : dsCleanupSignals) {
#ifdef _WIN32
        if (std::signal(signalNumber, ds_CleanUpAndRaise) == SIG_IGN)
            std::signal(signalNumber, SIG_IGN);
#else
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        if (sigaction(signalNumber, nullptr, &action) != 0 || action.sa_handler == SIG_IGN)
            continue;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = ds_CleanUpAndRaise;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        sigaction(signalNumber, &action, nullptr);
#endif
    }
}

static void ds_List(DsReplacement* replacement) {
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

static void ds_ReportTake(const char* verb, const char* path, int reason) {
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
#endif

// The name of the file that path stands for once every symbolic link is followed, a
// relative link read from the directory of the link; a link that cannot be read, or a
// loop, ends the walk at that link. Null when memory runs out.
static char* ds_ResolveLinks(const char* path) {
    char* current = ds_Concat(path, std::strlen(path), "");
#ifndef _WIN32
    for (int hop = 0; current != nullptr && hop < DS_LINK_HOPS; ++hop) {
        struct stat status;
        if (lstat(current, &status) != 0 || !S_ISLNK(status.st_mode))
            break;
        char* link = ds_ReadLink(current, static_cast<size_t>(status.st_size));
        if (link == nullptr)
            break;
        const char* slash = std::strrchr(current, '/');
        char* next = link[0] == '/' || slash == nullptr
                         ? ds_Concat(link, std::strlen(link), "")
                         : ds_Concat(current, static_cast<size_t>(slash - current) + 1, link);
        std::free(link);
        std::free(current);
        current = next;
    }
#endif
    return current;
}

// Opens a file written in place for appending, as it stands; it is emptied by the caller.
static int ds_TakeInPlace(DsReplacement* replacement) {
    FILE* stream = std::fopen(replacement->path, "a");
    if (stream == nullptr) {
        ds_ReportTake("open", replacement->path, errno);
        return -1;
    }
    replacement->inPlace = true;
    replacement->stream = stream;
    return 0;
}

// Checks, without changing it, that the existing regular file target may be written and
// emptied by this user. Returns 0, or -1 after the report.
static int ds_CheckWritable(const char* path, const char* target) {
#ifdef _WIN32
    int descriptor = _open(target, _O_WRONLY | _O_APPEND);
    if (descriptor < 0) {
        ds_ReportTake("open", path, errno);
        return -1;
    }
    _close(descriptor);
#else
    int descriptor = open(target, O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        ds_ReportTake("open", path, errno);
        return -1;
    }
    // An append-only file refuses to give up appending, as it would refuse to be emptied.
    int flags = fcntl(descriptor, F_GETFL);
    if (flags == -1 || fcntl(descriptor, F_SETFL, flags & ~O_APPEND) == -1) {
        int reason = errno;
        close(descriptor);
        ds_ReportTake("empty", path, reason);
        return -1;
    }
    close(descriptor);
#endif
    return 0;
}

// Creates the first free one of target ".tmp", ".tmp2", ... exclusively and puts it on
// the list. Returns the descriptor, or -1 with errno set.
static int ds_CreateTemporary(DsReplacement* replacement) {
    size_t length = std::strlen(replacement->target);
    for (int attempt = 1; attempt <= DS_TEMPORARY_TRIES; ++attempt) {
        char suffix[16];
        if (attempt == 1)
            std::snprintf(suffix, sizeof suffix, ".tmp");
        else
            std::snprintf(suffix, sizeof suffix, ".tmp%d", attempt);
        char* name = ds_Concat(replacement->target, length, suffix);
        if (name == nullptr) {
            errno = ENOMEM;
            return -1;
        }
#ifdef _WIN32
        int descriptor =
            _open(name, _O_WRONLY | _O_CREAT | _O_EXCL | _O_TEXT, _S_IREAD | _S_IWRITE);
#else
        int descriptor = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
#endif
        if (descriptor >= 0) {
            replacement->temporary = name;
            ds_List(replacement);
            return descriptor;
        }
        int reason = errno;
        std::free(name);
        if (reason != EEXIST) {
            errno = reason;
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

int ds_TakeReplacement(DsReplacement* replacement, const char* path) {
    replacement->path = path;
    replacement->target = nullptr;
    replacement->temporary = nullptr;
    replacement->stream = nullptr;
    replacement->error = 0;
    replacement->inPlace = false;
    replacement->next.store(nullptr);
    ds_InstallCleanup();
    replacement->target = ds_ResolveLinks(path);
    if (replacement->target == nullptr) {
        ds_ReportTake("open", path, ENOMEM);
        return -1;
    }
    struct stat status;
    bool exists = stat(replacement->target, &status) == 0;
    if (!exists && errno != ENOENT) {
        ds_ReportTake("open", path, errno);
        ds_RollBackReplacement(replacement);
        return -1;
    }
#ifndef _WIN32
    // Opening would say the same; said here, nothing is opened that could block.
    if (exists && S_ISDIR(status.st_mode)) {
        ds_ReportTake("open", path, EISDIR);
        ds_RollBackReplacement(replacement);
        return -1;
    }
#endif
    bool regular = exists && (status.st_mode & S_IFMT) == S_IFREG;
    if (regular && ds_CheckWritable(path, replacement->target) != 0) {
        ds_RollBackReplacement(replacement);
        return -1;
    }
    // Renaming over one link would part it from the others; a FIFO or a device has
    // readers that must see the text where they are.
    if (exists && (!regular || status.st_nlink > 1)) {
        if (ds_TakeInPlace(replacement) != 0) {
            ds_RollBackReplacement(replacement);
            return -1;
        }
        return 0;
    }
    int descriptor = ds_CreateTemporary(replacement);
    if (descriptor < 0) {
        ds_ReportTake("open", path, errno);
        ds_RollBackReplacement(replacement);
        return -1;
    }
#ifndef _WIN32
    if (exists) {
        if (fchmod(descriptor, status.st_mode & 07777) != 0) {
            int reason = errno;
            close(descriptor);
            ds_ReportTake("open", path, reason);
            ds_RollBackReplacement(replacement);
            return -1;
        }
        // Only a privileged user can give the file back to its owner; for anyone else the
        // new file stays theirs, as a file they wrote anew would.
        if (status.st_uid != geteuid() || status.st_gid != getegid()) {
            int kept = fchown(descriptor, status.st_uid, status.st_gid);
            (void)kept;
        }
    }
    replacement->stream = fdopen(descriptor, "w");
#else
    replacement->stream = _fdopen(descriptor, "w");
#endif
    if (replacement->stream == nullptr) {
        int reason = errno;
#ifdef _WIN32
        _close(descriptor);
#else
        close(descriptor);
#endif
        ds_ReportTake("open", path, reason);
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
    return ds_CloseStream(stream, replacement->error, true);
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
// Brings the directory entry of a new name to disk; the file is whole either way, so a
// failure here changes nothing that a later reader sees.
static void ds_SyncDirectory(const char* target) {
    const char* slash = std::strrchr(target, '/');
    char* directory =
        slash == nullptr
            ? ds_Concat(".", 1, "")
            : ds_Concat(target, slash == target ? 1 : static_cast<size_t>(slash - target), "");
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

int ds_CommitReplacement(DsReplacement* replacement) {
    int reason = ds_CloseReplacement(replacement);
    if (reason == 0 && replacement->temporary != nullptr) {
#ifdef _WIN32
        if (!MoveFileExA(replacement->temporary, replacement->target,
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            reason = ds_MoveError(GetLastError());
#else
        if (std::rename(replacement->temporary, replacement->target) != 0)
            reason = errno;
        else
            ds_SyncDirectory(replacement->target);
#endif
        if (reason == 0) {
            ds_Unlist(replacement);
            std::free(replacement->temporary);
            replacement->temporary = nullptr;
        }
    }
    ds_RollBackReplacement(replacement);
    return reason;
}

void ds_RollBackReplacement(DsReplacement* replacement) {
    if (replacement->stream != nullptr) {
        std::fclose(replacement->stream);
        replacement->stream = nullptr;
    }
    if (replacement->temporary != nullptr) {
        // Removed before it leaves the list: a signal at any moment finds every temporary.
        ds_Unlink(replacement->temporary);
        ds_Unlist(replacement);
        std::free(replacement->temporary);
        replacement->temporary = nullptr;
    }
    std::free(replacement->target);
    replacement->target = nullptr;
}
