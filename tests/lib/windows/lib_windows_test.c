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
        fprintf(stderr, "lib_windows_test: %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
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
                                        "D\xc3\xbc" "se"};                          /* Düse */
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
        {"%s\\nowhere;%s", 1},
        {"%s;%s\\nowhere", 1},
        {"nowhere;%s", 1},
        {"C:\\nowhere;%s", 1},
        {"%s\\nowhere;C:\\nowhere", 0},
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

    if (failures == 0)
        printf("lib_windows_test: every case holds\n");
    return failures == 0 ? 0 : 1;
}
