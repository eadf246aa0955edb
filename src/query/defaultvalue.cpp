// Defaults read back out of a parameter's initialisation operators; whole array defaults.
#include "query/query_internal.h"

#include <cstdint>
#include <cstdlib>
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
static bool sloquery_Float(const SloShader* shader, int64_t slot, int offset, float* out) {
    int64_t index = slot + offset;
    if (shader->floats == nullptr || index < 0 || index >= shader->floatCount)
        return false;
    *out = shader->floats[index];
    return true;
}

static const char* sloquery_String(const SloShader* shader, int64_t slot) {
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

static bool sloquery_IsTriple(int type) {
    return type == SLO_TYPE_POINT || type == SLO_TYPE_VECTOR || type == SLO_TYPE_NORMAL ||
           type == SLO_TYPE_COLOR;
}

// The value op (whose row is row) gives a parameter of internal type, into *value; *space
// becomes the space a transform names. False when it gives none that can be read.
static bool sloquery_OpValue(const SloShader* shader, int type, const SloOp* op,
                             const SloqueryInitOpRow* row, SloqueryValue* value,
                             const char** space) {
    int64_t v = static_cast<int64_t>(op->firstArg) + row->valueOperand;
    if (sloquery_IsTriple(type))
        return sloquery_Triple(shader, op, v, value->numbers) &&
               (row->transform != SLOQUERY_TRIPLE_TRANSFORM ||
                sloquery_TransformSpace(shader, op, space));
    switch (type) {
    case SLO_TYPE_FLOAT:
        return sloquery_ConstantFloat(shader, v, &value->numbers[0]);
    case SLO_TYPE_MATRIX:
        return sloquery_Matrix(shader, op, v, value->numbers) &&
               (row->transform != SLOQUERY_MATRIX_TRANSFORM ||
                sloquery_TransformSpace(shader, op, space));
    case SLO_TYPE_STRING: {
        const SloSymbol* constant = nullptr;
        if (sloquery_Operand(shader, v, &constant) != SLOQUERY_CONSTANT)
            return false;
        value->text = sloquery_String(shader, constant->valueIndex);
        return value->text != nullptr;
    }
    default:
        return false;
    }
}

void SloQuery_DefaultValue(const SloSymbol* symbol, SloArgInfo* record) {
    SloQuery_DefaultValueIn(sloquery_Program(), symbol, record);
}

void SloQuery_DefaultValueIn(SloQueryState* q, const SloSymbol* symbol, SloArgInfo* record) {
    const SloShader* shader = q->shader;
    if (shader == nullptr || symbol == nullptr) {
        sloquery_NoValue(record);
        return;
    }
    const SloOp* op = sloquery_FirstInitOp(shader, symbol);
    const SloqueryInitOpRow* row = op != nullptr ? sloquery_InitOp(op->opName) : nullptr;
    const char* space = record->space;
    SloqueryValue value;
    if (row == nullptr || !sloquery_OpValue(shader, symbol->type, op, row, &value, &space)) {
        sloquery_NoValue(record);
        return;
    }
    if (sloquery_IsTriple(symbol->type)) {
        std::memcpy(record->inlineValue, value.numbers, 3 * sizeof(float));
        record->value = record->inlineValue;
    } else if (symbol->type == SLO_TYPE_FLOAT) {
        record->inlineValue[0] = value.numbers[0];
        record->value = record->inlineValue;
    } else if (symbol->type == SLO_TYPE_MATRIX) {
        std::memcpy(q->matrix, value.numbers, sizeof q->matrix);
        record->value = q->matrix;
    } else {
        record->value = value.text;
    }
    record->space = space;
    record->flags |= SLO_ARG_HASVALUE;
}

// ---------------------------------------------------------------------------------------
// Whole array defaults

// Element element of the constant array constant, read for a parameter of internal type
// by the rules of a parameter that is no array: each element takes the constant's own
// components from its value index on; one number fills a triple, or a matrix's diagonal.
static bool sloquery_ConstantElement(const SloShader* shader, int type, const SloSymbol* constant,
                                     int element, SloqueryValue* value) {
    if (type == SLO_TYPE_STRING) {
        if (constant->type != SLO_TYPE_STRING)
            return false;
        value->text = sloquery_String(shader, static_cast<int64_t>(constant->valueIndex) + element);
        return value->text != nullptr;
    }
    int stride = constant->elementComponents;
    if (stride <= 0)
        return false;
    int64_t slot = constant->valueIndex + static_cast<int64_t>(stride) * element;
    float* out = value->numbers;
    if (sloquery_IsTriple(type)) {
        if (stride == 3) {
            for (int i = 0; i < 3; ++i) {
                if (!sloquery_Float(shader, slot, i, &out[i]))
                    return false;
            }
            return true;
        }
        if (!sloquery_Float(shader, slot, 0, &out[0]))
            return false;
        out[1] = out[0];
        out[2] = out[0];
        return true;
    }
    switch (type) {
    case SLO_TYPE_FLOAT:
        return sloquery_Float(shader, slot, 0, &out[0]);
    case SLO_TYPE_MATRIX: {
        if (constant->type == SLO_TYPE_MATRIX) {
            for (int i = 0; i < 16; ++i) {
                if (!sloquery_Float(shader, slot, i, &out[i]))
                    return false;
            }
            return true;
        }
        float diagonal;
        if (!sloquery_Float(shader, slot, 0, &diagonal))
            return false;
        for (int i = 0; i < 16; ++i)
            out[i] = i % 5 == 0 ? diagonal : 0.0f;
        return true;
    }
    default:
        return false;
    }
}

// Where one element of a whole array default comes from.
enum SloqueryElementKind {
    SLOQUERY_ELEMENT_NONE,     // nothing sets it, or the last operator that does is unreadable
    SLOQUERY_ELEMENT_CONSTANT, // element `element` of the constant array the first operator assigns
    SLOQUERY_ELEMENT_OPERATOR, // the value operand of op (an "_arrayassign" or the first operator)
};

struct SloqueryElementSource {
    SloqueryElementKind kind;
    int element;
    const SloOp* op;
    const SloqueryInitOpRow* row;
};

// The state (SloQueryState) keeps the parameter whose whole default is kept, and the
// current shader's "_arrayassign" operators by destination, made at the first whole
// default asked for, so that each parameter visits only the operators that assign it and
// a file of many arrays over one long run of operators still lists in linear time: those
// that assign symbol s are at the operator positions assignOps[assignFirst[s]] up to
// before assignOps[assignFirst[s + 1]], in operator order.

static void sloquery_ForgetList(SloQueryState* q) {
    std::free(q->arraySources);
    q->arraySources = nullptr;
    q->arraySymbol = nullptr;
    q->arrayConstant = nullptr;
    q->arrayCount = 0;
}

void sloquery_ForgetArrayDefault(SloQueryState* q) {
    sloquery_ForgetList(q);
    std::free(q->assignFirst);
    std::free(q->assignOps);
    q->assignFirst = nullptr;
    q->assignOps = nullptr;
    q->assignIndexed = false;
    q->cutFound = false;
    q->cutFrom = INT64_MAX;
}

// The "_arrayassign" row of the table.
static const SloqueryInitOpRow* const sloqueryArrayAssignRow = sloquery_InitOp("_arrayassign");

// The symbol an operator held in the file assigns element by element: its destination,
// when it is an "_arrayassign" of (at least) destination, index and value. -1 otherwise.
static int sloquery_AssignedSymbol(const SloShader* shader, const SloOp* op) {
    if (op->opName == nullptr || op->argCount < 3 ||
        sloquery_InitOp(op->opName) != sloqueryArrayAssignRow)
        return -1;
    if (shader->args == nullptr || op->firstArg < 0 || op->firstArg >= shader->argCount)
        return -1;
    int symbol = shader->args[op->firstArg];
    return symbol >= 0 && symbol < shader->symbolCount ? symbol : -1;
}

// Makes the index of the "_arrayassign" operators (a counting sort by destination).
// False when memory runs out.
static bool sloquery_IndexAssignments(SloQueryState* q, const SloShader* shader) {
    if (q->assignIndexed)
        return true;
    int symbols = shader->symbols != nullptr && shader->symbolCount > 0 ? shader->symbolCount : 0;
    int stored = shader->ops != nullptr ? shader->opsStored : 0;
    if (stored > shader->opCount)
        stored = shader->opCount;
    int* first = static_cast<int*>(std::calloc(static_cast<size_t>(symbols) + 2, sizeof(int)));
    if (first == nullptr)
        return false;
    int total = 0;
    for (int i = 0; i < stored; ++i) {
        int symbol = sloquery_AssignedSymbol(shader, &shader->ops[i]);
        if (symbol >= 0) {
            ++first[symbol + 2];
            ++total;
        }
    }
    // first[s + 2] counts the operators of s; the sums make first[s + 1] the start of s,
    // and the filling moves it on to the start of s + 1, so that first[s] ends as the
    // start of s.
    for (int s = 2; s < symbols + 2; ++s)
        first[s] += first[s - 1];
    int* ops = total > 0 ? static_cast<int*>(std::malloc(sizeof(int) * static_cast<size_t>(total)))
                         : nullptr;
    if (total > 0 && ops == nullptr) {
        std::free(first);
        return false;
    }
    for (int i = 0; i < stored; ++i) {
        int symbol = sloquery_AssignedSymbol(shader, &shader->ops[i]);
        if (symbol >= 0)
            ops[first[symbol + 1]++] = i;
    }
    q->assignFirst = first;
    q->assignOps = ops;
    q->assignIndexed = true;
    return true;
}

// The constant array that op, the first initialisation operator, assigns whole: a
// one-value initialisation operator whose value operand is a constant of array length
// above 0. Null when op is not one.
static const SloSymbol* sloquery_WholeConstant(const SloShader* shader, const SloOp* op) {
    const SloqueryInitOpRow* row = op != nullptr ? sloquery_InitOp(op->opName) : nullptr;
    if (row == nullptr || row == sloqueryArrayAssignRow || op->argCount != row->valueOperand + 1)
        return nullptr;
    const SloSymbol* constant = nullptr;
    if (sloquery_Operand(shader, static_cast<int64_t>(op->firstArg) + row->valueOperand,
                         &constant) != SLOQUERY_CONSTANT ||
        constant->arrayLength <= 0)
        return nullptr;
    return constant;
}

// The element an "_arrayassign" sets: its index operand, a constant integer from 0 up to
// below limit. -1 when it sets none.
static int64_t sloquery_AssignedElement(const SloShader* shader, const SloOp* op, int64_t limit) {
    float index;
    if (!sloquery_ConstantFloat(shader, static_cast<int64_t>(op->firstArg) + 1, &index))
        return -1;
    // Comparing before converting keeps NaN, infinities and huge values out.
    if (!(index >= 0.0f) || !(static_cast<double>(index) < static_cast<double>(limit)) ||
        index != static_cast<float>(static_cast<int64_t>(index)))
        return -1;
    return static_cast<int64_t>(index);
}

// The most elements a list has room for: an int count, in a block whose size fits a size_t.
static constexpr int64_t SLOQUERY_ROOM_MAX =
    SIZE_MAX / sizeof(SloqueryElementSource) < static_cast<uint64_t>(INT32_MAX)
        ? static_cast<int64_t>(SIZE_MAX / sizeof(SloqueryElementSource))
        : INT32_MAX;

// Finds where each of the first most elements of symbol's whole default comes from (0: none,
// so the list is the first operator's value alone). Returns the count, or -2 when memory runs
// out.
static int sloquery_BuildArrayDefault(SloQueryState* q, const SloShader* shader,
                                      const SloSymbol* symbol, int64_t most) {
    sloquery_ForgetList(q);
    if (!sloquery_IndexAssignments(q, shader))
        return -2;
    // The operators of the initialisation code; only those the file holds can be
    // "_arrayassign" ones.
    int64_t first = static_cast<int64_t>(symbol->initOpStart) - 1;
    int64_t end = first + symbol->initOpCount;
    if (symbol->initOpStart == 0 || symbol->initOpCount <= 0 || first < 0 || end > shader->opCount)
        end = first = 0;
    const SloOp* firstOp = sloquery_FirstInitOp(shader, symbol);
    SloqueryValue scratch;

    // Elements of a fixed length stop at that length, and at most; the constant's own stop
    // where its value table does, so no count here exceeds the file's tables.
    int64_t fixed = symbol->arrayLength > 0 ? symbol->arrayLength : INT64_MAX;
    if (most < fixed)
        fixed = most;
    const SloSymbol* constant = sloquery_WholeConstant(shader, firstOp);
    int64_t fromConstant = 0;
    if (constant != nullptr) {
        while (fromConstant < constant->arrayLength && fromConstant < fixed &&
               sloquery_ConstantElement(shader, symbol->type, constant,
                                        static_cast<int>(fromConstant), &scratch))
            ++fromConstant;
    }
    // The "_arrayassign" operators of the initialisation code that assign this parameter.
    int64_t self = symbol - shader->symbols;
    const int* assign = q->assignOps;
    const int* assignEnd = q->assignOps;
    if (q->assignOps != nullptr) {
        assign += q->assignFirst[self];
        assignEnd += q->assignFirst[self + 1];
    }
    while (assign < assignEnd && *assign < first)
        ++assign;
    while (assignEnd > assign && assignEnd[-1] >= end)
        --assignEnd;
    int64_t assigns = assignEnd - assign;

    // Only elements 0 .. count - 1 are listed, so no assigned index at or past the constant's
    // elements and the assignments together can be among them. One more slot holds the
    // first operator's value when element 0 has none.
    int64_t room = fromConstant + assigns + 1;
    if (room > SLOQUERY_ROOM_MAX) {
        room = SLOQUERY_ROOM_MAX;
        fromConstant = fromConstant < room - 1 ? fromConstant : room - 1;
    }
    auto* sources = static_cast<SloqueryElementSource*>(
        std::calloc(static_cast<size_t>(room), sizeof(SloqueryElementSource)));
    if (sources == nullptr)
        return -2;
    for (int64_t e = 0; e < fromConstant; ++e)
        sources[e] = {SLOQUERY_ELEMENT_CONSTANT, static_cast<int>(e), nullptr, nullptr};
    int64_t limit = room - 1 < fixed ? room - 1 : fixed;
    for (; assign < assignEnd; ++assign) {
        const SloOp* op = &shader->ops[*assign];
        int64_t element = sloquery_AssignedElement(shader, op, limit);
        if (element < 0)
            continue;
        const char* space = nullptr;
        // The last assignment of an element wins, even when its value cannot be read.
        if (sloquery_OpValue(shader, symbol->type, op, sloqueryArrayAssignRow, &scratch, &space))
            sources[element] = {SLOQUERY_ELEMENT_OPERATOR, 0, op, sloqueryArrayAssignRow};
        else
            sources[element] = {SLOQUERY_ELEMENT_NONE, 0, nullptr, nullptr};
    }
    int count = 0;
    while (count < room - 1 && sources[count].kind != SLOQUERY_ELEMENT_NONE)
        ++count;
    if (count == 0 && firstOp != nullptr) {
        // Element 0 has no value: the list is the first operator's value, as for a
        // parameter that is no array.
        const SloqueryInitOpRow* row = sloquery_InitOp(firstOp->opName);
        const char* space = nullptr;
        if (row != nullptr &&
            sloquery_OpValue(shader, symbol->type, firstOp, row, &scratch, &space)) {
            sources[0] = {SLOQUERY_ELEMENT_OPERATOR, 0, firstOp, row};
            count = 1;
        }
    }
    q->arraySymbol = symbol;
    q->arrayConstant = constant;
    q->arraySources = sources;
    q->arrayCount = count;
    return count;
}

// The values one element of a parameter of internal type holds: its floats, or one text.
static int64_t sloquery_ElementValues(int type) {
    if (sloquery_IsTriple(type))
        return 3;
    switch (type) {
    case SLO_TYPE_FLOAT:
    case SLO_TYPE_STRING:
        return 1;
    case SLO_TYPE_MATRIX:
        return 16;
    default:
        return 0;
    }
}

// The values the defaults of all a shader's parameters may hold together: as many as its
// constant tables hold, plus one for each operator it holds. Many arrays that assign one
// long constant, or matrices that spread each float over sixteen, would otherwise make a
// listing that grows with the square of its file.
static int64_t sloquery_ValueBound(const SloShader* shader) {
    int64_t ops = shader->ops != nullptr ? shader->opsStored : 0;
    if (ops > shader->opCount)
        ops = shader->opCount;
    return (shader->floatCount > 0 ? shader->floatCount : 0) +
           (shader->stringCount > 0 ? shader->stringCount : 0) + (ops > 0 ? ops : 0);
}

// Counts the values of the parameters' defaults in their order, each array by its whole
// default, and notes the first array that would take the count past the bound: from it on,
// every array's default is the first operator's value alone, whatever order they are asked
// for in. An array is counted only up to one element past what is left, so the count costs
// no more than the bound. False when memory runs out.
static bool sloquery_FindCut(SloQueryState* q, const SloShader* shader) {
    if (q->cutFound)
        return true;
    int64_t bound = sloquery_ValueBound(shader);
    int64_t used = 0;
    int64_t cut = INT64_MAX;
    SloqueryValue scratch;
    for (int position = 1; position <= SloQuery_CountParamsIn(q); ++position) {
        const SloSymbol* symbol = sloquery_ParamSymbolIn(q, position);
        int64_t each = symbol != nullptr ? sloquery_ElementValues(symbol->type) : 0;
        if (each == 0)
            continue;
        if (symbol->arrayLength == 0) {
            const SloOp* op = sloquery_FirstInitOp(shader, symbol);
            const SloqueryInitOpRow* row = op != nullptr ? sloquery_InitOp(op->opName) : nullptr;
            const char* space = nullptr;
            if (row != nullptr && sloquery_OpValue(shader, symbol->type, op, row, &scratch, &space))
                used += each;
            continue;
        }
        int64_t fits = used < bound ? (bound - used) / each : 0;
        int elements = sloquery_BuildArrayDefault(q, shader, symbol, fits + 1);
        if (elements == -2) {
            sloquery_ForgetList(q);
            return false;
        }
        if (elements > fits) {
            cut = symbol - shader->symbols;
            break;
        }
        used += elements * each;
    }
    // The list last built was counted with a limit: it is not kept.
    sloquery_ForgetList(q);
    q->cutFrom = cut;
    q->cutFound = true;
    return true;
}

// The kept whole default of the array parameter at position, built when another one is
// kept. Returns the count, -1 for no array parameter, -2 when memory runs out.
static int sloquery_ArrayDefault(SloQueryState* q, int position) {
    const SloShader* shader = q->shader;
    const SloSymbol* symbol = sloquery_ParamSymbolIn(q, position);
    if (shader == nullptr || symbol == nullptr || symbol->arrayLength == 0)
        return -1;
    if (symbol == q->arraySymbol)
        return q->arrayCount;
    if (!sloquery_FindCut(q, shader))
        return -2;
    bool cut = symbol - shader->symbols >= q->cutFrom;
    return sloquery_BuildArrayDefault(q, shader, symbol, cut ? 0 : INT64_MAX);
}

int SloQuery_ArrayDefaultCount(int position) {
    return sloquery_ArrayDefault(sloquery_Program(), position);
}

int SloQuery_ArrayDefaultCountIn(SloQueryState* q, int position) {
    return sloquery_ArrayDefault(q, position);
}

const void* SloQuery_ArrayDefaultAt(int position, int element) {
    return SloQuery_ArrayDefaultAtIn(sloquery_Program(), position, element);
}

const void* SloQuery_ArrayDefaultAtIn(SloQueryState* q, int position, int element) {
    int count = sloquery_ArrayDefault(q, position);
    if (element < 0 || element >= count)
        return nullptr;
    const SloShader* shader = q->shader;
    const SloqueryElementSource& source = q->arraySources[element];
    int type = q->arraySymbol->type;
    const char* space = nullptr;
    bool read =
        source.kind == SLOQUERY_ELEMENT_CONSTANT
            ? sloquery_ConstantElement(shader, type, q->arrayConstant, source.element, &q->element)
            : sloquery_OpValue(shader, type, source.op, source.row, &q->element, &space);
    if (!read)
        return nullptr;
    if (type == SLO_TYPE_STRING)
        return q->element.text;
    return q->element.numbers;
}
