// Reproducible compiled shader objects for the benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// File type codes of the shader kinds, as the definition line gives them.
constexpr int CORPUS_KIND_SURFACE = 13;
constexpr int CORPUS_KIND_LIGHT = 14;
constexpr int CORPUS_KIND_DISPLACEMENT = 15;
constexpr int CORPUS_KIND_VOLUME = 16;
constexpr int CORPUS_KIND_IMAGER = 17;

struct CorpusRandom {
    uint64_t state;
};

uint64_t corpus_Next(CorpusRandom* random);
// A uniform integer in 0..n-1 (n > 0).
int corpus_Below(CorpusRandom* random, int n);

struct CorpusShaderSpec {
    const char* name;   // the shader's name and file name without ".slo"
    int kind;           // one of the CORPUS_KIND_* file codes
    int paramCount;     // parameters of every type, each with constant initialisation code
    size_t targetBytes; // body code is added until the file reaches at least this size
    uint64_t seed;
};

// The sections of one generated shader object; joined in this order they are the file.
struct CorpusSections {
    std::string head;     // header line, the line it skips and the definition line
    std::string strings;  // string section with its count line
    std::string floats;   // float-constant section
    std::string textures; // texture line
    std::string symbols;  // symbol section
    std::string args;     // argument section
    std::string ops;      // operator lines
    int paramCount;
    int symbolCount;
    int opCount;
};

// Builds a valid shader object: consistent counts, a string block size equal to the sum of
// the lengths plus one each, symbol names of at most 31 characters, and every parameter
// initialised by a recognised operator whose value operands are constants.
void corpus_BuildShader(const CorpusShaderSpec* spec, CorpusSections* out);

std::string corpus_Join(const CorpusSections* sections);

// The text of a whole shader object.
std::string corpus_MakeShader(const CorpusShaderSpec* spec);
