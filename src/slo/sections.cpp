// The sections of a compiled shader: strings, constants, textures, arguments, operators.
#include "slo/slo_internal.h"

#include <cstdlib>

int slo_GetCount(ByteStream* stream, const char* routine, const char* message, size_t entrySize,
                 int* count) {
    const char* line = slo_NextLine(stream);
    if (line == nullptr) {
        slo_ReportEnd(stream, routine, -1, 0);
        return -1;
    }
    *count = 0;
    if (slo_ScanInts(line, count, 1) != 1 ||
        (*count > 0 && slo_BlockSize(*count, entrySize, 0) < 0)) {
        slo_Report(slo_LoadOf(stream), routine, message);
        return -1;
    }
    return 0;
}

// Reads string number index into the growing text buffer at *used: in pieces that fit
// its room, which give the same line as one read with the whole remaining space would
// (a piece that is cut short is continued; pieces never end at a line end unread). Stores
// the text's offset in starts[index]. Returns 0, -1 when the input ends, -2 when the line
// does not fit the remaining space, -3 when memory runs out.
static int slo_ReadString(ByteStream* stream, char** texts, int* textRoom, int area, int* used,
                          int* starts, int index) {
    const int remaining = area - *used;
    int length = 0; // characters of this line read so far
    for (;;) {
        const int lineRoom = remaining - length;
        while (*textRoom - *used - length < 3 && *textRoom < area) {
            void* grown = slo_GrowTable(slo_LoadOf(stream), *texts, textRoom, area, 1,
                                        "slo_GetStrings", "shader strings");
            if (grown == nullptr)
                return -3;
            *texts = static_cast<char*>(grown);
        }
        int capacity = *textRoom - *used - length;
        if (capacity > lineRoom)
            capacity = lineRoom;
        // The length is what the reader stored, not what strlen finds: a NUL byte in the
        // line stays inside the string, and the appended LF is what becomes its end. A
        // CR LF or LF CR pair counts as one line end even when its first byte is the last
        // one the space allows, as it does when the line ends in LF alone.
        int stored = 0;
        if (slo_ReadLine(stream, *texts + *used + length, capacity, true, &stored) < 0)
            return -1;
        length += stored - 1;
        if (stored < capacity - 1)
            break; // a line end
        if (capacity == lineRoom) {
            slo_Report(slo_LoadOf(stream), "slo_GetStrings", "bad string spec");
            return -2;
        }
    }
    (*texts)[*used + length] = '\0';
    starts[index] = *used;
    *used += length + 1;
    return 0;
}

int slo_GetStrings(ByteStream* stream, SloShader* shader) {
    const char* line = slo_NextLine(stream);
    if (line == nullptr) {
        slo_ReportEnd(stream, "slo_GetStrings", -1, 0);
        return -1;
    }
    int count = 0;
    int declaredSize = 0;
    int size = -1;
    int numbers[2] = {};
    if (slo_ScanInts(line, numbers, 2) == 2 && numbers[1] >= 0) {
        count = numbers[0];
        declaredSize = numbers[1];
        size = slo_BlockSize(count, sizeof(char*), declaredSize + 3LL);
    }
    if (size < 0) {
        slo_Report(slo_LoadOf(stream), "slo_GetStrings", "bad string spec");
        return -1;
    }
    shader->stringCount = count;
    if (count == 0)
        return 0;
    // The strings share a text area of the declared size plus 3 bytes, each line read with
    // the space that is left in it. The counts are only claims of the file, though, so the
    // texts go into a buffer that grows as lines arrive (up to the area), with their
    // offsets beside them. Once every string is read, that buffer stays the shader's text
    // block and only the pointers are made: copying the texts would hold them twice, and a
    // small gzip file can inflate to a string of two gigabytes.
    const int area = declaredSize + 3;
    char* texts = nullptr;
    int textRoom = 0;
    int used = 0;
    int* starts = nullptr;
    int startRoom = 0;
    int result = 0;
    for (int i = 0; i < count && result == 0; ++i) {
        // A line of capacity - 2 characters may have been cut before its end: it does not
        // fit, and neither does anything once fewer than 3 bytes remain.
        if (area - used < 3) {
            slo_Report(slo_LoadOf(stream), "slo_GetStrings", "bad string spec");
            result = -1;
            break;
        }
        if (i == startRoom) {
            void* grown = slo_GrowTable(slo_LoadOf(stream), starts, &startRoom, count, sizeof(int),
                                        "slo_GetStrings", "shader strings");
            if (grown == nullptr) {
                result = -1;
                break;
            }
            starts = static_cast<int*>(grown);
        }
        // The stream has ended: the strings left would stay empty and the next section's
        // count line is missing, so the load fails here already.
        int read = slo_ReadString(stream, &texts, &textRoom, area, &used, starts, i);
        if (read == -1)
            slo_ReportEnd(stream, "slo_GetStrings", count, i);
        if (read < 0)
            result = -1;
    }
    if (result == 0) {
        size = slo_BlockSize(count, sizeof(char*), 0);
        auto* pointers = static_cast<char**>(std::malloc(static_cast<size_t>(size)));
        if (pointers == nullptr) {
            slo_OutOfMemory(slo_LoadOf(stream), "slo_GetStrings", "shader strings", size);
            result = -1;
        } else {
            for (int i = 0; i < count; ++i)
                pointers[i] = texts + starts[i];
            shader->strings = pointers;
            shader->stringTexts = texts;
            texts = nullptr;
        }
    }
    slo_FreeTable(texts);
    slo_FreeTable(starts);
    return result;
}

int slo_GetFcons(ByteStream* stream, SloShader* shader) {
    shader->floats = nullptr;
    int count = 0;
    if (slo_GetCount(stream, "slo_GetFcons", "bad constant spec", sizeof(float), &count) < 0)
        return -1;
    shader->floatCount = count;
    if (count <= 0)
        return 0;
    // The table grows as constant lines arrive (up to the count), so that a damaged count
    // takes no memory beyond the lines the file holds.
    float* floats = nullptr;
    int room = 0;
    int result = 0;
    for (int i = 0; i < count; ++i) {
        // Once the stream has ended every further line is missing as well, and the section
        // fails either way.
        const char* line = slo_NextLine(stream);
        if (line == nullptr) {
            slo_ReportEnd(stream, "slo_GetFcons", count, i);
            return -1;
        }
        if (i == room) {
            void* grown = slo_GrowTable(slo_LoadOf(stream), floats, &room, count, sizeof(float),
                                        "slo_GetFcons", "shader constants");
            if (grown == nullptr)
                return -1;
            floats = static_cast<float*>(grown);
            shader->floats = floats;
        }
        if (slo_ScanFloat(line, &floats[i]) != 1) {
            slo_Report(slo_LoadOf(stream), "slo_GetFcons", "bad constant definition");
            floats[i] = 0.0f;
            result = -1;
        }
    }
    return result;
}

int slo_GetTextures(ByteStream* stream, SloShader* /*shader*/) {
    const char* line = slo_NextLine(stream);
    if (line == nullptr) {
        slo_ReportEnd(stream, "slo_GetTextures", -1, 0);
        return -1;
    }
    int count = 0;
    if (slo_ScanInts(line, &count, 1) != 1) {
        slo_Report(slo_LoadOf(stream), "slo_GetTextures", "bad texture spec");
        return -1;
    }
    return 0;
}

// Argument entries are separated by blanks, tabs, CR and LF (not the other white space).
static bool slo_IsArgSeparator(char c) {
    return slo_HasClass(c, SLO_CLASS_ARG_SEP);
}

int GetArgs(ByteStream* stream, SloShader* shader) {
    int count = 0;
    if (slo_GetCount(stream, "GetArgs", "bad arg spec", sizeof(int), &count) < 0)
        return -1;
    shader->argCount = count;
    if (count < 1)
        return 0;
    // The table grows as entries arrive (up to the count), so that a damaged count takes
    // no memory beyond the entries the file holds.
    int* args = nullptr;
    int room = 0;
    const char* p = nullptr; // the rest of the current line; null when a new one is needed
    int filled = 0;
    while (filled < count) {
        bool fresh = false;
        if (p == nullptr) {
            p = slo_NextLine(stream);
            if (p == nullptr) {
                slo_ReportEnd(stream, "GetArgs", count, filled);
                return -1;
            }
            fresh = true;
        }
        while (slo_IsArgSeparator(*p))
            ++p;
        if (*p == '\0') {
            if (fresh) {
                slo_Report(slo_LoadOf(stream), "GetArgs", "bad arg definition");
                return -1;
            }
            p = nullptr;
            continue;
        }
        int value = 0;
        p += slo_ParseInt(p, &value);
        if (filled == room) {
            void* grown = slo_GrowTable(slo_LoadOf(stream), args, &room, count, sizeof(int),
                                        "GetArgs", "shader operator arguments");
            if (grown == nullptr)
                return -1;
            args = static_cast<int*>(grown);
            shader->args = args;
        }
        args[filled++] = value;
        while (!slo_HasClass(*p, SLO_CLASS_ARG_END))
            ++p;
    }
    return 0;
}

SloOp* slo_GetOps(ByteStream* stream, int opCount, SloShader* shader, SloOp* ops) {
    // The count is only a claim of the definition line: a damaged one can ask for a hundred
    // million operators in a file of a few bytes. So, unless the caller gives an array
    // with room for all of them, the array grows (doubling, up to the count) as operator
    // lines arrive, and memory follows the lines the file really holds.
    int room = ops != nullptr ? opCount : 0;
    int stored = 0;
    while (stored < opCount) {
        if (stored == room) {
            void* grown = slo_GrowTable(slo_LoadOf(stream), ops, &room, opCount, sizeof(SloOp),
                                        "slo_GetOps", "shader operators");
            // Out of memory: the shader is not kept, but the operators so far are freed
            // with it.
            if (grown == nullptr)
                break;
            ops = static_cast<SloOp*>(grown);
        }
        // "%s\t%d %d": the name, taken whole, then the argument count and the first argument.
        const char* text = nullptr;
        int length = 0;
        int numbers[2] = {};
        const char* line = slo_NextLine(stream);
        bool ended = line == nullptr;
        int fields = ended ? 0 : slo_ScanNameInts(line, &text, &length, numbers, 2);
        int argCount = numbers[0];
        int firstArg = numbers[1];
        bool bad = fields != 3 || length > SLO_OP_NAME_MAX;
        if (ended)
            slo_ReportEnd(stream, "slo_GetOps", opCount, stored);
        else if (bad)
            slo_Report(slo_LoadOf(stream), "slo_GetOps", "bad op spec");
        if (bad) {
            text = "_nil";
            length = 4;
            argCount = 0;
            firstArg = 0;
        }
        ops[stored].opName = slo_InternOpText(shader, text, static_cast<size_t>(length));
        if (ops[stored].opName == nullptr)
            break;
        ops[stored].argCount = argCount;
        ops[stored].firstArg = firstArg;
        ++stored;
        // After the end of input every further line is missing as well. Those operators
        // are "_nil" ones that take no memory: opCount keeps the count claimed, opsStored
        // says how many are held, and Slo_OpAt answers for the rest.
        if (ended)
            break;
    }
    shader->ops = ops;
    shader->opCount = opCount;
    shader->opsStored = stored;
    return ops;
}
