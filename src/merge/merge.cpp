// Reading an earlier dialog-script file into its pieces and merging it with this run's blocks.
#include "merge/merge.h"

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
// no block of the form starts there or it does not end, -1 when memory runs out.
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
    return 0;
}

void ds_EmptyScript(DsScript* script) {
    *script = DsScript{"", 0, nullptr, 0};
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
    static const char* const headerLines[3] = {DS_HEADER_FIRST, DS_HEADER_SECOND, DS_HEADER_THIRD};
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        DsLine line = ds_LineAt(text, length, at);
        bool fits = at < length && (i == 0 ? ds_LineIs(text, line, headerLines[i])
                                           : ds_LineBegins(text, line, headerLines[i]));
        if (!fits) {
            *badLine = i + 1;
            return DS_PARSE_FOREIGN;
        }
        at = line.next;
    }
    int lineNumber = 4;
    // The header's own empty line goes with it: the header written again brings one.
    if (at < length && ds_LineLength(ds_LineAt(text, length, at)) == 0) {
        at = ds_LineAt(text, length, at).next;
        lineNumber = 5;
    }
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
            if (read <= 0) {
                ds_FreeScript(script);
                if (read == 0) {
                    *badLine = lineNumber;
                    return DS_PARSE_FOREIGN;
                }
                return DS_PARSE_NOMEM;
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

// A name and its position in its list, sorted by name and then position, so that a name's
// entries lie together in the order given and are found by halving.
struct DsIndexEntry {
    const char* name;
    int position;
};

static int ds_CompareEntries(const void* a, const void* b) {
    const DsIndexEntry* x = static_cast<const DsIndexEntry*>(a);
    const DsIndexEntry* y = static_cast<const DsIndexEntry*>(b);
    int byName = std::strcmp(x->name, y->name);
    if (byName != 0)
        return byName;
    return x->position < y->position ? -1 : x->position > y->position ? 1 : 0;
}

// The first entry of index (count entries) with name, or count when there is none.
static int ds_FindFirst(const DsIndexEntry* index, int count, const char* name) {
    int low = 0;
    int high = count;
    while (low < high) {
        int middle = low + (high - low) / 2;
        if (std::strcmp(index[middle].name, name) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return low < count && std::strcmp(index[low].name, name) == 0 ? low : count;
}

// A new index of count names, the position of entry i being i; null when memory runs out.
static DsIndexEntry* ds_MakeIndex(int count, const char* (*nameAt)(const void*, int),
                                  const void* list) {
    DsIndexEntry* index =
        static_cast<DsIndexEntry*>(std::malloc((count > 0 ? count : 1) * sizeof(DsIndexEntry)));
    if (index == nullptr)
        return nullptr;
    for (int i = 0; i < count; ++i)
        index[i] = DsIndexEntry{nameAt(list, i), i};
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

int ds_MergeScript(const DsScript* old, const DsNamedShader* named, int namedCount,
                   const DsNewBlock* blocks, int blockCount, DsSpan** spans, int* count) {
    *spans = nullptr;
    *count = 0;
    DsSpans out{nullptr, 0, 0};
    DsIndexEntry* names = ds_MakeIndex(namedCount, ds_NamedAt, named);
    DsIndexEntry* byName = ds_MakeIndex(blockCount, ds_BlockAt, blocks);
    DsNameState* states = static_cast<DsNameState*>(
        std::calloc(namedCount > 0 ? namedCount : 1, sizeof(DsNameState)));
    bool ok = names != nullptr && byName != nullptr && states != nullptr;
    // A shader named twice is found when either selection found it.
    for (int i = 0, first = 0; ok && i < namedCount; ++i) {
        if (std::strcmp(names[i].name, names[first].name) != 0)
            first = i;
        states[first].found = states[first].found || named[names[i].position].found;
    }
    for (int p = 0; ok && p < old->count; ++p) {
        const DsPiece& piece = old->pieces[p];
        int shader = piece.block && piece.name != nullptr
                         ? ds_FindFirst(names, namedCount, piece.name)
                         : namedCount;
        if (shader == namedCount || !states[shader].found) {
            ok = ds_AddSpan(&out, old->text + piece.start, piece.length, false);
            continue;
        }
        // The first old block of a shader gives way to all its new ones; later ones go.
        if (states[shader].hadOld)
            continue;
        states[shader].hadOld = true;
        for (int b = ds_FindFirst(byName, blockCount, piece.name);
             ok && b < blockCount && std::strcmp(byName[b].name, piece.name) == 0; ++b) {
            const DsNewBlock& block = blocks[byName[b].position];
            ok = ds_AddSpan(&out, block.text, block.length, true);
        }
    }
    for (int b = 0; ok && b < blockCount; ++b) {
        int shader = ds_FindFirst(names, namedCount, blocks[b].name);
        if (shader == namedCount || !states[shader].hadOld)
            ok = ds_AddSpan(&out, blocks[b].text, blocks[b].length, true);
    }
    std::free(names);
    std::free(byName);
    std::free(states);
    if (!ok) {
        std::free(out.spans);
        return -1;
    }
    *spans = out.spans;
    *count = out.count;
    return 0;
}
