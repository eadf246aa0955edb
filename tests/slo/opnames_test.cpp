// The operator-name index: its keyed hash, and names chosen to collide under an unkeyed one.
#include "collide.h"
#include "slo/slo_internal.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

// The test vectors of the SipHash paper: key 00 01 .. 0f, messages 00 01 .. of each length.
TEST(SloSipHash, AgreesWithThePublishedVectors) {
    const uint64_t key[2] = {0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull};
    unsigned char message[64];
    for (int i = 0; i < 64; ++i)
        message[i] = static_cast<unsigned char>(i);
    const struct {
        size_t length;
        uint64_t hash;
    } cases[] = {
        {0, 0x726fdb47dd0e0e31ull}, {1, 0x74f839c593dc67fdull},  {7, 0xab0200f58b01d137ull},
        {8, 0x93f5f5799a932462ull}, {15, 0xa129ca6149be45e5ull}, {63, 0x958a324ceb064572ull},
    };
    for (const auto& c : cases)
        EXPECT_EQ(slo_SipHash24(key, message, c.length), c.hash) << c.length;
}

// Loads a shader of the colliding names followed by repeats of the last one; returns the
// index probes the load took.
long long LoadProbes(const std::vector<std::string>& names, int repeats) {
    ByteStream* stream = kw_MemoryStream(collide_Shader(names, repeats));
    SloShader* shader = Slo_GetDefFile(stream, "collide");
    long long probes = slo_OpNameProbes(shader);
    bs_Close(stream);
    EXPECT_NE(shader, nullptr);
    if (shader == nullptr)
        return probes;
    EXPECT_EQ(slo_OpNameCount(shader), static_cast<int>(names.size()));
    const int ops = static_cast<int>(names.size()) + repeats;
    EXPECT_EQ(shader->opsStored, ops);
    for (int i : {0, 1, static_cast<int>(names.size()) - 1, ops - 1}) {
        const std::string& name = names[i < static_cast<int>(names.size()) ? i : names.size() - 1];
        EXPECT_EQ(shader->ops[i].opName, name) << i;
    }
    Slo_DisposeShader(shader);
    return probes;
}

// Names that share their whole unkeyed FNV-1a hash, followed by four times as many repeats
// of the last: a file twice the size costs about twice the probes, one or two per operator
// line, under each of several keys. (Indexed by the low bits of that unkeyed hash, each
// name and each repeat walked the whole run of names before it: the smaller file took 75
// million probes, the larger four times as many.)
TEST(SloOperatorNames, CollidingNamesCostInProportionToTheFile) {
    const std::vector<std::string> names = collide_Names(8192);
    ASSERT_EQ(names.size(), 8192u);
    const std::set<std::string> distinct(names.begin(), names.end());
    EXPECT_EQ(distinct.size(), names.size());
    const uint32_t hash = collide_Fnv1a(2166136261u, names[0]);
    for (const std::string& name : names) {
        ASSERT_EQ(collide_Fnv1a(2166136261u, name), hash) << name;
        ASSERT_LE(name.size(), static_cast<size_t>(SLO_OP_NAME_MAX));
    }
    const std::vector<std::string> half(names.begin(), names.begin() + 4096);

    const uint64_t keys[][2] = {{0x5555aaaa5555aaaaull, 0},
                                {0x0123456789abcdefull, 0xfedcba9876543210ull},
                                {~0ull, 1},
                                {0x9e3779b97f4a7c15ull, 7}};
    for (const auto& key : keys) {
        SCOPED_TRACE(key[0]);
        slo_SetOpNameKey(key[0], key[1]);
        const long long small = LoadProbes(half, 4 * 4096);
        const long long large = LoadProbes(names, 4 * 8192);
        const long long lines = 5 * 8192;
        EXPECT_LT(large, 3 * lines) << "probes per operator line";
        EXPECT_LT(static_cast<double>(large) / static_cast<double>(small), 2.6);
        EXPECT_GT(static_cast<double>(large) / static_cast<double>(small), 1.5);
    }
    slo_SetOpNameKey(0, 0);
}

// The index's hash is 32 bits, so among 300,000 names some pairs share it whatever the key
// (about ten under a fixed one): only comparing the texts keeps each name its own. A file
// of that many distinct operator names loads every one of them.
TEST(SloOperatorNames, NamesSharingAHashStayDistinct) {
    slo_SetOpNameKey(0x0123456789abcdefull, 0xfedcba9876543210ull);
    std::vector<std::string> names;
    names.reserve(300000);
    for (int i = 0; i < 300000; ++i)
        names.push_back("_op" + std::to_string(i));
    ByteStream* stream = kw_MemoryStream(collide_Shader(names, 0));
    SloShader* shader = Slo_GetDefFile(stream, "distinct");
    bs_Close(stream);
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(slo_OpNameCount(shader), 300000);
    ASSERT_EQ(shader->opsStored, 300000);
    int wrong = 0;
    for (int i = 0; i < 300000; ++i) {
        if (shader->ops[i].opName != names[static_cast<size_t>(i)])
            ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    Slo_DisposeShader(shader);
    slo_SetOpNameKey(0, 0);
}

// Each shader has a table of its own: the same name in two shaders is two copies, and
// freeing one shader leaves the other's names as they were; a table grows with its names.
TEST(SloOperatorNames, EachShaderHasItsOwnTable) {
    SloShader first{};
    SloShader second{};
    const char* a = slo_InternOpText(&first, "_assign", 7);
    const char* b = slo_InternOpText(&second, "_assign", 7);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(slo_InternOpText(&first, "_assign", 7), a);
    for (int i = 0; i < 3000; ++i) {
        std::string name = "_many" + std::to_string(i);
        ASSERT_NE(slo_InternOpText(&second, name.c_str(), name.size()), nullptr);
    }
    EXPECT_EQ(slo_OpNameCount(&first), 1);
    EXPECT_EQ(slo_OpNameCount(&second), 3001);
    EXPECT_GE(slo_OpNameIndexSlots(&second), 6002);
    slo_FreeOpNames(second.opNames);
    EXPECT_STREQ(a, "_assign");
    EXPECT_EQ(slo_InternOpText(&first, "_assign", 7), a);
    slo_FreeOpNames(first.opNames);
}

} // namespace
