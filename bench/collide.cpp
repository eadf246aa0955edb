// Operator names that all collide under the 32-bit FNV-1a hash.
#include "collide.h"

#include <unordered_map>

uint32_t collide_Fnv1a(uint32_t state, const std::string& text) {
    for (unsigned char c : text)
        state = (state ^ c) * 16777619u;
    return state;
}

static const char collideAlphabet[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";

// Two different strings of five characters that take state to the same state: a birthday
// search over pseudo-random strings, which meet after some 2^16 tries. (Strings tried in
// order do not: FNV-1a's last bytes only stir its low bits.)
static void collide_Pair(uint32_t state, uint64_t* random, std::string* first,
                         std::string* second) {
    const uint64_t letters = sizeof collideAlphabet - 1;
    std::unordered_map<uint32_t, std::string> seen;
    for (;;) {
        // splitmix64
        uint64_t z = (*random += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        z ^= z >> 31;
        std::string text(5, ' ');
        for (char& c : text) {
            c = collideAlphabet[z % letters];
            z /= letters;
        }
        auto [at, fresh] = seen.emplace(collide_Fnv1a(state, text), text);
        if (!fresh && at->second != text) {
            *first = at->second;
            *second = text;
            return;
        }
    }
}

std::vector<std::string> collide_Names(int count) {
    int blocks = 0;
    while ((1LL << blocks) < count)
        ++blocks;
    std::vector<std::string> pairs[2];
    uint32_t state = 2166136261u;
    uint64_t random = 20261225;
    for (int b = 0; b < blocks; ++b) {
        std::string first, second;
        collide_Pair(state, &random, &first, &second);
        pairs[0].push_back(first);
        pairs[1].push_back(second);
        state = collide_Fnv1a(state, first);
    }
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        std::string name;
        for (int b = 0; b < blocks; ++b)
            name += pairs[(i >> b) & 1][static_cast<size_t>(b)];
        names.push_back(name);
    }
    return names;
}

std::string collide_Shader(const std::vector<std::string>& names, int repeats) {
    const size_t ops = names.size() + static_cast<size_t>(repeats);
    std::string text =
        "collide 0 0 0 0 " + std::to_string(ops) + " 0 0 0 0 0 13\n0 0\n0\n0\n0\n0\n";
    for (const std::string& name : names)
        text += name + "\t0 0\n";
    const std::string last = names.empty() ? std::string("_nil") : names.back();
    for (int i = 0; i < repeats; ++i)
        text += last + "\t0 0\n";
    return text;
}
