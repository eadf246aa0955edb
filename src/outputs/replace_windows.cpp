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

// The error number closest to why a file call failed.
int ds_FileError(unsigned long code) {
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
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    default:
        return EIO;
    }
}

int ds_RemoveName(const DsReplacement* replacement, const char* name) {
    (void)replacement;
    if (name == nullptr || DeleteFileA(name))
        return 0;
    DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND ? 0 : ds_FileError(code);
}

bool ds_MoveName(const DsReplacement* replacement, const char* from, const char* to) {
    (void)replacement;
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void ds_CloseFolder(DsReplacement* replacement) {
    replacement->folder = -1;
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

int ds_SignalPending() {
    return 0;
}

const char* ds_SignalName(int signalNumber) {
    (void)signalNumber;
    return "a console event";
}

int ds_CreateNew(DsReplacement* replacement, const char* name, int mode, bool exact) {
    (void)replacement;
    (void)mode;
    (void)exact;
    // Shared for deleting, so that the console handler can remove it while it is open.
    HANDLE handle = CreateFileA(name, GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = ds_FileError(GetLastError());
        return -1;
    }
    int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        DeleteFileA(name);
        errno = EMFILE;
    }
    return descriptor;
}

// Opens the stream of a rewrite or a streamed output: a temporary beside the file (beside
// the name given for a stream). A rewrite's backup goes there too.
static int ds_OpenStage(DsReplacement* replacement) {
    const char* base = replacement->target != nullptr ? replacement->target : replacement->path;
    int descriptor = ds_CreateTemporary(replacement, base, 0600, true);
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

// Opens the file at name with access for a take, as the runtime's _open would but letting
// others rename and delete it meanwhile: the take runs without the folder's lock, and a
// handle that refused that would make another run's move of its file into place fail.
// Returns the descriptor, or -1 with errno set and *code the system's error.
static int ds_OpenForTake(const char* name, DWORD access, int flags, DWORD* code) {
    HANDLE handle =
        CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *code = GetLastError();
        errno = ds_FileError(*code);
        return -1;
    }
    int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        *code = ERROR_TOO_MANY_OPEN_FILES;
        errno = EMFILE;
    }
    return descriptor;
}

// Whether name still names the file open on descriptor: another run may have moved its own
// file into place since it was opened.
static bool ds_StillNamed(const char* name, int descriptor) {
    BY_HANDLE_FILE_INFORMATION opened, there;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    if (!GetFileInformationByHandle(handle, &opened))
        return true;
    HANDLE now = CreateFileA(name, FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (now == INVALID_HANDLE_VALUE)
        return false;
    bool same = GetFileInformationByHandle(now, &there) &&
                there.dwVolumeSerialNumber == opened.dwVolumeSerialNumber &&
                there.nFileIndexHigh == opened.nFileIndexHigh &&
                there.nFileIndexLow == opened.nFileIndexLow;
    CloseHandle(now);
    return same;
}

// The temporary of a rename, beside target, as the record's text stream; -1 after the
// report, path being the name the report gives.
static int ds_OpenRenameStage(DsReplacement* replacement, const char* path, int mode) {
    int temporary = ds_CreateTemporary(replacement, replacement->target, mode, true);
    if (temporary < 0) {
        ds_Report("write in", replacement->folderName, errno);
        return -1;
    }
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

// Fills in a DS_PLACE_RENAME record: the file at target must be what descriptor opened,
// its directory must let it be replaced, and the temporary is made there.
static int ds_TakeRename(DsReplacement* replacement, int descriptor, const char* dirLabel,
                         bool last) {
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
    // Moved aside by another run since the check above, the file's final name would be that
    // of the old file that run keeps.
    if (!ds_StillNamed(path, descriptor)) {
        std::free(target);
        ds_CloseDescriptor(descriptor);
        if (!last)
            return 1;
        std::fprintf(stderr, "knobwright: cannot open %s: it changed while it was opened\n", path);
        return -1;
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
    replacement->folderName = linked ? directory : ds_Copy(dirLabel);
    replacement->shown = linked ? ds_Copy(replacement->target) : nullptr;
    if (!linked)
        std::free(directory);
    if (replacement->folderName == nullptr || (linked && replacement->shown == nullptr)) {
        ds_Report("open", path, ENOMEM);
        return -1;
    }
    return ds_OpenRenameStage(replacement, path, static_cast<int>(opened.st_mode & 0777));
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

// A name where nothing is: nothing is made now. The temporary beside it shows that a file
// may be made there; the move at the end makes the name.
static int ds_TakeAbsent(DsReplacement* replacement, const char* dirLabel) {
    replacement->absent = true;
    replacement->target = ds_Copy(replacement->path);
    replacement->folderName = ds_Copy(dirLabel);
    if (replacement->target == nullptr || replacement->folderName == nullptr) {
        ds_Report("open", replacement->path, ENOMEM);
        return -1;
    }
    return ds_OpenRenameStage(replacement, replacement->path, 0666);
}

int ds_Take(DsReplacement* replacement, const char* dirLabel, bool last) {
    const char* path = replacement->path;
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND)
            return ds_TakeAbsent(replacement, dirLabel);
        ds_Report("open", path, ds_FileError(code));
        return -1;
    }
    // A read-only file may not be written, by its owner or an administrator either: it is
    // refused as a file this user may not write is elsewhere.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        ds_Report("open", path, EACCES);
        return -1;
    }
    DWORD code = 0;
    int descriptor = ds_OpenForTake(path, GENERIC_WRITE, _O_WRONLY, &code);
    // Gone since its attributes were read: another run keeping it aside as it put its own
    // file in place.
    if (descriptor < 0 && code == ERROR_FILE_NOT_FOUND && !last)
        return 1;
    struct stat opened;
    if (descriptor < 0 || fstat(descriptor, &opened) != 0) {
        ds_Report("open", path, errno);
        if (descriptor >= 0)
            ds_CloseDescriptor(descriptor);
        return -1;
    }
    if (S_ISREG(opened.st_mode) && !ds_StillNamed(path, descriptor)) {
        ds_CloseDescriptor(descriptor);
        if (!last)
            return 1;
        std::fprintf(stderr, "knobwright: cannot open %s: it changed while it was opened\n", path);
        return -1;
    }
    if (!S_ISREG(opened.st_mode)) {
        replacement->placing = DS_PLACE_STREAM;
        replacement->label = S_ISFIFO(opened.st_mode) ? "a FIFO" : "a device";
    } else if (ds_LinkCount(descriptor) > 1) {
        // Renaming over one link would part it from the others. Its old text is read back
        // to be kept, through a second open of the same file.
        int both = ds_OpenForTake(path, GENERIC_READ | GENERIC_WRITE, _O_RDWR, &code);
        if (both >= 0) {
            ds_CloseDescriptor(descriptor);
            descriptor = both;
            replacement->placing = DS_PLACE_REWRITE;
            replacement->target = ds_Copy(path);
            replacement->folderName = ds_Copy(dirLabel);
            if (replacement->target == nullptr || replacement->folderName == nullptr) {
                ds_CloseDescriptor(descriptor);
                ds_Report("open", path, ENOMEM);
                return -1;
            }
        } else {
            replacement->placing = DS_PLACE_STREAM;
            replacement->label = "a file of several links";
        }
    }
    if (replacement->placing == DS_PLACE_RENAME)
        return ds_TakeRename(replacement, descriptor, dirLabel, last);
    replacement->output = descriptor;
    int reason = ds_OpenStage(replacement);
    if (reason != 0) {
        if (replacement->placing == DS_PLACE_REWRITE && reason != ENOMEM)
            ds_Report("write in", replacement->folderName, reason);
        else
            ds_Report("open", path, reason);
        return -1;
    }
    return 0;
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
            code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS ? EEXIST : ds_FileError(code);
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
    // A name where nothing was at the take is made by the move itself.
    if (GetFileAttributesA(r->target) != INVALID_FILE_ATTRIBUTES) {
        kept = ds_KeepBeside(r->target);
        if (kept == nullptr)
            return errno;
    }
    r->kept.store(kept);
    if (!MoveFileExA(temporary, r->target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        int reason = ds_FileError(GetLastError());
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

int ds_CreateStaging(const DsReplacement* replacement, const char* name) {
    (void)replacement;
    for (int attempt = 0; attempt < 2; ++attempt) {
        int descriptor =
            _open(name, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (descriptor >= 0 || errno != EEXIST || attempt > 0)
            return descriptor;
        if (!DeleteFileA(name)) {
            errno = EEXIST;
            return -1;
        }
    }
    return -1;
}

int ds_PublishStaging(const DsReplacement* replacement, const char* staging, const char* name) {
    (void)replacement;
    // Without MOVEFILE_REPLACE_EXISTING, never over a file already there.
    if (MoveFileExA(staging, name, MOVEFILE_WRITE_THROUGH))
        return 0;
    return ds_FileError(GetLastError());
}

int ds_OpenBeside(const DsReplacement* replacement, const char* name, bool writing) {
    (void)replacement;
    return _open(name, (writing ? _O_WRONLY : _O_RDONLY) | _O_BINARY);
}

// Windows has no call that brings a folder's entries to disk; moves are made with
// MOVEFILE_WRITE_THROUGH.
void ds_SyncFolder(const DsReplacement* replacement) {
    (void)replacement;
}

void ds_ReportLeftovers(const DsReplacement* r) {
    if (r->target == nullptr)
        return;
    char* pattern = ds_Concat(r->target, std::strlen(r->target), ".tmp*");
    if (pattern == nullptr)
        return;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    std::free(pattern);
    if (search == INVALID_HANDLE_VALUE)
        return;
    // The found names are the last parts; the target's last part starts where its folder ends.
    const char* leaf = r->target;
    for (const char* p = r->target; *p != '\0'; ++p) {
        if (ds_IsDirectoryChar(*p))
            leaf = p + 1;
    }
    size_t leafLength = std::strlen(leaf);
    char** left = nullptr;
    size_t count = 0, capacity = 0;
    const char* own = r->temporary.load();
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
            !ds_IsTemporaryOf(found.cFileName, leaf))
            continue;
        char* name = ds_Concat(r->target, std::strlen(r->target), found.cFileName + leafLength);
        if (name == nullptr)
            break;
        // A live run has its temporary open for writing: an open that shares no writing fails.
        HANDLE probe = own != nullptr && _stricmp(name, own) == 0
                           ? INVALID_HANDLE_VALUE
                           : CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe == INVALID_HANDLE_VALUE) {
            std::free(name);
            continue;
        }
        CloseHandle(probe);
        if (count == capacity) {
            size_t grown = capacity == 0 ? 4 : capacity * 2;
            void* more = std::realloc(left, grown * sizeof(char*));
            if (more == nullptr) {
                std::free(name);
                break;
            }
            left = static_cast<char**>(more);
            capacity = grown;
        }
        left[count++] = name;
    } while (FindNextFileA(search, &found));
    FindClose(search);
    ds_SayLeftovers(r, left, count);
}
