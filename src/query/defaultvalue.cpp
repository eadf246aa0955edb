// Default values read back out of a parameter's initialisation operators.
#include "query/query_internal.h"

#include <cstdint>
#include <cstring>

// An operator that can initialise a parameter, and the operand (0 = destination) where
// its value starts.
struct SloqueryInitOpRow {
    const char* opName;
    int valueOperand;
};

static const SloqueryInitOpRow sloqueryInitOpTable[] = {
    {"_assign", 1},          {"_color", 1},           {"_point", 1},        {"_pointtransform", 2},
    {"_vectortransform", 2}, {"_normaltransform", 2}, {"_assignmatrix", 1}, {"_matrix", 1},
    {"_matrixtransform", 2}, {"_arrayassign", 2},
};

// Operators whose operand 1 names the space of a three-component value.
static const char* const sloqueryTripleTransformOps[] = {
    "_pointtransform",
    "_vectortransform",
    "_normaltransform",
};

static const char* const SLOQUERY_MATRIX_TRANSFORM_OP = "_matrixtransform";

// Where an operand's value lives: a constant's slot, or why there is none.
enum SloqueryOperand { SLOQUERY_CONSTANT, SLOQUERY_NOT_CONSTANT, SLOQUERY_OUT_OF_RANGE };

static void sloquery_NoValue(SloArgInfo* record) {
    record->flags &= ~SLO_ARG_HASVALUE;
    record->value = nullptr;
}

static int sloquery_ValueOperand(const char* opName) {
    for (const SloqueryInitOpRow& row : sloqueryInitOpTable) {
        if (std::strcmp(row.opName, opName) == 0)
            return row.valueOperand;
    }
    return -1;
}

static bool sloquery_IsTripleTransform(const char* opName) {
    for (const char* name : sloqueryTripleTransformOps) {
        if (std::strcmp(name, opName) == 0)
            return true;
    }
    return false;
}

// Classifies the operand at argument-table position; for a constant, *constant is its
// symbol. Positions are 64-bit so that offsets added to file values cannot overflow.
static SloqueryOperand sloquery_Operand(const SloShader* shader, int64_t position,
                                        const SloSymbol** constant) {
    if (shader->args == nullptr || position < 0 || position >= shader->argCount)
        return SLOQUERY_OUT_OF_RANGE;
    int symbolIndex = shader->args[position];
    if (shader->symbols == nullptr || symbolIndex < 0 || symbolIndex >= shader->symbolCount)
        return SLOQUERY_OUT_OF_RANGE;
    const SloSymbol* symbol = &shader->symbols[symbolIndex];
    if (symbol->storage != SLO_STORAGE_CONSTANT)
        return SLOQUERY_NOT_CONSTANT;
    *constant = symbol;
    return SLOQUERY_CONSTANT;
}

// The float at slot + offset of the float table, when it lies inside it.
static bool sloquery_Float(const SloShader* shader, int slot, int offset, float* out) {
    int64_t index = static_cast<int64_t>(slot) + offset;
    if (shader->floats == nullptr || index < 0 || index >= shader->floatCount)
        return false;
    *out = shader->floats[index];
    return true;
}

static const char* sloquery_String(const SloShader* shader, int slot) {
    if (shader->strings == nullptr || slot < 0 || slot >= shader->stringCount)
        return nullptr;
    return shader->strings[slot];
}

// The float of a constant operand at position; false when it is no constant or anything
// it refers to lies outside its table.
static bool sloquery_ConstantFloat(const SloShader* shader, int64_t position, float* out) {
    const SloSymbol* constant = nullptr;
    if (sloquery_Operand(shader, position, &constant) != SLOQUERY_CONSTANT)
        return false;
    return sloquery_Float(shader, constant->valueIndex, 0, out);
}

// The space named by operand 1 of a transform. Returns false when that operand points
// outside a table; *space stays unchanged when the operand is no constant.
static bool sloquery_TransformSpace(const SloShader* shader, const SloOp* op, const char** space) {
    const SloSymbol* constant = nullptr;
    switch (sloquery_Operand(shader, static_cast<int64_t>(op->firstArg) + 1, &constant)) {
    case SLOQUERY_OUT_OF_RANGE:
        return false;
    case SLOQUERY_NOT_CONSTANT:
        return true;
    case SLOQUERY_CONSTANT:
        break;
    }
    const char* text = sloquery_String(shader, constant->valueIndex);
    if (text == nullptr)
        return false;
    *space = text;
    return true;
}

// Three components from three operands (four or more operands) or from one constant of
// one or three components.
static bool sloquery_Triple(const SloShader* shader, const SloOp* op, int64_t v, float* out) {
    if (op->argCount >= 4) {
        for (int i = 0; i < 3; ++i) {
            if (!sloquery_ConstantFloat(shader, v + i, &out[i]))
                return false;
        }
        return true;
    }
    const SloSymbol* constant = nullptr;
    if (sloquery_Operand(shader, v, &constant) != SLOQUERY_CONSTANT)
        return false;
    if (constant->components == 3) {
        for (int i = 0; i < 3; ++i) {
            if (!sloquery_Float(shader, constant->valueIndex, i, &out[i]))
                return false;
        }
        return true;
    }
    if (!sloquery_Float(shader, constant->valueIndex, 0, &out[0]))
        return false;
    out[1] = out[0];
    out[2] = out[0];
    return true;
}

// Sixteen elements from sixteen operands (seventeen or more operands) or one constant
// repeated in every element.
static bool sloquery_Matrix(const SloShader* shader, const SloOp* op, int64_t v, float* out) {
    if (op->argCount >= 17) {
        for (int i = 0; i < 16; ++i) {
            if (!sloquery_ConstantFloat(shader, v + i, &out[i]))
                return false;
        }
        return true;
    }
    if (!sloquery_ConstantFloat(shader, v, &out[0]))
        return false;
    for (int i = 1; i < 16; ++i)
        out[i] = out[0];
    return true;
}

// The first initialisation operator of symbol, or null when the symbol has none or its
// run of operators does not lie inside the operator array.
static const SloOp* sloquery_FirstInitOp(const SloShader* shader, const SloSymbol* symbol) {
    if (symbol->initOpStart == 0 || symbol->initOpCount == 0)
        return nullptr;
    int64_t first = static_cast<int64_t>(symbol->initOpStart) - 1;
    if (shader->ops == nullptr || first < 0 || first >= shader->opCount ||
        symbol->initOpCount < 0 || first + symbol->initOpCount > shader->opCount)
        return nullptr;
    const SloOp* op = &shader->ops[first];
    return op->opName != nullptr ? op : nullptr;
}

void SloQuery_DefaultValue(const SloSymbol* symbol, SloArgInfo* record) {
    const SloShader* shader = sloquery_Current();
    if (shader == nullptr || symbol == nullptr) {
        sloquery_NoValue(record);
        return;
    }
    const SloOp* op = sloquery_FirstInitOp(shader, symbol);
    int valueOperand = op != nullptr ? sloquery_ValueOperand(op->opName) : -1;
    if (valueOperand < 0) {
        sloquery_NoValue(record);
        return;
    }
    int64_t v = static_cast<int64_t>(op->firstArg) + valueOperand;
    const char* space = record->space;

    switch (symbol->type) {
    case SLO_TYPE_POINT:
    case SLO_TYPE_VECTOR:
    case SLO_TYPE_NORMAL:
    case SLO_TYPE_COLOR: {
        float triple[3];
        if (!sloquery_Triple(shader, op, v, triple) ||
            (sloquery_IsTripleTransform(op->opName) &&
             !sloquery_TransformSpace(shader, op, &space))) {
            sloquery_NoValue(record);
            return;
        }
        std::memcpy(record->inlineValue, triple, sizeof triple);
        record->value = record->inlineValue;
        break;
    }
    case SLO_TYPE_FLOAT: {
        float one;
        if (!sloquery_ConstantFloat(shader, v, &one)) {
            sloquery_NoValue(record);
            return;
        }
        record->inlineValue[0] = one;
        record->value = record->inlineValue;
        break;
    }
    case SLO_TYPE_MATRIX: {
        float matrix[16];
        if (!sloquery_Matrix(shader, op, v, matrix) ||
            (std::strcmp(op->opName, SLOQUERY_MATRIX_TRANSFORM_OP) == 0 &&
             !sloquery_TransformSpace(shader, op, &space))) {
            sloquery_NoValue(record);
            return;
        }
        std::memcpy(sloqueryMatrix, matrix, sizeof matrix);
        record->value = sloqueryMatrix;
        break;
    }
    case SLO_TYPE_STRING: {
        const SloSymbol* constant = nullptr;
        const char* text = nullptr;
        if (sloquery_Operand(shader, v, &constant) == SLOQUERY_CONSTANT)
            text = sloquery_String(shader, constant->valueIndex);
        if (text == nullptr) {
            sloquery_NoValue(record);
            return;
        }
        record->value = text;
        break;
    }
    default:
        sloquery_NoValue(record);
        return;
    }
    record->space = space;
    record->flags |= SLO_ARG_HASVALUE;
}
