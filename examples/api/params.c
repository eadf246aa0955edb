/* params: one line for each parameter of the shaders named on the command line, with its
 * name, type and default, read through libknobwright.
 *
 *     cc -std=c99 params.c $(pkg-config --cflags --libs knobwright) -o params
 *     ./params plastic.slo lib/matte
 *
 * A line is "SHADER PARAMETER TYPE DEFAULT": an array's type ends in [N] ([] for one of
 * variable length), its default is its elements in braces, a colour's or point's numbers are
 * in brackets, a text is quoted, and "-" stands for no default. A shader that cannot be
 * loaded gets a line on standard error, and the status is then 1. */
#include <knobwright/knobwright.h>

#include <stdio.h>

static void print_value(const kw_parameter* parameter, size_t index) {
    int floats = kw_parameter_value_floats(parameter);
    if (floats == 0) {
        printf("\"%s\"", kw_parameter_default_text(parameter, index));
        return;
    }
    const float* values = kw_parameter_default_floats(parameter, index);
    if (floats > 1)
        putchar('[');
    for (int i = 0; i < floats; ++i)
        printf(i > 0 ? " %g" : "%g", (double)values[i]);
    if (floats > 1)
        putchar(']');
}

static void print_parameter(const char* shader, const kw_parameter* parameter) {
    int length = kw_parameter_array_length(parameter);
    printf("%s %s %s", shader, kw_parameter_name(parameter), kw_parameter_type(parameter));
    if (length > 0)
        printf("[%d]", length);
    else if (length < 0)
        printf("[]");
    putchar(' ');
    size_t count = kw_parameter_default_count(parameter);
    if (count == 0) {
        putchar('-');
    } else if (length == 0) {
        print_value(parameter, 0);
    } else {
        putchar('{');
        for (size_t i = 0; i < count; ++i) {
            if (i > 0)
                fputs(", ", stdout);
            print_value(parameter, i);
        }
        putchar('}');
    }
    putchar('\n');
}

int main(int argc, char** argv) {
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        kw_error* error = NULL;
        kw_shader* shader = kw_load(argv[i], NULL, &error);
        if (shader == NULL) {
            fprintf(stderr, "params: %s\n", kw_error_text(error));
            kw_error_free(error);
            status = 1;
            continue;
        }
        size_t count = kw_shader_parameter_count(shader);
        for (size_t p = 0; p < count; ++p)
            print_parameter(kw_shader_file(shader), kw_shader_parameter_at(shader, p));
        kw_shader_free(shader);
    }
    return status;
}
