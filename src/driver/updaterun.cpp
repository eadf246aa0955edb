// Update mode of a run: the outputs read before they change, this run's blocks kept in memory,
// and the merged bodies written at the end.
#include "driver/driver.h"
#include "driver/outputset.h"
#include "merge/merge.h"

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

// The shaders named in the run, once for each time.
static DsNamedShader* dsNamed;
static int dsNamedCount;
static int dsNamedCapacity;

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

int ds_UpdatePrepare(int argc, char** argv, int first, bool strict, const char* directory) {
    ds_UpdateForget();
    if (first >= argc || !HasSloSuffix(argv[first])) {
        int before = ds_FaultCount();
        if (first < argc)
            ds_NoteSkipped(argv[first], argc - first - 1, strict);
        ds_NoteNothingChanged(strict);
        return strict && ds_FaultCount() > before ? 3 : 0;
    }
    // Before the take: taking a FIFO opens it for writing, which waits for a reader.
    for (int i = 0; i < DS_COUNT; ++i) {
        char* path = ds_JoinOutputPath(directory, i);
        if (path == nullptr) {
            ds_ReportNoMemory("ds_UpdatePrepare", std::strlen(dsOutputNames[i]), "output name");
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
    dsUpdating = true;
    return -1;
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

// Reads the output at position i into dsOldTexts and dsOldScripts. Returns 0, or the exit
// status after the report.
static int ds_ReadOutput(int i) {
    const char* path = ds_OutputPath(i);
    // The take makes a missing output, as the shell's '>' would: it counts as missing.
    if (ds_OutputCreated(i))
        return 0;
    int descriptor = ds_OpenForReading(path);
    if (descriptor < 0) {
        if (errno == ENOENT)
            return 0;
        std::fprintf(stderr, "knobwright: cannot update %s: %s\n", path, std::strerror(errno));
        return 2;
    }
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ds_CloseDescriptor(descriptor);
        std::fprintf(stderr, "knobwright: cannot update %s: not a regular file\n", path);
        return 2;
    }
    char* text = nullptr;
    size_t length = 0;
    int read = ds_ReadWhole(descriptor, static_cast<size_t>(status.st_size), &text, &length);
    ds_CloseDescriptor(descriptor);
    if (read == ENOMEM) {
        ds_ReportNoMemory("ds_UpdateReadOutputs", length, path);
        return 1;
    }
    if (read != 0) {
        std::fprintf(stderr, "knobwright: cannot update %s: %s\n", path, std::strerror(read));
        return 2;
    }
    dsOldTexts[i] = text;
    int badLine = 0;
    int parsed = ds_ParseScript(text, length, &dsOldScripts[i], &badLine);
    if (parsed == DS_PARSE_FOREIGN) {
        std::fprintf(stderr,
                     "knobwright: cannot update %s: not a file written by knobwright (line %d)\n",
                     path, badLine);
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
        int status = ds_ReadOutput(i);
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

void ds_UpdateNoteShader(const char* baseName, bool found) {
    if (!dsUpdating)
        return;
    void* array = dsNamed;
    if (!ds_Grow(&array, dsNamedCount, &dsNamedCapacity, sizeof(DsNamedShader)))
        return;
    dsNamed = static_cast<DsNamedShader*>(array);
    char* name = ds_CopyText(baseName);
    if (name != nullptr)
        dsNamed[dsNamedCount++] = DsNamedShader{name, found};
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

int ds_UpdateWriteOutputs() {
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
}
