/* The library on Windows, through the DLL or the static library: names in any script as
 * UTF-8, ';' in a load's path, ".slo" in any case, and a pattern that names no file.
 *
 *     lib_windows_test EXAMPLES SCRATCH
 *
 * EXAMPLES holds plastic.slo; SCRATCH is an empty folder the test writes into. Status 0
 * when every case holds, 1 otherwise (each failure is printed). */
#include <knobwright/knobwright.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

static int failures = 0;

static void check(int holds, const char* what, const char* detail) {
    if (!holds) {
        ++failures;
        fprintf(stderr, "lib_windows_test: %s%s%s\n", what, detail ? ": " : "",
                detail ? detail : "");
    }
}

/* Copies the file from (UTF-8) to to (UTF-8), both through the wide calls. */
static int copy_file(const char* from, const char* to) {
    wchar_t wideFrom[MAX_PATH], wideTo[MAX_PATH];
    if (MultiByteToWideChar(CP_UTF8, 0, from, -1, wideFrom, MAX_PATH) == 0 ||
        MultiByteToWideChar(CP_UTF8, 0, to, -1, wideTo, MAX_PATH) == 0)
        return 0;
    return CopyFileW(wideFrom, wideTo, FALSE) != 0;
}

/* The parameter count of the shader name loads as along path, or -1 with the error's text
 * in failure (room for 512 bytes). */
static long load_count(const char* name, const char* path, char* failure) {
    kw_error* error = NULL;
    kw_shader* shader = kw_load(name, path, &error);
    failure[0] = '\0';
    if (shader == NULL) {
        snprintf(failure, 512, "%s", error != NULL ? kw_error_text(error) : "(no error)");
        kw_error_free(error);
        return -1;
    }
    long count = (long)kw_shader_parameter_count(shader);
    kw_shader_free(shader);
    return count;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: lib_windows_test EXAMPLES SCRATCH\n");
        return 2;
    }
    const char* examples = argv[1];
    const char* scratch = argv[2];
    char failure[512];
    char from[1024], to[1024], path[2048];
    snprintf(from, sizeof from, "%s\\plastic.slo", examples);
    long plastic = load_count("plastic", examples, failure);
    check(plastic > 0, "plastic along the examples' folder", failure);

    /* Names in any script, as UTF-8: Cyrillic, Japanese, Latin with a diaeresis. */
    static const char* const names[] = {"\xd0\xa1\xd0\xbc\xd0\xbe\xd0\xbb\xd0\xb0", /* Смола */
                                        "\xe6\x9c\xa8",                             /* 木 */
                                        "D\xc3\xbc"
                                        "se"}; /* Düse */
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
        snprintf(to, sizeof to, "%s\\%s.slo", scratch, names[i]);
        check(copy_file(from, to), "copying plastic.slo to a name in another script", names[i]);
        check(load_count(names[i], scratch, failure) == plastic, "a name in another script",
              failure);
        kw_error* error = NULL;
        kw_shader* shader = kw_load(names[i], scratch, &error);
        check(shader != NULL && strcmp(kw_shader_file(shader), names[i]) == 0,
              "the file's name as given, in UTF-8", names[i]);
        kw_shader_free(shader);
        kw_error_free(error);
    }

    /* ';' separates a path's elements; a drive letter stays inside one of them. */
    const struct {
        const char* form;
        int found;
    } paths[] = {
        {"%s\\nowhere;%s", 1}, {"%s;%s\\nowhere", 1},          {"nowhere;%s", 1},
        {"C:\\nowhere;%s", 1}, {"%s\\nowhere;C:\\nowhere", 0},
    };
    for (size_t i = 0; i < sizeof paths / sizeof paths[0]; ++i) {
        snprintf(path, sizeof path, paths[i].form, examples, examples);
        long count = load_count("plastic", path, failure);
        check(paths[i].found ? count == plastic : count == -1, "a path with ';'", path);
    }

    /* ".slo" ends a name in any case; the file system finds the file in any case. */
    static const char* const cases[] = {"plastic.slo", "plastic.SLO", "PLASTIC.SLO", "Plastic.Slo",
                                        "PLASTIC"};
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        check(load_count(cases[i], examples, failure) == plastic, "\".slo\" in any case", cases[i]);

    /* A pattern names no file: not found, as any missing shader. */
    long count = load_count("pl*stic", examples, failure);
    check(count == -1 && strstr(failure, "not found along the shader path") != NULL,
          "a pattern is a shader that is not found", failure);

    /* A context: ';' in its shader path, the process's environment read as Windows holds it,
     * and every shader along the path, in UTF-8 and with ".SLO" in capitals. */
    snprintf(to, sizeof to, "%s\\MATTE.SLO", scratch);
    check(copy_file(from, to), "copying plastic.slo to MATTE.SLO", to);
    snprintf(path, sizeof path, "%s\\nowhere;%s", scratch, scratch);
    SetEnvironmentVariableW(L"KW_TEST_FOLDER", L"\u0421\u043c\u043e\u043b\u0430"); /* Смола */
    kw_error* error = NULL;
    kw_context* context = kw_context_new(path, NULL, &error);
    check(context != NULL, "a context with ';' in its shader path",
          error ? kw_error_text(error) : NULL);
    kw_error_free(error);
    error = NULL;
    if (context != NULL) {
        kw_shader* shader = kw_context_load(context, names[0], &error);
        check(shader != NULL, "a name in another script through the context",
              error ? kw_error_text(error) : NULL);
        kw_shader_free(shader);
        kw_error_free(error);
        error = NULL;
        kw_found* found = kw_context_find(context, &error);
        /* Düse, MATTE, Смола, 木 in byte order; MATTE.SLO found as MATTE. */
        static const char* const expected[] = {"D\xc3\xbc"
                                               "se",
                                               "MATTE", "\xd0\xa1\xd0\xbc\xd0\xbe\xd0\xbb\xd0\xb0",
                                               "\xe6\x9c\xa8"};
        size_t count = found != NULL ? kw_found_count(found) : 0;
        check(count == 4, "every shader along the context's path",
              error ? kw_error_text(error) : NULL);
        for (size_t i = 0; i < count && i < 4; ++i)
            check(strcmp(kw_found_name(found, i), expected[i]) == 0, "a name found along the path",
                  kw_found_name(found, i));
        kw_found_free(found);
        kw_error_free(error);
        error = NULL;
        kw_context_free(context);
    }
    /* The environment of a context made from the process's: a value in another script. */
    snprintf(to, sizeof to, "%s\\%s", scratch, names[0]);
    wchar_t wideFolder[MAX_PATH];
    MultiByteToWideChar(CP_UTF8, 0, to, -1, wideFolder, MAX_PATH);
    CreateDirectoryW(wideFolder, NULL);
    snprintf(to, sizeof to, "%s\\%s\\inside.slo", scratch, names[0]);
    check(copy_file(from, to), "copying plastic.slo into a folder in another script", to);
    {
        wchar_t wideScratch[MAX_PATH];
        MultiByteToWideChar(CP_UTF8, 0, scratch, -1, wideScratch, MAX_PATH);
        SetEnvironmentVariableW(L"KW_TEST_ROOT", wideScratch);
    }
    /* ${KW_TEST_ROOT} and ${KW_TEST_FOLDER} come from the environment, in UTF-8. */
    snprintf(to, sizeof to, "%s\\diruruze.ini", scratch);
    {
        wchar_t wideIni[MAX_PATH];
        MultiByteToWideChar(CP_UTF8, 0, to, -1, wideIni, MAX_PATH);
        FILE* ini = _wfopen(wideIni, L"wb");
        check(ini != NULL, "writing a diruruze.ini", to);
        if (ini != NULL) {
            fputs("\xef\xbb\xbf/shaderpath ${KW_TEST_ROOT}/${KW_TEST_FOLDER}\n", ini);
            fclose(ini);
        }
        wchar_t wideName[] = L"RMANCONFIG";
        SetEnvironmentVariableW(wideName, wideIni);
    }
    context = kw_context_new(NULL, NULL, &error);
    check(context != NULL, "a context of the process's environment",
          error ? kw_error_text(error) : NULL);
    kw_error_free(error);
    error = NULL;
    if (context != NULL) {
        kw_shader* shader = kw_context_load(context, "inside", &error);
        check(shader != NULL, "a folder in another script named by the environment",
              error ? kw_error_text(error) : kw_context_shader_path(context));
        kw_shader_free(shader);
        kw_error_free(error);
        kw_context_free(context);
    }

    if (failures == 0)
        printf("lib_windows_test: every case holds\n");
    return failures == 0 ? 0 : 1;
}
