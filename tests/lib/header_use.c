/* The public header as a program includes it, compiled as C99 and as C++: twice (the guard),
 * every macro, type and call named. */
#include <knobwright/knobwright.h>

#include <stddef.h>

#if KW_VERSION_NUMBER != KW_VERSION_MAJOR * 10000 + KW_VERSION_MINOR * 100 + KW_VERSION_PATCH
#error "the version macros disagree"
#endif

/* Loads a shader by name or, failing that, from the caller's bytes, then puts the library's
   questions to it and adds the answers into one sum. The sum has no meaning of its own; it gives
   the results a use. Errors and shaders are handles that this code must free, and their texts are
   looked at before that happens. */
static const char header_version[] = KW_VERSION_STRING;

/* A prototype of its own, since the function has external linkage and compilers can warn when a
   definition has no earlier declaration. */
int header_use(const void* data, size_t size);

int header_use(const void* data, size_t size) {
    kw_error* error = NULL;
    kw_shader* shader = kw_load("plastic", NULL, &error);
    /* Set beforehand so that the sum is defined even if kw_shader_version writes nothing. */
    int major = 0;
    int minor = 0;
    size_t i;
    int sum = (header_version[0] == '0') + (int)kw_version_number();
    if (shader == NULL) {
        sum += kw_error_code(error) == KW_ERROR_NOT_LOADED;
        sum +=
            kw_error_code(error) == KW_ERROR_NO_MEMORY || kw_error_code(error) == KW_ERROR_ARGUMENT;
        sum += kw_error_text(error) != NULL && kw_error_file(error) != NULL;
        sum += (int)kw_error_line(error) + (kw_error_reason(error) != NULL);
        kw_error_free(error);
        /* Passes no place for an error, so a second failure shows only as a null shader, which the
           calls below then receive. */
        shader = kw_load_bytes(data, size, "bytes.slo", NULL);
    }
    kw_shader_version(shader, &major, &minor);
    sum += major + minor + (kw_version_string() != NULL);
    sum += kw_shader_file(shader) != NULL && kw_shader_name(shader) != NULL;
    sum += kw_shader_path(shader) != NULL && kw_shader_kind(shader) != NULL;
    sum += kw_shader_error(shader) != NULL;
    for (i = 0; i < kw_shader_kind_count(shader); ++i)
        sum += kw_shader_kind_at(shader, i) != NULL;
    for (i = 0; i < kw_shader_method_count(shader); ++i)
        sum += kw_shader_method_at(shader, i) != NULL;
    for (i = 0; i < kw_shader_parameter_count(shader); ++i) {
        const kw_parameter* parameter = kw_shader_parameter_at(shader, i);
        sum += kw_parameter_name(parameter) != NULL && kw_parameter_type(parameter) != NULL;
        sum += kw_parameter_storage(parameter) != NULL && kw_parameter_detail(parameter) != NULL;
        sum += kw_parameter_space(parameter) != NULL;
        sum += kw_parameter_array_length(parameter) + kw_parameter_is_output(parameter);
        sum += (int)kw_parameter_default_count(parameter) + kw_parameter_value_floats(parameter);
        /* Asks for default 0 whatever the count was, so a parameter without defaults is asked too. */
        sum += kw_parameter_default_floats(parameter, 0) != NULL;
        sum += kw_parameter_default_text(parameter, 0) != NULL;
    }
    sum += kw_shader_parameter_named(shader, "Kd") != NULL;
    /* Comes last because the parameters were reached through the shader; only the number outlives
       it. */
    kw_shader_free(shader);
    return sum;
}
