// The query interface on in-memory shaders: code tables, selection and reuse, parameter
// positions and the space of each record.
#include "query/query_internal.h"
#include "slo/slo_internal.h"
#include "support/configstate.h"
#include "support/shaderbuilder.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

// Checks how internal shader codes become public ones and what the query calls report about the
// one current shader. Most fixture tests describe a shader as a TestShader, make it current with
// kw_AdoptShader, then read its count, kind and parameter records. The current shader is shared by
// all these calls, so one adoption replaces the last and TearDown releases whatever a test leaves
// behind. Records point into the current shader, so they are read before it is released. The table
// tests need no shader and run outside the fixture.
class QueryTest : public ::testing::Test {
  protected:
    void TearDown() override { SloQuery_Release(); }
};

struct CodeCase {
    int internalCode;
    int publicCode;
};

TEST(QueryTables, TypeCodes) {
    // The mapping follows no arithmetic rule: 2 gives 1, but 3 gives 11 and 20 gives 10. Codes
    // without a public counterpart give 0. The codes -1, INT_MIN and INT_MAX make sure that both
    // ends of the range are checked before any table is indexed.
    const CodeCase cases[] = {
        {0, 0},  {1, 0},  {2, 1},   {3, 11}, {4, 12}, {5, 2},  {6, 3},  {7, 0},       {8, 13},
        {9, 4},  {10, 0}, {11, 0},  {12, 0}, {13, 0}, {14, 0}, {15, 0}, {16, 5},      {17, 6},
        {18, 7}, {19, 8}, {20, 10}, {21, 0}, {22, 0}, {23, 0}, {-1, 0}, {INT_MIN, 0}, {INT_MAX, 0},
    };
    for (const CodeCase& c : cases)
        EXPECT_EQ(sloquery_TranslateType(c.internalCode), c.publicCode) << c.internalCode;
}

TEST(QueryTables, StorageCodes) {
    // Public codes do not rise with internal ones here either: 10 gives 6 while 13 gives 5. A
    // change that replaces the table by an offset would fail on these two.
    const CodeCase cases[] = {{0, 0}, {1, 0}, {2, 1},  {3, 2},  {4, 3},  {5, 4},  {6, 0},  {7, 0},
                              {8, 0}, {9, 0}, {10, 6}, {11, 0}, {12, 0}, {13, 5}, {14, 0}, {-1, 0}};
    for (const CodeCase& c : cases)
        EXPECT_EQ(sloquery_TranslateStorage(c.internalCode), c.publicCode) << c.internalCode;
}

TEST(QueryTables, DetailCodes) {
    const CodeCase cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 0}, {-1, 0}};
    for (const CodeCase& c : cases)
        EXPECT_EQ(sloquery_TranslateDetail(c.internalCode), c.publicCode) << c.internalCode;
}

TEST(QueryTables, TypeLabels) {
    // The index in this array is the public code, so the order matters. Code 9, "transformation",
    // has a label although no case in TypeCodes translates to it.
    const char* const labels[] = {
        "unknown type", "point",  "color",          "float",  "string", "surface", "light",
        "displacement", "volume", "transformation", "imager", "vector", "normal",  "matrix"};
    for (int code = 0; code < 14; ++code)
        EXPECT_STREQ(SloQuery_TypeLabel(code), labels[code]) << code;
    // 14 is the first code past the labels. It and the other outliers share the label of code 0,
    // so callers get printable text for any of these codes.
    for (int code : {14, -1, 100, INT_MIN, INT_MAX})
        EXPECT_STREQ(SloQuery_TypeLabel(code), "unknown type") << code;
}

// A surface with parameters among other symbols: locals, constants, an output parameter.
TestShader MixedShader() {
    // Three of the seven symbols count as parameters: "Ka" at symbol index 1, "outc" at 4 and
    // "from" at 5, which become positions 1, 2 and 3. An output parameter counts, and a symbol
    // given no storage is an ordinary parameter. Tests below rely on these indexes and on "world"
    // being string 1, the space of "from".
    TestShader spec;
    spec.name = "plastic";
    spec.sourceName = "lib/plastic";
    spec.strings = {"shader", "world"};
    spec.floats = {0.5f};
    spec.symbols = {
        {.name = "tmp", .storage = SLO_STORAGE_TEMPORARY},
        {.name = "Ka", .type = SLO_TYPE_FLOAT, .detail = SLO_DETAIL_UNIFORM},
        {.name = "$const", .storage = SLO_STORAGE_CONSTANT},
        {.name = "Ci", .type = SLO_TYPE_COLOR, .storage = SLO_STORAGE_GSTATE},
        {.name = "outc",
         .type = SLO_TYPE_COLOR,
         .storage = SLO_STORAGE_OUTPUT,
         .detail = SLO_DETAIL_VARYING},
        {.name = "from", .type = SLO_TYPE_POINT, .spaceIndex = 1, .arrayLength = 4},
        {.name = "local", .storage = SLO_STORAGE_VARIABLE},
    };
    return spec;
}

TEST_F(QueryTest, NothingCurrent) {
    EXPECT_EQ(sloquery_Current(), nullptr);
    EXPECT_EQ(SloQuery_CountParams(), 0);
    EXPECT_EQ(SloQuery_ShaderKind(), 0);
    EXPECT_EQ(SloQuery_ParamAt(1), nullptr);
    EXPECT_EQ(SloQuery_ParamAt(0), nullptr);
    // Releasing with nothing current must be harmless, because TearDown releases again after tests
    // that have already done so.
    SloQuery_Release();
    EXPECT_EQ(sloquery_Current(), nullptr);
}

TEST_F(QueryTest, AdoptCountsParametersAndKind) {
    kw_AdoptShader(MixedShader());
    ASSERT_NE(sloquery_Current(), nullptr);
    EXPECT_EQ(SloQuery_CountParams(), 3);
    EXPECT_EQ(SloQuery_ShaderKind(), ARG_TYPE_SURFACE);
    SloQuery_Release();
    EXPECT_EQ(sloquery_Current(), nullptr);
    EXPECT_EQ(SloQuery_CountParams(), 0);
    // The shader passed here is null after the release, and the count must still be 0.
    EXPECT_EQ(slo_OpNameCount(sloquery_Current()), 0);
}

// A kind of 0 does not prove that no shader is current; only sloquery_Current tells the two cases
// apart.
TEST_F(QueryTest, KindWithoutPublicCodeIsZeroWhileCurrent) {
    TestShader spec;
    spec.kind = SLO_TYPE_NOKIND;
    kw_AdoptShader(spec);
    EXPECT_NE(sloquery_Current(), nullptr);
    EXPECT_EQ(SloQuery_ShaderKind(), 0);
    spec.kind = SLO_TYPE_IMAGER;
    kw_AdoptShader(spec);
    EXPECT_EQ(SloQuery_ShaderKind(), ARG_TYPE_IMAGER);
}

// The current shader was loaded under "lib/plastic" and names itself "plastic". Only the
// name it was loaded under reuses it, with its record; any other text, its own name
// included (another file may hold a shader of that name), releases it and looks for a
// file, which does not exist.
TEST_F(QueryTest, SelectReusesOnlyUnderTheNameItWasLoadedUnder) {
    const struct {
        const char* name;
        bool reused;
    } cases[] = {
        {"lib/plastic", true},   {"plastic", false},
        {"Plastic", false},      {"lib/Plastic", false},
        {"lib/plastic ", false}, {"./lib/plastic", false},
        {"lib//plastic", false}, {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestShader spec = MixedShader();
        // The single operator serves as a witness: its name count stays 1 when the shader is
        // reused and falls to 0 when it is released.
        spec.ops = {{"_assign", 2, 0}};
        kw_AdoptShader(spec);
        const SloShader* shader = sloquery_Current();
        ASSERT_EQ(slo_OpNameCount(sloquery_Current()), 1);
        // The record is fetched before the selection and read again after a reuse, which shows
        // that selecting the same shader leaves it intact. In the other cases it is not touched
        // again, since its shader is gone.
        SloArgInfo* record = SloQuery_ParamAt(2);
        ASSERT_NE(record, nullptr);
        ASSERT_STREQ(record->name, "outc");
        if (c.reused) {
            EXPECT_EQ(SloQuery_Select(c.name), 0);
            EXPECT_EQ(sloquery_Current(), shader);
            EXPECT_EQ(SloQuery_CountParams(), 3);
            EXPECT_EQ(SloQuery_ShaderKind(), ARG_TYPE_SURFACE);
            EXPECT_EQ(slo_OpNameCount(sloquery_Current()), 1);
            EXPECT_STREQ(record->name, "outc");
        } else {
            EXPECT_EQ(SloQuery_Select(c.name), -1);
            EXPECT_EQ(sloquery_Current(), nullptr);
            EXPECT_EQ(SloQuery_CountParams(), 0);
            EXPECT_EQ(SloQuery_ShaderKind(), 0);
            EXPECT_EQ(SloQuery_ParamAt(1), nullptr);
            EXPECT_EQ(slo_OpNameCount(sloquery_Current()), 0);
        }
    }
}

TEST_F(QueryTest, AdoptReplacesCurrentShader) {
    kw_AdoptShader(MixedShader());
    TestShader other;
    other.name = "other";
    other.kind = SLO_TYPE_LIGHT;
    // Neither shader has operators, so building before the release is safe here.
    sloquery_Adopt(kw_BuildShader(other));
    EXPECT_STREQ(sloquery_Current()->name, "other");
    // The second shader has no symbols, so a count of 3 here would mean that the count of the
    // first one had survived the replacement.
    EXPECT_EQ(SloQuery_CountParams(), 0);
    // Adopting null is valid and leaves nothing current.
    sloquery_Adopt(nullptr);
    EXPECT_EQ(sloquery_Current(), nullptr);
}

TEST_F(QueryTest, ParamAtPositions) {
    kw_AdoptShader(MixedShader());
    // Positions start at 1. Lower ones are taken as 1, so 0, -1 and INT_MIN all give "Ka", while
    // positions past the count give null: with three parameters, 4 is the first of these. INT_MIN
    // also catches code that subtracts 1 before it clamps, which would overflow.
    struct {
        int position;
        const char* name;
    } const cases[] = {
        {1, "Ka"},  {2, "outc"},     {3, "from"},  {0, "Ka"},
        {-1, "Ka"}, {INT_MIN, "Ka"}, {4, nullptr}, {INT_MAX, nullptr},
    };
    for (const auto& c : cases) {
        SloArgInfo* record = SloQuery_ParamAt(c.position);
        if (c.name == nullptr) {
            EXPECT_EQ(record, nullptr) << c.position;
        } else {
            ASSERT_NE(record, nullptr) << c.position;
            EXPECT_STREQ(record->name, c.name) << c.position;
        }
    }
}

TEST_F(QueryTest, ShaderWithoutParameters) {
    TestShader spec;
    spec.symbols = {{.name = "x", .storage = SLO_STORAGE_VARIABLE}};
    kw_AdoptShader(spec);
    EXPECT_EQ(SloQuery_CountParams(), 0);
    EXPECT_EQ(SloQuery_ParamAt(1), nullptr);
    // Position 0 is taken as the first parameter, but there is none here, so the result is null.
    EXPECT_EQ(SloQuery_ParamAt(0), nullptr);
    kw_AdoptShader(TestShader{});
    EXPECT_EQ(SloQuery_ParamAt(1), nullptr);
}

TEST_F(QueryTest, RecordFields) {
    kw_AdoptShader(MixedShader());
    const SloShader* shader = sloquery_Current();
    SloArgInfo* record = SloQuery_ParamAt(1);
    ASSERT_NE(record, nullptr);
    // Compares pointers, not text: the record borrows the name from the shader's symbol and holds
    // no copy. It must therefore not be used after the shader is released.
    EXPECT_EQ(record->name, shader->symbols[1].name);
    EXPECT_EQ(record->type, ARG_TYPE_FLOAT);
    EXPECT_EQ(record->storage, ARG_STORAGE_PARAMETER);
    EXPECT_EQ(record->detail, ARG_DETAIL_UNIFORM);
    EXPECT_EQ(record->arrayLength, 0);
    // Without a value, both the flag and the pointer say so.
    EXPECT_EQ(record->flags & SLO_ARG_HASVALUE, 0u);
    EXPECT_EQ(record->value, nullptr);

    record = SloQuery_ParamAt(2);
    EXPECT_EQ(record->type, ARG_TYPE_COLOR);
    EXPECT_EQ(record->storage, ARG_STORAGE_OUTPUT);
    EXPECT_EQ(record->detail, ARG_DETAIL_VARYING);

    record = SloQuery_ParamAt(3);
    EXPECT_EQ(record->type, ARG_TYPE_POINT);
    EXPECT_EQ(record->arrayLength, 4);
    EXPECT_STREQ(record->space, "world");
    // The space is borrowed too, straight from the shader's string table at the symbol's space
    // index.
    EXPECT_EQ(record->space, shader->strings[1]);
}

TEST_F(QueryTest, SpaceRules) {
    // Index -1 stands for no space given and yields a default by type: "rgb" for colors, "current"
    // for points, vectors, normals and matrices. Types that carry no space give "" even with a
    // valid index, as float with 0 does. Otherwise the index picks from the two strings set below,
    // so 1 gives "hsv", while 2, -2 and the extremes fall outside and give "unknown space".
    struct {
        int type;
        int spaceIndex;
        const char* space;
    } const cases[] = {
        {SLO_TYPE_COLOR, -1, "rgb"},
        {SLO_TYPE_POINT, -1, "current"},
        {SLO_TYPE_VECTOR, -1, "current"},
        {SLO_TYPE_NORMAL, -1, "current"},
        {SLO_TYPE_MATRIX, -1, "current"},
        {SLO_TYPE_FLOAT, -1, ""},
        {SLO_TYPE_STRING, -1, ""},
        {SLO_TYPE_FLOAT, 0, ""},
        {SLO_TYPE_UNKNOWN, 0, ""},
        {SLO_TYPE_POINT, 0, "shader"},
        {SLO_TYPE_COLOR, 1, "hsv"},
        {SLO_TYPE_MATRIX, 1, "hsv"},
        {SLO_TYPE_NORMAL, 2, "unknown space"},
        {SLO_TYPE_COLOR, -2, "unknown space"},
        {SLO_TYPE_VECTOR, INT_MAX, "unknown space"},
        {SLO_TYPE_POINT, INT_MIN, "unknown space"},
    };
    for (const auto& c : cases) {
        TestShader spec;
        spec.strings = {"shader", "hsv"};
        spec.symbols = {{.name = "p", .type = c.type, .spaceIndex = c.spaceIndex}};
        kw_AdoptShader(spec);
        SloArgInfo* record = SloQuery_ParamAt(1);
        ASSERT_NE(record, nullptr);
        EXPECT_STREQ(record->space, c.space) << c.type << " " << c.spaceIndex;
    }
}

TEST_F(QueryTest, SpaceIndexWithoutStringTableIsUnknown) {
    TestShader spec;
    // Index 0 would be valid with one string or more; with none, the bounds check has to reject it
    // before the table is read.
    spec.symbols = {{.name = "p", .type = SLO_TYPE_POINT, .spaceIndex = 0}};
    kw_AdoptShader(spec);
    EXPECT_STREQ(SloQuery_ParamAt(1)->space, "unknown space");
}

// A new shader path releases the current shader: the next selection of the same name looks
// along the new path instead of reusing the shader found along the old one.
TEST_F(QueryTest, ANewShaderPathReleasesTheCurrentShader) {
    // Working in a fresh, empty directory keeps a relative path such as "elsewhere" from finding a
    // real file.
    TempDir dir;
    ChdirGuard here(dir.path);
    kw_AdoptShader(MixedShader());
    ASSERT_NE(sloquery_Current(), nullptr);
    EXPECT_EQ(SloQuery_UseShaderPath("elsewhere"), 0);
    EXPECT_EQ(sloquery_Current(), nullptr);
    EXPECT_EQ(SloQuery_Select("lib/plastic"), -1);
    EXPECT_STREQ(SloQuery_Fault(nullptr),
                 "lib/plastic.slo: not found along the shader path (elsewhere)");
    // TearDown names no path, so the test itself replaces "elsewhere" before it ends.
    EXPECT_EQ(SloQuery_UseShaderPath(nullptr), 0);
}

// A shader from bytes is named in its fault as given, and is never reused by a selection of
// that name, which looks for a file.
TEST_F(QueryTest, AShaderFromBytesIsNeverReusedByName) {
    TempDir dir;
    ChdirGuard here(dir.path);
    const std::string cut = kw_Fixture("lib/fixtures/cut.slo");
    EXPECT_EQ(SloQuery_SelectBytes(cut.data(), cut.size(), "cut.slo"), -1);
    EXPECT_STREQ(SloQuery_Fault(nullptr),
                 "cut.slo:9: file ends inside the symbol section (3 declared, 1 read)");
    // Null here tells the caller that the load failed because of the bytes, not for lack of
    // memory.
    EXPECT_EQ(SloQuery_OutOfMemory(), nullptr);
    const std::string plastic = kw_Fixture("slo/fixtures/realistic/plastic.slo");
    ASSERT_EQ(SloQuery_SelectBytes(plastic.data(), plastic.size(), "plastic"), 0);
    EXPECT_STREQ(SloQuery_ShaderName(), "plastic");
    // A successful load clears the fault left by the failed one before it.
    EXPECT_EQ(SloQuery_Fault(nullptr), nullptr);
    // The name matches both the one given with the bytes and the one reported, yet the selection
    // still looks for a file, finds none in the empty directory and leaves nothing current.
    EXPECT_EQ(SloQuery_Select("plastic"), -1);
    EXPECT_EQ(sloquery_Current(), nullptr);
    EXPECT_EQ(SloQuery_ShaderName(), nullptr);
}

} // namespace
