// In-memory shaders for tests.
#include "support/shaderbuilder.h"
#include "query/query_internal.h"
#include "slo/slo_internal.h"

#include <cstdlib>
#include <cstring>

// Builds a SloShader in memory from a TestShader description, so tests can run without a compiled
// file. kw_BuildShader fills the string and float tables before the symbols, because constant
// symbols get pointers into those tables. Each symbol's default width comes from
// kw_TypeComponents, which returns 0 for a type it does not list, such as a string. kw_AdoptShader
// builds a shader the same way and passes it to the query interface.
int kw_TypeComponents(int internalType) {
    switch (internalType) {
    case SLO_TYPE_POINT:
    case SLO_TYPE_VECTOR:
    case SLO_TYPE_NORMAL:
    case SLO_TYPE_COLOR:
        return 3;
    case SLO_TYPE_FLOAT:
        return 1;
    case SLO_TYPE_MATRIX:
        return 16;
    default:
        return 0;
    }
}

SloShader* kw_BuildShader(const TestShader& spec) {
    const std::string& sourceName = spec.sourceName.empty() ? spec.name : spec.sourceName;
    size_t opCount = spec.ops.size();
    // Each + 1 is a terminator. With name "test" and an empty sourceName, both texts take 5 bytes,
    // so name starts at sizeof(SloShader) and sourceName 5 bytes later.
    size_t size = sizeof(SloShader) + spec.name.size() + 1 + sourceName.size() + 1;
    auto* block = static_cast<char*>(std::calloc(1, size));
    auto* shader = reinterpret_cast<SloShader*>(block);
    if (opCount > 0)
        shader->ops = static_cast<SloOp*>(std::calloc(opCount, sizeof(SloOp)));
    shader->name = block + sizeof(SloShader);
    std::memcpy(shader->name, spec.name.c_str(), spec.name.size() + 1);
    shader->sourceName = shader->name + spec.name.size() + 1;
    std::memcpy(shader->sourceName, sourceName.c_str(), sourceName.size() + 1);
    shader->kind = spec.kind;
    shader->versionMajor = 3;
    shader->opCount = static_cast<int>(opCount);
    shader->opsStored = static_cast<int>(opCount);

    shader->stringCount = static_cast<int>(spec.strings.size());
    if (!spec.strings.empty()) {
        size_t texts = 0;
        for (const std::string& text : spec.strings)
            texts += text.size() + 1;
        // The pointers come first because they need the alignment malloc gives the block's start,
        // while the texts need none. With 8-byte pointers, "a" and "bc" put the texts at offsets
        // 16 and 18.
        size_t pointers = spec.strings.size() * sizeof(char*);
        auto* table = static_cast<char*>(std::malloc(pointers + texts + 3));
        shader->strings = reinterpret_cast<char**>(table);
        char* text = table + pointers;
        for (size_t i = 0; i < spec.strings.size(); ++i) {
            std::memcpy(text, spec.strings[i].c_str(), spec.strings[i].size() + 1);
            shader->strings[i] = text;
            text += spec.strings[i].size() + 1;
        }
    }

    shader->floatCount = static_cast<int>(spec.floats.size());
    // An empty list leaves the pointer null, as calloc set it; args and symbols work the same way.
    if (!spec.floats.empty()) {
        shader->floats = static_cast<float*>(std::malloc(spec.floats.size() * sizeof(float)));
        std::memcpy(shader->floats, spec.floats.data(), spec.floats.size() * sizeof(float));
    }

    shader->argCount = static_cast<int>(spec.args.size());
    if (!spec.args.empty()) {
        shader->args = static_cast<int*>(std::malloc(spec.args.size() * sizeof(int)));
        std::memcpy(shader->args, spec.args.data(), spec.args.size() * sizeof(int));
    }

    shader->symbolCount = static_cast<int>(spec.symbols.size());
    if (!spec.symbols.empty()) {
        shader->symbols =
            static_cast<SloSymbol*>(std::calloc(spec.symbols.size(), sizeof(SloSymbol)));
        for (size_t i = 0; i < spec.symbols.size(); ++i) {
            const TestSymbol& from = spec.symbols[i];
            SloSymbol& to = shader->symbols[i];
            to.name = slo_KeepSymbolName(shader, from.name.c_str(), from.name.size());
            to.type = from.type;
            to.storage = from.storage;
            to.spaceIndex = from.spaceIndex;
            to.valueIndex = from.valueIndex;
            to.detail = from.detail;
            to.initOpStart = from.initOpStart;
            to.initOpCount = from.initOpCount;
            to.index = static_cast<int>(i);
            to.arrayLength = from.arrayLength;
            int components = kw_TypeComponents(from.type);
            // Any nonzero length makes an array, and from.components is then ignored: a color
            // array of length 4 gets elementComponents 3 and components 0.
            if (from.arrayLength != 0) {
                to.elementComponents = components;
                to.components = 0;
            } else {
                // Only a negative value falls back to the type's width, so a spec can ask for an
                // explicit 0.
                to.components = from.components >= 0 ? from.components : components;
            }
            if (from.storage == SLO_STORAGE_CONSTANT) {
                if (from.type == SLO_TYPE_STRING) {
                    // The binding holds the address of the table's pointer slot, not of the text.
                    // An index out of range leaves the binding null.
                    if (from.valueIndex >= 0 && from.valueIndex < shader->stringCount)
                        to.binding.stringValue = &shader->strings[from.valueIndex];
                } else if (from.valueIndex >= 0 && from.valueIndex < shader->floatCount) {
                    // Points at the first component: a color with valueIndex 2 uses floats[2] to
                    // floats[4], so the spec must list all three.
                    to.binding.floatValue = &shader->floats[from.valueIndex];
                }
            }
            if (from.storage == SLO_STORAGE_PARAMETER)
                ++shader->parameterCount;
            if (from.arrayLength != 0)
                ++shader->arraySymbolCount;
        }
    }

    // Interning goes through the shader's own table, so operators with equal names share one text.
    for (size_t i = 0; i < opCount; ++i) {
        shader->ops[i].opName =
            slo_InternOpText(shader, spec.ops[i].name.c_str(), spec.ops[i].name.size());
        shader->ops[i].argCount = spec.ops[i].argCount;
        shader->ops[i].firstArg = spec.ops[i].firstArg;
    }
    return shader;
}

void kw_AdoptShader(const TestShader& spec) {
    SloQuery_Release();
    // No pointer is kept here; the shader now belongs to the query interface, and the next
    // SloQuery_Release disposes of it.
    sloquery_Adopt(kw_BuildShader(spec));
}
