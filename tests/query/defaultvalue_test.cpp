// Default values from the first initialisation operator: one table of (operator, operands,
// parameter type) to the expected record, through SloQuery_ParamAt.
#include "query/query_internal.h"
#include "support/shaderbuilder.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

namespace {

// The symbol table every case shares; P is the parameter under test.
enum : int {
    // Operands in the case table are these enumerators used as symbol indices, so their order must
    // match the list in Symbols() exactly: P is symbol 0, S_NEG is symbol 19. A symbol added in
    // one place and not the other shifts the operands that follow it.
    P,
    K_HALF,       // float 0.5
    K_ONE,        // float 1
    K_TWO,        // float 2
    K_THREE,      // float 3
    K_MINUS,      // float -1
    K_COLOR,      // colour (1, 2, 3)
    S_SHADER,     // "shader"
    S_WORLD,      // "world"
    S_TEX,        // "plastic.tex"
    VAR,          // a variable
    TMP,          // a temporary
    OTHER,        // another parameter
    GSTATE,       // a global
    K_FAR,        // float at the float table's count
    K_NEG,        // float at -1
    K_COLOR_END,  // colour whose last two components lie past the float table
    K_COLOR_HUGE, // colour at INT_MAX
    S_FAR,        // string at the string table's count
    S_NEG,        // string at -1
    // Symbols() returns twenty symbols, 0 to 19, so 99 lies well past the end without being an
    // extreme integer.
    NO_SYMBOL = 99,
};

// The constants in Symbols() point in here by index, and a colour takes three floats in a row: $c1
// at index 1 is (1, 2, 3) and shares its floats with $k1 to $k3. Index 5 is the first one past the
// table. A colour at index 3 needs floats 3, 4 and 5, so it runs over the end although its first
// component is present. Adding a float here would make those out-of-range cases valid.
const std::vector<float> FLOATS = {0.5f, 1.0f, 2.0f, 3.0f, -1.0f};
// Three strings, so index 3, used by $sfar, is the first one out of range.
const std::vector<std::string> STRINGS = {"shader", "world", "plastic.tex"};

// Only P changes between cases. It stands before "other", which is a parameter too, so that
// SloQuery_ParamAt(1) finds P. P gets no space index here, which is why DescribedSpace() can work
// from the type alone.
std::vector<TestSymbol> Symbols(int type, int initOpStart, int initOpCount) {
    const int c = SLO_STORAGE_CONSTANT;
    return {
        {.name = "P", .type = type, .initOpStart = initOpStart, .initOpCount = initOpCount},
        {.name = "$k0", .type = SLO_TYPE_FLOAT, .storage = c, .valueIndex = 0},
        {.name = "$k1", .type = SLO_TYPE_FLOAT, .storage = c, .valueIndex = 1},
        {.name = "$k2", .type = SLO_TYPE_FLOAT, .storage = c, .valueIndex = 2},
        {.name = "$k3", .type = SLO_TYPE_FLOAT, .storage = c, .valueIndex = 3},
        {.name = "$k4", .type = SLO_TYPE_FLOAT, .storage = c, .valueIndex = 4},
        {.name = "$c1", .type = SLO_TYPE_COLOR, .storage = c, .valueIndex = 1},
        {.name = "$s0", .type = SLO_TYPE_STRING, .storage = c, .valueIndex = 0},
        {.name = "$s1", .type = SLO_TYPE_STRING, .storage = c, .valueIndex = 1},
        {.name = "$s2", .type = SLO_TYPE_STRING, .storage = c, .valueIndex = 2},
        {.name = "var", .type = SLO_TYPE_FLOAT, .storage = SLO_STORAGE_VARIABLE},
        {.name = "$tmp", .type = SLO_TYPE_POINT, .storage = SLO_STORAGE_TEMPORARY},
        {.name = "other", .type = SLO_TYPE_FLOAT, .storage = SLO_STORAGE_PARAMETER},
        {.name = "s", .type = SLO_TYPE_FLOAT, .storage = SLO_STORAGE_GSTATE},
        {.name = "$kfar", .type = SLO_TYPE_FLOAT, .storage = c, .valueIndex = 5},
        {.name = "$kneg", .type = SLO_TYPE_FLOAT, .storage = c, .valueIndex = -1},
        {.name = "$cend", .type = SLO_TYPE_COLOR, .storage = c, .valueIndex = 3},
        {.name = "$chuge", .type = SLO_TYPE_COLOR, .storage = c, .valueIndex = INT_MAX},
        {.name = "$sfar", .type = SLO_TYPE_STRING, .storage = c, .valueIndex = 3},
        {.name = "$sneg", .type = SLO_TYPE_STRING, .storage = c, .valueIndex = -1},
    };
}

// The form picks the checks made in the Table test: where the value pointer must lead (the
// record's inlineValue, the shared sloqueryMatrix or the shader's string table) and how many
// floats are compared. NONE demands a clear flag and a null pointer.
enum Form { NONE, ONE, THREE, MATRIX, STRING };

// Rows fill this struct by position, so a row that sets a late field has to spell out those before
// it, as in "nullptr, {}, {}, 0, 1" for start 0 and count 1. Reordering fields would silently
// change the meaning of rows that still compile.
struct DvCase {
    const char* what;
    int type;       // internal type of P
    const char* op; // P's first initialisation operator (operator 2 of 3)
    std::vector<int> operands;
    Form form;
    std::vector<float> values;        // ONE, THREE, MATRIX
    const char* text = nullptr;       // STRING: the text; otherwise the space, when replaced
    // Set when the operator should claim more operands than the argument table holds: INT_MAX with
    // only three operands must give no value.
    std::optional<int> argCount = {}; // default: the number of operands
    // A zero-based position in the argument table, where operand 0 is the result. With two
    // operands after the padding the table has five entries, so the value sits at firstArg + 1: -2
    // puts it at -1, just before the table, and 4 puts it at 5, just past the end.
    std::optional<int> firstArg = {}; // default: 3, after three padding entries
    // Operators are numbered from 1, and 0 means no start. With three operators, 4 is the first
    // start out of range, and INT_MAX and INT_MIN catch arithmetic on the start that would
    // overflow.
    int initOpStart = 2;
    // The whole run must fit, not just its first operator: start 2 with count 2 covers operators 2
    // and 3 and is accepted, while count 3 would reach operator 4 and gives no value.
    int initOpCount = 1;
};

// The space a record must show when the initialisation does not replace it. It is also expected
// when there is no value: a transform of a temporary with a good "shader" operand still has to
// report "current".
const char* DescribedSpace(int type) {
    switch (type) {
    case SLO_TYPE_COLOR:
        return "rgb";
    case SLO_TYPE_POINT:
    case SLO_TYPE_VECTOR:
    case SLO_TYPE_NORMAL:
    case SLO_TYPE_MATRIX:
        return "current";
    default:
        return "";
    }
}

// The order is irregular so that a transposed or shifted reading shows up: the second element is 1
// but the fifth, which would take its place in a transposed matrix, is -1.
std::vector<int> Sixteen() {
    return {K_HALF, K_ONE,  K_TWO, K_THREE, K_MINUS, K_ONE,   K_TWO, K_THREE,
            K_HALF, K_HALF, K_ONE, K_MINUS, K_THREE, K_THREE, K_TWO, K_ONE};
}

// The floats behind Sixteen(), entry for entry; the two lists have to be changed together.
std::vector<float> SixteenValues() {
    return {0.5f, 1, 2, 3, -1, 1, 2, 3, 0.5f, 0.5f, 1, -1, 3, 3, 2, 1};
}

// The head is taken by value, so it is this function's own copy that grows. Cat({P}, Sixteen())
// yields seventeen operands, the result followed by sixteen elements.
std::vector<int> Cat(std::vector<int> head, const std::vector<int>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// A matrix of zeros with value on its diagonal (elements 1, 6, 11 and 16).
std::vector<float> Diagonal(float value) {
    std::vector<float> m(16, 0.0f);
    // In a 4 by 4 matrix stored as sixteen floats, a step of 5 moves one row down and one column
    // across, reaching indices 0, 5, 10 and 15.
    for (int i = 0; i < 16; i += 5)
        m[i] = value;
    return m;
}

const int FL = SLO_TYPE_FLOAT;
const int PT = SLO_TYPE_POINT;
const int VE = SLO_TYPE_VECTOR;
const int NO = SLO_TYPE_NORMAL;
const int CO = SLO_TYPE_COLOR;
const int MA = SLO_TYPE_MATRIX;
const int ST = SLO_TYPE_STRING;

// Operand 0 is P itself, so values start at operand 1. The transforms keep their space there and
// start at operand 2, and _arrayassign has an index at operand 1 and its value at operand 2. The
// operand count decides between one value and separate components: {P, K_HALF, K_ONE, K_THREE}
// gives _color three components, while {P, K_TWO, VAR} is too short for that, so K_TWO is spread
// to (2, 2, 2) and the variable is not looked at.
std::vector<DvCase> Cases() {
    // A space operand can fail in two ways with different results. A variable in that place leaves
    // the described space and the value is still given. A string constant whose index is past the
    // table, or an operand naming no symbol, takes the value away as well. A row that moves from
    // one kind to the other therefore needs a new form, not just a new space.
    return {
        // Every value form.
        {"float constant", FL, "_assign", {P, K_HALF}, ONE, {0.5f}},
        {"float from a colour constant takes its first float",
         FL,
         "_assign",
         {P, K_COLOR},
         ONE,
         {1}},
        {"point from one float", PT, "_assign", {P, K_TWO}, THREE, {2, 2, 2}},
        {"vector from one float", VE, "_assign", {P, K_MINUS}, THREE, {-1, -1, -1}},
        {"normal from a three-component constant", NO, "_assign", {P, K_COLOR}, THREE, {1, 2, 3}},
        {"colour from a three-component constant", CO, "_assign", {P, K_COLOR}, THREE, {1, 2, 3}},
        {"_color with three operands",
         CO,
         "_color",
         {P, K_HALF, K_ONE, K_THREE},
         THREE,
         {0.5f, 1, 3}},
        {"_color with three operands in all reads one operand",
         CO,
         "_color",
         {P, K_TWO, VAR},
         THREE,
         {2, 2, 2}},
        {"_point with three operands, in operand order",
         PT,
         "_point",
         {P, K_THREE, K_TWO, K_ONE},
         THREE,
         {3, 2, 1}},
        {"separate operands take one float each",
         PT,
         "_point",
         {P, K_COLOR, K_HALF, K_HALF},
         THREE,
         {1, 0.5f, 0.5f}},
        {"_pointtransform takes its space",
         PT,
         "_pointtransform",
         {P, S_SHADER, K_COLOR},
         THREE,
         {1, 2, 3},
         "shader"},
        {"_vectortransform of one float",
         VE,
         "_vectortransform",
         {P, S_WORLD, K_TWO},
         THREE,
         {2, 2, 2},
         "world"},
        {"_normaltransform with three operands",
         NO,
         "_normaltransform",
         {P, S_SHADER, K_ONE, K_TWO, K_THREE},
         THREE,
         {1, 2, 3},
         "shader"},
        {"transform whose space is no constant keeps the described space",
         PT,
         "_pointtransform",
         {P, VAR, K_ONE},
         THREE,
         {1, 1, 1}},
        {"matrix from one float is the identity scaled by it",
         MA,
         "_assignmatrix",
         {P, K_TWO},
         MATRIX,
         Diagonal(2)},
        {"matrix from a colour constant takes its first float",
         MA,
         "_assignmatrix",
         {P, K_COLOR},
         MATRIX,
         Diagonal(1)},
        {"_matrix with sixteen operands, in order", MA, "_matrix", Cat({P}, Sixteen()), MATRIX,
         SixteenValues()},
        {"_matrixtransform takes its space",
         MA,
         "_matrixtransform",
         {P, S_WORLD, K_THREE},
         MATRIX,
         Diagonal(3),
         "world"},
        {"_matrixtransform with sixteen operands", MA, "_matrixtransform",
         Cat({P, S_SHADER}, Sixteen()), MATRIX, SixteenValues(), "shader"},
        {"a point transform names no space of a matrix",
         MA,
         "_vectortransform",
         {P, S_SHADER, K_TWO},
         MATRIX,
         Diagonal(2)},
        {"string constant", ST, "_assign", {P, S_TEX}, STRING, {}, "plastic.tex"},
        {"_arrayassign of a float element", FL, "_arrayassign", {P, K_HALF, K_THREE}, ONE, {3}},
        {"_arrayassign of a string element",
         ST,
         "_arrayassign",
         {P, K_ONE, S_SHADER},
         STRING,
         {},
         "shader"},
        {"only the first of several operators counts",
         FL,
         "_assign",
         {P, K_TWO},
         ONE,
         {2},
         nullptr,
         {},
         {},
         2,
         2},

        // No value.
        {"no initialisation operators",
         FL,
         "_assign",
         {P, K_HALF},
         NONE,
         {},
         nullptr,
         {},
         {},
         2,
         0},
        {"count 1 but start 0", FL, "_assign", {P, K_HALF}, NONE, {}, nullptr, {}, {}, 0, 1},
        {"operator outside the table", FL, "_add", {P, K_HALF, K_ONE}, NONE, {}},
        {"_colortransform", CO, "_colortransform", {P, S_SHADER, K_COLOR}, NONE, {}},
        {"operator names compare exactly", FL, "_Assign", {P, K_HALF}, NONE, {}},
        {"operator names compare whole", FL, "_assig", {P, K_HALF}, NONE, {}},
        {"a longer name with a table name at its start", FL, "_assignx", {P, K_HALF}, NONE, {}},
        {"a table name without its underscore", FL, "assign", {P, K_HALF}, NONE, {}},
        {"an underscore alone", FL, "_", {P, K_HALF}, NONE, {}},
        {"an empty operator name", FL, "", {P, K_HALF}, NONE, {}},
        {"float from a variable", FL, "_assign", {P, VAR}, NONE, {}},
        {"float from a temporary", FL, "_assign", {P, TMP}, NONE, {}},
        {"float from another parameter", FL, "_assign", {P, OTHER}, NONE, {}},
        {"float from a global", FL, "_assign", {P, GSTATE}, NONE, {}},
        {"point from a variable", PT, "_assign", {P, VAR}, NONE, {}},
        {"_point with one variable operand", PT, "_point", {P, K_ONE, VAR, K_THREE}, NONE, {}},
        {"transform of a temporary", PT, "_pointtransform", {P, S_SHADER, TMP}, NONE, {}},
        {"matrix from a variable", MA, "_assignmatrix", {P, VAR}, NONE, {}},
        {"_matrix with one variable operand",
         MA,
         "_matrix",
         {P, K_ONE, K_ONE, K_ONE, K_ONE, K_ONE, K_ONE, K_ONE, K_ONE, K_ONE, K_ONE, K_ONE, K_ONE,
          K_ONE, K_ONE, K_ONE, VAR},
         NONE,
         {}},
        {"string from a variable", ST, "_assign", {P, VAR}, NONE, {}},
        {"unknown parameter type", SLO_TYPE_UNKNOWN, "_assign", {P, K_HALF}, NONE, {}},
        {"parameter of a type without a value form", 13, "_assign", {P, K_HALF}, NONE, {}},
        {"parameter of a shader-kind type", SLO_TYPE_SURFACE, "_assign", {P, K_HALF}, NONE, {}},

        // Positions and indices outside their tables.
        {"start past the operators", FL, "_assign", {P, K_HALF}, NONE, {}, nullptr, {}, {}, 4, 1},
        {"negative start", FL, "_assign", {P, K_HALF}, NONE, {}, nullptr, {}, {}, -1, 1},
        {"start INT_MAX", FL, "_assign", {P, K_HALF}, NONE, {}, nullptr, {}, {}, INT_MAX, 1},
        {"start INT_MIN", FL, "_assign", {P, K_HALF}, NONE, {}, nullptr, {}, {}, INT_MIN, 1},
        {"negative count", FL, "_assign", {P, K_HALF}, NONE, {}, nullptr, {}, {}, 2, -1},
        {"count running past the operators",
         FL,
         "_assign",
         {P, K_HALF},
         NONE,
         {},
         nullptr,
         {},
         {},
         2,
         3},
        {"count INT_MAX", FL, "_assign", {P, K_HALF}, NONE, {}, nullptr, {}, {}, 2, INT_MAX},
        {"value position before the argument table",
         FL,
         "_assign",
         {P, K_HALF},
         NONE,
         {},
         nullptr,
         {},
         -2},
        {"value position at the argument table's end",
         FL,
         "_assign",
         {P, K_HALF},
         NONE,
         {},
         nullptr,
         {},
         4},
        {"first argument INT_MAX", FL, "_assign", {P, K_HALF}, NONE, {}, nullptr, {}, INT_MAX},
        {"first argument INT_MAX, three operands",
         PT,
         "_pointtransform",
         {P, S_SHADER, K_ONE, K_TWO, K_THREE},
         NONE,
         {},
         nullptr,
         {},
         INT_MAX},
        {"third operand past the argument table",
         PT,
         "_point",
         {P, K_ONE, K_TWO, K_THREE},
         NONE,
         {},
         nullptr,
         {},
         4},
        {"sixteenth operand past the argument table",
         MA,
         "_matrix",
         Cat({P}, Sixteen()),
         NONE,
         {},
         nullptr,
         {},
         4},
        {"sixteen operands claimed by a huge count",
         MA,
         "_matrix",
         {P, K_ONE, K_ONE},
         NONE,
         {},
         nullptr,
         INT_MAX},
        {"operand naming no symbol", FL, "_assign", {P, NO_SYMBOL}, NONE, {}},
        {"operand naming symbol -1", FL, "_assign", {P, -1}, NONE, {}},
        {"operand naming symbol INT_MAX", PT, "_point", {P, K_ONE, INT_MAX, K_ONE}, NONE, {}},
        {"float index at the table's count", FL, "_assign", {P, K_FAR}, NONE, {}},
        {"negative float index", FL, "_assign", {P, K_NEG}, NONE, {}},
        {"three components running past the floats", CO, "_assign", {P, K_COLOR_END}, NONE, {}},
        {"three components at INT_MAX", PT, "_assign", {P, K_COLOR_HUGE}, NONE, {}},
        {"separate operand past the floats", PT, "_point", {P, K_ONE, K_TWO, K_FAR}, NONE, {}},
        {"matrix element at a negative index",
         MA,
         "_matrix",
         {P, K_ONE, K_ONE, K_ONE, K_ONE, K_ONE, K_ONE, K_ONE, K_ONE, K_ONE, K_ONE, K_ONE, K_ONE,
          K_ONE, K_ONE, K_ONE, K_NEG},
         NONE,
         {}},
        {"matrix from a float past the table", MA, "_assignmatrix", {P, K_FAR}, NONE, {}},
        {"string index at the table's count", ST, "_assign", {P, S_FAR}, NONE, {}},
        {"negative string index", ST, "_assign", {P, S_NEG}, NONE, {}},
        {"space string past the table", PT, "_pointtransform", {P, S_FAR, K_ONE}, NONE, {}},
        {"matrix space past the table", MA, "_matrixtransform", {P, S_FAR, K_ONE}, NONE, {}},
        {"space operand naming no symbol", VE, "_vectortransform", {P, NO_SYMBOL, K_ONE}, NONE, {}},
        // A constant whose value index is -1 has slot -1: it is no constant, so the space
        // stays as described and the value is still given.
        {"point space constant at index -1",
         PT,
         "_pointtransform",
         {P, S_NEG, K_ONE},
         THREE,
         {1, 1, 1}},
        {"normal space constant at index -1",
         NO,
         "_normaltransform",
         {P, S_NEG, K_COLOR},
         THREE,
         {1, 2, 3}},
        {"matrix space constant at index -1",
         MA,
         "_matrixtransform",
         {P, S_NEG, K_ONE},
         MATRIX,
         Diagonal(1)},
        {"float space constant at index -1",
         VE,
         "_vectortransform",
         {P, K_NEG, K_TWO},
         THREE,
         {2, 2, 2}},
        {"space constant at index 0",
         PT,
         "_pointtransform",
         {P, S_SHADER, K_ONE},
         THREE,
         {1, 1, 1},
         "shader"},
    };
}

// Each test makes a shader current through shared query state, so the fixture hands the next test
// a clean start.
class DefaultValueTest : public ::testing::Test {
  protected:
    // Runs even after a failed ASSERT has left the test body early, so the shader of a failed case
    // does not stay current.
    void TearDown() override { SloQuery_Release(); }
};

// For each row, P's operator is built into a small shader, the record is fetched, and its flag,
// value pointer, contents and space are compared with the row.
TEST_F(DefaultValueTest, Table) {
    // Declared outside the loop because the record keeps a pointer to it between cases. None of
    // its numbers is an expected value in the table, so a leftover cannot pass for a result.
    float stale[3] = {7, 8, 9};
    for (const DvCase& c : Cases()) {
        // Puts the row's description into the failure messages of this iteration, since all rows
        // share the same lines of code.
        SCOPED_TRACE(c.what);
        TestShader spec;
        spec.floats = FLOATS;
        spec.strings = STRINGS;
        spec.symbols = Symbols(c.type, c.initOpStart, c.initOpCount);
        // Padding entries that name a constant, so that a position read outside the
        // operator's operands would show as a value.
        spec.args = Cat({K_HALF, K_HALF, K_HALF}, c.operands);
        // The claimed count normally equals the operands supplied. Rows that override it make the
        // operator's claim disagree with the argument table on purpose.
        int argCount = c.argCount.value_or(static_cast<int>(c.operands.size()));
        // The tested operator stands between two others, so an off-by-one in the start picks
        // "_nil" or "_add", neither of which gives a default. The "_add" also serves as the second
        // operator of the row with count 2, whose result must come from the first alone.
        spec.ops = {{"_nil", 0, 0}, {c.op, argCount, c.firstArg.value_or(3)}, {"_add", 3, 0}};
        kw_AdoptShader(spec);
        const SloShader* shader = sloquery_Current();

        // A record left with a value by an earlier call must lose it.
        SloArgInfo* record = SloQuery_ParamAt(1);
        ASSERT_NE(record, nullptr);
        // Both the flag and the pointer are planted. Rows of form NONE then prove that the next
        // call clears them, rather than that they were never set.
        record->flags = SLO_ARG_HASVALUE;
        record->value = stale;
        record = SloQuery_ParamAt(1);
        ASSERT_NE(record, nullptr);
        // Guards the premise of the test: if position 1 were some other parameter, the checks
        // below would say nothing about the operator in the row.
        ASSERT_STREQ(record->name, "P");

        // Starts from the space the type implies; only the three-component and matrix forms may
        // swap in the row's text.
        const char* space = DescribedSpace(c.type);
        switch (c.form) {
        case NONE:
            // Only the value bit is tested, so other bits in flags do not affect the outcome.
            EXPECT_EQ(record->flags & SLO_ARG_HASVALUE, 0u);
            EXPECT_EQ(record->value, nullptr);
            break;
        case ONE:
            EXPECT_EQ(record->flags & SLO_ARG_HASVALUE, SLO_ARG_HASVALUE);
            // The value has to point into the record itself, not at the shader's float table, even
            // though the number would be the same there.
            EXPECT_EQ(record->value, &record->inlineValue[0]);
            EXPECT_EQ(record->inlineValue[0], c.values[0]);
            break;
        case THREE:
            EXPECT_EQ(record->flags & SLO_ARG_HASVALUE, SLO_ARG_HASVALUE);
            EXPECT_EQ(record->value, record->inlineValue);
            // Exact comparison is right here: the constants 0.5, 1, 2, 3 and -1 have exact float
            // representations and are not computed with.
            EXPECT_EQ(std::vector<float>(record->inlineValue, record->inlineValue + 3), c.values);
            if (c.text != nullptr)
                space = c.text;
            break;
        case MATRIX: {
            EXPECT_EQ(record->flags & SLO_ARG_HASVALUE, SLO_ARG_HASVALUE);
            // The sixteen floats sit in the one sloqueryMatrix and not in the record, so they are
            // compared here, before another matrix default can replace them.
            EXPECT_EQ(record->value, sloqueryMatrix);
            const float* m = static_cast<const float*>(record->value);
            // EXPECT_EQ above carries on after a mismatch, so the pointer is tested again before
            // sixteen floats are read through it.
            if (m != nullptr) {
                EXPECT_EQ(std::vector<float>(m, m + 16), c.values);
            }
            if (c.text != nullptr)
                space = c.text;
            break;
        }
        case STRING: {
            EXPECT_EQ(record->flags & SLO_ARG_HASVALUE, SLO_ARG_HASVALUE);
            const char* text = static_cast<const char*>(record->value);
            EXPECT_STREQ(text, c.text);
            // The text itself, not a copy.
            bool inTable = false;
            // A row knows its text but not its table index, so the value pointer is compared with
            // the address of each string in turn. Equal text at another address does not count.
            for (int i = 0; i < shader->stringCount; ++i)
                inTable = inTable || text == shader->strings[i];
            EXPECT_TRUE(inTable);
            break;
        }
        }
        // Checked for every form, NONE included, so an initialisation that fails halfway must not
        // leave its space behind.
        EXPECT_STREQ(record->space, space);
        // String rows are left out because their text is the value and not a space; they have had
        // the same pointer check above.
        if (c.text != nullptr && c.form != STRING && c.form != NONE) {
            // A replaced space is the string constant itself.
            bool inTable = false;
            for (int i = 0; i < shader->stringCount; ++i)
                inTable = inTable || record->space == shader->strings[i];
            EXPECT_TRUE(inTable);
        }
    }
}

// A matrix from one constant: a matrix constant's sixteen stored floats, any other
// constant's float on the diagonal; seventeen operands or more are sixteen elements.
TEST_F(DefaultValueTest, MatrixFromOneConstant) {
    // Floats 0 to 16 are 1 to 17; a matrix constant at 0 and one at 1, whose elements are
    // 1..16 and 2..17, one at 2 whose last element lies past the table, and one at -1.
    std::vector<float> floats;
    // Float i holds i + 1, so a value tells where it was read. Seventeen floats are just enough
    // for a matrix at index 1, which ends at index 16; one at index 2 would need index 17.
    for (int i = 1; i <= 17; ++i)
        floats.push_back(static_cast<float>(i));
    const int c = SLO_STORAGE_CONSTANT;
    // These names hide the outer ones within this test and have other values: K_ONE is symbol 6
    // here and 2 outside. The order has to follow the symbol list below.
    enum : int { M, M_AT_0, M_AT_1, M_PAST, M_NEG, M_FAR, K_ONE, K_SEVEN, K_COLOR, S_WORLD, V };
    // The spec of each case has a single operator and no padding, hence start 1. $k6 reads float
    // 6, which is 7, and $c3 begins at float 3, which is 4, the number expected on the diagonal.
    std::vector<TestSymbol> symbols = {
        {.name = "m", .type = MA, .initOpStart = 1, .initOpCount = 1},
        {.name = "$CM0", .type = MA, .storage = c, .valueIndex = 0},
        {.name = "$CM1", .type = MA, .storage = c, .valueIndex = 1},
        {.name = "$CM2", .type = MA, .storage = c, .valueIndex = 2},
        {.name = "$CM3", .type = MA, .storage = c, .valueIndex = -1},
        {.name = "$CM4", .type = MA, .storage = c, .valueIndex = INT_MAX},
        {.name = "$k0", .type = FL, .storage = c, .valueIndex = 0},
        {.name = "$k6", .type = FL, .storage = c, .valueIndex = 6},
        {.name = "$c3", .type = CO, .storage = c, .valueIndex = 3},
        {.name = "$s0", .type = ST, .storage = c, .valueIndex = 0},
        {.name = "var", .type = MA, .storage = SLO_STORAGE_VARIABLE},
    };
    std::vector<float> from1To16(floats.begin(), floats.begin() + 16);
    std::vector<float> from2To17(floats.begin() + 1, floats.end());
    struct Case {
        const char* what;
        const char* op;
        std::vector<int> operands;
        // An empty optional separates "no default" from a matrix of zeros, which would be a real
        // value.
        std::optional<std::vector<float>> values; // none: no value
        const char* space = "current";
    };
    // A matrix constant counts as sixteen floats only when it is the single value operand. As one
    // of sixteen separate elements it gives just its first float: M_AT_1 starts at float 1, so the
    // first element is 2, followed by fourteen ones and the 7 of K_SEVEN.
    const Case cases[] = {
        {"matrix constant: its floats in stored order", "_assignmatrix", {M, M_AT_0}, from1To16},
        {"matrix constant at a later index", "_assignmatrix", {M, M_AT_1}, from2To17},
        {"matrix constant through a transform",
         "_matrixtransform",
         {M, S_WORLD, M_AT_1},
         from2To17,
         "world"},
        {"matrix constant whose last float lies past the table",
         "_assignmatrix",
         {M, M_PAST},
         std::nullopt},
        {"matrix constant at value index -1 is no constant",
         "_assignmatrix",
         {M, M_NEG},
         std::nullopt},
        {"matrix constant at INT_MAX", "_assignmatrix", {M, M_FAR}, std::nullopt},
        {"matrix m = 1 is the identity", "_assignmatrix", {M, K_ONE}, Diagonal(1)},
        {"another float on the diagonal", "_assignmatrix", {M, K_SEVEN}, Diagonal(7)},
        {"a colour constant's first float on the diagonal",
         "_assignmatrix",
         {M, K_COLOR},
         Diagonal(4)},
        {"a variable gives no value", "_assignmatrix", {M, V}, std::nullopt},
        {"seventeen operands are sixteen elements, a matrix constant among them",
         "_matrix",
         {M, M_AT_1, K_ONE, K_ONE, K_ONE, K_ONE, K_ONE, K_ONE, K_ONE, K_ONE, K_ONE, K_ONE, K_ONE,
          K_ONE, K_ONE, K_ONE, K_SEVEN},
         std::vector<float>{2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 7}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TestShader spec;
        spec.floats = floats;
        spec.strings = {"world"};
        spec.symbols = symbols;
        spec.args = k.operands;
        spec.ops = {{k.op, static_cast<int>(k.operands.size()), 0}};
        kw_AdoptShader(spec);
        const SloArgInfo* record = SloQuery_ParamAt(1);
        ASSERT_NE(record, nullptr);
        // Cases without a value stop here, before k.values is dereferenced.
        if (!k.values) {
            EXPECT_EQ(record->flags & SLO_ARG_HASVALUE, 0u);
            EXPECT_EQ(record->value, nullptr);
            continue;
        }
        EXPECT_EQ(record->flags & SLO_ARG_HASVALUE, SLO_ARG_HASVALUE);
        // An ASSERT, because the next line reads sloqueryMatrix directly: had the value pointed
        // elsewhere, that comparison could pass or fail on the numbers of an earlier case.
        ASSERT_EQ(record->value, sloqueryMatrix);
        EXPECT_EQ(std::vector<float>(sloqueryMatrix, sloqueryMatrix + 16), *k.values);
        EXPECT_STREQ(record->space, k.space);
    }
}

// A string default is only a pointer into the string table. The inline floats are filled with
// markers between two calls, and the second call must set the value again without writing to them.
TEST_F(DefaultValueTest, StringDefaultLeavesInlineValueAlone) {
    TestShader spec;
    spec.strings = STRINGS;
    spec.floats = FLOATS;
    spec.symbols = Symbols(ST, 1, 1);
    spec.args = {P, S_WORLD};
    spec.ops = {{"_assign", 2, 0}};
    kw_AdoptShader(spec);
    SloArgInfo* record = SloQuery_ParamAt(1);
    ASSERT_NE(record, nullptr);
    // The markers differ from one another and from the floats in the table, so a write to any of
    // the three would show.
    record->inlineValue[0] = 42;
    record->inlineValue[1] = 43;
    record->inlineValue[2] = 44;
    record = SloQuery_ParamAt(1);
    EXPECT_STREQ(static_cast<const char*>(record->value), "world");
    EXPECT_EQ(record->inlineValue[0], 42);
    EXPECT_EQ(record->inlineValue[1], 43);
    EXPECT_EQ(record->inlineValue[2], 44);
}

TEST_F(DefaultValueTest, ShaderWithoutTables) {
    // A parameter whose initialisation names operators and arguments the shader lacks.
    TestShader spec;
    // Start 1 and count 1 are a well-formed request, so only the empty operator table can rule it
    // out.
    spec.symbols = {{.name = "p", .type = SLO_TYPE_POINT, .initOpStart = 1, .initOpCount = 1}};
    kw_AdoptShader(spec);
    SloArgInfo* record = SloQuery_ParamAt(1);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->value, nullptr);
    // The second round supplies the operator but still no arguments. It claims two operands from
    // position 0, so its value would be at position 1 of an empty table.
    spec.ops = {{"_assign", 2, 0}};
    kw_AdoptShader(spec);
    record = SloQuery_ParamAt(1);
    EXPECT_EQ(record->value, nullptr);
    EXPECT_EQ(record->flags & SLO_ARG_HASVALUE, 0u);
}

// SloQuery_ParamAt returns null when nothing is current, so this path can only be reached by
// calling SloQuery_DefaultValue directly. The symbol asks for operator 1 and the record carries an
// old value, which has to be cleared even though there is no shader to look in.
TEST_F(DefaultValueTest, NoShaderCurrent) {
    SloSymbol symbol{};
    symbol.type = SLO_TYPE_FLOAT;
    symbol.initOpStart = 1;
    symbol.initOpCount = 1;
    float stale = 1;
    SloArgInfo record{};
    record.flags = SLO_ARG_HASVALUE;
    record.value = &stale;
    SloQuery_DefaultValue(&symbol, &record);
    EXPECT_EQ(record.flags & SLO_ARG_HASVALUE, 0u);
    EXPECT_EQ(record.value, nullptr);
}

} // namespace

// A light shader of 8 operators whose file is cut inside its operator section: the
// operators claimed after the end of input are "_nil" and still count for the range of
// every parameter's initialisation, so only defaults whose first operator is missing go.
TEST_F(DefaultValueTest, FileCutInsideTheOperatorSection) {
    // The 8 in the first line is the operator count the file claims. The symbols are numbered from
    // 0 in the order listed, so intensity is 0, beyond is 4 and the constants $k0, $k1, $s1 and
    // $k2 are 5 to 8. The argument list at the end uses these numbers.
    const std::string head = "cutlight 0 0 0 0 8 0 0 0 0 0 14\n"
                             "2 14\n"
                             "world\n"
                             "tex.tex\n"
                             "3\n0.5\n2\n1\n"
                             "0\n"
                             "9\n"
                             "intensity 4 5 -1 0 3 1 0 1 0 0 0 0\n" // operator 1
                             "texname 6 5 -1 0 3 5 0 4 0 0 0 0\n"   // operators 4 to 8
                             "from 2 5 -1 0 3 2 0 6 0 0 0 0\n"      // operators 6 and 7
                             "last 4 5 -1 0 3 1 0 8 0 0 0 0\n"      // operator 8
                             "beyond 4 5 -1 0 3 2 0 8 0 0 0 0\n"    // 8 and 9: past the count
                             "$k0 4 2 -1 0 3 0 0 0 0 0 0 0\n"
                             "$k1 4 2 -1 1 3 0 0 0 0 0 0 0\n"
                             "$s1 6 2 -1 1 3 0 0 0 0 0 0 0\n"
                             "$k2 4 2 -1 2 3 0 0 0 0 0 0 0\n"
                             "10\n0 5 1 7 2 8 3 6 4 5\n";
    // Entry i is operator i + 1. Each "_assign" takes two arguments from the position given:
    // operator 4 starts at 2 and finds 1 and 7, that is texname and $s1, which gives "tex.tex". In
    // the same way operator 1 leads to 0.5, operator 6 to $k2 and so 1, and operator 8 to $k1 and
    // so 2.
    const std::vector<std::string> opLines = {"_assign\t2 0\n", "_nop\t0 0\n",   "_nop\t0 0\n",
                                              "_assign\t2 2\n", "_nop\t0 0\n",   "_assign\t2 4\n",
                                              "_nop\t0 0\n",    "_assign\t2 6\n"};
    struct Expect {
        const char* what;
        std::string tail; // what follows the complete operator lines
        size_t complete;  // operator lines present in full
        // Whether each of the four parameters still has its default. The fifth, beyond, has no
        // entry because its answer is the same in every case.
        bool intensity, texname, from, last;
    };
    // Only a parameter's first operator matters. With six complete lines, operator 7 is lost, yet
    // "from" keeps its default, since its run of 6 and 7 starts with an operator that was read.
    // With five lines, operator 6 is gone and so is the default.
    const Expect cases[] = {
        {"whole file", "", 8, true, true, true, true},
        {"7th line cut by the end of input", "_no", 6, true, true, true, false},
        {"ends after 7 lines", "", 7, true, true, true, false},
        {"ends after 5 lines", "", 5, true, true, false, false},
        {"ends after 3 lines", "", 3, true, false, false, false},
        {"ends before the first line", "", 0, false, false, false, false},
    };
    for (const Expect& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = head;
        for (size_t i = 0; i < c.complete; ++i)
            text += opLines[i];
        text += c.tail;
        ByteStream* stream = kw_MemoryStream(text);
        SloShader* shader = Slo_GetDefFile(stream, "cutlight");
        // The stream is closed before the shader is used, so whatever the checks below read must
        // belong to the shader.
        bs_Close(stream);
        ASSERT_NE(shader, nullptr);
        // The count stays as claimed even when no operator line was read, and it is this count
        // that the initialisation ranges are held against.
        EXPECT_EQ(shader->opCount, 8);
        sloquery_Adopt(shader);
        ASSERT_EQ(SloQuery_CountParams(), 5);

        const SloArgInfo* record = SloQuery_ParamAt(1);
        // Tests only for presence, so that one line serves both outcomes; the content is read
        // below only where a default is expected.
        EXPECT_EQ(record->value != nullptr, c.intensity) << "intensity";
        if (c.intensity) {
            EXPECT_EQ(record->inlineValue[0], 0.5f);
        }
        record = SloQuery_ParamAt(2);
        EXPECT_EQ(record->value != nullptr, c.texname) << "texname";
        if (c.texname) {
            EXPECT_STREQ(static_cast<const char*>(record->value), "tex.tex");
        }
        record = SloQuery_ParamAt(3);
        EXPECT_EQ(record->value != nullptr, c.from) << "from";
        if (c.from) {
            // The single float 1 is spread over the three components of a point, as in the table
            // test.
            EXPECT_EQ(std::vector<float>(record->inlineValue, record->inlineValue + 3),
                      std::vector<float>({1, 1, 1}));
        }
        record = SloQuery_ParamAt(4);
        EXPECT_EQ(record->value != nullptr, c.last) << "last";
        if (c.last) {
            EXPECT_EQ(record->inlineValue[0], 2.0f);
        }
        record = SloQuery_ParamAt(5);
        EXPECT_EQ(record->value, nullptr) << "a run past the claimed count has no default";
        // Released inside the loop, before the next file is read, because releasing a shader also
        // empties the shared table of operator names. Adopting over a held shader would do so
        // after the new file's operators had been loaded.
        SloQuery_Release();
    }
}
