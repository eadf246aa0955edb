// Default values read back out of a parameter's initialisation operators.
#include "query/query_internal.h"

#include <cstdint>
#include <cstring>

// Which transform an initialisation operator is: its operand 1 then names the space.
enum SloqueryTransform {
    SLOQUERY_NO_TRANSFORM,
    SLOQUERY_TRIPLE_TRANSFORM,
    SLOQUERY_MATRIX_TRANSFORM
};

// An operator that can initialise a parameter, the operand (0 = destination) where its
// value starts, and whether it is a transform.
struct SloqueryInitOpRow {
    const char* opName;
    int valueOperand;
    SloqueryTransform transform;
};

static const SloqueryInitOpRow sloqueryInitOpTable[] = {
    {"_assign", 1, SLOQUERY_NO_TRANSFORM},
    {"_color", 1, SLOQUERY_NO_TRANSFORM},
    {"_point", 1, SLOQUERY_NO_TRANSFORM},
    {"_pointtransform", 2, SLOQUERY_TRIPLE_TRANSFORM},
    {"_vectortransform", 2, SLOQUERY_TRIPLE_TRANSFORM},
    {"_normaltransform", 2, SLOQUERY_TRIPLE_TRANSFORM},
    {"_assignmatrix", 1, SLOQUERY_NO_TRANSFORM},
    {"_matrix", 1, SLOQUERY_NO_TRANSFORM},
    {"_matrixtransform", 2, SLOQUERY_MATRIX_TRANSFORM},
    {"_arrayassign", 2, SLOQUERY_NO_TRANSFORM},
};

// Where an operand's value lives: a constant's slot, or why there is none.
enum SloqueryOperand { SLOQUERY_CONSTANT, SLOQUERY_NOT_CONSTANT, SLOQUERY_OUT_OF_RANGE };

static void sloquery_NoValue(SloArgInfo* record) {
    record->flags &= ~SLO_ARG_HASVALUE;
    record->value = nullptr;
}

// The row of an initialisation operator, or null. Every name in the table starts with '_',
// so most other names are turned away by their first two characters without a full compare.
static const SloqueryInitOpRow* sloquery_InitOp(const char* opName) {
    if (opName[0] != '_')
        return nullptr;
    for (const SloqueryInitOpRow& row : sloqueryInitOpTable) {
        if (row.opName[1] == opName[1] && std::strcmp(row.opName + 1, opName + 1) == 0)
            return &row;
    }
    return nullptr;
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
    // A constant's slot is its value index, and slot -1 is what marks an operand that is
    // no constant: a constant whose value index is -1 counts as none.
    if (symbol->storage != SLO_STORAGE_CONSTANT || symbol->valueIndex == -1)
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

// Sixteen elements from sixteen operands (seventeen or more operands) or from one constant:
// a matrix constant's sixteen stored floats, or any other constant's float on the diagonal
// of a matrix of zeros, as "matrix m = 1" is the identity.
static bool sloquery_Matrix(const SloShader* shader, const SloOp* op, int64_t v, float* out) {
    if (op->argCount >= 17) {
        for (int i = 0; i < 16; ++i) {
            if (!sloquery_ConstantFloat(shader, v + i, &out[i]))
                return false;
        }
        return true;
    }
    const SloSymbol* constant = nullptr;
    if (sloquery_Operand(shader, v, &constant) != SLOQUERY_CONSTANT)
        return false;
    if (constant->type == SLO_TYPE_MATRIX) {
        for (int i = 0; i < 16; ++i) {
            if (!sloquery_Float(shader, constant->valueIndex, i, &out[i]))
                return false;
        }
        return true;
    }
    float diagonal;
    if (!sloquery_Float(shader, constant->valueIndex, 0, &diagonal))
        return false;
    for (int i = 0; i < 16; ++i)
        out[i] = i % 5 == 0 ? diagonal : 0.0f;
    return true;
}

// The first initialisation operator of symbol, or null when the symbol has none or its
// run of operators does not lie inside the operators the shader claims. A claimed operator
// the input ended before is "_nil", which gives no value.
static const SloOp* sloquery_FirstInitOp(const SloShader* shader, const SloSymbol* symbol) {
    if (symbol->initOpStart == 0 || symbol->initOpCount == 0)
        return nullptr;
    int64_t first = static_cast<int64_t>(symbol->initOpStart) - 1;
    if (first < 0 || symbol->initOpCount < 0 || first + symbol->initOpCount > shader->opCount)
        return nullptr;
    const SloOp* op = Slo_OpAt(shader, first);
    return op != nullptr && op->opName != nullptr ? op : nullptr;
}

void SloQuery_DefaultValue(const SloSymbol* symbol, SloArgInfo* record) {
    const SloShader* shader = sloquery_Current();
    if (shader == nullptr || symbol == nullptr) {
        sloquery_NoValue(record);
        return;
    }
    const SloOp* op = sloquery_FirstInitOp(shader, symbol);
    const SloqueryInitOpRow* row = op != nullptr ? sloquery_InitOp(op->opName) : nullptr;
    if (row == nullptr) {
        sloquery_NoValue(record);
        return;
    }
    int64_t v = static_cast<int64_t>(op->firstArg) + row->valueOperand;
    const char* space = record->space;

    switch (symbol->type) {
    case SLO_TYPE_POINT:
    case SLO_TYPE_VECTOR:
    case SLO_TYPE_NORMAL:
    case SLO_TYPE_COLOR: {
        float triple[3];
        if (!sloquery_Triple(shader, op, v, triple) ||
            (row->transform == SLOQUERY_TRIPLE_TRANSFORM &&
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
            (row->transform == SLOQUERY_MATRIX_TRANSFORM &&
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
