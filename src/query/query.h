// The shader query interface: one current shader and descriptions of its parameters.
#pragma once

#include <cstddef>
#include <cstdio>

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
// the query interface, which overwrites it on the next SloQuery_ParamAt. A parameter is an
// output parameter exactly when its storage is ARG_STORAGE_OUTPUT; nothing else marks one.
// For an array, value is the default of element 0 by the rule of a parameter that is no
// array (the first initialisation operator's value); its whole default is given by
// SloQuery_ArrayDefaultCount and SloQuery_ArrayDefaultAt.
struct SloArgInfo {
    const char* name;
    int type;    // ArgType
    int storage; // ArgStorage
    int detail;  // ArgDetail
    const char* space;
    const void* value; // the default, or null: a float, three floats, sixteen floats or a text
    float inlineValue[3];
    unsigned flags;
    int arrayLength; // 0 when the parameter is no array, negative for one of variable length
};

// Makes the named shader current: reuses the current shader when it was loaded under the
// same name (the same text, not merely its own name from its file), otherwise releases it
// and loads NAME.slo. Returns 0 when a shader is current, else -1.
int SloQuery_Select(const char* name);

// Makes the shader in the size bytes at data current (plain or gzip-compressed, as a file
// holds it), after releasing the current one; name names it in the fault texts as it is,
// and a shader loaded so is never reused by SloQuery_Select. Returns 0 when a shader is
// current, else -1.
int SloQuery_SelectBytes(const void* data, size_t size, const char* name);

// When the last selection that loaded gave no shader because memory ran out: the line that
// says so, "ROUTINE: out of memory (SIZE bytes for WHAT)"; otherwise null.
const char* SloQuery_OutOfMemory();

// For a library, which prints nothing: neither the reports of KNOBWRIGHT_VERBOSE nor the
// defaults dump of VIVI_DUMP_DEFAULTS are printed from now on. Before the first selection.
void SloQuery_SetQuiet();

// What went wrong with the shader of the last selection that loaded one: why it could not
// be found or read, or the damage of the file it was read from, as "FILE:LINE: MESSAGE"
// ("FILE: MESSAGE" when no line is concerned; FILE is NAME.slo, or the name given to
// SloQuery_SelectBytes). Null when it was read from
// a sound file. *printed (when not null) tells whether KNOBWRIGHT_VERBOSE has printed it.
const char* SloQuery_Fault(bool* printed);

// Where the defaults dump (VIVI_DUMP_DEFAULTS) goes: standard output unless changed here
// before the first selection.
void SloQuery_SetDumpStream(std::FILE* stream);

// Sets the shader path that selections search, from text in the form of a "/shaderpath"
// entry ('&' the configured path, '@' the standard one), after the configuration files are
// read; null puts back the configured path. The current shader is released first, so that
// no selection reuses a shader found along another path. Returns 0, or -1 when memory runs
// out.
int SloQuery_UseShaderPath(const char* text);

// The file the current shader was read from, as the opener named it when it opened it (the
// name found along the shader path, such as "./plastic.slo" or "lib/plastic.slo"). Null
// when no shader is current or the current one was not read from a file. The text belongs
// to the current shader.
const char* SloQuery_FilePath();

// The format version of the current shader's file, from its first line (3.0 when that line
// gives none). Returns 0 with *major and *minor set, or -1 (both untouched) when no shader
// is current. Either pointer may be null.
int SloQuery_FormatVersion(int* major, int* minor);

// The whole default of the array parameter at position (from 1; 0 or less gives the first,
// as SloQuery_ParamAt) of the current shader: the number of its elements, element 0, 1,
// 2, ... for as long as each has a value. An element's value comes from a constant array
// that the first initialisation operator assigns whole, overridden by each "_arrayassign"
// of the initialisation code that assigns the parameter at a constant integer index
// (below the length when that is fixed; the last for an index wins). The list never
// outgrows the file's value tables. When element 0 has no value so, the list is the value
// of SloArgInfo.value alone, or empty without one; so is the list of an array whose whole
// default would take the values of the shader's defaults, counted in parameter order, past
// the values of its constant tables plus its operator count, and of every array after it,
// in whatever order they are asked for. The dialog's default stays
// SloArgInfo.value. Returns -1 when the parameter is no array or there is no such
// parameter, -2 when memory runs out for the list, otherwise the count (0: the default is
// null).
int SloQuery_ArrayDefaultCount(int position);

// Element (from 0) of that list, in the form of SloArgInfo.value for the element's type: a
// float, three floats, sixteen floats, or a NUL-terminated text (which belongs to the
// current shader). Null for an element outside 0 .. count - 1 or a parameter that is no
// array. The numbers are the interface's and stay valid until the next call into it.
const void* SloQuery_ArrayDefaultAt(int position, int element);

// Disposes of the current shader, if any.
void SloQuery_Release();

// The current shader's parameter count (symbols of storage parameter or output
// parameter), 0 when no shader is current.
int SloQuery_CountParams();

// ArgType code of the current shader's kind, 0 when none is current or it has no code.
int SloQuery_ShaderKind();

// The current shader's own name, as its file gives it (not the name it was selected by);
// null when none is current. The text belongs to the current shader.
const char* SloQuery_ShaderName();

// The description of the parameter at position (from 1; 0 or less gives the first), or
// null past the last one or when no shader is current.
SloArgInfo* SloQuery_ParamAt(int position);

// Fixed label text of an ArgType code; "unknown type" outside 1..13.
const char* SloQuery_TypeLabel(int code);

// Fixed label texts of an ArgStorage and an ArgDetail code, as the listings give them
// ("output parameter", "uniform"); "unknown storage" and "unknown detail" outside the codes.
const char* SloQuery_StorageLabel(int code);
const char* SloQuery_DetailLabel(int code);

// The floats of one value of an ArgType: 1 for a float, 3 for a point, vector, normal or
// color, 16 for a matrix; 0 for a string or any other type.
int SloQuery_ValueFloats(int type);

// 1 when the current shader is a class: a kind of no code of its own (internal 15) and at
// least one method; 0 otherwise or when no shader is current.
int SloQuery_IsClass();

// The number of roles of the current shader, the kinds its blocks are written as: for a
// class, those its methods bind it as (0 to 4); for any other shader, 1 when its kind has
// a code. 0 when no shader is current.
int SloQuery_CountRoles();

// ArgType code of the role at position (from 1): for a class in the order surface, light,
// displacement, volume; for any other shader its kind. 0 outside 1 .. SloQuery_CountRoles.
int SloQuery_RoleAt(int position);

// The number of methods of the current shader (a plain shader has one named after its
// kind, or none), 0 when no shader is current.
int SloQuery_CountMethods();

// The name of the method at position (from 1), in symbol-table order, or null outside
// 1 .. SloQuery_CountMethods. The text belongs to the current shader.
const char* SloQuery_MethodAt(int position);

// ---------------------------------------------------------------------------------------
// Queries of their own, for the library: each load has its own state and load record, on
// a configuration of its own that it only reads, so loads on one configuration or on
// several run at once. The calls above are the program's, on a state of the interface's.

struct SloQueryState;
struct FsConfig;

// A new state with no current shader, or null when memory runs out. Its loads print
// nothing.
SloQueryState* SloQuery_NewState();
// Releases the state's shader and frees it (null is ignored).
void SloQuery_FreeState(SloQueryState* state);

// Makes NAME.slo, found along config's shader path (or along shaderPath, when not null, in
// the form of -p), the state's current shader (or the shader in the size bytes at data,
// named name), after releasing the current one; a load that would decode more than
// maxBytes bytes (0: no limit) gives none. config is only read. Returns 0 when a shader is
// current, else -1.
int SloQuery_SelectIn(SloQueryState* state, const FsConfig* config, const char* shaderPath,
                      const char* name, unsigned long long maxBytes);
int SloQuery_SelectBytesIn(SloQueryState* state, const FsConfig* config, const void* data,
                           size_t size, const char* name, unsigned long long maxBytes);
void SloQuery_ReleaseIn(SloQueryState* state);

// Why a selection gave no shader, or what damaged the one it gave: the loader's causes.
constexpr int SLOQUERY_CAUSE_NONE = 0;
constexpr int SLOQUERY_CAUSE_NOT_FOUND = 1;
constexpr int SLOQUERY_CAUSE_UNREADABLE = 2;
constexpr int SLOQUERY_CAUSE_DAMAGED = 3;
constexpr int SLOQUERY_CAUSE_TOO_NEW = 4;
constexpr int SLOQUERY_CAUSE_NO_MEMORY = 5;
constexpr int SLOQUERY_CAUSE_TOO_LARGE = 7;

// The outcome of the state's last selection, as SloQuery_OutOfMemory and SloQuery_Fault
// give the program's; and the fault's parts kept whole: its cause (SLOQUERY_CAUSE_*), its
// line (0 when it names none) and its reason.
const char* SloQuery_OutOfMemoryIn(const SloQueryState* state);
const char* SloQuery_FaultIn(const SloQueryState* state);
int SloQuery_FaultCauseIn(const SloQueryState* state);
long long SloQuery_FaultLineIn(const SloQueryState* state);
const char* SloQuery_FaultReasonIn(const SloQueryState* state);

// The state's current shader, as the calls above of the same names give the program's.
int SloQuery_CountParamsIn(const SloQueryState* state);
int SloQuery_ShaderKindIn(const SloQueryState* state);
const char* SloQuery_ShaderNameIn(const SloQueryState* state);
SloArgInfo* SloQuery_ParamAtIn(SloQueryState* state, int position);
const char* SloQuery_FilePathIn(const SloQueryState* state);
int SloQuery_FormatVersionIn(const SloQueryState* state, int* major, int* minor);
int SloQuery_ArrayDefaultCountIn(SloQueryState* state, int position);
const void* SloQuery_ArrayDefaultAtIn(SloQueryState* state, int position, int element);
int SloQuery_IsClassIn(const SloQueryState* state);
int SloQuery_CountRolesIn(const SloQueryState* state);
int SloQuery_RoleAtIn(const SloQueryState* state, int position);
int SloQuery_CountMethodsIn(const SloQueryState* state);
const char* SloQuery_MethodAtIn(SloQueryState* state, int position);

// A new configuration read from environment (NAME=value texts ending at a null; null: the
// process's environment as it is now) as the program reads its own at its first load, its
// shader path then set from shaderPath in the form of -p when not null. Returns 0 with
// *out, or -1 when memory runs out.
int SloQuery_NewConfig(const char* const* environment, const char* shaderPath, FsConfig** out);
void SloQuery_FreeConfig(FsConfig* config);
// The shader path config's loads search.
const char* SloQuery_ConfigShaderPath(const FsConfig* config);

// ---------------------------------------------------------------------------------------
// Every shader along a shader path

// One shader found: its name (the file's name without ".slo") and the file a load by that
// name opens.
struct SloFoundShader {
    char* name;
    char* path;
};

// The shaders found, in byte order of their names, each name once.
struct SloFoundShaders {
    SloFoundShader* shaders;
    size_t count;
};

// Every file ending in ".slo" (on Windows in any case) in a directory of the program's
// shader path (after SloQuery_UseShaderPath), each name once, with the file a load by that
// name finds; a directory that cannot be read is skipped. Reads the configuration first
// when no load has. Returns 0 with *out (which SloQuery_FreeFoundShaders frees; an empty
// list is a result), or -1 when memory runs out.
int SloQuery_FindShaders(SloFoundShaders** out);
// The same along config's shader path.
int SloQuery_FindShadersIn(const FsConfig* config, SloFoundShaders** out);
void SloQuery_FreeFoundShaders(SloFoundShaders* found);

// Whether a load of name would find a file along the program's shader path (or as named),
// without reading it or waiting for a FIFO: 1 when a file is there (readable or not), 0
// when nothing is, -1 when memory runs out.
int SloQuery_CanFind(const char* name);
