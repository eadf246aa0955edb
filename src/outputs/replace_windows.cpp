// Replacing one file whole on Windows: taking it (the name opened as the runtime's open
// would, the final name of what was opened found), placing it by moves, and the console
// events that undo every listed record.
#include "outputs/outputset.h"
#include "outputs/replace.h"
#include "outputs/system.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

static bool dsCleanupInstalled;

// Held by the main thread while it changes a listed record, and by the console handler,
// which runs on a thread of its own, from the moment it starts undoing until the process ends.
static CRITICAL_SECTION dsListLock;

bool ds_IsDirectoryChar(char c) {
    return c == '/' || c == '\\';
}

void ds_Unlink(const char* name) {
    DeleteFileA(name);
}

bool ds_Rename(const char* from, const char* to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

int ds_CloseDescriptor(int descriptor) {
    return _close(descriptor);
}

long long ds_WriteAt(int descriptor, const char* bytes, size_t length, long long offset) {
    if (offset >= 0 && _lseeki64(descriptor, offset, SEEK_SET) < 0)
        return -1;
    return _write(descriptor, bytes, static_cast<unsigned>(length));
}

long long ds_ReadAt(int descriptor, char* bytes, size_t length, long long offset) {
    if (_lseeki64(descriptor, offset, SEEK_SET) < 0)
        return -1;
    return _read(descriptor, bytes, static_cast<unsigned>(length));
}

int ds_Truncate(int descriptor, long long length) {
    return _chsize_s(descriptor, length) == 0 ? 0 : errno;
}

int ds_SyncDescriptor(int descriptor) {
    return _commit(descriptor) == 0 ? 0 : errno;
}

static void ds_UndoAtExit() {
    EnterCriticalSection(&dsListLock);
    ds_UndoListed();
    LeaveCriticalSection(&dsListLock);
}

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

void ds_InstallCleanup() {
    if (dsCleanupInstalled)
        return;
    dsCleanupInstalled = true;
    InitializeCriticalSection(&dsListLock);
    SetConsoleCtrlHandler(ds_ConsoleHandler, TRUE);
    std::atexit(ds_UndoAtExit);
}

void ds_HoldSignals() {
    ds_InstallCleanup();
    EnterCriticalSection(&dsListLock);
}

void ds_ReleaseSignals() {
    LeaveCriticalSection(&dsListLock);
}

bool ds_SignalPending() {
    return false;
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
    descriptor = ds_CreateTemporary(replacement, replacement->path, 0600);
    if (descriptor >= 0) {
        replacement->stageDescriptor = _dup(descriptor);
        if (replacement->stageDescriptor >= 0) {
            // The stream writes line ends as the program's other files have them; the
            // descriptor kept reads the bytes back as they are.
            _setmode(descriptor, _O_TEXT);
            replacement->stream = _fdopen(descriptor, "w");
            if (replacement->stream != nullptr)
                return 0;
        }
        ds_CloseDescriptor(descriptor);
        return errno != 0 ? errno : ENOMEM;
    }
    int reason = errno;
    return reason;
}

// Fills in a DS_PLACE_RENAME record: the file at target must be what descriptor opened,
// its directory must let it be replaced, and the temporary is made there.
static int ds_TakeRename(DsReplacement* replacement, int descriptor, const char* dirLabel) {
    const char* path = replacement->path;
    struct stat opened;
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
    char* directory = ds_DirectoryOf(replacement->target);
    if (directory == nullptr) {
        ds_Report("open", path, ENOMEM);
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
    _setmode(temporary, _O_TEXT);
    replacement->stream = _fdopen(temporary, "w");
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
    // The runtime's stat always says one.
    BY_HANDLE_FILE_INFORMATION information;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    if (GetFileInformationByHandle(handle, &information))
        return information.nNumberOfLinks;
    return 1;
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
    int descriptor = _open(path, _O_WRONLY | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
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
        replacement->target = ds_Copy(path);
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
    if (!S_ISREG(opened.st_mode)) {
        replacement->placing = DS_PLACE_STREAM;
        replacement->label = S_ISFIFO(opened.st_mode) ? "a FIFO" : "a device";
    } else if (ds_LinkCount(descriptor) > 1) {
        // Renaming over one link would part it from the others. Its old text is read back
        // to be kept, through a second open of the same file.
        int both = _open(path, _O_RDWR | _O_BINARY);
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

// A free name beside target for keeping the old file ("NAME.old", "NAME.old2", ...), made
// as a second link of it. Returns the name, or null with errno set.
static char* ds_KeepBeside(const char* target) {
    for (int attempt = 1; attempt <= DS_TEMPORARY_TRIES; ++attempt) {
        char* name = ds_SiblingName(target, ".old", attempt);
        if (name == nullptr) {
            errno = ENOMEM;
            return nullptr;
        }
        if (MoveFileExA(target, name, MOVEFILE_WRITE_THROUGH))
            return name;
        DWORD code = GetLastError();
        int reason =
            code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS ? EEXIST : ds_MoveError(code);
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
    // Where no file was left to keep, putting back means removing the new one.
    if (kept == nullptr)
        r->created = true;
    r->temporary.store(nullptr);
    std::free(temporary);
    r->placed.store(true);
    return 0;
}
