// Replacing one file whole, the part every system shares: the list of records a signal or
// an exit undoes, the names beside a file, closing, the rewrite and the streamed output,
// finishing and rolling back.
#include "outputs/replace.h"
#include "outputs/outputset.h"
#include "outputs/system.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

// The records with something to undo, newest first; walked by the signal handlers.
static std::atomic<DsReplacement*> dsLive{nullptr};

int ds_WriteAll(int descriptor, const char* bytes, size_t length, long long offset, size_t* done) {
    while (length > 0) {
        size_t piece = length < DS_COPY_CHUNK ? length : DS_COPY_CHUNK;
        long long written = ds_WriteAt(descriptor, bytes, piece, offset);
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

// Undoes what a record has done, with system calls alone (a signal handler runs it): a
// placed file is put back, a temporary, a backup and a file this run made are removed.
static void ds_Undo(DsReplacement* r) {
    char* temporary = r->temporary.load();
    char* kept = r->kept.load();
    char* backup = r->backup.load();
    if (r->placed.load()) {
        if (r->placing == DS_PLACE_RENAME && kept != nullptr && !r->created &&
            ds_MoveName(r, kept, r->target)) {
            kept = nullptr;
        } else if (r->placing == DS_PLACE_REWRITE) {
            ds_WriteAll(r->output, r->oldText, r->oldLength, 0);
            ds_Truncate(r->output, static_cast<long long>(r->oldLength));
        }
        r->placed.store(false);
    }
    if (r->created && r->target != nullptr)
        ds_RemoveName(r, r->target);
    if (kept != nullptr)
        ds_RemoveName(r, kept);
    if (temporary != nullptr)
        ds_RemoveName(r, temporary);
    // Only once the old text is back in the file may its backup go.
    if (backup != nullptr)
        ds_RemoveName(r, backup);
    r->created = false;
    r->kept.store(nullptr);
    r->temporary.store(nullptr);
    r->backup.store(nullptr);
}

void ds_UndoListed() {
    for (DsReplacement* r = dsLive.load(); r != nullptr; r = r->next.load())
        ds_Undo(r);
}

// Both with signals held.
void ds_List(DsReplacement* replacement) {
    for (DsReplacement* r = dsLive.load(); r != nullptr; r = r->next.load()) {
        if (r == replacement)
            return;
    }
    replacement->next.store(dsLive.load());
    dsLive.store(replacement);
}

void ds_Unlist(DsReplacement* replacement) {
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

char* ds_Concat(const char* head, size_t headLength, const char* tail) {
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
char* ds_SiblingName(const char* name, const char* suffix, int attempt) {
    char tail[16];
    if (attempt == 1)
        std::snprintf(tail, sizeof tail, "%s", suffix);
    else
        std::snprintf(tail, sizeof tail, "%s%d", suffix, attempt);
    return ds_Concat(name, std::strlen(name), tail);
}

char* ds_Copy(const char* text) {
    return ds_Concat(text, std::strlen(text), "");
}

// The directory part of name ("dir" of "dir/file", "/" of "/file"), or "." without one.
char* ds_DirectoryOf(const char* name) {
    const char* slash = nullptr;
    for (const char* p = name; *p != '\0'; ++p) {
        if (ds_IsDirectoryChar(*p))
            slash = p;
    }
    if (slash == nullptr)
        return ds_Copy(".");
    return ds_Concat(name, slash == name ? 1 : static_cast<size_t>(slash - name), "");
}

void ds_Report(const char* verb, const char* path, int reason) {
    std::fprintf(stderr, "knobwright: cannot %s %s: %s\n", verb, path, std::strerror(reason));
}

void ds_ResetReplacement(DsReplacement* replacement) {
    replacement->path = nullptr;
    replacement->shown = nullptr;
    replacement->placing = DS_PLACE_RENAME;
    replacement->label = nullptr;
    replacement->stream = nullptr;
    replacement->error = 0;
    replacement->absent = false;
    replacement->created = false;
    replacement->folder = -1;
    replacement->folderName = nullptr;
    replacement->folderOpenedForPath = false;
    replacement->folderError = 0;
    replacement->backupless = false;
    replacement->target = nullptr;
    replacement->temporary.store(nullptr);
    replacement->kept.store(nullptr);
    replacement->backup.store(nullptr);
    replacement->placed.store(false);
    replacement->output = -1;
    replacement->memoryText = nullptr;
    replacement->memoryLength = 0;
    replacement->stageDescriptor = -1;
    replacement->holdDescriptor = -1;
    replacement->oldText = nullptr;
    replacement->oldLength = 0;
    replacement->reached = false;
    replacement->next.store(nullptr);
}

// Starts a take: the record reset, path copied into it, the cleanup installed. Returns 0,
// or -1 after "cannot open PATH: Cannot allocate memory".
static int ds_BeginTake(DsReplacement* replacement, const char* path) {
    ds_ResetReplacement(replacement);
    ds_InstallCleanup();
    replacement->path = ds_Copy(path);
    if (replacement->path != nullptr)
        return 0;
    ds_Report("open", path, ENOMEM);
    return -1;
}

// The take runs without the folder's lock, so another run may put its file in place
// between the look at the name, the open and the check: the file is then taken again, a
// few times.
static const int DS_TAKE_TRIES = 16;

int ds_TakeReplacement(DsReplacement* replacement, const char* path, const char* dirLabel) {
    for (int attempt = 1;; ++attempt) {
        if (ds_BeginTake(replacement, path) != 0)
            return -1;
        int taken = ds_Take(replacement, dirLabel, attempt == DS_TAKE_TRIES);
        if (taken == 0)
            return 0;
        ds_RollBackReplacement(replacement);
        if (taken < 0)
            return -1;
    }
}

int ds_CreateTemporary(DsReplacement* replacement, const char* base, int mode, bool exact) {
    for (int attempt = 1; attempt <= DS_TEMPORARY_TRIES; ++attempt) {
        char* name = ds_SiblingName(base, ".tmp", attempt);
        if (name == nullptr) {
            errno = ENOMEM;
            return -1;
        }
        // Held from creating the name to listing it, so that no signal finds it unlisted.
        ds_HoldSignals();
        int descriptor = ds_CreateNew(replacement, name, mode, exact);
        int reason = errno;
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

char* ds_ShownName(const DsReplacement* replacement, const char* name) {
    const char* target = replacement->target;
    size_t targetLength = target != nullptr ? std::strlen(target) : 0;
    const char* tail = target != nullptr && std::strncmp(name, target, targetLength) == 0
                           ? name + targetLength
                           : name;
    const char* shown = replacement->shown != nullptr ? replacement->shown : replacement->path;
    return ds_Concat(shown, std::strlen(shown), tail);
}

int ds_CloseStream(FILE* stream, int reason, bool sync) {
    bool failed = reason != 0;
    errno = 0;
    if (std::fflush(stream) != 0) {
        failed = true;
        if (reason == 0)
            reason = errno;
    }
    failed = std::ferror(stream) != 0 || failed;
    // Only a regular file has bytes on a disk; a device or a pipe has nothing to bring there.
    struct stat status;
    if (!failed && sync && fstat(fileno(stream), &status) == 0 && S_ISREG(status.st_mode)) {
        int synced = ds_SyncDescriptor(fileno(stream));
        failed = synced != 0;
        if (failed && reason == 0)
            reason = synced;
    }
    errno = 0;
    if (std::fclose(stream) != 0) {
        failed = true;
        if (reason == 0)
            reason = errno;
    }
    if (!failed)
        return 0;
    return reason != 0 ? reason : EIO;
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

int ds_ReadWhole(int descriptor, size_t sizeHint, char** text, size_t* length) {
    size_t size = 0, capacity = sizeHint + 1;
    char* bytes = static_cast<char*>(std::malloc(capacity));
    if (bytes == nullptr) {
        *length = capacity;
        return ENOMEM;
    }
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
        long long got = ds_ReadAt(descriptor, bytes + size, piece, static_cast<long long>(size));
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

// Makes the file open on descriptor hold text alone, brought to disk. Returns 0, or the
// error number of the first step that failed.
static int ds_WriteWhole(int descriptor, const char* text, size_t length) {
    int reason = ds_WriteAll(descriptor, text, length, 0);
    if (reason == 0)
        reason = ds_Truncate(descriptor, static_cast<long long>(length));
    if (reason == 0)
        reason = ds_SyncDescriptor(descriptor);
    return reason;
}

int ds_WriteBackup(DsReplacement* replacement, const char* text, size_t length) {
    char* name = ds_SiblingName(replacement->target, ".rewriting", 1);
    // Written whole under another name first: a backup is put back by a later run, so the
    // name "NAME.rewriting" must never stand for a copy a kill or a power loss cut short.
    char* staging = name != nullptr ? ds_Concat(name, std::strlen(name), ".tmp") : nullptr;
    if (staging == nullptr) {
        std::free(name);
        return ENOMEM;
    }
    int descriptor = ds_CreateStaging(replacement, staging);
    if (descriptor < 0) {
        int reason = errno;
        std::free(staging);
        std::free(name);
        return reason;
    }
    replacement->backup.store(staging);
    int reason = ds_WriteAll(descriptor, text, length, 0);
    if (reason == 0)
        reason = ds_SyncDescriptor(descriptor);
    if (ds_CloseDescriptor(descriptor) != 0 && reason == 0)
        reason = errno;
    if (reason == 0)
        reason = ds_PublishStaging(replacement, staging, name);
    if (reason != 0) {
        replacement->backup.store(nullptr);
        ds_RemoveName(replacement, staging);
        std::free(staging);
        std::free(name);
        return reason;
    }
    replacement->backup.store(name);
    std::free(staging);
    ds_SyncFolder(replacement);
    return 0;
}

int ds_RecoverReplacement(DsReplacement* r) {
    if (r->target == nullptr || r->absent || r->placing == DS_PLACE_STREAM)
        return 0;
    char* name = ds_SiblingName(r->target, ".rewriting", 1);
    if (name == nullptr)
        return 0;
    int backup = ds_OpenBeside(r, name, false);
    struct stat status;
    if (backup < 0 || fstat(backup, &status) != 0 || !S_ISREG(status.st_mode)) {
        if (backup >= 0)
            ds_CloseDescriptor(backup);
        std::free(name);
        return 0;
    }
    char* text = nullptr;
    size_t length = 0;
    int reason = ds_ReadWhole(backup, static_cast<size_t>(status.st_size), &text, &length);
    ds_CloseDescriptor(backup);
    int file = -1;
    if (reason == 0) {
        file = ds_OpenBeside(r, r->target, true);
        if (file < 0)
            reason = errno;
    }
    if (reason == 0)
        reason = ds_WriteWhole(file, text, length);
    if (file >= 0)
        ds_CloseDescriptor(file);
    if (reason == 0) {
        ds_RemoveName(r, name);
        ds_SyncFolder(r);
    }
    ds_SayRecovery(r, name, reason);
    std::free(text);
    std::free(name);
    return reason == 0 ? 0 : -1;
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
    // The old text on disk beside the file before a byte of the file changes.
    if (reason == 0 && !r->backupless)
        reason = ds_WriteBackup(r, r->oldText, r->oldLength);
    if (reason == 0) {
        r->placed.store(true);
        reason = ds_WriteWhole(r->output, text, length);
        if (reason != 0) {
            ds_WriteAll(r->output, r->oldText, r->oldLength, 0);
            ds_Truncate(r->output, static_cast<long long>(r->oldLength));
            ds_SyncDescriptor(r->output);
            r->placed.store(false);
        }
        // The file is whole on disk, old or new: the backup has done its work.
        char* backup = r->backup.exchange(nullptr);
        if (backup != nullptr)
            ds_RemoveName(r, backup);
        std::free(backup);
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
    std::free(r->backup.exchange(nullptr));
    std::free(r->target);
    r->target = nullptr;
    std::free(r->shown);
    r->shown = nullptr;
    std::free(r->path);
    r->path = nullptr;
    std::free(r->folderName);
    r->folderName = nullptr;
    // A record never taken has its descriptors zero: only what it opened is closed.
    if (r->placing != DS_PLACE_RENAME) {
        if (r->output >= 0)
            ds_CloseDescriptor(r->output);
        if (r->stageDescriptor >= 0)
            ds_CloseDescriptor(r->stageDescriptor);
    } else if (r->holdDescriptor >= 0) {
        ds_CloseDescriptor(r->holdDescriptor);
    }
    ds_CloseFolder(r);
    r->output = -1;
    r->stageDescriptor = -1;
    r->holdDescriptor = -1;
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
    char* backup = replacement->backup.load();
    ds_Undo(replacement);
    // ds_Undo forgets the names without freeing them: it may run in a handler.
    std::free(temporary);
    std::free(kept);
    std::free(backup);
    ds_Release(replacement);
    ds_ReleaseSignals();
}

int ds_FinishReplacement(DsReplacement* replacement) {
    if (replacement->stream != nullptr) {
        std::fclose(replacement->stream);
        replacement->stream = nullptr;
    }
    ds_HoldSignals();
    int reason = 0;
    char* kept = replacement->kept.load();
    if (kept != nullptr)
        reason = ds_RemoveName(replacement, kept);
    if (reason != 0) {
        char* shown = ds_ShownName(replacement, kept);
        std::fprintf(stderr, "knobwright: could not remove %s: %s\n",
                     shown != nullptr ? shown : kept, std::strerror(reason));
        std::free(shown);
    }
    char* temporary = replacement->temporary.load();
    if (temporary != nullptr)
        ds_RemoveName(replacement, temporary);
    replacement->created = false;
    ds_Release(replacement);
    ds_ReleaseSignals();
    return reason;
}

bool ds_IsTemporaryOf(const char* name, const char* base) {
    size_t length = std::strlen(base);
    if (std::strncmp(name, base, length) != 0 || std::strncmp(name + length, ".tmp", 4) != 0)
        return false;
    for (const char* p = name + length + 4; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return false;
    }
    return true;
}

static int ds_CompareNames(const void* a, const void* b) {
    return std::strcmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

void ds_SayLeftovers(const DsReplacement* r, char** names, size_t count) {
    if (count > 0)
        std::qsort(names, count, sizeof(char*), ds_CompareNames);
    char* file = ds_ShownName(r, r->target);
    for (size_t i = 0; i < count; ++i) {
        char* shown = ds_ShownName(r, names[i]);
        std::fprintf(stderr,
                     "knobwright: %s was left by a run that was stopped: it may hold the earlier "
                     "or the new text of %s; it is left as it is\n",
                     shown != nullptr ? shown : names[i], file != nullptr ? file : r->path);
        std::free(shown);
        std::free(names[i]);
    }
    std::free(file);
    std::free(names);
}

void ds_SayRecovery(const DsReplacement* r, const char* backup, int reason) {
    char* file = ds_ShownName(r, r->target);
    char* shown = ds_ShownName(r, backup);
    const char* fileText = file != nullptr ? file : r->path;
    const char* backupText = shown != nullptr ? shown : backup;
    if (reason == 0)
        std::fprintf(stderr,
                     "knobwright: %s was being rewritten when a run was stopped: its earlier text "
                     "is put back from %s\n",
                     fileText, backupText);
    else
        std::fprintf(stderr, "knobwright: cannot put back %s from %s: %s\n", fileText, backupText,
                     std::strerror(reason));
    std::free(file);
    std::free(shown);
}
