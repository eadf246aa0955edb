// Query operations that need the loader's records; for the query module and its tests.
#pragma once

#include "query/query.h"
#include "slo/slo.h"

int sloquery_TranslateType(int internalCode);
int sloquery_TranslateStorage(int internalCode);
int sloquery_TranslateDetail(int internalCode);

// Makes shader (which the interface then owns) current and counts its parameters, after
// releasing any current shader. A null shader leaves no shader current.
void sloquery_Adopt(SloShader* shader);

// The current shader, or null.
const SloShader* sloquery_Current();

// The symbol of the parameter at position (from 1; 0 or less gives the first) of the
// current shader, or null.
const SloSymbol* sloquery_ParamSymbol(int position);

// The shared buffer of a matrix default; a matrix record's value points here.
extern float sloqueryMatrix[16];

// Fills record from symbol of the current shader, ending with SloQuery_DefaultValue.
void SloQuery_Describe(const SloSymbol* symbol, SloArgInfo* record);

// Sets value, inlineValue, flags and, for transformed defaults, space from the symbol's
// first initialisation operator. Every index from the file is range-checked; anything
// unreadable gives the no-value form (flag clear, value null).
void SloQuery_DefaultValue(const SloSymbol* symbol, SloArgInfo* record);

// Forgets the whole array default kept for SloQuery_ArrayDefaultAt, when the current
// shader is released.
void sloquery_ForgetArrayDefault();

// Notes the methods and roles of shader (null: none), which has just become current.
void sloquery_FindRoles(const SloShader* shader);

// Forgets them again, when the current shader is released.
void sloquery_ForgetRoles();

// The role (ArgType code) a method binds a class as, 0 for none.
int sloquery_MethodRole(const SloSymbol* method);
