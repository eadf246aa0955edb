// Stand-ins for the file path, the format version and whole array defaults: the path is
// the name the shader was asked for, an array's default is element 0 alone.
#include "query/query_internal.h"

#include <cstdio>

static char sloqueryStandInPath[4096];

const char* SloQuery_FilePath() {
    const SloShader* shader = sloquery_Current();
    if (shader == nullptr || shader->sourceName == nullptr)
        return nullptr;
    std::snprintf(sloqueryStandInPath, sizeof sloqueryStandInPath, "%s.slo", shader->sourceName);
    return sloqueryStandInPath;
}

int SloQuery_FormatVersion(int* major, int* minor) {
    const SloShader* shader = sloquery_Current();
    if (shader == nullptr)
        return -1;
    if (major != nullptr)
        *major = shader->versionMajor;
    if (minor != nullptr)
        *minor = shader->versionMinor;
    return 0;
}

int SloQuery_ArrayDefaultCount(int position) {
    const SloArgInfo* info = SloQuery_ParamAt(position);
    if (info == nullptr || info->arrayLength == 0)
        return -1;
    return (info->flags & SLO_ARG_HASVALUE) != 0 && info->value != nullptr ? 1 : 0;
}

const void* SloQuery_ArrayDefaultAt(int position, int element) {
    if (element != 0 || SloQuery_ArrayDefaultCount(position) < 1)
        return nullptr;
    return SloQuery_ParamAt(position)->value;
}
