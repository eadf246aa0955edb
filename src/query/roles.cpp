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

static_assert(SLOQUERY_ROLE_MAX == sizeof(SloQueryState::roles) / sizeof(int),
              "a state has room for every role");

int sloquery_MethodRole(const SloSymbol* method) {
    for (const SloqueryRoleRow& row : sloqueryRoleTable) {
        if (row.methodType == method->type &&
            (row.methodName == nullptr || std::strcmp(row.methodName, method->name) == 0))
            return row.role;
    }
    return 0;
}

void sloquery_ForgetRoles(SloQueryState* q) {
    q->isClass = false;
    q->roleCount = 0;
    q->methodCount = 0;
    q->methodCursor = 0;
    q->methodSymbol = 0;
}

void sloquery_FindRoles(SloQueryState* q, const SloShader* shader) {
    sloquery_ForgetRoles(q);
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
    q->methodCount = methods;
    // The methods of a plain shader (one named after its kind) change nothing for it.
    q->isClass = shader->kind == SLO_TYPE_NOKIND && methods > 0;
    if (!q->isClass)
        return;
    for (int r = 0; r < SLOQUERY_ROLE_MAX; ++r) {
        if (bound[r])
            q->roles[q->roleCount++] = sloqueryRoleOrder[r];
    }
}

int SloQuery_IsClassIn(const SloQueryState* q) {
    return q->shader != nullptr && q->isClass ? 1 : 0;
}

int SloQuery_CountRolesIn(const SloQueryState* q) {
    if (q->shader == nullptr)
        return 0;
    if (q->isClass)
        return q->roleCount;
    return SloQuery_ShaderKindIn(q) != ARG_TYPE_UNKNOWN ? 1 : 0;
}

int SloQuery_RoleAtIn(const SloQueryState* q, int position) {
    if (position < 1 || position > SloQuery_CountRolesIn(q))
        return ARG_TYPE_UNKNOWN;
    return q->isClass ? q->roles[position - 1] : SloQuery_ShaderKindIn(q);
}

int SloQuery_CountMethodsIn(const SloQueryState* q) {
    return q->shader != nullptr ? q->methodCount : 0;
}

const char* SloQuery_MethodAtIn(SloQueryState* q, int position) {
    const SloShader* shader = q->shader;
    if (shader == nullptr || shader->symbols == nullptr || position < 1 ||
        position > q->methodCount)
        return nullptr;
    int seen = 0;
    int i = 0;
    if (q->methodCursor >= 1 && q->methodCursor <= position) {
        seen = q->methodCursor - 1;
        i = q->methodSymbol;
    }
    for (; i < shader->symbolCount; ++i) {
        if (!Slo_IsMethod(&shader->symbols[i]) || ++seen < position)
            continue;
        q->methodCursor = position;
        q->methodSymbol = i;
        return shader->symbols[i].name;
    }
    return nullptr;
}

int SloQuery_IsClass() {
    return SloQuery_IsClassIn(sloquery_Program());
}

int SloQuery_CountRoles() {
    return SloQuery_CountRolesIn(sloquery_Program());
}

int SloQuery_RoleAt(int position) {
    return SloQuery_RoleAtIn(sloquery_Program(), position);
}

int SloQuery_CountMethods() {
    return SloQuery_CountMethodsIn(sloquery_Program());
}

const char* SloQuery_MethodAt(int position) {
    return SloQuery_MethodAtIn(sloquery_Program(), position);
}
