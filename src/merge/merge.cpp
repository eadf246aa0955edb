// Reading an earlier dialog-script file into its pieces, merging it with this run's blocks,
// and comparing two files.
#include "merge/merge.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

static const char DS_HEADER_FIRST[] = "# Houdini VazeroZor Dialog Script generated automatically";
static const char DS_HEADER_SECOND[] = "# by knobwright.";
static const char DS_HEADER_THIRD[] = "# Generated: ";

// One line of a text: its content [start, contentEnd) and the start of the next line.
struct DsLine {
    size_t start;
    size_t contentEnd;
    size_t next;
};

// The line that starts at start (below length): LF ends it, and a CR just before the LF is
// part of its end, not of its content.
static DsLine ds_LineAt(const char* text, size_t length, size_t start) {
    const void* found = std::memchr(text + start, '\n', length - start);
    DsLine line{start, length, length};
    if (found != nullptr) {
        size_t lf = static_cast<size_t>(static_cast<const char*>(found) - text);
        line.contentEnd = lf > start && text[lf - 1] == '\r' ? lf - 1 : lf;
        line.next = lf + 1;
    }
    return line;
}

static size_t ds_LineLength(const DsLine& line) {
    return line.contentEnd - line.start;
}

static bool ds_LineIs(const char* text, const DsLine& line, const char* content) {
    size_t n = std::strlen(content);
    return ds_LineLength(line) == n && std::memcmp(text + line.start, content, n) == 0;
}

static bool ds_LineBegins(const char* text, const DsLine& line, const char* prefix) {
    size_t n = std::strlen(prefix);
    return ds_LineLength(line) >= n && std::memcmp(text + line.start, prefix, n) == 0;
}

// Adds a piece to script, growing its array; false when memory runs out.
static bool ds_AddPiece(DsScript* script, int* capacity, const DsPiece& piece) {
    if (script->count == *capacity) {
        int grown = *capacity == 0 ? 16 : *capacity * 2;
        void* more = std::realloc(script->pieces, static_cast<size_t>(grown) * sizeof(DsPiece));
        if (more == nullptr)
            return false;
        script->pieces = static_cast<DsPiece*>(more);
        *capacity = grown;
    }
    script->pieces[script->count++] = piece;
    return true;
}

// The word after "\tname" and its blanks at at, unquoted as the writer quotes it: a bare
// word ends at a blank or the line end; a quoted one at its closing quote, with backslash
// escaping the next byte, and may run over line ends. Null when memory runs out.
static char* ds_ReadName(const char* text, size_t length, size_t at) {
    size_t end = at;
    bool quoted = at < length && text[at] == '"';
    if (quoted) {
        for (end = at + 1; end < length && text[end] != '"'; ++end) {
            if (text[end] == '\\' && end + 1 < length)
                ++end;
        }
    } else {
        while (end < length && std::strchr(" \t\r\n", text[end]) == nullptr)
            ++end;
    }
    char* name = static_cast<char*>(std::malloc(end - at + 1));
    if (name == nullptr)
        return nullptr;
    size_t n = 0;
    if (quoted) {
        for (size_t i = at + 1; i < end; ++i) {
            if (text[i] == '\\' && i + 1 < end)
                ++i;
            name[n++] = text[i];
        }
    } else {
        std::memcpy(name, text + at, end - at);
        n = end - at;
    }
    name[n] = '\0';
    return name;
}

// True when the line is a block's name line: "\tname" and a blank (a parameter's is
// indented twice). *wordAt is where its word starts.
static bool ds_IsNameLine(const char* text, const DsLine& line, size_t* wordAt) {
    if (!ds_LineBegins(text, line, "\tname") || ds_LineLength(line) < 6)
        return false;
    size_t at = line.start + 5;
    if (text[at] != ' ' && text[at] != '\t')
        return false;
    while (at < line.contentEnd && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    *wordAt = at;
    return true;
}

// Reads the block whose first line starts at start. Returns 1 with *piece filled, 0 when
// no block of the form starts there, 2 when one starts and does not end, -1 when memory
// runs out.
static int ds_ReadBlock(const char* text, size_t length, size_t start, int lineNumber,
                        DsPiece* piece) {
    size_t at = start;
    for (int i = 0; i < 3; ++i) {
        if (at >= length)
            return 0;
        DsLine comment = ds_LineAt(text, length, at);
        if (!ds_LineBegins(text, comment, "#"))
            return 0;
        at = comment.next;
    }
    if (at >= length || !ds_LineIs(text, ds_LineAt(text, length, at), "command {"))
        return 0;
    at = ds_LineAt(text, length, at).next;
    char* name = nullptr;
    bool named = false;
    bool inQuote = false;
    while (at < length) {
        DsLine line = ds_LineAt(text, length, at);
        if (!inQuote) {
            if (ds_LineIs(text, line, "}")) {
                *piece = DsPiece{start, line.next - start, lineNumber, true, name};
                return 1;
            }
            size_t wordAt = 0;
            if (!named && ds_IsNameLine(text, line, &wordAt)) {
                named = true;
                name = ds_ReadName(text, length, wordAt);
                if (name == nullptr)
                    return -1;
            }
        }
        // The quotes of the line, so that a line "}" inside a quoted text ends nothing.
        for (size_t i = line.start; i < line.contentEnd; ++i) {
            if (inQuote && text[i] == '\\')
                ++i;
            else if (text[i] == '"')
                inQuote = !inQuote;
        }
        at = line.next;
    }
    std::free(name);
    return 2;
}

void ds_EmptyScript(DsScript* script) {
    *script = DsScript{"", 0, nullptr, 0, 0, 0, 0, DS_REFUSED_NONE};
}

const char* ds_RefusalFormat(int refusal) {
    switch (refusal) {
    case DS_REFUSED_HEADER:
        return "line %d: not the header knobwright writes";
    case DS_REFUSED_UNFINISHED:
        return "line %d: a block does not end";
    default:
        return "line %d is outside any block";
    }
}

const char* ds_NameKey(const char* name) {
    while (name[0] == '.' && name[1] == '/')
        name += 2;
    return name;
}

// strcmp of the keys of two names.
static int ds_CompareKeys(const char* a, const char* b) {
    return std::strcmp(ds_NameKey(a), ds_NameKey(b));
}

bool ds_HasBlock(const DsScript* script, const char* name) {
    for (int i = 0; i < script->count; ++i) {
        const DsPiece& piece = script->pieces[i];
        if (piece.block && piece.name != nullptr && ds_CompareKeys(piece.name, name) == 0)
            return true;
    }
    return false;
}

void ds_FreeScript(DsScript* script) {
    for (int i = 0; i < script->count; ++i)
        std::free(script->pieces[i].name);
    std::free(script->pieces);
    ds_EmptyScript(script);
}

// The number of the line at end, line being the number of the line at from.
static int ds_LinesBefore(const char* text, size_t from, size_t end, int line) {
    for (size_t i = from; i < end; ++i) {
        if (text[i] == '\n')
            ++line;
    }
    return line;
}

int ds_ParseScript(const char* text, size_t length, DsScript* script, int* badLine) {
    ds_EmptyScript(script);
    script->text = text;
    script->length = length;
    *badLine = 0;
    // An empty file holds no block: a run that was stopped, or a user's "> RMshader.ds".
    if (length == 0)
        return DS_PARSE_OK;
    static const char* const headerLines[3] = {DS_HEADER_FIRST, DS_HEADER_SECOND, DS_HEADER_THIRD};
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        DsLine line = ds_LineAt(text, length, at);
        bool fits = at < length && (i == 0 ? ds_LineIs(text, line, headerLines[i])
                                           : ds_LineBegins(text, line, headerLines[i]));
        if (!fits) {
            *badLine = i + 1;
            script->refusal = DS_REFUSED_HEADER;
            return DS_PARSE_FOREIGN;
        }
        at = line.next;
        if (i == 1)
            script->secondEnd = at;
    }
    script->timeEnd = at;
    int lineNumber = 4;
    // The header's own empty line goes with it: the header written again brings one.
    if (at < length && ds_LineLength(ds_LineAt(text, length, at)) == 0) {
        at = ds_LineAt(text, length, at).next;
        lineNumber = 5;
    }
    script->bodyStart = at;
    int capacity = 0;
    while (at < length) {
        DsLine line = ds_LineAt(text, length, at);
        DsPiece piece{};
        if (ds_LineLength(line) == 0) {
            size_t end = line.next;
            int lines = 1;
            while (end < length && ds_LineLength(ds_LineAt(text, length, end)) == 0) {
                end = ds_LineAt(text, length, end).next;
                ++lines;
            }
            piece = DsPiece{at, end - at, lineNumber, false, nullptr};
            lineNumber += lines;
        } else {
            int read = ds_ReadBlock(text, length, at, lineNumber, &piece);
            if (read != 1) {
                ds_FreeScript(script);
                if (read < 0)
                    return DS_PARSE_NOMEM;
                *badLine = lineNumber;
                script->refusal = read == 0 ? DS_REFUSED_OUTSIDE : DS_REFUSED_UNFINISHED;
                return DS_PARSE_FOREIGN;
            }
            lineNumber = ds_LinesBefore(text, at, at + piece.length, lineNumber);
        }
        if (!ds_AddPiece(script, &capacity, piece)) {
            std::free(piece.name);
            ds_FreeScript(script);
            return DS_PARSE_NOMEM;
        }
        at += piece.length;
    }
    return DS_PARSE_OK;
}

// A growing array of spans.
struct DsSpans {
    DsSpan* spans;
    int count;
    int capacity;
};

static bool ds_AddSpan(DsSpans* out, const char* bytes, size_t length, bool fresh) {
    // Whatever follows a last line without its end starts on a line of its own.
    bool needsEnd = out->count > 0 && out->spans[out->count - 1].length > 0 &&
                    out->spans[out->count - 1].bytes[out->spans[out->count - 1].length - 1] != '\n';
    for (int pass = needsEnd ? 0 : 1; pass < 2; ++pass) {
        if (out->count == out->capacity) {
            int grown = out->capacity == 0 ? 16 : out->capacity * 2;
            void* more = std::realloc(out->spans, static_cast<size_t>(grown) * sizeof(DsSpan));
            if (more == nullptr)
                return false;
            out->spans = static_cast<DsSpan*>(more);
            out->capacity = grown;
        }
        out->spans[out->count++] = pass == 0 ? DsSpan{"\n", 1, true} : DsSpan{bytes, length, fresh};
    }
    return true;
}

// A name's key and its position in its list, sorted by key and then position, so that a
// name's entries lie together in the order given and are found by halving.
struct DsIndexEntry {
    const char* key;
    int position;
};

static int ds_CompareEntries(const void* a, const void* b) {
    const DsIndexEntry* x = static_cast<const DsIndexEntry*>(a);
    const DsIndexEntry* y = static_cast<const DsIndexEntry*>(b);
    int byKey = std::strcmp(x->key, y->key);
    if (byKey != 0)
        return byKey;
    return x->position < y->position ? -1 : x->position > y->position ? 1 : 0;
}

// The first entry of index (count entries) with key, or count when there is none.
static int ds_FindFirst(const DsIndexEntry* index, int count, const char* key) {
    int low = 0;
    int high = count;
    while (low < high) {
        int middle = low + (high - low) / 2;
        if (std::strcmp(index[middle].key, key) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return low < count && std::strcmp(index[low].key, key) == 0 ? low : count;
}

// A new index of count names, the position of entry i being i; null when memory runs out.
static DsIndexEntry* ds_MakeIndex(int count, const char* (*nameAt)(const void*, int),
                                  const void* list) {
    DsIndexEntry* index =
        static_cast<DsIndexEntry*>(std::malloc((count > 0 ? count : 1) * sizeof(DsIndexEntry)));
    if (index == nullptr)
        return nullptr;
    for (int i = 0; i < count; ++i)
        index[i] = DsIndexEntry{ds_NameKey(nameAt(list, i)), i};
    std::qsort(index, static_cast<size_t>(count), sizeof(DsIndexEntry), ds_CompareEntries);
    return index;
}

static const char* ds_NamedAt(const void* list, int i) {
    return static_cast<const DsNamedShader*>(list)[i].name;
}

static const char* ds_BlockAt(const void* list, int i) {
    return static_cast<const DsNewBlock*>(list)[i].name;
}

// What the merge knows of a name: whether any of its selections found it, and whether old
// holds a block of it. Kept per first entry of the name in the index of named shaders.
struct DsNameState {
    bool found;
    bool hadOld;
};

// What becomes of a piece of old.
enum DsPieceFate { DS_FATE_KEEP, DS_FATE_REPLACE, DS_FATE_DROP };

// Everything ds_MergeScript allocates, freed in one place.
struct DsMergeWork {
    DsIndexEntry* names;
    DsIndexEntry* byName;
    DsNameState* states;
    int* fates;    // per piece of old
    int* inserted; // the new blocks that go in no old block's place, in the order they go
    int* before;   // per entry of inserted: the piece it goes before (old->count: the end)
};

static void ds_FreeWork(DsMergeWork* work) {
    std::free(work->names);
    std::free(work->byName);
    std::free(work->states);
    std::free(work->fates);
    std::free(work->inserted);
    std::free(work->before);
}

int ds_MergeScript(const DsScript* old, const DsNamedShader* named, int namedCount,
                   const DsNewBlock* blocks, int blockCount, DsSpan** spans, int* count) {
    *spans = nullptr;
    *count = 0;
    DsSpans out{nullptr, 0, 0};
    size_t pieceSlots = static_cast<size_t>(old->count > 0 ? old->count : 1);
    size_t blockSlots = static_cast<size_t>(blockCount > 0 ? blockCount : 1);
    DsMergeWork work{};
    work.names = ds_MakeIndex(namedCount, ds_NamedAt, named);
    work.byName = ds_MakeIndex(blockCount, ds_BlockAt, blocks);
    work.states = static_cast<DsNameState*>(
        std::calloc(namedCount > 0 ? namedCount : 1, sizeof(DsNameState)));
    work.fates = static_cast<int*>(std::calloc(pieceSlots, sizeof(int)));
    work.inserted = static_cast<int*>(std::calloc(blockSlots, sizeof(int)));
    work.before = static_cast<int*>(std::calloc(blockSlots, sizeof(int)));
    bool ok = work.names != nullptr && work.byName != nullptr && work.states != nullptr &&
              work.fates != nullptr && work.inserted != nullptr && work.before != nullptr;
    DsIndexEntry* names = work.names;
    DsNameState* states = work.states;
    // A shader named twice is found when either selection found it.
    for (int i = 0, first = 0; ok && i < namedCount; ++i) {
        if (std::strcmp(names[i].key, names[first].key) != 0)
            first = i;
        states[first].found = states[first].found || named[names[i].position].found;
    }
    // The fate of each old piece: the first old block of a found shader gives way to all its
    // new ones, later ones go; the blocks of the others stay. The blocks that stay decide
    // whether the file is in byte order.
    bool ordered = true;
    const char* lastKept = nullptr;
    for (int p = 0; ok && p < old->count; ++p) {
        const DsPiece& piece = old->pieces[p];
        work.fates[p] = DS_FATE_KEEP;
        if (!piece.block)
            continue;
        int shader = piece.name != nullptr ? ds_FindFirst(names, namedCount, ds_NameKey(piece.name))
                                           : namedCount;
        if (shader != namedCount && states[shader].found) {
            work.fates[p] = states[shader].hadOld ? DS_FATE_DROP : DS_FATE_REPLACE;
            states[shader].hadOld = true;
            continue;
        }
        // A block without a name has no place in byte order.
        if (piece.name == nullptr ||
            (lastKept != nullptr && ds_CompareKeys(lastKept, piece.name) > 0))
            ordered = false;
        if (piece.name != nullptr)
            lastKept = piece.name;
    }
    // The new blocks that take no old block's place, and where each goes.
    int insertedCount = 0;
    for (int b = 0; ok && b < blockCount; ++b) {
        int shader = ds_FindFirst(names, namedCount, ds_NameKey(blocks[b].name));
        if (shader == namedCount || !states[shader].hadOld)
            work.inserted[insertedCount++] = b;
    }
    // In byte order of their keys; a shader's blocks stay in the run's order.
    if (ok && ordered)
        std::stable_sort(work.inserted, work.inserted + insertedCount, [blocks](int x, int y) {
            return ds_CompareKeys(blocks[x].name, blocks[y].name) < 0;
        });
    for (int i = 0, p = 0; ok && i < insertedCount; ++i) {
        if (!ordered) {
            work.before[i] = old->count;
            continue;
        }
        // The inserted blocks are sorted, so the place of each is at or after the last one's.
        const char* key = blocks[work.inserted[i]].name;
        while (p < old->count &&
               !(old->pieces[p].block && work.fates[p] == DS_FATE_KEEP &&
                 old->pieces[p].name != nullptr && ds_CompareKeys(old->pieces[p].name, key) > 0))
            ++p;
        work.before[i] = p;
    }
    int next = 0; // the next inserted block to write
    for (int p = 0; ok && p <= old->count; ++p) {
        for (; ok && next < insertedCount && work.before[next] == p; ++next) {
            const DsNewBlock& block = blocks[work.inserted[next]];
            ok = ds_AddSpan(&out, block.text, block.length, true);
        }
        if (p == old->count || !ok)
            break;
        const DsPiece& piece = old->pieces[p];
        if (work.fates[p] == DS_FATE_KEEP) {
            ok = ds_AddSpan(&out, old->text + piece.start, piece.length, false);
        } else if (work.fates[p] == DS_FATE_REPLACE) {
            const char* key = ds_NameKey(piece.name);
            for (int b = ds_FindFirst(work.byName, blockCount, key);
                 ok && b < blockCount && std::strcmp(work.byName[b].key, key) == 0; ++b) {
                const DsNewBlock& block = blocks[work.byName[b].position];
                ok = ds_AddSpan(&out, block.text, block.length, true);
            }
        }
    }
    ds_FreeWork(&work);
    if (!ok) {
        std::free(out.spans);
        return -1;
    }
    *spans = out.spans;
    *count = out.count;
    return 0;
}

// The named blocks of a script as an index by key, the position of each entry being the
// piece's; *count is set to the number of entries. Null when memory runs out.
static DsIndexEntry* ds_IndexBlocks(const DsScript* script, int* count) {
    DsIndexEntry* index = static_cast<DsIndexEntry*>(
        std::malloc((script->count > 0 ? script->count : 1) * sizeof(DsIndexEntry)));
    *count = 0;
    if (index == nullptr)
        return nullptr;
    for (int p = 0; p < script->count; ++p) {
        const DsPiece& piece = script->pieces[p];
        if (piece.block && piece.name != nullptr)
            index[(*count)++] = DsIndexEntry{ds_NameKey(piece.name), p};
    }
    std::qsort(index, static_cast<size_t>(*count), sizeof(DsIndexEntry), ds_CompareEntries);
    return index;
}

// True when the blocks of key are the same bytes in a and b, in the same number and order.
static bool ds_SameBlocks(const DsScript* a, const DsIndexEntry* indexA, int countA,
                          const DsScript* b, const DsIndexEntry* indexB, int countB,
                          const char* key) {
    int i = ds_FindFirst(indexA, countA, key);
    int j = ds_FindFirst(indexB, countB, key);
    for (;; ++i, ++j) {
        bool moreA = i < countA && std::strcmp(indexA[i].key, key) == 0;
        bool moreB = j < countB && std::strcmp(indexB[j].key, key) == 0;
        if (!moreA || !moreB)
            return moreA == moreB;
        const DsPiece& x = a->pieces[indexA[i].position];
        const DsPiece& y = b->pieces[indexB[j].position];
        if (x.length != y.length ||
            std::memcmp(a->text + x.start, b->text + y.start, x.length) != 0)
            return false;
    }
}

// True when the first entry of key in index is the one at position.
static bool ds_FirstOfKey(const DsIndexEntry* index, int count, const char* key, int position) {
    int first = ds_FindFirst(index, count, key);
    return first < count && index[first].position == position;
}

// True when the two scripts' blocks, named or not, come in the same order of keys.
static bool ds_SameOrder(const DsScript* a, const DsScript* b) {
    int i = 0;
    int j = 0;
    for (;;) {
        while (i < a->count && !a->pieces[i].block)
            ++i;
        while (j < b->count && !b->pieces[j].block)
            ++j;
        if (i == a->count || j == b->count)
            return i == a->count && j == b->count;
        const char* x = a->pieces[i].name;
        const char* y = b->pieces[j].name;
        if ((x == nullptr) != (y == nullptr) || (x != nullptr && ds_CompareKeys(x, y) != 0))
            return false;
        ++i;
        ++j;
    }
}

// The header's bytes but for its time line: lines 1 and 2, and its empty line.
static bool ds_SameHeader(const DsScript* a, const DsScript* b) {
    if (a->length == 0 || b->length == 0)
        return a->length == b->length;
    size_t emptyA = a->bodyStart - a->timeEnd;
    size_t emptyB = b->bodyStart - b->timeEnd;
    return a->secondEnd == b->secondEnd && std::memcmp(a->text, b->text, a->secondEnd) == 0 &&
           emptyA == emptyB && std::memcmp(a->text + a->timeEnd, b->text + b->timeEnd, emptyA) == 0;
}

struct DsDifferences {
    DsDifference* items;
    int count;
    int capacity;
};

static bool ds_AddDifference(DsDifferences* out, int kind, const char* name) {
    if (out->count == out->capacity) {
        int grown = out->capacity == 0 ? 16 : out->capacity * 2;
        void* more = std::realloc(out->items, static_cast<size_t>(grown) * sizeof(DsDifference));
        if (more == nullptr)
            return false;
        out->items = static_cast<DsDifference*>(more);
        out->capacity = grown;
    }
    out->items[out->count++] = DsDifference{kind, name};
    return true;
}

int ds_CompareScripts(const DsScript* now, const DsScript* next, DsDifference** differences,
                      int* count) {
    *differences = nullptr;
    *count = 0;
    DsDifferences out{nullptr, 0, 0};
    int nowCount = 0;
    int nextCount = 0;
    DsIndexEntry* nowIndex = ds_IndexBlocks(now, &nowCount);
    DsIndexEntry* nextIndex = ds_IndexBlocks(next, &nextCount);
    bool ok = nowIndex != nullptr && nextIndex != nullptr;
    if (ok && !ds_SameHeader(now, next))
        ok = ds_AddDifference(&out, DS_DIFF_HEADER, nullptr);
    int headerDifferences = out.count;
    for (int p = 0; ok && p < next->count; ++p) {
        const DsPiece& piece = next->pieces[p];
        if (!piece.block || piece.name == nullptr)
            continue;
        const char* key = ds_NameKey(piece.name);
        if (!ds_FirstOfKey(nextIndex, nextCount, key, p))
            continue;
        if (ds_FindFirst(nowIndex, nowCount, key) == nowCount)
            ok = ds_AddDifference(&out, DS_DIFF_MISSING, piece.name);
        else if (!ds_SameBlocks(now, nowIndex, nowCount, next, nextIndex, nextCount, key))
            ok = ds_AddDifference(&out, DS_DIFF_OUT_OF_DATE, piece.name);
    }
    for (int p = 0; ok && p < now->count; ++p) {
        const DsPiece& piece = now->pieces[p];
        if (!piece.block || piece.name == nullptr)
            continue;
        const char* key = ds_NameKey(piece.name);
        if (ds_FirstOfKey(nowIndex, nowCount, key, p) &&
            ds_FindFirst(nextIndex, nextCount, key) == nextCount)
            ok = ds_AddDifference(&out, DS_DIFF_EXTRA, piece.name);
    }
    if (ok && out.count == headerDifferences) {
        size_t nowBody = now->length - now->bodyStart;
        size_t nextBody = next->length - next->bodyStart;
        bool sameBody =
            nowBody == nextBody &&
            std::memcmp(now->text + now->bodyStart, next->text + next->bodyStart, nowBody) == 0;
        if (!sameBody)
            ok = ds_AddDifference(&out, ds_SameOrder(now, next) ? DS_DIFF_LAYOUT : DS_DIFF_ORDER,
                                  nullptr);
    }
    std::free(nowIndex);
    std::free(nextIndex);
    if (!ok) {
        std::free(out.items);
        return -1;
    }
    *differences = out.items;
    *count = out.count;
    return 0;
}
