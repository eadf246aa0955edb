// The runs that start from the outputs as they are: this run's blocks kept in memory, the
// outputs read under the set's lock, merged and written; or compared, for --check.
#include "driver/updaterun.h"
#include "driver/driver.h"
#include "merge/merge.h"
#include "outputs/outputset.h"
#include "query/query.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

static bool dsUpdating;

// The outputs as they were, in the order of dsOutputNames: their bytes and their pieces.
static char* dsOldTexts[DS_COUNT];
static DsScript dsOldScripts[DS_COUNT];
static bool dsPresent[DS_COUNT]; // the file was there to be read

// The output directory (null: the current one), for --check, which takes no file.
static const char* dsDirectory;

// The shaders named in the run, once for each time, and the names whose blocks go
// (--remove, --prune), each as a shader found with no block of this run.
static DsNamedShader* dsNamed;
static int dsNamedCount;
static int dsNamedCapacity;

// How many of dsNamed the run read, and where the names of --remove start in dsNamed.
static int dsReadCount;
static int dsRemovedFrom = -1;

// The names --prune takes out, in dsNamed from this position on; -1 before any prune.
static int dsPrunedFrom = -1;

// This run's blocks, per output file in the order written; the bytes go to the last one
// started (dsCurrentOutput, -1 before any).
static DsNewBlock* dsNewBlocks[DS_COUNT];
static int dsNewCounts[DS_COUNT];
static int dsNewCapacities[DS_COUNT];
static int dsCurrentOutput = -1;

// The size of an allocation that failed while collecting, 0 while none did: the run then
// ends with status 1 before it writes.
static size_t dsMissingBytes;

// The loader's form of the report: "ROUTINE: out of memory (N bytes for WHAT)".
static void ds_ReportNoMemory(const char* routine, size_t bytes, const char* what) {
    int size = bytes >= INT_MAX ? INT_MAX : static_cast<int>(bytes);
    std::fprintf(stderr, "%s: out of memory (%d bytes for %s)\n", routine, size, what);
}

int ds_CollectBegin(const char* directory) {
    ds_UpdateForget();
    // Before the take: taking a FIFO opens it for writing, which waits for a reader.
    for (int i = 0; i < DS_COUNT; ++i) {
        char* path = ds_JoinOutputPath(directory, i);
        if (path == nullptr) {
            ds_ReportNoMemory("ds_CollectBegin", std::strlen(dsOutputNames[i]), "output name");
            return 1;
        }
        struct stat status;
        bool irregular = stat(path, &status) == 0 && !S_ISREG(status.st_mode);
        if (irregular)
            std::fprintf(stderr, "knobwright: cannot update %s: not a regular file\n", path);
        std::free(path);
        if (irregular)
            return 2;
    }
    dsDirectory = directory;
    dsUpdating = true;
    return 0;
}

bool ds_UpdateCollecting() {
    return dsUpdating;
}

// Opens path for reading without waiting on a FIFO and without making a terminal the
// process's own. Returns the descriptor, or -1 with errno set.
static int ds_OpenForReading(const char* path) {
#ifdef _WIN32
    return _open(path, _O_RDONLY | _O_BINARY);
#else
    return open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
#endif
}

// "knobwright: cannot update NAME: line N is outside any block: not a file written by
// knobwright", and the other refusals of the merge room in the same form.
static void ds_ReportForeign(const char* path, const DsScript* script, int badLine) {
    char where[64];
    std::snprintf(where, sizeof where, ds_RefusalFormat(script->refusal), badLine);
    std::fprintf(stderr, "knobwright: cannot update %s: %s: not a file written by knobwright\n",
                 path, where);
}

// True when two statuses of one file show the same file unchanged: inode, size and the
// modification and change times.
static bool ds_Unchanged(const struct stat& a, const struct stat& b) {
    if (a.st_ino != b.st_ino || a.st_dev != b.st_dev || a.st_size != b.st_size ||
        a.st_mtime != b.st_mtime || a.st_ctime != b.st_ctime)
        return false;
#if defined(__linux__)
    return a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
#else
    return true;
#endif
}

// Reads the file at path into dsOldTexts[i] and dsOldScripts[i]; a missing file has no
// text. With again, a file that changed while it was read is read once more. Returns 0, or
// the exit status after the report.
static int ds_LoadOutput(int i, const char* path, bool again) {
    char* text = nullptr;
    size_t length = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        int descriptor = ds_OpenForReading(path);
        if (descriptor < 0) {
            if (errno == ENOENT)
                return 0;
            std::fprintf(stderr, "knobwright: cannot update %s: %s\n", path, std::strerror(errno));
            return 2;
        }
        struct stat before;
        if (fstat(descriptor, &before) != 0 || !S_ISREG(before.st_mode)) {
            ds_CloseDescriptor(descriptor);
            std::fprintf(stderr, "knobwright: cannot update %s: not a regular file\n", path);
            return 2;
        }
        std::free(text);
        text = nullptr;
        int read = ds_ReadWhole(descriptor, static_cast<size_t>(before.st_size), &text, &length);
        struct stat after;
        bool changed = fstat(descriptor, &after) != 0 || !ds_Unchanged(before, after);
        ds_CloseDescriptor(descriptor);
        if (read == ENOMEM) {
            ds_ReportNoMemory("ds_UpdateReadOutputs", length, path);
            return 1;
        }
        if (read != 0) {
            std::fprintf(stderr, "knobwright: cannot update %s: %s\n", path, std::strerror(read));
            return 2;
        }
        if (!again || !changed)
            break;
    }
    // An empty file holds no block, as a missing one does.
    if (length == 0) {
        std::free(text);
        return 0;
    }
    dsOldTexts[i] = text;
    dsPresent[i] = true;
    int badLine = 0;
    int parsed = ds_ParseScript(text, length, &dsOldScripts[i], &badLine);
    if (parsed == DS_PARSE_FOREIGN) {
        ds_ReportForeign(path, &dsOldScripts[i], badLine);
        return 2;
    }
    if (parsed == DS_PARSE_NOMEM) {
        ds_ReportNoMemory("ds_UpdateReadOutputs", length, path);
        return 1;
    }
    return 0;
}

int ds_UpdateReadOutputs() {
    if (!dsUpdating)
        return 0;
    for (int i = 0; i < DS_COUNT; ++i) {
        // Read by name under the lock, not as the take found it: another run may have made
        // the file since.
        int status = ds_LoadOutput(i, ds_OutputPath(i), false);
        if (status != 0)
            return status;
    }
    return 0;
}

static char* ds_CopyText(const char* text) {
    size_t length = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy == nullptr) {
        if (dsMissingBytes == 0)
            dsMissingBytes = length + 1;
        return nullptr;
    }
    std::memcpy(copy, text, length + 1);
    return copy;
}

// Makes room for one more element of size bytes in *array; false when memory runs out.
static bool ds_Grow(void** array, int count, int* capacity, size_t size) {
    if (count < *capacity)
        return true;
    int grown = *capacity == 0 ? 16 : *capacity * 2;
    void* more = std::realloc(*array, static_cast<size_t>(grown) * size);
    if (more == nullptr) {
        if (dsMissingBytes == 0)
            dsMissingBytes = static_cast<size_t>(grown) * size;
        return false;
    }
    *array = more;
    *capacity = grown;
    return true;
}

// Adds a name to dsNamed; false when memory runs out (noted in dsMissingBytes).
static bool ds_AddNamed(const char* baseName, bool found) {
    void* array = dsNamed;
    if (!ds_Grow(&array, dsNamedCount, &dsNamedCapacity, sizeof(DsNamedShader)))
        return false;
    dsNamed = static_cast<DsNamedShader*>(array);
    char* name = ds_CopyText(baseName);
    if (name == nullptr)
        return false;
    dsNamed[dsNamedCount++] = DsNamedShader{name, found};
    return true;
}

void ds_UpdateNoteShader(const char* baseName, bool found) {
    if (found)
        ++dsReadCount;
    if (dsUpdating)
        ds_AddNamed(baseName, found);
}

int ds_UpdateReadCount() {
    return dsReadCount;
}

void ds_UpdateRemove(const char* name) {
    if (dsRemovedFrom < 0)
        dsRemovedFrom = dsNamedCount;
    ds_AddNamed(name, true);
}

int ds_UpdateReportUnremoved(bool strict) {
    int missing = 0;
    for (int n = dsRemovedFrom < 0 ? dsNamedCount : dsRemovedFrom; n < dsNamedCount; ++n) {
        bool held = false;
        for (int i = 0; i < DS_COUNT && !held; ++i)
            held = ds_HasBlock(&dsOldScripts[i], dsNamed[n].name);
        if (held)
            continue;
        ++missing;
        if (strict || !ds_Quiet())
            std::fprintf(stderr, "knobwright: no block named %s\n", dsNamed[n].name);
    }
    return missing;
}

// True when prune has nothing to decide for name: this run found it, or prune has taken it
// out or looked it up already.
static bool ds_Decided(const char* name) {
    const char* key = ds_NameKey(name);
    for (int n = 0; n < dsNamedCount; ++n) {
        bool decided = dsNamed[n].found || n >= dsPrunedFrom;
        if (decided && std::strcmp(ds_NameKey(dsNamed[n].name), key) == 0)
            return true;
    }
    return false;
}

// True when a load by name would find a file along the shader path, whatever the file
// holds: a shader found but unreadable or damaged is found.
static bool ds_Findable(const char* name) {
    // Looked up without being read: this runs under the folders' lock, where a FIFO or a
    // slow file of that name must hold up no run. Without memory to ask, the block stays.
    return SloQuery_CanFind(name) != 0;
}

// True when name is one of the shaders along the path (found, count of them, in byte order).
static bool ds_AlongThePath(const SloFoundShaders* found, const char* name) {
    if (found == nullptr)
        return false;
    const char* key = ds_NameKey(name);
    size_t low = 0;
    size_t high = found->count;
    while (low < high) {
        size_t middle = low + (high - low) / 2;
        int order = std::strcmp(found->shaders[middle].name, key);
        if (order == 0)
            return true;
        if (order < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return false;
}

void ds_UpdatePrune(bool report) {
    dsPrunedFrom = dsNamedCount;
    // The shaders along the path answer for most names at once; a name with a directory
    // part, or one the list lacks, is looked for as a load would.
    SloFoundShaders* found = nullptr;
    if (SloQuery_FindShaders(&found) != 0)
        found = nullptr;
    for (int i = 0; i < DS_COUNT; ++i) {
        const DsScript& script = dsOldScripts[i];
        for (int p = 0; p < script.count; ++p) {
            const DsPiece& piece = script.pieces[p];
            if (!piece.block || piece.name == nullptr)
                continue;
            if (ds_AlongThePath(found, piece.name) || ds_Decided(piece.name))
                continue;
            if (ds_Findable(piece.name)) {
                // Noted as named and not found, so that it is looked for once and kept.
                ds_AddNamed(piece.name, false);
                continue;
            }
            if (!ds_AddNamed(piece.name, true))
                continue;
            if (report && !ds_Quiet())
                std::fprintf(stderr, "knobwright: removed %s: not found along the shader path\n",
                             piece.name);
        }
    }
    if (found != nullptr)
        SloQuery_FreeFoundShaders(found);
}

void ds_UpdateAddBlock(int output, const char* baseName) {
    dsCurrentOutput = -1;
    if (!dsUpdating || output < 0 || output >= DS_COUNT)
        return;
    void* array = dsNewBlocks[output];
    if (!ds_Grow(&array, dsNewCounts[output], &dsNewCapacities[output], sizeof(DsNewBlock)))
        return;
    dsNewBlocks[output] = static_cast<DsNewBlock*>(array);
    char* name = ds_CopyText(baseName);
    if (name == nullptr)
        return;
    dsNewBlocks[output][dsNewCounts[output]++] = DsNewBlock{name, nullptr, 0, 0};
    dsCurrentOutput = output;
}

void ds_UpdateAddBytes(const char* bytes, size_t length) {
    if (dsCurrentOutput < 0 || length == 0)
        return;
    DsNewBlock* block = &dsNewBlocks[dsCurrentOutput][dsNewCounts[dsCurrentOutput] - 1];
    if (block->capacity - block->length < length) {
        size_t grown = block->capacity == 0 ? 4096 : block->capacity;
        while (grown - block->length < length)
            grown *= 2;
        char* more = static_cast<char*>(std::realloc(block->text, grown));
        if (more == nullptr) {
            if (dsMissingBytes == 0)
                dsMissingBytes = grown;
            return;
        }
        block->text = more;
        block->capacity = grown;
    }
    std::memcpy(block->text + block->length, bytes, length);
    block->length += length;
}

// Writes length bytes to stream, noting a failure as the writer does.
static void ds_PutOut(FILE* stream, const char* bytes, size_t length) {
    errno = 0;
    if (length > 0 && std::fwrite(bytes, 1, length, stream) != length)
        ds_NoteWriteError(stream, errno);
}

// A span of the merged body. Kept bytes go out as they were; on Windows, whose outputs are
// text-mode streams until here, the fresh ones get CR LF line ends, as the rest of the run's
// text does.
static void ds_WriteSpan(FILE* stream, const DsSpan& span) {
#ifdef _WIN32
    if (span.fresh) {
        const char* at = span.bytes;
        const char* end = span.bytes + span.length;
        while (at < end) {
            const void* lf = std::memchr(at, '\n', static_cast<size_t>(end - at));
            const char* stop = lf == nullptr ? end : static_cast<const char*>(lf);
            ds_PutOut(stream, at, static_cast<size_t>(stop - at));
            if (lf == nullptr)
                break;
            ds_PutOut(stream, "\r\n", 2);
            at = stop + 1;
        }
        return;
    }
#endif
    ds_PutOut(stream, span.bytes, span.length);
}

static int ds_WouldNotChange(int i);

// True when output i stays as it is because it was missing or empty and a run that only
// removes blocks gives it none: such a run makes no file.
static bool ds_LeftAbsent(int i, bool leaveAbsent) {
    return leaveAbsent && !dsPresent[i] && dsNewCounts[i] == 0;
}

int ds_UpdateWriteOutputs(bool leaveAbsent) {
    if (!dsUpdating)
        return 0;
    if (dsMissingBytes != 0) {
        ds_ReportNoMemory("ds_UpdateWriteOutputs", dsMissingBytes, "this run's blocks");
        return 1;
    }
    for (int i = 0; i < DS_COUNT; ++i) {
        FILE* stream = dsOutputs[i];
        if (stream == nullptr)
            continue;
        int unchanged = ds_LeftAbsent(i, leaveAbsent) ? 1 : ds_WouldNotChange(i);
        if (unchanged < 0) {
            ds_ReportNoMemory("ds_UpdateWriteOutputs", dsMissingBytes, ds_OutputPath(i));
            return 1;
        }
        // Not rewritten, not brought to disk: its bytes, times and inode stay.
        if (unchanged == 1) {
            ds_LeaveOutput(i);
            continue;
        }
        DsSpan* spans = nullptr;
        int count = 0;
        if (ds_MergeScript(&dsOldScripts[i], dsNamed, dsNamedCount, dsNewBlocks[i], dsNewCounts[i],
                           &spans, &count) != 0) {
            ds_ReportNoMemory("ds_UpdateWriteOutputs",
                              static_cast<size_t>(dsOldScripts[i].count + dsNewCounts[i]) *
                                  sizeof(DsSpan),
                              ds_OutputPath(i));
            return 1;
        }
#ifdef _WIN32
        // From here on the bytes go out as given: kept line ends stay what they were.
        std::fflush(stream);
        _setmode(_fileno(stream), _O_BINARY);
#endif
        for (int s = 0; s < count; ++s)
            ds_WriteSpan(stream, spans[s]);
        std::free(spans);
    }
    return 0;
}

void ds_UpdateForget() {
    for (int i = 0; i < DS_COUNT; ++i) {
        ds_FreeScript(&dsOldScripts[i]);
        std::free(dsOldTexts[i]);
        dsOldTexts[i] = nullptr;
        dsPresent[i] = false;
        for (int b = 0; b < dsNewCounts[i]; ++b) {
            std::free(dsNewBlocks[i][b].name);
            std::free(dsNewBlocks[i][b].text);
        }
        std::free(dsNewBlocks[i]);
        dsNewBlocks[i] = nullptr;
        dsNewCounts[i] = 0;
        dsNewCapacities[i] = 0;
    }
    for (int i = 0; i < dsNamedCount; ++i)
        std::free(dsNamed[i].name);
    std::free(dsNamed);
    dsNamed = nullptr;
    dsNamedCount = 0;
    dsNamedCapacity = 0;
    dsCurrentOutput = -1;
    dsMissingBytes = 0;
    dsUpdating = false;
    dsReadCount = 0;
    dsRemovedFrom = -1;
    dsPrunedFrom = -1;
    dsDirectory = nullptr;
}

// A text being built in memory; on Windows the run's own bytes get CR LF line ends there,
// as a text-mode output gives them.
struct DsText {
    char* bytes;
    size_t length;
    size_t capacity;
    bool failed;
};

static void ds_TextAdd(DsText* text, const char* bytes, size_t length) {
    if (text->failed || length == 0)
        return;
    if (text->capacity - text->length < length) {
        size_t grown = text->capacity == 0 ? 65536 : text->capacity;
        while (grown - text->length < length)
            grown *= 2;
        char* more = static_cast<char*>(std::realloc(text->bytes, grown));
        if (more == nullptr) {
            text->failed = true;
            if (dsMissingBytes == 0)
                dsMissingBytes = grown;
            return;
        }
        text->bytes = more;
        text->capacity = grown;
    }
    std::memcpy(text->bytes + text->length, bytes, length);
    text->length += length;
}

static void ds_TextAddFresh(DsText* text, const char* bytes, size_t length) {
#ifdef _WIN32
    const char* at = bytes;
    const char* end = bytes + length;
    while (at < end) {
        const void* lf = std::memchr(at, '\n', static_cast<size_t>(end - at));
        const char* stop = lf == nullptr ? end : static_cast<const char*>(lf);
        ds_TextAdd(text, at, static_cast<size_t>(stop - at));
        if (lf == nullptr)
            break;
        ds_TextAdd(text, "\r\n", 2);
        at = stop + 1;
    }
#else
    ds_TextAdd(text, bytes, length);
#endif
}

// The text the run would write into output i: the header (its time line left empty, as the
// comparison leaves it out), then the merged body or, without update, the run's blocks.
static int ds_WouldWrite(int i, bool update, DsText* text) {
    ds_TextAddFresh(text, dsHeaderFirst, std::strlen(dsHeaderFirst));
    ds_TextAddFresh(text, dsHeaderSecond, std::strlen(dsHeaderSecond));
    ds_TextAddFresh(text, "# Generated: \n\n", 15);
    if (!update) {
        for (int b = 0; b < dsNewCounts[i]; ++b)
            ds_TextAddFresh(text, dsNewBlocks[i][b].text, dsNewBlocks[i][b].length);
        return text->failed ? -1 : 0;
    }
    DsSpan* spans = nullptr;
    int count = 0;
    if (ds_MergeScript(&dsOldScripts[i], dsNamed, dsNamedCount, dsNewBlocks[i], dsNewCounts[i],
                       &spans, &count) != 0)
        return -1;
    for (int s = 0; s < count; ++s) {
        if (spans[s].fresh)
            ds_TextAddFresh(text, spans[s].bytes, spans[s].length);
        else
            ds_TextAdd(text, spans[s].bytes, spans[s].length);
    }
    std::free(spans);
    return text->failed ? -1 : 0;
}

// 1 when output i, read as it was, already holds what the run would write (the header's
// time line aside), 0 when it does not, -1 when memory runs out. The two texts are compared
// byte for byte but for line 3 of each.
static int ds_WouldNotChange(int i) {
    const DsScript& old = dsOldScripts[i];
    if (!dsPresent[i] || old.length == 0)
        return 0;
#ifndef _WIN32
    // The run's bytes need no other line ends here: the merged spans are compared in place.
    size_t firstLength = std::strlen(dsHeaderFirst);
    size_t secondLength = std::strlen(dsHeaderSecond);
    if (old.secondEnd != firstLength + secondLength ||
        std::memcmp(old.text, dsHeaderFirst, firstLength) != 0 ||
        std::memcmp(old.text + firstLength, dsHeaderSecond, secondLength) != 0)
        return 0;
    DsSpan* spans = nullptr;
    int count = 0;
    if (ds_MergeScript(&old, dsNamed, dsNamedCount, dsNewBlocks[i], dsNewCounts[i], &spans,
                       &count) != 0)
        return -1;
    // After the time line: the header's empty line, then the body.
    size_t at = old.timeEnd;
    bool same = at < old.length && old.text[at] == '\n';
    ++at;
    for (int n = 0; same && n < count; ++n) {
        same = old.length - at >= spans[n].length &&
               std::memcmp(old.text + at, spans[n].bytes, spans[n].length) == 0;
        at += spans[n].length;
    }
    std::free(spans);
    return same && at == old.length ? 1 : 0;
#else
    // The new text as it would be written, CR LF and all.
    DsText text{nullptr, 0, 0, false};
    if (ds_WouldWrite(i, true, &text) != 0) {
        std::free(text.bytes);
        return -1;
    }
    // Where lines 2 and 3 of the new text end: its header is written here, line by line.
    DsText header{nullptr, 0, 0, false};
    ds_TextAddFresh(&header, dsHeaderFirst, std::strlen(dsHeaderFirst));
    ds_TextAddFresh(&header, dsHeaderSecond, std::strlen(dsHeaderSecond));
    size_t secondEnd = header.length;
    ds_TextAddFresh(&header, "# Generated: \n", 14);
    size_t timeEnd = header.length;
    bool failed = header.failed;
    std::free(header.bytes);
    bool same =
        !failed && old.secondEnd == secondEnd &&
        old.length - old.timeEnd == text.length - timeEnd &&
        std::memcmp(old.text, text.bytes, secondEnd) == 0 &&
        std::memcmp(old.text + old.timeEnd, text.bytes + timeEnd, text.length - timeEnd) == 0;
    std::free(text.bytes);
    return failed ? -1 : same ? 1 : 0;
#endif
}

// True when prune took name out.
static bool ds_Pruned(const char* name) {
    if (dsPrunedFrom < 0)
        return false;
    const char* key = ds_NameKey(name);
    for (int n = dsPrunedFrom; n < dsNamedCount; ++n) {
        if (dsNamed[n].found && std::strcmp(ds_NameKey(dsNamed[n].name), key) == 0)
            return true;
    }
    return false;
}

// Prints the differences of output i, named path; false when memory runs out. *differs is
// set when there is one.
static bool ds_CheckOutput(int i, const char* path, bool update, bool leaveAbsent, bool* differs) {
    if (ds_LeftAbsent(i, leaveAbsent))
        return true;
    if (!dsPresent[i]) {
        std::printf("%s: missing\n", path);
        *differs = true;
        return true;
    }
    DsText text{nullptr, 0, 0, false};
    DsScript next;
    ds_EmptyScript(&next);
    int badLine = 0;
    DsDifference* differences = nullptr;
    int count = 0;
    bool ok = ds_WouldWrite(i, update, &text) == 0 &&
              ds_ParseScript(text.bytes, text.length, &next, &badLine) == DS_PARSE_OK &&
              ds_CompareScripts(&dsOldScripts[i], &next, &differences, &count) == 0;
    for (int d = 0; ok && d < count; ++d) {
        const DsDifference& difference = differences[d];
        *differs = true;
        switch (difference.kind) {
        case DS_DIFF_HEADER:
            std::printf("%s: header differs\n", path);
            break;
        case DS_DIFF_OUT_OF_DATE:
            std::printf("%s: %s: out of date\n", path, difference.name);
            break;
        case DS_DIFF_MISSING:
            std::printf("%s: %s: missing\n", path, difference.name);
            break;
        case DS_DIFF_EXTRA:
            std::printf("%s: %s: %s\n", path, difference.name,
                        ds_Pruned(difference.name) ? "not found along the shader path"
                                                   : "not written by this run");
            break;
        case DS_DIFF_ORDER:
            std::printf("%s: blocks in another order\n", path);
            break;
        default:
            std::printf("%s: empty lines differ\n", path);
            break;
        }
    }
    std::free(differences);
    ds_FreeScript(&next);
    std::free(text.bytes);
    return ok;
}

int ds_CheckOutputs(bool update, bool prune, bool leaveAbsent) {
    char* paths[DS_COUNT] = {};
    int status = 0;
    for (int i = 0; i < DS_COUNT && status == 0; ++i) {
        paths[i] = ds_JoinOutputPath(dsDirectory, i);
        if (paths[i] == nullptr) {
            ds_ReportNoMemory("ds_CheckOutputs", std::strlen(dsOutputNames[i]), "output name");
            status = 1;
        } else {
            status = ds_LoadOutput(i, paths[i], true);
        }
    }
    if (status == 0 && prune)
        ds_UpdatePrune(false);
    if (status == 0 && dsMissingBytes != 0) {
        ds_ReportNoMemory("ds_CheckOutputs", dsMissingBytes, "this run's blocks");
        status = 1;
    }
    bool differs = false;
    for (int i = 0; i < DS_COUNT && status == 0; ++i) {
        if (!ds_CheckOutput(i, paths[i], update, leaveAbsent, &differs)) {
            ds_ReportNoMemory("ds_CheckOutputs", dsMissingBytes, paths[i]);
            status = 1;
        }
    }
    for (char* path : paths)
        std::free(path);
    if (status != 0)
        return status;
    return differs ? 4 : 0;
}
