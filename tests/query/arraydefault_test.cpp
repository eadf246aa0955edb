// Whole array defaults: a constant array the first initialisation operator assigns whole,
// "_arrayassign" operators with constant indices, and the fallback to the first operator's
// value; one table of (parameter type and length, operators) to the expected list.
#include "query/query_internal.h"
#include "support/shaderbuilder.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace {

// Builds small shaders in memory, adopts each as the current shader and checks what the SloQuery
// calls report as the whole default of an array parameter. A table row becomes a symbol table,
// operators and operands in CaseShader, and the Table test compares count, elements and dialog
// record with the row. Other tests cover positions, the bound that all defaults share, and a
// shader read from disk. The queries work on one current shader, so a shader must be adopted
// before asking, and the fixture releases it after each test.
const int FL = SLO_TYPE_FLOAT;
const int PT = SLO_TYPE_POINT;
const int CO = SLO_TYPE_COLOR;
const int MA = SLO_TYPE_MATRIX;
const int ST = SLO_TYPE_STRING;

// The symbol table every case shares; P is the parameter under test.
enum : int {
    // The enumerators are indices into the table Symbols() returns, so both lists must keep the
    // same order: inserting an entry in one alone shifts every later operand. P is entry 0 and the
    // one parameter, which the queries call position 1.
    P,
    I0,       // float 0, an index
    I1,       // 1
    I2,       // 2
    I3,       // 3
    I_HALF,   // 0.5
    I_NEG,    // -1
    // A float holds 1e9 exactly and it lies below INT_MAX, so as an index it is a whole number
    // inside even a float[INT_MAX]. The cases expect it to set nothing all the same, so neither
    // the integer check nor the declared length alone can be what turns it down.
    I_BIG,    // 1e9
    K10,      // float 10
    K20,      // float 20
    K30,      // float 30
    // Shares its floats with the first element of CA_C: both start at float 10.
    C123,     // colour (1, 2, 3)
    SA,       // "a"
    SB,       // "b"
    S_SPACE,  // "shader"
    // Starts at float 7, the same three floats that K10, K20 and K30 name one by one.
    CA,       // float[3] {10, 20, 30}
    CA_C,     // colour[2] {(1, 2, 3), (4, 5, 6)}
    CA_S,     // string[3] {"a", "b", "c"}
    CA_M,     // matrix[2] {1..16, 17..32}
    // The declared length runs far past the float table. It starts at float 46 of 48, so only 31
    // and 32 can be read, and a reader that trusted the length would leave the table.
    CA_HUGE,  // float[INT_MAX] at the last two floats
    CA_HUGEC, // colour[INT_MAX] at the last six floats
    CA_HUGES, // string[INT_MAX] at the last string
    // Starts at float 10, whose value is 1, so the fallback to a single value shows up as 1 and
    // not as one of the tens used elsewhere.
    CA_VAR,   // float[-1] at 10: not a whole constant
    VAR,      // a variable
};

// Floats: 0..3, 0.5, -1, 1e9, 10, 20, 30, then 1..6, then 1..32.
std::vector<float> Floats() {
    // The positions matter, since Symbols() refers to them by number: 0 to 6 are the indices, 7 to
    // 9 the values 10, 20 and 30, 10 to 15 the two colours, and 16 to 47 the two matrices.
    std::vector<float> floats = {0, 1, 2, 3, 0.5f, -1, 1e9f, 10, 20, 30, 1, 2, 3, 4, 5, 6};
    for (int i = 1; i <= 32; ++i)
        floats.push_back(static_cast<float>(i));
    return floats;
}
// The 16 floats listed plus the 32 appended. Change it together with Floats(), because the huge
// constants count back from it: 48 - 2 = 46 is the value 31, and 48 - 6 = 42 is the value 27.
const int FLOAT_COUNT = 48;

// P takes its type, length and operator count from the case; the rest is the same for all cases. A
// valueIndex counts in the float table or, for a string symbol, in the string table, so index 3 is
// the float 3 for $i3 but "shader" for $ssp.
std::vector<TestSymbol> Symbols(int type, int arrayLength, int initOpCount) {
    const int c = SLO_STORAGE_CONSTANT;
    return {
        {.name = "P",
         .type = type,
         .initOpStart = 1,
         .initOpCount = initOpCount,
         .arrayLength = arrayLength},
        {.name = "$i0", .type = FL, .storage = c, .valueIndex = 0},
        {.name = "$i1", .type = FL, .storage = c, .valueIndex = 1},
        {.name = "$i2", .type = FL, .storage = c, .valueIndex = 2},
        {.name = "$i3", .type = FL, .storage = c, .valueIndex = 3},
        {.name = "$ih", .type = FL, .storage = c, .valueIndex = 4},
        {.name = "$in", .type = FL, .storage = c, .valueIndex = 5},
        {.name = "$ib", .type = FL, .storage = c, .valueIndex = 6},
        {.name = "$k10", .type = FL, .storage = c, .valueIndex = 7},
        {.name = "$k20", .type = FL, .storage = c, .valueIndex = 8},
        {.name = "$k30", .type = FL, .storage = c, .valueIndex = 9},
        {.name = "$c123", .type = CO, .storage = c, .valueIndex = 10},
        {.name = "$sa", .type = ST, .storage = c, .valueIndex = 0},
        {.name = "$sb", .type = ST, .storage = c, .valueIndex = 1},
        {.name = "$ssp", .type = ST, .storage = c, .valueIndex = 3},
        {.name = "$CA", .type = FL, .storage = c, .valueIndex = 7, .arrayLength = 3},
        {.name = "$CAc", .type = CO, .storage = c, .valueIndex = 10, .arrayLength = 2},
        {.name = "$CAs", .type = ST, .storage = c, .valueIndex = 0, .arrayLength = 3},
        {.name = "$CAm", .type = MA, .storage = c, .valueIndex = 16, .arrayLength = 2},
        {.name = "$CAh",
         .type = FL,
         .storage = c,
         .valueIndex = FLOAT_COUNT - 2,
         .arrayLength = INT_MAX},
        {.name = "$CAhc",
         .type = CO,
         .storage = c,
         .valueIndex = FLOAT_COUNT - 6,
         .arrayLength = INT_MAX},
        {.name = "$CAhs", .type = ST, .storage = c, .valueIndex = 3, .arrayLength = INT_MAX},
        {.name = "$CAv", .type = FL, .storage = c, .valueIndex = 10, .arrayLength = -1},
        {.name = "var", .type = FL, .storage = SLO_STORAGE_VARIABLE},
    };
}

using Element = std::variant<std::vector<float>, std::string>;

// One operator as a case writes it. The operands are enumerators from the list above, that is
// symbol indices, and not values.
struct Op {
    const char* name;
    std::vector<int> operands;
};

// One row of the table: the parameter's type and length with its initialisation code, and what the
// queries must then answer. A length of -1 is a variable length and a positive one is fixed.
struct ArrayCase {
    const char* what;
    int type;
    int arrayLength;
    std::vector<Op> ops;              // the initialisation code, operators 1 ...
    // An element is one float, three or sixteen by the parameter's type, or a string. An empty
    // list means an array without a default, for which the count is 0; -1 is the answer for
    // something that is no array.
    std::vector<Element> expected;    // the whole default
    // In a numeric case, leaving this out demands that the record has no value at all. In a string
    // case the record's value is not checked.
    std::optional<float> dialog = {}; // the record's float (first component), when it has one
};

// Both ends are included: Range(1, 16) is the first matrix of CA_M and Range(17, 32) the second.
std::vector<float> Range(int from, int to) {
    std::vector<float> values;
    for (int i = from; i <= to; ++i)
        values.push_back(static_cast<float>(i));
    return values;
}

// A step of 5 is one row of four plus one column, so it meets the elements 0, 5, 10 and 15 of a 4
// by 4 matrix.
std::vector<float> Diagonal(float value) {
    std::vector<float> m(16, 0.0f);
    for (int i = 0; i < 16; i += 5)
        m[i] = value;
    return m;
}

// F and T give the expected element its width, one float or three, which is also how many floats
// the Table test reads back.
std::vector<float> F(float value) {
    return {value};
}

std::vector<float> T(float a, float b, float c) {
    return {a, b, c};
}

// The dialog value and the list can differ, as the record follows the first operator while the
// list follows the indices. With 30 put at index 2, then 10 at 0 and 20 at 1, the list is 10, 20,
// 30 but the record says 30. A list ends at its first element without a value, so setting 0 and 2
// alone yields one element.
std::vector<ArrayCase> Cases() {
    // Its operands are the array, the index and the value, in that order. Among several for one
    // index the last decides, even when its value cannot be read: the element is then without a
    // value and the list stops before it.
    const char* AA = "_arrayassign";
    return {
        // A constant array assigned whole.
        {"float array from a constant array",
         FL,
         3,
         {{"_assign", {P, CA}}},
         {F(10), F(20), F(30)},
         10},
        {"variable length from a constant array",
         FL,
         -1,
         {{"_assign", {P, CA}}},
         {F(10), F(20), F(30)},
         10},
        {"a fixed length shorter than the constant stops the list",
         FL,
         2,
         {{"_assign", {P, CA}}},
         {F(10), F(20)},
         10},
        {"colour array from a colour constant array",
         CO,
         2,
         {{"_assign", {P, CA_C}}},
         {T(1, 2, 3), T(4, 5, 6)},
         1},
        {"colour array from a float constant array: one number fills each element",
         CO,
         3,
         {{"_color", {P, CA}}},
         {T(10, 10, 10), T(20, 20, 20), T(30, 30, 30)},
         10},
        {"point array through a transform",
         PT,
         2,
         {{"_pointtransform", {P, S_SPACE, CA_C}}},
         {T(1, 2, 3), T(4, 5, 6)},
         1},
        {"string array from a string constant array",
         ST,
         3,
         {{"_assign", {P, CA_S}}},
         {"a", "b", "c"}},
        {"matrix array from a matrix constant array",
         MA,
         2,
         {{"_assignmatrix", {P, CA_M}}},
         {Range(1, 16), Range(17, 32)},
         1},
        {"matrix array from a float constant array: each on a diagonal",
         MA,
         3,
         {{"_assignmatrix", {P, CA}}},
         {Diagonal(10), Diagonal(20), Diagonal(30)},
         10},
        {"huge declared float constant: the float table ends after two",
         FL,
         INT_MAX,
         {{"_assign", {P, CA_HUGE}}},
         {F(31), F(32)},
         31},
        {"huge declared colour constant: the float table ends after two",
         CO,
         -1,
         {{"_assign", {P, CA_HUGEC}}},
         {T(27, 28, 29), T(30, 31, 32)},
         27},
        {"huge declared string constant: the string table ends after one",
         ST,
         -1,
         {{"_assign", {P, CA_HUGES}}},
         {"shader"}},
        {"a string array from a float constant array has no element",
         ST,
         3,
         {{"_assign", {P, CA}}},
         {}},
        {"a constant of variable length is no whole array: the first value alone",
         FL,
         3,
         {{"_assign", {P, CA_VAR}}},
         {F(1)},
         1},
        {"an operator of two values is not a whole assignment",
         FL,
         3,
         {{"_assign", {P, CA, K20}}},
         {F(10)},
         10},
        {"an operator that is no initialisation gives nothing", FL, 3, {{"_add", {P, CA, CA}}}, {}},

        // One "_arrayassign" per element.
        {"in order",
         FL,
         3,
         {{AA, {P, I0, K10}}, {AA, {P, I1, K20}}, {AA, {P, I2, K30}}},
         {F(10), F(20), F(30)},
         10},
        {"out of order: the dialog keeps the first operator's value",
         FL,
         3,
         {{AA, {P, I2, K30}}, {AA, {P, I0, K10}}, {AA, {P, I1, K20}}},
         {F(10), F(20), F(30)},
         30},
        {"the last for an index wins",
         FL,
         3,
         {{AA, {P, I0, K10}}, {AA, {P, I1, K20}}, {AA, {P, I0, K30}}},
         {F(30), F(20)},
         10},
        {"a last assignment that cannot be read leaves the element without a value",
         FL,
         3,
         {{AA, {P, I0, K10}}, {AA, {P, I1, K20}}, {AA, {P, I1, VAR}}, {AA, {P, I2, K30}}},
         {F(10)},
         10},
        {"a gap ends the list", FL, 3, {{AA, {P, I0, K10}}, {AA, {P, I2, K30}}}, {F(10)}, 10},
        {"an index at the fixed length sets nothing",
         FL,
         2,
         {{AA, {P, I0, K10}}, {AA, {P, I2, K30}}, {AA, {P, I1, K20}}},
         {F(10), F(20)},
         10},
        {"variable length: any index counts",
         FL,
         -1,
         {{AA, {P, I3, K30}}, {AA, {P, I0, K10}}, {AA, {P, I1, K20}}, {AA, {P, I2, K10}}},
         {F(10), F(20), F(10), F(30)},
         30},
        {"indices that are no integer from 0 or no constant set nothing",
         FL,
         -1,
         {{AA, {P, I0, K10}},
          {AA, {P, I_HALF, K20}},
          {AA, {P, I_NEG, K20}},
          {AA, {P, I_BIG, K20}},
          {AA, {P, VAR, K20}},
          {AA, {P, I1, K30}}},
         {F(10), F(30)},
         10},
        {"a huge index of a huge array sets nothing",
         FL,
         INT_MAX,
         {{AA, {P, I_BIG, K10}}, {AA, {P, I0, K20}}},
         {F(20)},
         10},
        {"colour elements from a colour and a float",
         CO,
         2,
         {{AA, {P, I0, C123}}, {AA, {P, I1, K10}}},
         {T(1, 2, 3), T(10, 10, 10)},
         1},
        {"string elements", ST, 2, {{AA, {P, I1, SB}}, {AA, {P, I0, SA}}}, {"a", "b"}},
        {"matrix elements on the diagonal",
         MA,
         2,
         {{AA, {P, I0, K10}}, {AA, {P, I1, K20}}},
         {Diagonal(10), Diagonal(20)},
         10},
        {"elements mixed with other operators",
         FL,
         2,
         {{AA, {P, I0, K10}}, {"_nop", {}}, {"_assign", {P, K30}}, {AA, {P, I1, K20}}},
         {F(10), F(20)},
         10},

        {"an _arrayassign of another symbol sets nothing",
         FL,
         3,
         {{AA, {P, I0, K10}}, {AA, {VAR, I1, K20}}, {AA, {P, I2, K30}}},
         {F(10)},
         10},
        {"an _arrayassign without a value operand of its own sets nothing",
         FL,
         3,
         {{AA, {P, I0, K10}}, {AA, {P, I1}}, {"_nop", {K20}}},
         {F(10)},
         10},

        // Both forms.
        {"assignments after a whole constant override and extend it",
         FL,
         -1,
         {{"_assign", {P, CA}}, {AA, {P, I1, K10}}, {AA, {P, I3, K20}}},
         {F(10), F(10), F(30), F(20)},
         10},
        {"a whole constant that is not the first operator does not count",
         FL,
         3,
         {{AA, {P, I1, K10}}, {"_assign", {P, CA}}},
         {F(10)},
         10},

        // Element 0 without a value: the first operator's value alone, or nothing.
        {"element 0 never set: the first operator's value alone",
         FL,
         3,
         {{AA, {P, I1, K20}}, {AA, {P, I2, K30}}},
         {F(20)},
         20},
        {"a plain constant assigned: its value alone", FL, 3, {{"_assign", {P, K20}}}, {F(20)}, 20},
        {"a first value that cannot be read: no default",
         FL,
         3,
         {{"_assign", {P, VAR}}, {AA, {P, I1, K20}}},
         {}},
        {"no initialisation code", FL, 3, {}, {}},
    };
}

// The adopted shader outlives a test body, also one left early by a failed ASSERT, so the release
// belongs here. NoArrayNoParameterNoShader depends on it, since it starts by asking with no shader
// adopted.
class ArrayDefaultTest : public ::testing::Test {
  protected:
    void TearDown() override { SloQuery_Release(); }
};

// The shader of a case: its operators from operator 1 on, then one "_arrayassign" of P
// outside the initialisation code, which must change nothing.
TestShader CaseShader(const ArrayCase& c) {
    TestShader spec;
    spec.floats = Floats();
    spec.strings = {"a", "b", "c", "shader"};
    // The operator count is taken before the extra operator is added below, which keeps that one
    // out of P's initialisation code. With no operators in the case the count is 0, and the extra
    // one, which would set element 0 to 30, must still give no default.
    spec.symbols = Symbols(c.type, c.arrayLength, static_cast<int>(c.ops.size()));
    std::vector<Op> ops = c.ops;
    ops.push_back({"_arrayassign", {P, I0, K30}});
    for (const Op& op : ops) {
        // An operator records how many operands it has and where they start, so this must run
        // before its operands are appended: the size of args at this moment is the start.
        spec.ops.push_back(
            {op.name, static_cast<int>(op.operands.size()), static_cast<int>(spec.args.size())});
        // The operand lists lie end to end. An "_arrayassign" with only P and I1, followed by a
        // "_nop" with K20, therefore has K20 right where its own value would stand, and a reader
        // that ignored the operand count would take 20 for element 1.
        spec.args.insert(spec.args.end(), op.operands.begin(), op.operands.end());
    }
    return spec;
}

TEST_F(ArrayDefaultTest, Table) {
    for (const ArrayCase& c : Cases()) {
        SCOPED_TRACE(c.what);
        kw_AdoptShader(CaseShader(c));
        const SloShader* shader = sloquery_Current();
        int count = SloQuery_ArrayDefaultCount(1);
        // Fatal on purpose, as the loop indexes the expected list by this count and a larger one
        // would run off its end. A failure here also ends the whole table, so later cases are not
        // tried.
        ASSERT_EQ(count, static_cast<int>(c.expected.size()));
        for (int e = 0; e < count; ++e) {
            SCOPED_TRACE("element " + std::to_string(e));
            const void* value = SloQuery_ArrayDefaultAt(1, e);
            ASSERT_NE(value, nullptr);
            if (const auto* text = std::get_if<std::string>(&c.expected[e])) {
                EXPECT_STREQ(static_cast<const char*>(value), text->c_str());
                // The text of the string table itself, not a copy.
                bool inTable = false;
                for (int i = 0; i < shader->stringCount; ++i)
                    inTable = inTable || value == shader->strings[i];
                EXPECT_TRUE(inTable);
            } else {
                // The query hands out a bare pointer without a length, so the expected element
                // decides how many floats are compared: 1, 3 or 16.
                const auto& numbers = std::get<std::vector<float>>(c.expected[e]);
                const auto* floats = static_cast<const float*>(value);
                EXPECT_EQ(std::vector<float>(floats, floats + numbers.size()), numbers);
            }
        }
        // The first index past the end, a negative one and the largest int must all give null. For
        // an empty list the first of these asks for element 0.
        EXPECT_EQ(SloQuery_ArrayDefaultAt(1, count), nullptr);
        EXPECT_EQ(SloQuery_ArrayDefaultAt(1, -1), nullptr);
        EXPECT_EQ(SloQuery_ArrayDefaultAt(1, INT_MAX), nullptr);
        // The dialog's default is the first operator's, as before.
        const SloArgInfo* record = SloQuery_ParamAt(1);
        ASSERT_NE(record, nullptr);
        if (c.dialog && c.type != ST) {
            ASSERT_NE(record->value, nullptr);
            EXPECT_EQ(*static_cast<const float*>(record->value), *c.dialog);
        } else if (c.type != ST) {
            // Reached by the numeric cases without a first value: an operator that initialises
            // nothing, a variable assigned first, and no code at all.
            EXPECT_EQ(record->value, nullptr);
        }
    }
}

TEST_F(ArrayDefaultTest, NoArrayNoParameterNoShader) {
    EXPECT_EQ(SloQuery_ArrayDefaultCount(1), -1);
    EXPECT_EQ(SloQuery_ArrayDefaultAt(1, 0), nullptr);
    // Length 0 makes P a plain float. It is still assigned a constant array, so the -1 below must
    // come from the parameter's own declaration and not from what is assigned to it.
    ArrayCase c = {"plain float", FL, 0, {{"_assign", {P, CA}}}, {}};
    kw_AdoptShader(CaseShader(c));
    EXPECT_EQ(SloQuery_ArrayDefaultCount(1), -1);
    EXPECT_EQ(SloQuery_ArrayDefaultAt(1, 0), nullptr);
    // P is the one parameter of this shader, the other symbols being constants and a variable, so
    // position 2 lies past the end.
    EXPECT_EQ(SloQuery_ArrayDefaultCount(2), -1);
}

// Positions as SloQuery_ParamAt takes them, the list of one parameter kept while another's
// is asked for, and the record of a matrix untouched by the elements handed out.
TEST_F(ArrayDefaultTest, PositionsAndRecordsStayApart) {
    TestShader spec;
    spec.floats = Floats();
    const int c = SLO_STORAGE_CONSTANT;
    spec.symbols = {
        {.name = "m", .type = MA, .initOpStart = 1, .initOpCount = 1, .arrayLength = 2},
        {.name = "w", .type = FL, .initOpStart = 2, .initOpCount = 1, .arrayLength = -1},
        {.name = "$CAm", .type = MA, .storage = c, .valueIndex = 16, .arrayLength = 2},
        {.name = "$CA", .type = FL, .storage = c, .valueIndex = 7, .arrayLength = 3},
    };
    // Pairs of target and value by symbol index: m (0) takes $CAm (2), and w (1) takes $CA (3).
    // The second operator's operands start at 2.
    spec.args = {0, 2, 1, 3};
    spec.ops = {{"_assignmatrix", 2, 0}, {"_assign", 2, 2}};
    kw_AdoptShader(spec);
    const SloArgInfo* record = SloQuery_ParamAt(1);
    ASSERT_NE(record, nullptr);
    // Held across all the queries that follow and read again at the end, which shows that working
    // out the lists neither moved nor overwrote the record's matrix.
    const auto* matrix = static_cast<const float*>(record->value);
    ASSERT_NE(matrix, nullptr);
    // Positions count from 1, and anything below that is taken as the first parameter, so 0 and -5
    // both answer for m.
    EXPECT_EQ(SloQuery_ArrayDefaultCount(0), 2);
    EXPECT_EQ(SloQuery_ArrayDefaultCount(-5), 2);
    EXPECT_EQ(SloQuery_ArrayDefaultCount(2), 3);
    EXPECT_EQ(SloQuery_ArrayDefaultCount(3), -1);
    // Asked after the count of w, so the list of m must have survived working out another
    // parameter's. Element 1 starts 16 floats after element 0, at float 32, and holds 17 to 32.
    const auto* second = static_cast<const float*>(SloQuery_ArrayDefaultAt(1, 1));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(std::vector<float>(second, second + 16), Range(17, 32));
    EXPECT_EQ(*static_cast<const float*>(SloQuery_ArrayDefaultAt(2, 2)), 30.0f);
    EXPECT_EQ(*static_cast<const float*>(SloQuery_ArrayDefaultAt(1, 0)), 1.0f);
    EXPECT_EQ(std::vector<float>(matrix, matrix + 16), Range(1, 16));
}

// The shader of the bound's cases: seven parameters, a float[10], a matrix that is no array,
// a float[10], a float[3] of three "_arrayassign", a float[10], a float and a float[2], over
// eleven floats, nine operators and extraStrings strings, so that the bound is 20 plus them.
// Counted in order the whole defaults hold 10, 16, 10, 3, 10, 1 and 2 values.
TestShader BoundShader(int extraStrings) {
    TestShader spec;
    spec.floats = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 100};
    for (int i = 0; i < extraStrings; ++i)
        spec.strings.push_back("s" + std::to_string(i));
    const int c = SLO_STORAGE_CONSTANT;
    // Symbol indices again, local to this shader and in the order of the table below. The first
    // seven are the parameters, at positions 1 to 7.
    enum : int { A, M, B, C, D, E, G, CA10, K100, I0, I1, I2, CA2 };
    spec.symbols = {
        {.name = "a", .type = FL, .initOpStart = 1, .initOpCount = 1, .arrayLength = 10},
        {.name = "m", .type = MA, .initOpStart = 2, .initOpCount = 1},
        {.name = "b", .type = FL, .initOpStart = 3, .initOpCount = 1, .arrayLength = 10},
        {.name = "c", .type = FL, .initOpStart = 4, .initOpCount = 3, .arrayLength = 3},
        {.name = "d", .type = FL, .initOpStart = 7, .initOpCount = 1, .arrayLength = 10},
        {.name = "e", .type = FL, .initOpStart = 8, .initOpCount = 1},
        {.name = "g", .type = FL, .initOpStart = 9, .initOpCount = 1, .arrayLength = 2},
        {.name = "$CA10", .type = FL, .storage = c, .valueIndex = 0, .arrayLength = 10},
        {.name = "$k100", .type = FL, .storage = c, .valueIndex = 10},
        {.name = "$i0", .type = FL, .storage = c, .valueIndex = 0},
        {.name = "$i1", .type = FL, .storage = c, .valueIndex = 1},
        {.name = "$i2", .type = FL, .storage = c, .valueIndex = 2},
        {.name = "$CA2", .type = FL, .storage = c, .valueIndex = 3, .arrayLength = 2},
    };
    // The operators of c come in the order 2, 0, 1 and set 100, 1 and 2, giving the list 1, 2,
    // 100. Since the first operator's value is 100 and element 0 is 1, a cut list can be told from
    // a whole one by its first value.
    const std::vector<Op> ops = {
        {"_assign", {A, CA10}},        {"_assignmatrix", {M, K100}},
        {"_assign", {B, CA10}},        {"_arrayassign", {C, I2, K100}},
        {"_arrayassign", {C, I0, I1}}, {"_arrayassign", {C, I1, I2}},
        {"_assign", {D, CA10}},        {"_assign", {E, K100}},
        {"_assign", {G, CA2}},
    };
    for (const Op& op : ops) {
        spec.ops.push_back(
            {op.name, static_cast<int>(op.operands.size()), static_cast<int>(spec.args.size())});
        spec.args.insert(spec.args.end(), op.operands.begin(), op.operands.end());
    }
    return spec;
}

// The first float of each array parameter's whole default (positions 1, 3, 4, 5, 7), as
// asked for in the order given.
std::vector<std::vector<float>> ArrayLists(const std::vector<int>& order) {
    // Indexed by position, so entry 0 stays unused. A position that is no array answers -1, the
    // loop does not run and its list stays empty.
    std::vector<std::vector<float>> lists(8);
    for (int position : order) {
        int count = SloQuery_ArrayDefaultCount(position);
        for (int e = 0; e < count; ++e) {
            const auto* value = static_cast<const float*>(SloQuery_ArrayDefaultAt(position, e));
            // No float of this shader is negative, so -1 marks a null element and fails the
            // comparison instead of being read through.
            lists[position].push_back(value != nullptr ? *value : -1.0f);
        }
    }
    return lists;
}

// The values of all the defaults share one bound, counted in parameter order: the array
// that would pass it, and every array after it, lists the first operator's value alone,
// whatever order the parameters are asked for in.
TEST_F(ArrayDefaultTest, WholeDefaultsShareOneBound) {
    const std::vector<float> ten = Range(0, 9);
    struct BoundCase {
        const char* what;
        // The bound is 20 plus this number, so 29 strings give 49.
        int extraStrings;
        std::vector<float> d, g;
    };
    // The running totals of the seven defaults are 10, 26, 36, 39, 49, 50 and 52. A bound of 49
    // still takes d, whose total equals it, but not g at 52; with 48 d would end one past it and
    // falls back to its first value, 0; with 52 g just fits.
    const BoundCase cases[] = {
        {"a bound of 49: d fills it exactly, g is past it", 29, ten, {3}},
        {"a bound of 48: d would pass it, and g after it is cut too", 28, {0}, {3}},
        {"a bound of 52: everything whole", 32, ten, {3, 4}},
    };
    // Forwards, backwards, and the last two alone. The last order asks for d without any question
    // about the arrays before it, whose sizes must be counted even so.
    const std::vector<std::vector<int>> orders = {{1, 3, 4, 5, 7}, {7, 5, 4, 3, 1}, {5, 7}};
    for (const BoundCase& c : cases) {
        for (const std::vector<int>& order : orders) {
            SCOPED_TRACE(std::string(c.what) + ", asked from position " + std::to_string(order[0]));
            // Adopted anew for each order, so that its first question is also the first one put to
            // this shader.
            kw_AdoptShader(BoundShader(c.extraStrings));
            std::vector<std::vector<float>> lists = ArrayLists(order);
            // The short order leaves lists 1, 3 and 4 empty, so there is nothing to compare for
            // them.
            if (order.size() == 5) {
                EXPECT_EQ(lists[1], ten);
                EXPECT_EQ(lists[3], ten);
                EXPECT_EQ(lists[4], (std::vector<float>{1, 2, 100}));
            }
            EXPECT_EQ(lists[5], c.d);
            EXPECT_EQ(lists[7], c.g);
        }
    }
    // A bound of 20: a fits (10), the matrix m takes the count to 26, and b and c are cut.
    // A cut list of "_arrayassign" operators is the first one's value, which sets element 2.
    kw_AdoptShader(BoundShader(0));
    std::vector<std::vector<float>> lists = ArrayLists({4, 3, 1});
    EXPECT_EQ(lists[4], (std::vector<float>{100}));
    EXPECT_EQ(lists[3], (std::vector<float>{0}));
    // Asks a second time for an array already listed, after others were cut: it must still be
    // whole.
    EXPECT_EQ(ArrayLists({1})[1], ten);
}

// The bundled plastic: its weights are three "_arrayassign" operators, 1, 2 and 3, read
// from the file as the loader reads it.
TEST_F(ArrayDefaultTest, BundledPlasticWeights) {
    ByteStream* stream = kw_FileStream(std::string(KW_SOURCE_DIR) + "/examples/plastic.slo");
    ASSERT_NE(stream, nullptr);
    SloShader* shader = Slo_GetDefFile(stream, "plastic");
    // Closed before the result is checked, so a failed load does not leave the stream open. The
    // shader is used from here on without it.
    bs_Close(stream);
    ASSERT_NE(shader, nullptr);
    // Releases whatever is current before the loaded shader takes its place.
    SloQuery_Release();
    sloquery_Adopt(shader);
    int weights = 0;
    for (int position = 1; position <= SloQuery_CountParams(); ++position) {
        if (std::string(SloQuery_ParamAt(position)->name) == "weights")
            weights = position;
        else
            EXPECT_EQ(SloQuery_ArrayDefaultCount(position), -1);
    }
    // Must be fatal: the queries take position 0 as the first parameter, so going on without a
    // match would test the wrong one.
    ASSERT_NE(weights, 0);
    ASSERT_EQ(SloQuery_ArrayDefaultCount(weights), 3);
    for (int e = 0; e < 3; ++e) {
        const auto* value = static_cast<const float*>(SloQuery_ArrayDefaultAt(weights, e));
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(*value, static_cast<float>(e + 1));
    }
    // Read from a stream the loader did not open by name: no file name.
    EXPECT_EQ(SloQuery_FilePath(), nullptr);
    // The starting values differ from the expected 4 and 0, so the checks prove that both were
    // written.
    int major = 0, minor = -1;
    EXPECT_EQ(SloQuery_FormatVersion(&major, &minor), 0);
    EXPECT_EQ(major, 4);
    EXPECT_EQ(minor, 0);
    // Either result may be left out by passing null, and the call still succeeds.
    EXPECT_EQ(SloQuery_FormatVersion(nullptr, nullptr), 0);
    SloQuery_Release();
    // Without a shader the call fails with -1 and must leave the caller's variables alone, which
    // the 7 in both shows.
    major = minor = 7;
    EXPECT_EQ(SloQuery_FormatVersion(&major, &minor), -1);
    EXPECT_EQ(major, 7);
    EXPECT_EQ(minor, 7);
    EXPECT_EQ(SloQuery_FilePath(), nullptr);
    EXPECT_EQ(SloQuery_ArrayDefaultCount(weights), -1);
}

} // namespace
