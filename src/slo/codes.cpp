// Code tables of the compiled shader format: type, storage and detail codes.
#include "slo/slo_internal.h"

// Classes of internal type codes: how many float components a value of the type has.
enum SloTypeClass {
    SLO_CLASS_UNRECOGNISED,
    SLO_CLASS_ONE,
    SLO_CLASS_THREE,
    SLO_CLASS_FOUR,
    SLO_CLASS_SIXTEEN,
    SLO_CLASS_NONE,       // strings: no float components
    SLO_CLASS_NONSTORAGE, // shader kinds and other types that occupy no storage
};

struct SloTypeRow {
    int fileCode;
    int internalCode;
    SloTypeClass typeClass;
};

// Indexed by file type code 0..22.
static constexpr SloTypeRow sloTypeTable[] = {
    {0, 0, SLO_CLASS_UNRECOGNISED},
    {1, 1, SLO_CLASS_UNRECOGNISED},
    {2, 2, SLO_CLASS_THREE}, // point
    {3, 5, SLO_CLASS_THREE}, // color
    {4, 6, SLO_CLASS_ONE},   // float
    {5, 7, SLO_CLASS_UNRECOGNISED},
    {6, 9, SLO_CLASS_NONE}, // string
    {7, 10, SLO_CLASS_UNRECOGNISED},
    {8, 11, SLO_CLASS_UNRECOGNISED},
    {9, 12, SLO_CLASS_ONE},
    {10, 13, SLO_CLASS_FOUR},
    {11, 14, SLO_CLASS_ONE},
    {12, 15, SLO_CLASS_NONSTORAGE}, // also the kind of a shader without a type code
    {13, 16, SLO_CLASS_NONSTORAGE}, // surface
    {14, 17, SLO_CLASS_NONSTORAGE}, // light
    {15, 18, SLO_CLASS_NONSTORAGE}, // displacement
    {16, 19, SLO_CLASS_NONSTORAGE}, // volume
    {17, 20, SLO_CLASS_NONSTORAGE}, // imager
    {18, 21, SLO_CLASS_NONSTORAGE},
    {19, 22, SLO_CLASS_UNRECOGNISED},
    {20, 8, SLO_CLASS_SIXTEEN}, // matrix
    {21, 3, SLO_CLASS_THREE},   // vector
    {22, 4, SLO_CLASS_THREE},   // normal
};

constexpr int SLO_TYPE_TABLE_SIZE = sizeof(sloTypeTable) / sizeof(sloTypeTable[0]);

// The file code of each internal code, made from the table above. The internal codes are
// 0..22 as well, each given by exactly one file code.
struct SloInternalIndex {
    int fileCode[SLO_TYPE_TABLE_SIZE];
};

static constexpr SloInternalIndex slo_MakeInternalIndex() {
    SloInternalIndex index{};
    for (int& code : index.fileCode)
        code = -1;
    for (const SloTypeRow& row : sloTypeTable) {
        if (row.internalCode >= 0 && row.internalCode < SLO_TYPE_TABLE_SIZE)
            index.fileCode[row.internalCode] = row.fileCode;
    }
    return index;
}

static constexpr SloInternalIndex sloInternalIndex = slo_MakeInternalIndex();

static constexpr bool slo_EveryInternalCodeOnce() {
    for (int code = 0; code < SLO_TYPE_TABLE_SIZE; ++code) {
        int fileCode = sloInternalIndex.fileCode[code];
        if (fileCode < 0 || sloTypeTable[fileCode].internalCode != code)
            return false;
    }
    return true;
}

static_assert(slo_EveryInternalCodeOnce(), "internal type codes are 0..22, each given once");

// The row of an internal type code, or null for a code that no file code gives.
static const SloTypeRow* slo_TypeRowOfInternal(int internalCode) {
    if (internalCode < 0 || internalCode >= SLO_TYPE_TABLE_SIZE)
        return nullptr;
    return &sloTypeTable[sloInternalIndex.fileCode[internalCode]];
}

int slo_TranslateType(int fileCode) {
    if (fileCode < 0 || fileCode >= SLO_TYPE_TABLE_SIZE)
        fileCode = 0;
    return sloTypeTable[fileCode].internalCode;
}

int slo_FileTypeCode(int internalCode) {
    const SloTypeRow* row = slo_TypeRowOfInternal(internalCode);
    return row != nullptr ? row->fileCode : 0;
}

int slo_TranslateStorage(int fileCode) {
    return fileCode >= 0 && fileCode <= 13 ? fileCode : 0;
}

int slo_TranslateDetail(int fileCode) {
    return fileCode >= 0 && fileCode <= 3 ? fileCode : 0;
}

int slo_TypeComponents(int internalCode) {
    const SloTypeRow* row = slo_TypeRowOfInternal(internalCode);
    if (row == nullptr)
        return -1;
    switch (row->typeClass) {
    case SLO_CLASS_ONE:
        return 1;
    case SLO_CLASS_THREE:
        return 3;
    case SLO_CLASS_FOUR:
        return 4;
    case SLO_CLASS_SIXTEEN:
        return 16;
    case SLO_CLASS_NONE:
    case SLO_CLASS_NONSTORAGE:
        return 0;
    case SLO_CLASS_UNRECOGNISED:
        break;
    }
    return -1;
}

bool slo_IsNonStorageType(int internalCode) {
    const SloTypeRow* row = slo_TypeRowOfInternal(internalCode);
    return row != nullptr && row->typeClass == SLO_CLASS_NONSTORAGE;
}

bool Slo_IsMethod(const SloSymbol* symbol) {
    return symbol->storage == SLO_STORAGE_METHOD && symbol->detail == SLO_DETAIL_VARYING &&
           symbol->type >= SLO_TYPE_NOKIND && symbol->type <= SLO_TYPE_IMAGER;
}
