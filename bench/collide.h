// Operator names that all collide under the 32-bit FNV-1a hash, for loads that must not slow
// down with them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// 32-bit FNV-1a of text, continued from state (2166136261 for a fresh hash).
uint32_t collide_Fnv1a(uint32_t state, const std::string& text);

// count distinct names of letters, digits and '_' with one and the same full 32-bit FNV-1a
// hash, so that they share every low bit too. They are built as a multicollision: for each
// block position a birthday search finds two short strings that take the hash state so far
// to the same state, and the names are every choice of one string per block (k blocks give
// 2^k names of 5k characters; up to 2^19 names fit an operator name). The same count always
// gives the same names.
std::vector<std::string> collide_Names(int count);

// A surface shader whose operator section holds the names, then repeats more operators of
// the last one (the search for a name at the end of a long run of colliding ones).
std::string collide_Shader(const std::vector<std::string>& names, int repeats);
