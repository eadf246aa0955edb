// The methods of the current shader and the roles a shader class is bound as.
#include "query/query_internal.h"

#include <cstring>

// A method that binds a class as a shader of one kind: the method's internal type and, for
// the type that every other method shares, its name (null: any name).
struct SloqueryRoleRow {
    int methodType;
    const char* methodName;
    int role; // ArgType code
};

// The internal type of an opacity method: a method's types reuse the shader kinds' codes,
// and the opacity method has the code an imager has as a shader.
constexpr int SLOQUERY_METHOD_OPACITY = SLO_TYPE_IMAGER;

// A class that shades through the lighting methods is bound as a surface shader.
static const SloqueryRoleRow sloqueryRoleTable[] = {
    {SLO_TYPE_SURFACE, nullptr, ARG_TYPE_SURFACE},
    {SLOQUERY_METHOD_OPACITY, nullptr, ARG_TYPE_SURFACE},
    {SLO_TYPE_NOKIND, "prelighting", ARG_TYPE_SURFACE},
    {SLO_TYPE_NOKIND, "lighting", ARG_TYPE_SURFACE},
    {SLO_TYPE_NOKIND, "postlighting", ARG_TYPE_SURFACE},
    {SLO_TYPE_NOKIND, "diffuselighting", ARG_TYPE_SURFACE},
    {SLO_TYPE_NOKIND, "specularlighting", ARG_TYPE_SURFACE},
    {SLO_TYPE_LIGHT, nullptr, ARG_TYPE_LIGHT},
    {SLO_TYPE_DISPLACEMENT, nullptr, ARG_TYPE_DISPLACEMENT},
    {SLO_TYPE_VOLUME, nullptr, ARG_TYPE_VOLUME},
};

// The roles in the order they are reported and their blocks written.
static const int sloqueryRoleOrder[] = {ARG_TYPE_SURFACE, ARG_TYPE_LIGHT, ARG_TYPE_DISPLACEMENT,
                                        ARG_TYPE_VOLUME};

constexpr int SLOQUERY_ROLE_MAX = sizeof sloqueryRoleOrder / sizeof sloqueryRoleOrder[0];

static bool sloqueryIsClass = false;
static int sloqueryRoles[SLOQUERY_ROLE_MAX];
static int sloqueryRoleCount = 0;
static int sloqueryMethodCount = 0;
// The method handed out last (its position from 1, 0 for none) and its symbol position, so
// that a walk over the methods in order reads the symbols once.
static int sloqueryMethodCursor = 0;
static int sloqueryMethodSymbol = 0;

int sloquery_MethodRole(const SloSymbol* method) {
    for (const SloqueryRoleRow& row : sloqueryRoleTable) {
        if (row.methodType == method->type &&
            (row.methodName == nullptr || std::strcmp(row.methodName, method->name) == 0))
            return row.role;
    }
    return 0;
}

void sloquery_ForgetRoles() {
    sloqueryIsClass = false;
    sloqueryRoleCount = 0;
    sloqueryMethodCount = 0;
    sloqueryMethodCursor = 0;
    sloqueryMethodSymbol = 0;
}

void sloquery_FindRoles(const SloShader* shader) {
    sloquery_ForgetRoles();
    if (shader == nullptr || shader->symbols == nullptr)
        return;
    bool bound[SLOQUERY_ROLE_MAX] = {};
    int methods = 0;
    for (int i = 0; i < shader->symbolCount; ++i) {
        const SloSymbol* symbol = &shader->symbols[i];
        if (!Slo_IsMethod(symbol))
            continue;
        ++methods;
        int role = sloquery_MethodRole(symbol);
        for (int r = 0; r < SLOQUERY_ROLE_MAX; ++r) {
            if (sloqueryRoleOrder[r] == role)
                bound[r] = true;
        }
    }
    sloqueryMethodCount = methods;
    // The methods of a plain shader (one named after its kind) change nothing for it.
    sloqueryIsClass = shader->kind == SLO_TYPE_NOKIND && methods > 0;
    if (!sloqueryIsClass)
        return;
    for (int r = 0; r < SLOQUERY_ROLE_MAX; ++r) {
        if (bound[r])
            sloqueryRoles[sloqueryRoleCount++] = sloqueryRoleOrder[r];
    }
}

int SloQuery_IsClass() {
    return sloquery_Current() != nullptr && sloqueryIsClass ? 1 : 0;
}

int SloQuery_CountRoles() {
    if (sloquery_Current() == nullptr)
        return 0;
    if (sloqueryIsClass)
        return sloqueryRoleCount;
    return SloQuery_ShaderKind() != ARG_TYPE_UNKNOWN ? 1 : 0;
}

int SloQuery_RoleAt(int position) {
    if (position < 1 || position > SloQuery_CountRoles())
        return ARG_TYPE_UNKNOWN;
    return sloqueryIsClass ? sloqueryRoles[position - 1] : SloQuery_ShaderKind();
}

int SloQuery_CountMethods() {
    return sloquery_Current() != nullptr ? sloqueryMethodCount : 0;
}

const char* SloQuery_MethodAt(int position) {
    const SloShader* shader = sloquery_Current();
    if (shader == nullptr || shader->symbols == nullptr || position < 1 ||
        position > sloqueryMethodCount)
        return nullptr;
    int seen = 0;
    int i = 0;
    if (sloqueryMethodCursor >= 1 && sloqueryMethodCursor <= position) {
        seen = sloqueryMethodCursor - 1;
        i = sloqueryMethodSymbol;
    }
    for (; i < shader->symbolCount; ++i) {
        if (!Slo_IsMethod(&shader->symbols[i]) || ++seen < position)
            continue;
        sloqueryMethodCursor = position;
        sloqueryMethodSymbol = i;
        return shader->symbols[i].name;
    }
    return nullptr;
}
