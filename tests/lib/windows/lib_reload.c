/* knobwright.dll loaded and freed twenty times, a shader loaded through it each time.
 *
 *     lib_reload EXAMPLES
 *
 * Status 0 when every round loaded the DLL, found its calls and loaded plastic. */
#include <knobwright/knobwright.h>

#include <stdio.h>
#include <windows.h>

/* Fetches the library's calls by name from the DLL on each round, so the header supplies only
   types and the version number. The function pointers belong to one load of the DLL and are
   fetched again after the next. Within a round the shader is counted, then released, and only then
   is the DLL let go, since the release call lives in it. */
typedef kw_shader* (*load_call)(const char*, const char*, kw_error**);
typedef size_t (*count_call)(const kw_shader*);
typedef void (*free_call)(kw_shader*);
typedef unsigned (*version_call)(void);

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: lib_reload EXAMPLES\n");
        return 2;
    }
    size_t first = 0;
    for (int round = 1; round <= 20; ++round) {
        HMODULE library = LoadLibraryW(L"knobwright.dll");
        if (library == NULL) {
            fprintf(stderr, "lib_reload: round %d: LoadLibrary failed (%lu)\n", round,
                    (unsigned long)GetLastError());
            return 1;
        }
        /* The step through void (*)(void) keeps compilers from warning about a cast between unlike
           function types. */
        load_call load = (load_call)(void (*)(void))GetProcAddress(library, "kw_load");
        count_call count =
            (count_call)(void (*)(void))GetProcAddress(library, "kw_shader_parameter_count");
        free_call release = (free_call)(void (*)(void))GetProcAddress(library, "kw_shader_free");
        version_call version =
            (version_call)(void (*)(void))GetProcAddress(library, "kw_version_number");
        if (load == NULL || count == NULL || release == NULL || version == NULL) {
            fprintf(stderr, "lib_reload: round %d: a kw_ call is not exported\n", round);
            return 1;
        }
        if (version() != KW_VERSION_NUMBER) {
            fprintf(stderr, "lib_reload: the DLL is version %u, the header %u\n", version(),
                    (unsigned)KW_VERSION_NUMBER);
            return 1;
        }
        kw_shader* shader = load("plastic", argv[1], NULL);
        /* A failed load counts as 0 parameters, which the test below rejects. */
        size_t parameters = shader != NULL ? count(shader) : 0;
        release(shader);
        /* Round 1 sets the measure for the rest: if it counts 5, a later round with 4 ends the run
           with status 1. */
        if (round == 1)
            first = parameters;
        if (shader == NULL || parameters == 0 || parameters != first) {
            fprintf(stderr, "lib_reload: round %d: plastic did not load as in round 1\n", round);
            return 1;
        }
        /* Gives back the one reference this round's LoadLibraryW took. */
        if (!FreeLibrary(library)) {
            fprintf(stderr, "lib_reload: round %d: FreeLibrary failed\n", round);
            return 1;
        }
    }
    printf("lib_reload: 20 rounds of LoadLibrary, a load and FreeLibrary\n");
    return 0;
}
