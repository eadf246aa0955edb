// One "diruruze.ini" file: read as the only defaults file of the chain, its values expanded,
// then the file-system settings and the three search paths built from it.
//
// Input: the bytes of the file. RMANCONFIG names it; HOME and RDIR are unset and the current
// directory is an empty scratch directory while the chain is read, so no other file of the
// chain exists. Dump mode is on (standard output goes nowhere) so that its printing is
// covered too. A few variables are set for the values to refer to: KWFUZZ, KWEMPTY (empty)
// and ZEVIZADU (a drive form).
#include "fuzzutil.h"

#include "defaults/defaults.h"
#include "defaults/defaults_internal.h"
#include "filesys/filesys.h"
#include "platform/profile.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static char* defaultsFilePath;
static char* workDir; // the current directory while the chain is read: holds no file
static int startDir;  // the directory libFuzzer was started in, restored after each run

// Normalises text and reads the whole result.
static void fuzz_NormaliseAndTouch(const char* text) {
    if (text == nullptr)
        return;
    char* normal = path_Normalise(text);
    fuzz_TouchText(normal);
    free(normal);
}

static void fuzz_TouchPath(const SearchPath* path) {
    fuzz_TouchText(path->value);
    fuzz_TouchText(path->standard);
    fuzz_NormaliseAndTouch(path->value);
}

// Puts every module this target drives back to its state at process start.
//
// dflt_ResetForTesting keeps the forgotten entries (on a list of its own, so that texts
// handed out stay valid); over millions of runs they would exhaust memory. Nothing of this
// target holds an entry's text after a run, so the entries of the run (each one allocation
// with its texts) are freed here once the database has let go of them. The retired list
// then holds stale pointers, which the defaults module only ever stores.
static void fuzz_ResetModules() {
    path_ResetPathsForTesting();
    path_ResetArchitectureForTesting();
    fs_ResetForTesting();
    path_ResetMapIndex();

    size_t count = 0;
    for (const DefaultEntry* entry = dflt_Head(); entry != nullptr; entry = entry->next)
        ++count;
    const DefaultEntry** entries =
        static_cast<const DefaultEntry**>(malloc((count + 1) * sizeof *entries));
    if (entries == nullptr)
        abort();
    count = 0;
    for (const DefaultEntry* entry = dflt_Head(); entry != nullptr; entry = entry->next)
        entries[count++] = entry;
    dflt_ResetForTesting();
    for (size_t i = 0; i < count; ++i)
        free(const_cast<DefaultEntry*>(entries[i]));
    free(entries);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_QuietStdout();
    defaultsFilePath = fuzz_ScratchPath("config.ini");
    workDir = fuzz_ScratchPath("work");
    if (mkdir(workDir, 0700) != 0)
        abort();
    startDir = open(".", O_RDONLY | O_DIRECTORY);
    if (startDir < 0)
        abort();
    setenv("RMANCONFIG", defaultsFilePath, 1);
    unsetenv("HOME");
    unsetenv("RDIR");
    unsetenv("VIVI_ARCHITECTURE");
    unsetenv("KNOBWRIGHT_VERBOSE");
    setenv("VIVI_DUMP_DEFAULTS", "", 1);
    setenv("ZEVIZADU", "D:/voriv", 1);
    setenv("KWFUZZ", "/fuzz/value", 1);
    setenv("KWEMPTY", "", 1);
    platform_SetProfileLookup(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (fuzz_WriteFile(defaultsFilePath, data, size) != 0)
        abort();
    fuzz_ResetModules();

    if (chdir(workDir) != 0)
        abort();
    dflt_Load();
    shader_InitPath();
    if (fchdir(startDir) != 0)
        abort();

    for (const DefaultEntry* entry = dflt_Head(); entry != nullptr; entry = entry->next) {
        fuzz_TouchText(entry->name);
        fuzz_TouchText(entry->value);
    }
    fuzz_TouchText(dflt_Get("/shaderpath", nullptr));
    fuzz_TouchText(dflt_Get("/architecture", "intelnt", nullptr));
    char* copy = dflt_GetCopy("/files/mapfile", nullptr);
    fuzz_TouchText(copy);
    free(copy);
    fuzz_Touch(&fsSettings, sizeof fsSettings);
    fuzz_TouchText(fsSettings.dirString);
    fuzz_TouchText(fsSettings.pathSepString);
    fuzz_TouchPath(&shaderPath);
    fuzz_TouchPath(&vfxMasterPath);
    fuzz_TouchPath(&vfxInstancePath);
    // The architecture name now comes from this file's "/architecture/intelnt", if any.
    fuzz_NormaliseAndTouch("lib/%ARCH/$ARCH");
    fuzz_TouchText(path_ArchitectureName());

    fuzz_ResetModules();
    return 0;
}
