// Query operations that need the loader's records; for the query module and its tests.
#pragma once

#include "query/query.h"
#include "slo/slo.h"

int sloquery_TranslateType(int internalCode);
int sloquery_TranslateStorage(int internalCode);
int sloquery_TranslateDetail(int internalCode);

// Makes shader (which the interface then owns) current and counts its parameters, after
// releasing any current shader. A null shader leaves no shader current.
void sloquery_AdoptIn(SloQueryState* q, SloShader* shader);
void sloquery_Adopt(SloShader* shader);

// The current shader, or null.
const SloShader* sloquery_Current();

// The symbol of the parameter at position (from 1; 0 or less gives the first) of the
// current shader, or null.
const SloSymbol* sloquery_ParamSymbolIn(const SloQueryState* q, int position);
const SloSymbol* sloquery_ParamSymbol(int position);

// One value of a parameter or of an array element: numbers for the float types (1, 3 or
// 16 of them), the text for a string.
struct SloqueryValue {
    float numbers[16];
    const char* text;
};

struct SloqueryElementSource;

// A query's state: its current shader, what it hands out, and the load that read it. The
// program's selections use one of the interface's own; the library makes one per load.
struct SloQueryState {
    SloShader* shader;
    // The current shader was loaded from bytes in memory: its name says nothing of a file.
    bool fromBytes;
    int paramCount;
    // The symbol positions of the current shader's parameters, in table order, so that a
    // position finds its parameter at once; null when there are none or the allocation
    // failed (the parameters are then found by walking the symbols).
    int* paramIndex;
    SloArgInfo record;
    float matrix[16]; // a matrix record's value points here
    // The load the state's own selections read with (null: the program's).
    SloLoad* load;
    // The methods and roles of the current shader (roles.cpp): the method handed out last
    // (its position from 1, 0 for none) and its symbol position, so that a walk over the
    // methods in order reads the symbols once.
    bool isClass;
    int roles[4];
    int roleCount;
    int methodCount;
    int methodCursor;
    int methodSymbol;
    // The parameter whose whole default is kept (null: none), the constant array its first
    // operator assigns, and where each of its count elements comes from
    // (defaultvalue.cpp).
    const SloSymbol* arraySymbol;
    const SloSymbol* arrayConstant;
    SloqueryElementSource* arraySources;
    int arrayCount;
    SloqueryValue element; // the value SloQuery_ArrayDefaultAt hands out last
    // The current shader's "_arrayassign" operators by destination, made at the first
    // whole default asked for.
    bool assignIndexed;
    int* assignFirst;
    int* assignOps;
    // The symbol index of the first array parameter whose whole default is cut to the
    // first operator's value (INT64_MAX: none), found at the first whole default asked for.
    bool cutFound;
    int64_t cutFrom;
};

// The program's state, which the calls without a state use.
SloQueryState* sloquery_Program();

// The shared buffer of the program's matrix default.
extern float (&sloqueryMatrix)[16];

// Fills record from symbol of the current shader, ending with SloQuery_DefaultValue.
void SloQuery_DescribeIn(SloQueryState* q, const SloSymbol* symbol, SloArgInfo* record);
void SloQuery_Describe(const SloSymbol* symbol, SloArgInfo* record);

// Sets value, inlineValue, flags and, for transformed defaults, space from the symbol's
// first initialisation operator. Every index from the file is range-checked; anything
// unreadable gives the no-value form (flag clear, value null).
void SloQuery_DefaultValueIn(SloQueryState* q, const SloSymbol* symbol, SloArgInfo* record);
void SloQuery_DefaultValue(const SloSymbol* symbol, SloArgInfo* record);

// Forgets the whole array default kept for SloQuery_ArrayDefaultAt, when the current
// shader is released.
void sloquery_ForgetArrayDefault(SloQueryState* q);

// Notes the methods and roles of shader (null: none), which has just become current.
void sloquery_FindRoles(SloQueryState* q, const SloShader* shader);

// Forgets them again, when the current shader is released.
void sloquery_ForgetRoles(SloQueryState* q);

// The role (ArgType code) a method binds a class as, 0 for none.
int sloquery_MethodRole(const SloSymbol* method);
