// The shader query interface: one current shader and descriptions of its parameters.
#pragma once

// Public type codes (ArgType); shader kinds use the same codes.
constexpr int ARG_TYPE_UNKNOWN = 0;
constexpr int ARG_TYPE_POINT = 1;
constexpr int ARG_TYPE_COLOR = 2;
constexpr int ARG_TYPE_FLOAT = 3;
constexpr int ARG_TYPE_STRING = 4;
constexpr int ARG_TYPE_SURFACE = 5;
constexpr int ARG_TYPE_LIGHT = 6;
constexpr int ARG_TYPE_DISPLACEMENT = 7;
constexpr int ARG_TYPE_VOLUME = 8;
constexpr int ARG_TYPE_TRANSFORMATION = 9;
constexpr int ARG_TYPE_IMAGER = 10;
constexpr int ARG_TYPE_VECTOR = 11;
constexpr int ARG_TYPE_NORMAL = 12;
constexpr int ARG_TYPE_MATRIX = 13;

// Public storage codes (ArgStorage).
constexpr int ARG_STORAGE_UNKNOWN = 0;
constexpr int ARG_STORAGE_CONSTANT = 1;
constexpr int ARG_STORAGE_VARIABLE = 2;
constexpr int ARG_STORAGE_TEMPORARY = 3;
constexpr int ARG_STORAGE_PARAMETER = 4;
constexpr int ARG_STORAGE_OUTPUT = 5;
constexpr int ARG_STORAGE_GSTATE = 6;

// Public detail codes (ArgDetail).
constexpr int ARG_DETAIL_UNKNOWN = 0;
constexpr int ARG_DETAIL_VARYING = 1;
constexpr int ARG_DETAIL_UNIFORM = 2;

// Bit of SloArgInfo::flags set when the record carries a default value.
constexpr unsigned SLO_ARG_HASVALUE = 0x1;

// Description of one parameter. Texts belong to the current shader; the record itself to
// the query interface, which overwrites it on the next SloQuery_ParamAt.
struct SloArgInfo {
    const char* name;
    int type;    // ArgType
    int storage; // ArgStorage
    int detail;  // ArgDetail
    const char* space;
    const void* value; // the default, or null: a float, three floats, sixteen floats or a text
    float inlineValue[3];
    unsigned flags;
    int arrayLength; // 0 when the parameter is no array
};

// Makes the named shader current: reuses the current shader when it was loaded under the
// same name (the same text, not merely its own name from its file), otherwise releases it
// and loads NAME.slo. Returns 0 when a shader is current, else -1.
int SloQuery_Select(const char* name);

// Disposes of the current shader, if any.
void SloQuery_Release();

// The current shader's parameter count (symbols of storage parameter or output
// parameter), 0 when no shader is current.
int SloQuery_CountParams();

// ArgType code of the current shader's kind, 0 when none is current or it has no code.
int SloQuery_ShaderKind();

// The description of the parameter at position (from 1; 0 or less gives the first), or
// null past the last one or when no shader is current.
SloArgInfo* SloQuery_ParamAt(int position);

// Fixed label text of an ArgType code; "unknown type" outside 1..13.
const char* SloQuery_TypeLabel(int code);
