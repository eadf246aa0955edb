// A shader's methods and roles: which methods bind a class as which kind, the order of the
// roles, and what stays as it was for plain shaders and shaders without methods.
#include "query/query_internal.h"
#include "support/shaderbuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class RolesTest : public ::testing::Test {
  protected:
    void TearDown() override { SloQuery_Release(); }
};

// A method of internal type type, as the loader reads "NAME CODE 8 -1 0 2 ...".
TestSymbol Method(const std::string& name, int type) {
    return {.name = name,
            .type = type,
            .storage = SLO_STORAGE_METHOD,
            .detail = SLO_DETAIL_VARYING,
            .initOpCount = 3};
}

const int OTHER = SLO_TYPE_NOKIND; // a method of no kind of its own (file code 12)
const int CLASS = SLO_TYPE_NOKIND;
const int SURFACE = ARG_TYPE_SURFACE;
const int LIGHT = ARG_TYPE_LIGHT;
const int DISPLACEMENT = ARG_TYPE_DISPLACEMENT;
const int VOLUME = ARG_TYPE_VOLUME;

struct RolesCase {
    const char* what;
    int kind; // internal kind of the shader
    std::vector<TestSymbol> methods;
    bool isClass;
    std::vector<int> roles; // ArgType codes, in order
};

std::vector<RolesCase> Cases() {
    return {
        // Each method kind alone.
        {"surface method", CLASS, {Method("surface", SLO_TYPE_SURFACE)}, true, {SURFACE}},
        {"light method", CLASS, {Method("light", SLO_TYPE_LIGHT)}, true, {LIGHT}},
        {"displacement method",
         CLASS,
         {Method("displacement", SLO_TYPE_DISPLACEMENT)},
         true,
         {DISPLACEMENT}},
        {"volume method", CLASS, {Method("volume", SLO_TYPE_VOLUME)}, true, {VOLUME}},
        // On a method, the code of imager is opacity.
        {"opacity method", CLASS, {Method("opacity", SLO_TYPE_IMAGER)}, true, {SURFACE}},
        {"a method's kind decides, not its name",
         CLASS,
         {Method("shade", SLO_TYPE_LIGHT)},
         true,
         {LIGHT}},

        // The pipeline methods bind a surface; other methods of type 12 bind nothing.
        {"prelighting", CLASS, {Method("prelighting", OTHER)}, true, {SURFACE}},
        {"lighting", CLASS, {Method("lighting", OTHER)}, true, {SURFACE}},
        {"postlighting", CLASS, {Method("postlighting", OTHER)}, true, {SURFACE}},
        {"diffuselighting", CLASS, {Method("diffuselighting", OTHER)}, true, {SURFACE}},
        {"specularlighting", CLASS, {Method("specularlighting", OTHER)}, true, {SURFACE}},
        {"begin", CLASS, {Method("begin", OTHER)}, true, {}},
        {"names compare exactly", CLASS, {Method("Lighting", OTHER)}, true, {}},
        {"names compare whole", CLASS, {Method("lightingx", OTHER)}, true, {}},
        {"a pipeline name on a method of another kind binds that kind",
         CLASS,
         {Method("lighting", SLO_TYPE_DISPLACEMENT)},
         true,
         {DISPLACEMENT}},

        // Two roles, in the order surface, light, displacement, volume whatever the
        // order of the methods; a role bound twice counts once.
        {"light and surface",
         CLASS,
         {Method("light", SLO_TYPE_LIGHT), Method("surface", SLO_TYPE_SURFACE)},
         true,
         {SURFACE, LIGHT}},
        {"displacement and surface through opacity and lighting",
         CLASS,
         {Method("construct", OTHER), Method("displacement", SLO_TYPE_DISPLACEMENT),
          Method("opacity", SLO_TYPE_IMAGER), Method("lighting", OTHER)},
         true,
         {SURFACE, DISPLACEMENT}},
        {"every role",
         CLASS,
         {Method("volume", SLO_TYPE_VOLUME), Method("displacement", SLO_TYPE_DISPLACEMENT),
          Method("light", SLO_TYPE_LIGHT), Method("surface", SLO_TYPE_SURFACE)},
         true,
         {SURFACE, LIGHT, DISPLACEMENT, VOLUME}},

        // No role: a co-shader.
        {"construct and methods of its own",
         CLASS,
         {Method("construct", OTHER), Method("noise3", OTHER), Method("fbm", OTHER)},
         true,
         {}},

        // Kind 15 without methods is no class; symbols that only look like methods do not
        // count.
        {"kind 15 without methods", CLASS, {}, false, {}},
        {"a surface-typed symbol of another storage",
         CLASS,
         {{.name = "surface",
           .type = SLO_TYPE_SURFACE,
           .storage = SLO_STORAGE_VARIABLE,
           .detail = SLO_DETAIL_VARYING}},
         false,
         {}},
        {"a uniform method",
         CLASS,
         {{.name = "surface",
           .type = SLO_TYPE_SURFACE,
           .storage = SLO_STORAGE_METHOD,
           .detail = SLO_DETAIL_UNIFORM}},
         false,
         {}},
        {"storage 8 of a type that is no method",
         CLASS,
         {{.name = "surface",
           .type = SLO_TYPE_FLOAT,
           .storage = SLO_STORAGE_METHOD,
           .detail = SLO_DETAIL_VARYING}},
         false,
         {}},
        {"storage 8 of internal type 21", CLASS, {Method("odd", 21)}, false, {}},

        // A plain shader keeps its kind as its one role, whatever its methods.
        {"plain surface with its method",
         SLO_TYPE_SURFACE,
         {Method("surface", SLO_TYPE_SURFACE)},
         false,
         {SURFACE}},
        {"plain surface whose method is a light",
         SLO_TYPE_SURFACE,
         {Method("light", SLO_TYPE_LIGHT)},
         false,
         {SURFACE}},
        {"plain light with a surface and a displacement method",
         SLO_TYPE_LIGHT,
         {Method("surface", SLO_TYPE_SURFACE), Method("displacement", SLO_TYPE_DISPLACEMENT)},
         false,
         {LIGHT}},
        {"plain volume without methods", SLO_TYPE_VOLUME, {}, false, {VOLUME}},
        {"imager", SLO_TYPE_IMAGER, {Method("imager", SLO_TYPE_IMAGER)}, false, {ARG_TYPE_IMAGER}},
        {"a kind without a code",
         SLO_TYPE_UNKNOWN,
         {Method("surface", SLO_TYPE_SURFACE)},
         false,
         {}},
    };
}

TEST_F(RolesTest, Table) {
    for (const RolesCase& c : Cases()) {
        SCOPED_TRACE(c.what);
        TestShader spec;
        spec.name = "shader";
        spec.kind = c.kind;
        // Methods among parameters and locals, as in a real symbol table.
        spec.symbols = {{.name = "Kd"}, {.name = "t", .storage = SLO_STORAGE_TEMPORARY}};
        for (const TestSymbol& method : c.methods)
            spec.symbols.push_back(method);
        spec.symbols.push_back({.name = "Ks"});
        kw_AdoptShader(spec);
        EXPECT_EQ(SloQuery_IsClass(), c.isClass ? 1 : 0);
        std::vector<int> roles;
        for (int position = 1; position <= SloQuery_CountRoles(); ++position)
            roles.push_back(SloQuery_RoleAt(position));
        EXPECT_EQ(roles, c.roles);
        EXPECT_EQ(SloQuery_RoleAt(0), 0);
        EXPECT_EQ(SloQuery_RoleAt(SloQuery_CountRoles() + 1), 0);
        // Methods change nothing of the parameters or of the kind.
        EXPECT_EQ(SloQuery_CountParams(), 2);
        EXPECT_EQ(SloQuery_ShaderKind(), sloquery_TranslateType(c.kind));
    }
}

TEST_F(RolesTest, MethodsInSymbolTableOrder) {
    TestShader spec;
    spec.kind = CLASS;
    spec.symbols = {Method("construct", OTHER),
                    {.name = "Kd"},
                    Method("surface", SLO_TYPE_SURFACE),
                    {.name = "$t0", .type = SLO_TYPE_SURFACE, .storage = SLO_STORAGE_TEMPORARY},
                    Method("my method", OTHER),
                    Method("light", SLO_TYPE_LIGHT)};
    kw_AdoptShader(spec);
    const std::vector<std::string> expected = {"construct", "surface", "my method", "light"};
    ASSERT_EQ(SloQuery_CountMethods(), 4);
    // In order, backwards and at random: the walk's resumption must not skip or repeat.
    for (int position = 1; position <= 4; ++position)
        EXPECT_EQ(SloQuery_MethodAt(position), expected[position - 1]) << position;
    for (int position = 4; position >= 1; --position)
        EXPECT_EQ(SloQuery_MethodAt(position), expected[position - 1]) << position;
    for (int position : {3, 3, 1, 4, 2, 2})
        EXPECT_EQ(SloQuery_MethodAt(position), expected[position - 1]) << position;
    for (int position : {0, -1, 5})
        EXPECT_EQ(SloQuery_MethodAt(position), nullptr) << position;
}

TEST_F(RolesTest, NothingWithoutAShader) {
    TestShader spec;
    spec.kind = CLASS;
    spec.symbols = {Method("surface", SLO_TYPE_SURFACE)};
    kw_AdoptShader(spec);
    ASSERT_EQ(SloQuery_IsClass(), 1);
    ASSERT_STREQ(SloQuery_MethodAt(1), "surface");
    SloQuery_Release();
    EXPECT_EQ(SloQuery_IsClass(), 0);
    EXPECT_EQ(SloQuery_CountRoles(), 0);
    EXPECT_EQ(SloQuery_RoleAt(1), 0);
    EXPECT_EQ(SloQuery_CountMethods(), 0);
    EXPECT_EQ(SloQuery_MethodAt(1), nullptr);

    // A shader without a symbol table has no methods; the next one starts afresh.
    TestShader empty;
    empty.kind = CLASS;
    kw_AdoptShader(empty);
    EXPECT_EQ(SloQuery_IsClass(), 0);
    EXPECT_EQ(SloQuery_CountMethods(), 0);
    EXPECT_EQ(SloQuery_MethodAt(1), nullptr);
    spec.symbols = {Method("light", SLO_TYPE_LIGHT), Method("begin", OTHER)};
    kw_AdoptShader(spec);
    EXPECT_STREQ(SloQuery_MethodAt(2), "begin");
    EXPECT_STREQ(SloQuery_MethodAt(1), "light");
    EXPECT_EQ(SloQuery_CountRoles(), 1);
}

} // namespace
