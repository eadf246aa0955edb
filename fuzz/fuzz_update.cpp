// Reading an earlier dialog-script file for --update, merging it and comparing it, on any
// bytes: a file read is covered by its pieces exactly once and in order, each block begins
// and ends as a block does, a refused one names a line and why, a merge that replaces
// nothing gives back every byte of the body, and a file compared with itself differs in
// nothing.
//
// Input layout: the bytes of the file. The merge names the blocks' shaders, every second one
// not found, and brings a new block for every third shader found.
#include "fuzzutil.h"

#include "merge/merge.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

static void fuzz_Check(bool condition) {
    if (!condition)
        std::abort();
}

// True when the piece's bytes are of its kind: a block starts with '#' and its last line is
// "}"; empty lines hold nothing but line ends.
static bool fuzz_PieceFits(const char* text, const DsPiece& piece) {
    const char* bytes = text + piece.start;
    size_t length = piece.length;
    if (!piece.block) {
        for (size_t i = 0; i < length; ++i) {
            if (bytes[i] == '\n')
                continue;
            if (bytes[i] != '\r' || i + 1 >= length || bytes[i + 1] != '\n')
                return false;
        }
        return bytes[length - 1] == '\n';
    }
    if (bytes[0] != '#')
        return false;
    size_t end = length;
    if (end > 0 && bytes[end - 1] == '\n')
        --end;
    if (end > 0 && bytes[end - 1] == '\r' && end < length)
        --end;
    return end >= 2 && bytes[end - 1] == '}' && bytes[end - 2] == '\n';
}

// Merges script with its own names, as the layout says; with replace false, nothing is
// found and the body must come back byte for byte.
static void fuzz_Merge(const DsScript& script, size_t bodyStart, bool replace) {
    int count = script.count;
    DsNamedShader* named = static_cast<DsNamedShader*>(std::calloc(count + 1, sizeof *named));
    DsNewBlock* blocks = static_cast<DsNewBlock*>(std::calloc(count + 1, sizeof *blocks));
    static char freshText[] = "#\n#\n#\ncommand {\n}\n";
    int namedCount = 0;
    int blockCount = 0;
    for (int i = 0; i < count; ++i) {
        if (script.pieces[i].name == nullptr)
            continue;
        bool found = replace && namedCount % 2 == 0;
        named[namedCount++] = DsNamedShader{script.pieces[i].name, found};
        if (found && namedCount % 3 == 1)
            blocks[blockCount++] =
                DsNewBlock{script.pieces[i].name, freshText, sizeof freshText - 1, 0};
    }
    DsSpan* spans = nullptr;
    int spanCount = 0;
    if (ds_MergeScript(&script, named, namedCount, blocks, blockCount, &spans, &spanCount) == 0) {
        size_t at = bodyStart;
        for (int i = 0; i < spanCount; ++i) {
            fuzz_Touch(spans[i].bytes, spans[i].length);
            if (replace)
                continue;
            fuzz_Check(!spans[i].fresh);
            fuzz_Check(std::memcmp(spans[i].bytes, script.text + at, spans[i].length) == 0);
            at += spans[i].length;
        }
        fuzz_Check(replace || at == script.length);
    }
    std::free(spans);
    std::free(named);
    std::free(blocks);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly size bytes, so that reading past the end is caught.
    char* text = static_cast<char*>(std::malloc(size > 0 ? size : 1));
    if (text == nullptr)
        return 0;
    std::memcpy(text, data, size);
    DsScript script;
    int badLine = 0;
    int result = ds_ParseScript(text, size, &script, &badLine);
    if (result == DS_PARSE_FOREIGN) {
        fuzz_Check(badLine >= 1 && script.count == 0 && script.refusal != DS_REFUSED_NONE);
    } else if (result == DS_PARSE_OK) {
        size_t bodyStart = script.count > 0 ? script.pieces[0].start : size;
        size_t at = bodyStart;
        int line = 1;
        for (size_t i = 0; i < bodyStart; ++i)
            line += text[i] == '\n';
        for (int i = 0; i < script.count; ++i) {
            const DsPiece& piece = script.pieces[i];
            fuzz_Check(piece.start == at && piece.length > 0 && piece.line == line);
            fuzz_Check(fuzz_PieceFits(text, piece));
            if (piece.name != nullptr)
                fuzz_TouchText(piece.name);
            for (size_t k = 0; k < piece.length; ++k)
                line += text[at + k] == '\n';
            at += piece.length;
        }
        fuzz_Check(at == size);
        fuzz_Check(script.count == 0 || script.bodyStart == bodyStart);
        fuzz_Check(script.secondEnd <= script.timeEnd && script.timeEnd <= script.bodyStart);
        fuzz_Merge(script, bodyStart, false);
        fuzz_Merge(script, bodyStart, true);
        // A file compared with itself differs in nothing.
        DsDifference* differences = nullptr;
        int count = -1;
        if (ds_CompareScripts(&script, &script, &differences, &count) == 0)
            fuzz_Check(count == 0);
        std::free(differences);
    }
    ds_FreeScript(&script);
    std::free(text);
    return 0;
}
