// In-memory shaders for tests, laid out as the loader lays them out, so that
// Slo_DisposeShader frees them.
#pragma once

#include "slo/slo.h"

#include <string>
#include <vector>

struct TestSymbol {
    std::string name;
    int type = SLO_TYPE_FLOAT;           // internal type code
    int storage = SLO_STORAGE_PARAMETER; // internal storage code
    int spaceIndex = -1;
    int valueIndex = 0;
    int detail = SLO_DETAIL_UNIFORM;
    int initOpStart = 0;
    int initOpCount = 0;
    int components = -1; // -1: from the type (0 for an array)
    int arrayLength = 0;
};

struct TestOp {
    std::string name;
    int argCount = 0;
    int firstArg = 0;
};

struct TestShader {
    std::string name = "test";
    std::string sourceName; // empty: the same as name
    int kind = SLO_TYPE_SURFACE;
    std::vector<TestSymbol> symbols;
    std::vector<float> floats;
    std::vector<std::string> strings;
    std::vector<int> args;
    std::vector<TestOp> ops;
};

// The float components of one value of an internal type.
int kw_TypeComponents(int internalType);

// A new shader built from spec: one zero-filled block of the record, name and sourceName;
// separate blocks for ops (null without operators), symbols, floats and args; strings as
// one block of pointers followed by the texts; symbol names in the shader's name blocks;
// operator names interned in the loader's table.
SloShader* kw_BuildShader(const TestShader& spec);

// Makes a shader built from spec the query interface's current one. The current shader is
// released first: disposing it empties the operator-name table the new shader's names go
// into.
void kw_AdoptShader(const TestShader& spec);
