// Generator of reproducible compiled shader objects for the benchmarks.
#include "corpus.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

// File type codes and storage and detail codes written into symbol lines.
constexpr int T_POINT = 2;
constexpr int T_COLOR = 3;
constexpr int T_FLOAT = 4;
constexpr int T_STRING = 6;
constexpr int T_MATRIX = 20;
constexpr int T_VECTOR = 21;
constexpr int T_NORMAL = 22;

constexpr int S_CONSTANT = 2;
constexpr int S_VARIABLE = 3;
constexpr int S_TEMPORARY = 4;
constexpr int S_PARAMETER = 5;
constexpr int S_GSTATE = 10;
constexpr int S_OUTPUT = 13;

constexpr int D_VARYING = 2;
constexpr int D_UNIFORM = 3;

// Characters without the terminating NUL: name buffers are declared one larger, and addSymbol
// aborts on anything longer.
constexpr int NAME_MAX_CHARS = 31;
// Counted without the newline; serialise aborts when a definition line exceeds it, which a long
// spec name can cause.
constexpr int DEF_LINE_MAX_CHARS = 98;

uint64_t corpus_Next(CorpusRandom* random) {
    // splitmix64: the same sequence on every platform and compiler.
    uint64_t z = (random->state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Takes one 64-bit draw modulo n, so the bias is negligible for the small n used here. A zero n
// would divide by zero, and a negative one would turn into a huge unsigned divisor. Each call
// advances the generator by one step, so adding or removing a call changes every value drawn after
// it.
int corpus_Below(CorpusRandom* random, int n) {
    return static_cast<int>(corpus_Next(random) % static_cast<uint64_t>(n));
}

namespace {

// One line of the symbol section. A symbol's position in Builder::syms is the number by which
// operands refer to it, so symbols are appended and never reordered or removed.
struct Sym {
    char name[NAME_MAX_CHARS + 1];
    int type;
    int storage;
    // Position of a space name in Builder::strings, or -1 for none; 0 cannot mean none because it
    // is a valid position.
    int space;
    // For a constant, the position of its first number in Builder::floats or of its text in
    // Builder::strings; stays 0 for other symbols.
    int value;
    int detail;
    int initCount;
    int v8;
    // Counts operators from 1, so 0 is left for symbols without initialisation code.
    int initStart;
    int v10;
    int v11;
    int v12;
    int arrayLength; // written as a 13th field when not 0
};

// One operator line. Its operands are not held here: they are the argc consecutive entries of
// Builder::args that begin at first.
struct Op {
    int name; // position in corpusOpNames
    int argc;
    int first;
};

struct OpName {
    const char* name;
    int argc; // operands of a body operator (destination included)
};

// Initialisation operators first (their positions are the OP_* constants), then the
// operators of shader bodies.
const OpName corpusOpNames[] = {
    {"_assign", 2},
    {"_color", 4},
    {"_point", 4},
    {"_pointtransform", 3},
    {"_vectortransform", 3},
    {"_normaltransform", 3},
    {"_assignmatrix", 2},
    {"_matrix", 17},
    {"_matrixtransform", 18},
    {"_arrayassign", 3},
    // body
    {"_add", 3},
    {"_sub", 3},
    {"_mul", 3},
    {"_div", 3},
    {"_neg", 2},
    {"_dot", 3},
    {"_cross", 3},
    {"_normalize", 2},
    {"_length", 2},
    {"_distance", 3},
    {"_faceforward", 3},
    {"_reflect", 3},
    {"_refract", 4},
    {"_mix", 4},
    {"_smoothstep", 4},
    {"_clamp", 4},
    {"_step", 3},
    {"_min", 3},
    {"_max", 3},
    {"_abs", 2},
    {"_floor", 2},
    {"_mod", 3},
    {"_pow", 3},
    {"_sqrt", 2},
    {"_exp", 2},
    {"_log", 2},
    {"_sin", 2},
    {"_cos", 2},
    {"_noise", 2},
    {"_cellnoise", 2},
    {"_texture", 3},
    {"_texture3", 4},
    {"_environment", 3},
    {"_shadow", 3},
    {"_bump", 4},
    {"_calculatenormal", 2},
    {"_area", 2},
    {"_Du", 2},
    {"_Dv", 2},
    {"_ambient", 1},
    {"_diffuse", 2},
    {"_specular", 3},
    {"_phong", 3},
    {"_illuminance", 3},
    {"_illuminate", 3},
    {"_solar", 2},
    {"_lt", 3},
    {"_gt", 3},
    {"_le", 3},
    {"_eq", 3},
    {"_ne", 3},
    {"_and", 3},
    {"_or", 3},
    {"_not", 2},
    {"_if", 1},
    {"_else", 0},
    {"_endif", 0},
    {"_for", 1},
    {"_endfor", 0},
    {"_break", 0},
    {"_return", 0},
    {"_comp", 3},
    {"_setcomp", 3},
    {"_xcomp", 2},
    {"_ycomp", 2},
    {"_zcomp", 2},
    {"_transform", 3},
    {"_vtransform", 3},
    {"_ntransform", 3},
    {"_ctransform", 3},
    {"_printf", 2},
    {"_format", 3},
    {"_concat", 3},
    {"_match", 3},
    {"_arrayref", 3},
    {"_spline", 5},
    {"_assign", 2},
    {"_color", 4},
    {"_point", 4},
    {"_luminance", 2},
};
// These positions are kept in step with corpusOpNames by hand: inserting or moving a row among the
// first ten means renumbering them.
constexpr int OP_ASSIGN = 0;
constexpr int OP_COLOR = 1;
constexpr int OP_POINT = 2;
constexpr int OP_POINTTRANSFORM = 3;
constexpr int OP_VECTORTRANSFORM = 4;
constexpr int OP_NORMALTRANSFORM = 5;
constexpr int OP_ASSIGNMATRIX = 6;
constexpr int OP_MATRIX = 7;
constexpr int OP_MATRIXTRANSFORM = 8;
constexpr int OP_ARRAYASSIGN = 9;
// addBodyOps draws from this position to the end of the table. "_assign", "_color" and "_point"
// are listed again past it so that bodies can use them too. Adding a body row needs no new
// constant, but it changes the range of the draw and so the output for every seed.
constexpr int OP_FIRST_BODY = 10;
constexpr int OP_NAME_COUNT = static_cast<int>(sizeof corpusOpNames / sizeof corpusOpNames[0]);

struct GlobalVar {
    const char* name;
    int type;
    int detail;
};

// "dtime" is not a known global: the loader reports it and loads it all the same.
const GlobalVar corpusGlobals[] = {
    {"P", T_POINT, D_VARYING},      {"N", T_NORMAL, D_VARYING},    {"Ng", T_NORMAL, D_VARYING},
    {"I", T_VECTOR, D_VARYING},     {"E", T_POINT, D_UNIFORM},     {"s", T_FLOAT, D_VARYING},
    {"t", T_FLOAT, D_VARYING},      {"u", T_FLOAT, D_VARYING},     {"v", T_FLOAT, D_VARYING},
    {"du", T_FLOAT, D_VARYING},     {"dv", T_FLOAT, D_VARYING},    {"dPdu", T_VECTOR, D_VARYING},
    {"dPdv", T_VECTOR, D_VARYING},  {"Cs", T_COLOR, D_VARYING},    {"Os", T_COLOR, D_VARYING},
    {"Ci", T_COLOR, D_VARYING},     {"Oi", T_COLOR, D_VARYING},    {"L", T_VECTOR, D_VARYING},
    {"Cl", T_COLOR, D_VARYING},     {"Ps", T_POINT, D_VARYING},    {"time", T_FLOAT, D_UNIFORM},
    {"ncomps", T_FLOAT, D_UNIFORM}, {"dtime", T_FLOAT, D_UNIFORM},
};

const char* const corpusParamWords[] = {
    "Ka",
    "Kd",
    "Ks",
    "Kr",
    "Kt",
    "roughness",
    "specularcolor",
    "diffusecolor",
    "opacity",
    "bumpheight",
    "frequency",
    "amplitude",
    "octaves",
    "lacunarity",
    "gain",
    "offset",
    "texturename",
    "envname",
    "shadowname",
    "mapname",
    "blur",
    "width",
    "filter",
    "ior",
    "fresnel",
    "samples",
    "intensity",
    "lightcolor",
    "from",
    "to",
    "coneangle",
    "penumbra",
    "falloff",
    "decay",
    "density",
    "scatter",
    "tint",
    "gamma",
    "exposure",
    "saturation",
    "xform",
    "basis",
    "origin",
    "direction",
    "up",
    "scale",
    "rotation",
    "layer",
    "weight",
    "mask",
    "mixcolor",
    "edgecolor",
    "veincolor",
    "ringscale",
    "grain",
    "txtscale",
    "label",
};
constexpr int PARAM_WORD_COUNT =
    static_cast<int>(sizeof corpusParamWords / sizeof corpusParamWords[0]);

const char* const corpusLocalWords[] = {"Nf",  "V",  "Ct", "Ot",  "H",  "R",  "amp", "freq",
                                        "lum", "pp", "nn", "sum", "ss", "tt", "dir"};
constexpr int LOCAL_WORD_COUNT =
    static_cast<int>(sizeof corpusLocalWords / sizeof corpusLocalWords[0]);

const char* const corpusSpaces[] = {"shader", "world", "current", "object", "camera",
                                    "eye",    "NDC",   "raster",  "screen"};
constexpr int SPACE_COUNT = static_cast<int>(sizeof corpusSpaces / sizeof corpusSpaces[0]);

// Kept as text rather than numbers, so that each one reaches the file spelled exactly as here.
const char* const corpusCommonFloats[] = {
    "0",   "1",     "0.5", "0.25", "0.75", "2",   "0.1",        "0.05",         "10",    "0.8",
    "100", "0.001", "-1",  "1.5",  "4",    "0.2", "3.14159274", "0.0174532924", "1e-06", "0.9",
};
constexpr int COMMON_FLOAT_COUNT =
    static_cast<int>(sizeof corpusCommonFloats / sizeof corpusCommonFloats[0]);

// Everything gathered for one shader before it is written. The parameters are the first symbols,
// so parameter p is also symbol p; setSpaces, addInitCode and sourceOperand rely on that. The
// vectors only grow, apart from temps and locals, which are sliding windows over recent symbols.
struct Builder {
    CorpusRandom rng;
    std::vector<std::string> strings;
    std::unordered_map<std::string, int> stringIndex;
    std::vector<std::string> floats;
    std::vector<Sym> syms;
    // The key is the spelling, not the value: "0.1" and "1e-01" would be two constants.
    std::unordered_map<std::string, int> floatConsts;  // text -> constant symbol
    std::unordered_map<std::string, int> stringConsts; // text -> constant symbol
    std::vector<int> args;
    std::vector<Op> ops;
    // Symbol numbers of the latest 64 temporaries at most, the ones a new operator may still refer
    // to.
    std::vector<int> temps;
    // Symbol numbers of the latest 16 local variables at most.
    std::vector<int> locals;
    std::vector<int> globals;
    int paramCount = 0;
    // Shared by the "$c" and "$s" names, so a number is used once across both kinds.
    int constSerial = 0;
    int tempSerial = 0;
    int localSerial = 0;
    int textureCount = 0;
};

int below(Builder* b, int n) {
    return corpus_Below(&b->rng, n);
}

// Returns the position of text in the string table and adds it only when it is new, so equal texts
// share one entry whether they come from a constant or from a symbol's space.
int addString(Builder* b, const std::string& text) {
    auto found = b->stringIndex.find(text);
    if (found != b->stringIndex.end())
        return found->second;
    int index = static_cast<int>(b->strings.size());
    b->strings.push_back(text);
    b->stringIndex.emplace(text, index);
    return index;
}

// Appends a symbol and returns its number. The append may move the whole vector, so a Sym pointer
// taken earlier must not be used after this call or after any function that creates constants.
int addSymbol(Builder* b, const char* name, int type, int storage, int detail) {
    Sym sym;
    // Fields that no caller sets later are written to the file as 0.
    std::memset(&sym, 0, sizeof sym);
    size_t length = std::strlen(name);
    if (length > NAME_MAX_CHARS) {
        std::fprintf(stderr, "make_corpus: symbol name too long: %s\n", name);
        std::abort();
    }
    // The length check above leaves room for the NUL: a name of 31 characters fills the array
    // exactly.
    std::memcpy(sym.name, name, length + 1);
    sym.type = type;
    sym.storage = storage;
    sym.space = -1;
    sym.detail = detail;
    b->syms.push_back(sym);
    return static_cast<int>(b->syms.size()) - 1;
}

// Mixes four spellings: 30% from the common list, 50% fractions from 0 up to 0.99999, 12% values
// from -1000 to 999.999, and 8% tiny values from 1e-9 to 9.9999e-5 in exponent form. The common
// texts repeat often, which gives floatConst something to share.
std::string randomFloatText(Builder* b) {
    char text[32];
    int form = below(b, 100);
    if (form < 30)
        return corpusCommonFloats[below(b, COMMON_FLOAT_COUNT)];
    if (form < 80) {
        double value = below(b, 100000) / 100000.0;
        // One to five significant digits vary the text length: 0.04217 with two digits becomes
        // "0.042".
        std::snprintf(text, sizeof text, "%.*g", 1 + below(b, 5), value);
    } else if (form < 92) {
        double value = (below(b, 2000000) - 1000000) / 1000.0;
        std::snprintf(text, sizeof text, "%.6g", value);
    } else {
        double value = (1 + below(b, 99999)) * 1e-9;
        std::snprintf(text, sizeof text, "%.4e", value);
    }
    return text;
}

// A float constant symbol, shared by every use of the same text.
int floatConst(Builder* b, const std::string& text) {
    auto found = b->floatConsts.find(text);
    if (found != b->floatConsts.end())
        return found->second;
    char name[NAME_MAX_CHARS + 1];
    std::snprintf(name, sizeof name, "$c%d", ++b->constSerial);
    int sym = addSymbol(b, name, T_FLOAT, S_CONSTANT, D_UNIFORM);
    // Taken before the push, while the table size is still the position the new text will get.
    b->syms[sym].value = static_cast<int>(b->floats.size());
    b->floats.push_back(text);
    b->floatConsts.emplace(text, sym);
    return sym;
}

int randomFloatConst(Builder* b) {
    return floatConst(b, randomFloatText(b));
}

// A three-component constant of the given type, its floats consecutive in the table.
int tripleConst(Builder* b, int type) {
    char name[NAME_MAX_CHARS + 1];
    std::snprintf(name, sizeof name, "$c%d", ++b->constSerial);
    int sym = addSymbol(b, name, type, S_CONSTANT, D_UNIFORM);
    // The three texts pushed next take positions value, value + 1 and value + 2; randomFloatText
    // adds nothing to the table itself, so no other number can come between them. Triples are not
    // entered in floatConsts, so each call makes a new symbol.
    b->syms[sym].value = static_cast<int>(b->floats.size());
    for (int i = 0; i < 3; ++i)
        b->floats.push_back(randomFloatText(b));
    return sym;
}

// Shares at two levels: the same text gives the same symbol, and addString may reuse a table entry
// that setSpaces made earlier, such as "world", even when the symbol is new.
int stringConst(Builder* b, const std::string& text) {
    auto found = b->stringConsts.find(text);
    if (found != b->stringConsts.end())
        return found->second;
    char name[NAME_MAX_CHARS + 1];
    std::snprintf(name, sizeof name, "$s%d", ++b->constSerial);
    int sym = addSymbol(b, name, T_STRING, S_CONSTANT, D_UNIFORM);
    b->syms[sym].value = addString(b, text);
    b->stringConsts.emplace(text, sym);
    return sym;
}

int spaceConst(Builder* b) {
    return stringConst(b, corpusSpaces[below(b, SPACE_COUNT)]);
}

// No text may contain a newline, because serialise ends each string with one. Blanks inside or
// around a text are kept as they are.
std::string randomStringText(Builder* b) {
    char text[96];
    switch (below(b, 6)) {
    case 0:
        std::snprintf(text, sizeof text, "textures/%s_%03d.tx",
                      corpusParamWords[below(b, PARAM_WORD_COUNT)], below(b, 400));
        break;
    case 1:
        std::snprintf(text, sizeof text, "maps/shadow_key%d.shd", below(b, 50));
        break;
    case 2:
        std::snprintf(text, sizeof text, "env/studio %d.env", below(b, 20));
        break;
    case 3:
        // The doubled percent sign leaves a plain %f in the result, as in "blur: value %f out of
        // range".
        std::snprintf(text, sizeof text, "%s: value %%f out of range",
                      corpusParamWords[below(b, PARAM_WORD_COUNT)]);
        break;
    case 4:
        return below(b, 4) == 0 ? "" : "  indented label with blanks  ";
    default:
        std::snprintf(text, sizeof text, "layer %d", below(b, 1000));
        break;
    }
    return text;
}

// Copies the operands to the end of args and records where they start. With 7 entries present, an
// operator of 3 operands gets first = 7 and leaves 10. An operator without operands adds nothing
// and gets the position where the next one's operands will start.
void addOp(Builder* b, int name, const int* operands, int argc) {
    Op op;
    op.name = name;
    op.argc = argc;
    op.first = static_cast<int>(b->args.size());
    b->args.insert(b->args.end(), operands, operands + argc);
    b->ops.push_back(op);
}

// The initialisation code of parameter p, ending with initStart and initCount set.
void addInitCode(Builder* b, int p) {
    // Valid only until the first constant is made below, since that may move syms; type and
    // arrayLength are therefore copied out now, and the pointer is fetched again at the end.
    Sym* sym = &b->syms[p];
    // Operators are counted from 1 here: with 12 already present, this parameter's code starts at
    // 13.
    int start = static_cast<int>(b->ops.size()) + 1;
    int type = sym->type;
    int arrayLength = sym->arrayLength;
    // Sized for the longest case, "_matrixtransform": the destination, a space name and 16
    // elements.
    int operands[18];
    operands[0] = p;
    int count = 1;
    if (arrayLength > 0) {
        for (int e = 0; e < arrayLength; ++e) {
            char index[16];
            // The element number is passed as a float constant, so the constant "0" or "1" is
            // shared by all arrays and by other uses of that text.
            std::snprintf(index, sizeof index, "%d", e);
            operands[1] = floatConst(b, index);
            operands[2] = type == T_FLOAT ? randomFloatConst(b) : tripleConst(b, type);
            addOp(b, OP_ARRAYASSIGN, operands, 3);
        }
        // An array takes one operator per element; the other types are initialised by a single
        // operator.
        count = arrayLength;
    } else if (type == T_FLOAT) {
        operands[1] = randomFloatConst(b);
        addOp(b, OP_ASSIGN, operands, 2);
    } else if (type == T_STRING) {
        operands[1] = stringConst(b, randomStringText(b));
        addOp(b, OP_ASSIGN, operands, 2);
    } else if (type == T_COLOR) {
        // Half the colours are built from three separate floats, three in ten are assigned one
        // triple constant, and two in ten a single float.
        int form = below(b, 10);
        if (form < 5) {
            for (int i = 1; i <= 3; ++i)
                operands[i] = randomFloatConst(b);
            addOp(b, OP_COLOR, operands, 4);
        } else {
            operands[1] = form < 8 ? tripleConst(b, T_COLOR) : randomFloatConst(b);
            addOp(b, OP_ASSIGN, operands, 2);
        }
    } else if (type == T_MATRIX) {
        int form = below(b, 10);
        if (form < 5) {
            // Writes an identity matrix: i - 1 is a multiple of 5 at elements 0, 5, 10 and 15, the
            // diagonal of a 4 by 4 matrix.
            for (int i = 1; i <= 16; ++i)
                operands[i] = floatConst(b, (i - 1) % 5 == 0 ? "1" : "0");
            addOp(b, OP_MATRIX, operands, 17);
        } else if (form < 8) {
            operands[1] = floatConst(b, below(b, 2) ? "1" : "0");
            addOp(b, OP_ASSIGNMATRIX, operands, 2);
        } else {
            operands[1] = spaceConst(b);
            // Operand 1 holds the space name, so the 16 elements take places 2 to 17 and fill the
            // array.
            for (int i = 2; i <= 17; ++i)
                operands[i] = randomFloatConst(b);
            addOp(b, OP_MATRIXTRANSFORM, operands, 18);
        }
    } else { // point, vector, normal
        int form = below(b, 10);
        int transform = type == T_POINT    ? OP_POINTTRANSFORM
                        : type == T_VECTOR ? OP_VECTORTRANSFORM
                                           : OP_NORMALTRANSFORM;
        // Half of these parameters go through the transform operator of their type, three in ten
        // are built from three floats, and the rest are assigned one float. "_point" serves
        // vectors and normals here as well as points.
        if (form < 5) {
            operands[1] = spaceConst(b);
            operands[2] = below(b, 4) == 0 ? randomFloatConst(b) : tripleConst(b, type);
            addOp(b, transform, operands, 3);
        } else if (form < 8) {
            for (int i = 1; i <= 3; ++i)
                operands[i] = randomFloatConst(b);
            addOp(b, OP_POINT, operands, 4);
        } else {
            operands[1] = randomFloatConst(b);
            addOp(b, OP_ASSIGN, operands, 2);
        }
    }
    // Fetched again because the constants made above may have moved the symbols.
    sym = &b->syms[p];
    sym->initStart = start;
    sym->initCount = count;
    sym->v8 = count;
}

// The limits are cumulative, so each share is the gap to the one before: 34% floats, 16% colours,
// 8% points, 8% vectors, 6% normals, 12% strings and 4% matrices. The last 12% are arrays of 2 to
// 8 elements, 8% of floats and 4% of colours.
int randomParamType(Builder* b, int* arrayLength) {
    *arrayLength = 0;
    int pick = below(b, 100);
    if (pick < 34)
        return T_FLOAT;
    if (pick < 50)
        return T_COLOR;
    if (pick < 58)
        return T_POINT;
    if (pick < 66)
        return T_VECTOR;
    if (pick < 72)
        return T_NORMAL;
    if (pick < 84)
        return T_STRING;
    if (pick < 88)
        return T_MATRIX;
    *arrayLength = 2 + below(b, 7);
    return pick < 96 ? T_FLOAT : T_COLOR;
}

// Must run on an empty Builder, before anything else adds a symbol, or parameter p would no longer
// be symbol p.
void addParams(Builder* b, int count) {
    for (int i = 0; i < count; ++i) {
        char name[NAME_MAX_CHARS + 1];
        // The number makes the name unique although words repeat: no word ends in a digit, so two
        // parameters cannot meet in the same text.
        std::snprintf(name, sizeof name, "%s%d", corpusParamWords[below(b, PARAM_WORD_COUNT)], i);
        int arrayLength = 0;
        int type = randomParamType(b, &arrayLength);
        int storage = below(b, 20) == 0 ? S_OUTPUT : S_PARAMETER;
        int detail = below(b, 8) == 0 ? D_VARYING : D_UNIFORM;
        int sym = addSymbol(b, name, type, storage, detail);
        b->syms[sym].arrayLength = arrayLength;
        b->syms[sym].v10 = 1;
    }
    b->paramCount = count;
}

void addGlobals(Builder* b) {
    for (const GlobalVar& g : corpusGlobals)
        b->globals.push_back(addSymbol(b, g.name, g.type, S_GSTATE, g.detail));
}

// Gives a space to about half of the points, vectors, normals and matrices and to a quarter of the
// colours; the others keep -1. Only strings are added here, so the Sym pointer stays valid
// throughout.
void setSpaces(Builder* b) {
    for (int p = 0; p < b->paramCount; ++p) {
        Sym* sym = &b->syms[p];
        bool spatial = sym->type == T_POINT || sym->type == T_VECTOR || sym->type == T_NORMAL ||
                       sym->type == T_MATRIX;
        if (spatial && below(b, 2) == 0)
            sym->space = addString(b, corpusSpaces[below(b, SPACE_COUNT)]);
        else if (sym->type == T_COLOR && below(b, 4) == 0)
            sym->space = addString(b, below(b, 2) ? "rgb" : "hsv");
    }
}

int bodyType(Builder* b) {
    // Repeated entries are weights: of eight, three are floats, two are colours, and points,
    // vectors and normals have one each.
    static const int types[] = {T_FLOAT, T_FLOAT, T_FLOAT,  T_COLOR,
                                T_COLOR, T_POINT, T_VECTOR, T_NORMAL};
    return types[below(b, static_cast<int>(sizeof types / sizeof types[0]))];
}

int newTemp(Builder* b) {
    char name[NAME_MAX_CHARS + 1];
    std::snprintf(name, sizeof name, "$t%d", ++b->tempSerial);
    int sym = addSymbol(b, name, bodyType(b), S_TEMPORARY, below(b, 3) ? D_VARYING : D_UNIFORM);
    // Drops the oldest temporary from the window only; its symbol stays in syms, where earlier
    // operands still refer to it.
    if (b->temps.size() >= 64)
        b->temps.erase(b->temps.begin());
    b->temps.push_back(sym);
    return sym;
}

int newLocal(Builder* b) {
    char name[NAME_MAX_CHARS + 1];
    std::snprintf(name, sizeof name, "%s_%d", corpusLocalWords[below(b, LOCAL_WORD_COUNT)],
                  ++b->localSerial);
    int sym = addSymbol(b, name, bodyType(b), S_VARIABLE, below(b, 3) ? D_VARYING : D_UNIFORM);
    if (b->locals.size() >= 16)
        b->locals.erase(b->locals.begin());
    b->locals.push_back(sym);
    return sym;
}

// The list must not be empty, since below would then divide by zero. Callers test temps and locals
// first; globals is filled before any body code is made.
int pick(Builder* b, const std::vector<int>& from) {
    return from[static_cast<size_t>(below(b, static_cast<int>(from.size())))];
}

// With every list filled, 35% of the operands are temporaries, 20% parameters, 15% globals, 8%
// locals and 22% float constants. An empty list passes its share on to the next test that holds: a
// draw of 10 without temporaries picks a parameter, or a global if there are no parameters either.
int sourceOperand(Builder* b) {
    int form = below(b, 100);
    if (form < 35 && !b->temps.empty())
        return pick(b, b->temps);
    if (form < 55 && b->paramCount > 0)
        return below(b, b->paramCount);
    if (form < 70)
        return pick(b, b->globals);
    if (form < 78 && !b->locals.empty())
        return pick(b, b->locals);
    return randomFloatConst(b);
}

void addBodyOps(Builder* b, int count) {
    for (int n = 0; n < count; ++n) {
        int name = OP_FIRST_BODY + below(b, OP_NAME_COUNT - OP_FIRST_BODY);
        int argc = corpusOpNames[name].argc;
        // Large enough for the body rows of the table, whose longest is "_spline" with 5 operands;
        // a longer row needs a larger array.
        int operands[8];
        for (int i = 0; i < argc; ++i) {
            if (i == 0) {
                int form = below(b, 10);
                // The destination is a new temporary in six of ten cases, a new local in two and a
                // reused temporary in two. The first operator with operands gets a new temporary
                // whatever is drawn, so the reuse case finds a filled list.
                operands[0] = form < 6 || b->temps.empty() ? newTemp(b)
                              : form < 8                   ? newLocal(b)
                                                           : pick(b, b->temps);
            } else {
                operands[i] = sourceOperand(b);
            }
        }
        const char* opName = corpusOpNames[name].name;
        bool takesText = std::strcmp(opName, "_texture") == 0 ||
                         std::strcmp(opName, "_environment") == 0 ||
                         std::strcmp(opName, "_shadow") == 0 ||
                         std::strcmp(opName, "_printf") == 0 || std::strcmp(opName, "_format") == 0;
        if (takesText && argc >= 2) {
            // Replaces the operand drawn in the loop. That draw has still advanced the generator
            // and may have added a constant that nothing uses.
            operands[1] = stringConst(b, randomStringText(b));
            // Looks at the letter after the underscore to leave out "_printf" and "_format", so
            // that only the three map lookups count as textures.
            if (opName[1] != 'p' && opName[1] != 'f')
                ++b->textureCount;
        }
        addOp(b, name, operands, argc);
    }
}

// Lets the compiler check the arguments, which start at parameter 3, against the format in
// parameter 2.
void appendf(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));

void appendf(std::string* out, const char* format, ...) {
    char line[256];
    va_list list;
    va_start(list, format);
    int n = std::vsnprintf(line, sizeof line, format, list);
    va_end(list);
    // vsnprintf returns the length the full text needs, so a result of 256 or more means it was
    // cut. Stopping here keeps a shortened line out of the corpus.
    if (n < 0 || n >= static_cast<int>(sizeof line)) {
        std::fprintf(stderr, "make_corpus: line too long\n");
        std::abort();
    }
    out->append(line, static_cast<size_t>(n));
}

// Rewrites every section from the Builder and leaves the Builder unchanged, so it can be called
// again after more operators are added. A full rewrite is needed because the counts at the head of
// the sections change with each batch.
void serialise(Builder* b, const CorpusShaderSpec* spec, CorpusSections* out) {
    int symbolCount = static_cast<int>(b->syms.size());
    int opCount = static_cast<int>(b->ops.size());

    out->head.clear();
    appendf(&out->head, "shader_obj 4.0 2 0\n");
    appendf(&out->head, "# vzsl benchmark corpus, seed %llu\n",
            static_cast<unsigned long long>(spec->seed));
    std::string def;
    appendf(&def, "%s %d 0 %d %d %d 0 0 0 0 0 %d\n", spec->name, symbolCount, b->paramCount,
            b->textureCount, opCount, spec->kind);
    // The newline at the end of def is not part of the limit.
    if (def.size() - 1 > DEF_LINE_MAX_CHARS) {
        std::fprintf(stderr, "make_corpus: definition line too long for %s\n", spec->name);
        std::abort();
    }
    out->head += def;

    // The extra one per string is its newline: "rgb" and "world" give 4 + 6 = 10.
    size_t textSize = 0;
    for (const std::string& s : b->strings)
        textSize += s.size() + 1;
    out->strings.clear();
    appendf(&out->strings, "%d %zu\n", static_cast<int>(b->strings.size()), textSize);
    for (const std::string& s : b->strings) {
        out->strings += s;
        out->strings += '\n';
    }

    out->floats.clear();
    appendf(&out->floats, "%d\n", static_cast<int>(b->floats.size()));
    for (const std::string& f : b->floats) {
        out->floats += f;
        out->floats += '\n';
    }

    out->textures.clear();
    appendf(&out->textures, "%d\n", b->textureCount);

    out->symbols.clear();
    // An estimate of the line length that saves reallocations; a wrong guess costs time, not
    // correctness.
    out->symbols.reserve(b->syms.size() * 40);
    appendf(&out->symbols, "%d\n", symbolCount);
    for (const Sym& s : b->syms) {
        // Cannot reach appendf's limit: a name of 31 characters and eleven numbers of at most 11
        // characters, each with a blank, come to 163.
        appendf(&out->symbols, "%s %d %d %d %d %d %d %d %d %d %d %d", s.name, s.type, s.storage,
                s.space, s.value, s.detail, s.initCount, s.v8, s.initStart, s.v10, s.v11, s.v12);
        if (s.arrayLength != 0)
            appendf(&out->symbols, " %d", s.arrayLength);
        out->symbols += '\n';
    }

    // Argument entries wrap at a line width that varies, as a compiler's writer would.
    out->args.clear();
    out->args.reserve(b->args.size() * 7);
    appendf(&out->args, "%d\n", static_cast<int>(b->args.size()));
    // A generator of its own, restarted on every call, so that writing the text takes no draws
    // from the Builder's sequence and the full lines already laid out break at the same places
    // when the list grows.
    CorpusRandom layout = {spec->seed ^ 0x5DEECE66Dull};
    size_t perLine = 0;
    size_t onLine = 0;
    for (size_t i = 0; i < b->args.size(); ++i) {
        // Each line gets its own width of 8 to 20 entries.
        if (onLine == 0)
            perLine = 8 + static_cast<size_t>(corpus_Below(&layout, 13));
        appendf(&out->args, onLine == 0 ? "%d" : " %d", b->args[i]);
        // The last entry closes its line even when the line is short. An empty list writes nothing
        // after its count.
        if (++onLine == perLine || i + 1 == b->args.size()) {
            out->args += '\n';
            onLine = 0;
        }
    }

    out->ops.clear();
    out->ops.reserve(b->ops.size() * 16);
    // No count line comes first, unlike the other lists: the number of operators stands in the
    // definition line.
    for (const Op& op : b->ops)
        appendf(&out->ops, "%s\t%d %d\n", corpusOpNames[op.name].name, op.argc, op.first);

    out->paramCount = b->paramCount;
    out->symbolCount = symbolCount;
    out->opCount = opCount;
}

size_t sectionsSize(const CorpusSections* s) {
    return s->head.size() + s->strings.size() + s->floats.size() + s->textures.size() +
           s->symbols.size() + s->args.size() + s->ops.size();
}

} // namespace

void corpus_BuildShader(const CorpusShaderSpec* spec, CorpusSections* out) {
    Builder b;
    b.rng.state = spec->seed;
    // The order of these steps matters: parameters must be the first symbols, setSpaces needs
    // their count, and body operands need the globals. All initialisation code comes before the
    // body, so each parameter's code is one unbroken run of operators.
    addParams(&b, spec->paramCount);
    addGlobals(&b);
    setSpaces(&b);
    for (int p = 0; p < spec->paramCount; ++p)
        addInitCode(&b, p);
    // Gives every shader some body, even with a target of 0 bytes, for which the loop below does
    // not run.
    addBodyOps(&b, 8);
    serialise(&b, spec, out);
    // Grow the body to within half a percent of the target size: a small batch measures the
    // bytes an operator adds, then each round adds most of what the measure says is missing.
    size_t size = sectionsSize(out);
    size_t perOp = 0;
    // For a target of 64 MiB, or 67108864 bytes, the margin is 335544, so growth stops once the
    // size reaches 66773320. The test also ensures that the unsigned subtraction below cannot
    // wrap.
    while (size + spec->targetBytes / 200 < spec->targetBytes) {
        size_t missing = spec->targetBytes - size;
        // Per-operator bytes grow with the file (longer indices), so each round aims a
        // little short and measures again.
        size_t want = perOp == 0 ? missing / 64 + 1 : missing / perOp * 9 / 10 + 1;
        // The first batch is only a measurement, so it is kept small: 6400 missing bytes give 101
        // operators, and larger gaps stop at 256. Later, 100000 missing bytes at 50 per operator
        // give 2000 * 9 / 10 + 1 = 1801. The added 1 keeps every batch from being empty.
        if (perOp == 0 && want > 256)
            want = 256;
        // Keeps the cast to int below in range and limits how much one round can overshoot.
        if (want > 4000000)
            want = 4000000;
        size_t before = size;
        addBodyOps(&b, static_cast<int>(want));
        serialise(&b, spec, out);
        size = sectionsSize(out);
        // Without growth the loop could not end, and the subtraction below would not give a usable
        // measure.
        if (size <= before)
            break;
        // Covers all that an operator brings with it, including its arguments and any new symbols,
        // constants and strings, and is taken from the latest batch alone.
        perOp = (size - before) / want;
        // The division can round down to 0, which would make the next round divide by zero or take
        // itself for the first one.
        if (perOp == 0)
            perOp = 1;
    }
}

// The order is that of the file format and must match the order of the fields in CorpusSections;
// sectionsSize gives the exact length, so the text is allocated once.
std::string corpus_Join(const CorpusSections* s) {
    std::string text;
    text.reserve(sectionsSize(s));
    text += s->head;
    text += s->strings;
    text += s->floats;
    text += s->textures;
    text += s->symbols;
    text += s->args;
    text += s->ops;
    return text;
}

std::string corpus_MakeShader(const CorpusShaderSpec* spec) {
    CorpusSections sections;
    corpus_BuildShader(spec, &sections);
    return corpus_Join(&sections);
}
