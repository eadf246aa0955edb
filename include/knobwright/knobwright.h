/* knobwright: the parameters of compiled shader objects, read by a program. */
#ifndef KNOBWRIGHT_KNOBWRIGHT_H
#define KNOBWRIGHT_KNOBWRIGHT_H

/*
 * A loaded shader is a value: everything about it (names, kind, roles, methods, every
 * parameter and its whole default) is copied out of the file when it is loaded, and the
 * caller owns it until kw_shader_free. Texts and parameters handed out by the accessors
 * belong to their shader and live as long as it does. A program may hold any number of
 * shaders, free them in any order, and read them from any thread at once.
 *
 * A context (kw_context_new) holds one configuration: the diruruze.ini chain named by
 * RMANCONFIG, ZEVIZADU, RDIR and HOME, the file-system settings it holds and the search
 * paths, read when the context is made from the environment it is given, as the knobwright
 * program reads them at its first load. After that the context never reads the
 * environment again; making a new context is how a program sees a changed configuration.
 * kw_load and kw_load_bytes work on a context the library makes at the first call of
 * either, from the process's environment.
 *
 * Threads: every call may run on any number of threads at once. Loads share no lock:
 * loads on one context, or on several, run at the same time. A context must not be freed
 * while a call on it runs (as a shader must not be freed twice); the shaders it gave stay
 * valid after it is freed.
 *
 * The library prints nothing and never ends the process: memory that runs out is an error
 * result like any other.
 */

#include <stddef.h>

#define KW_VERSION_MAJOR 0
#define KW_VERSION_MINOR 3
#define KW_VERSION_PATCH 0
/* MAJOR * 10000 + MINOR * 100 + PATCH, as kw_version_number returns it. */
#define KW_VERSION_NUMBER (KW_VERSION_MAJOR * 10000 + KW_VERSION_MINOR * 100 + KW_VERSION_PATCH)
#define KW_VERSION_STRING "0.3.0"

/* On Windows the calls come from knobwright.dll (dllimport), unless KW_STATIC says that the
 * program links the static library; KW_SHARED_BUILD is for building the DLL itself. */
#if defined(_WIN32) && defined(KW_STATIC)
#define KW_API
#elif defined(_WIN32) && defined(KW_SHARED_BUILD)
#define KW_API __declspec(dllexport)
#elif defined(_WIN32)
#define KW_API __declspec(dllimport)
#elif defined(__GNUC__)
#define KW_API __attribute__((visibility("default")))
#else
#define KW_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version of the library the program runs with (KW_VERSION_NUMBER's form and text),
 * which may differ from the header's it was built with. */
KW_API unsigned kw_version_number(void);
KW_API const char* kw_version_string(void);

typedef struct kw_shader kw_shader;
typedef struct kw_parameter kw_parameter;
typedef struct kw_error kw_error;
typedef struct kw_context kw_context;
typedef struct kw_found kw_found;

/* Why a load gave no shader (kw_error_code). */
enum kw_error_code {
    KW_ERROR_NOT_LOADED = 1, /* the shader could not be found or read */
    KW_ERROR_NO_MEMORY = 2,  /* memory ran out */
    KW_ERROR_ARGUMENT = 3    /* a null name or data, or a path that cannot be used */
};

/* The cause of an error within its code (kw_error_cause). KW_ERROR_NOT_LOADED holds the
 * first four and KW_CAUSE_TOO_LARGE; KW_ERROR_NO_MEMORY is KW_CAUSE_NO_MEMORY and
 * KW_ERROR_ARGUMENT is KW_CAUSE_ARGUMENT. */
enum kw_error_cause {
    KW_CAUSE_NOT_FOUND = 1, /* no NAME.slo along the shader path */
    KW_CAUSE_UNREADABLE,    /* found, but it could not be opened or read: a directory, no
                               permission, an I/O error, gzip data of which nothing could
                               be read */
    KW_CAUSE_DAMAGED,       /* read, but not a shader object that loads: no definition line,
                               a section that does not parse, gzip data damaged after the
                               start */
    KW_CAUSE_TOO_NEW,       /* a format version later than the library reads */
    KW_CAUSE_NO_MEMORY,
    KW_CAUSE_ARGUMENT,
    KW_CAUSE_TOO_LARGE /* past the context's limit of decoded bytes
                          (kw_context_set_max_bytes) */
};

/*
 * Makes a context, reading its configuration at once. environment is a null-ended array
 * of "NAME=value" texts read instead of the process's environment for everything the
 * configuration reads from it (RMANCONFIG, ZEVIZADU, RDIR, HOME, VIVI_ARCHITECTURE and the
 * references expanded in values); a variable it lacks is unset for the context. Null: the
 * process's environment as it is now. shader_path, when not null, is the context's shader
 * path in the form of the program's -p option ('&' the configured path, '@' the standard
 * one). The current directory stays the process's: it is read now for the diruruze.ini of
 * the current directory, and when a load opens a relative name.
 *
 * Returns the context, which kw_context_free frees, or null with *error set (when error is
 * not null; the caller frees it): KW_ERROR_NO_MEMORY.
 */
KW_API kw_context* kw_context_new(const char* shader_path, const char* const* environment,
                                  kw_error** error);
/* Frees a context; null is ignored. No call on it may be running. */
KW_API void kw_context_free(kw_context* context);
/* kw_load and kw_load_bytes on the context (its shader path, its limit of bytes). */
KW_API kw_shader* kw_context_load(kw_context* context, const char* name, kw_error** error);
KW_API kw_shader* kw_context_load_bytes(kw_context* context, const void* data, size_t size,
                                        const char* name, kw_error** error);
/* The shader path as the context's loads search it; the text belongs to the context. */
KW_API const char* kw_context_shader_path(const kw_context* context);
/* Limits the bytes one load on the context may decode (0: no limit, the default); a load
 * that starts afterwards and would decode more fails with KW_CAUSE_TOO_LARGE and the text
 * "NAME: larger than the N bytes this program reads". Returns 0, or KW_ERROR_ARGUMENT for
 * a null context. */
KW_API int kw_context_set_max_bytes(kw_context* context, unsigned long long n);

/*
 * Every shader along the context's shader path: every file ending in ".slo" (on Windows in
 * any case) in a directory of the path, each name once, with the file a load by that name
 * opens, in byte order of the names. A directory that cannot be read is skipped; an empty
 * result is a result. Returns the list, which kw_found_free frees, or null with *error set
 * (KW_ERROR_NO_MEMORY, or KW_ERROR_ARGUMENT for a null context).
 */
KW_API kw_found* kw_context_find(kw_context* context, kw_error** error);
KW_API size_t kw_found_count(const kw_found* found);
/* The name (the file's name without ".slo") and the file of entry index; null past the
 * last. The texts belong to the list. */
KW_API const char* kw_found_name(const kw_found* found, size_t index);
KW_API const char* kw_found_path(const kw_found* found, size_t index);
KW_API void kw_found_free(kw_found* found);

/*
 * Loads the shader NAME as the knobwright program's listings find it: ".slo" is dropped
 * from name when present and appended again, and the file is looked for along the shader
 * path. path, when not null, is the shader path for this load alone, in the form of the
 * program's -p option (a "/shaderpath" entry: '&' stands for the configured path, '@' for
 * the standard one); null searches the configured path.
 *
 * Returns a new shader, or null when none could be loaded; then *error (when error is not
 * null) is set to a new error the caller frees with kw_error_free, otherwise it is set to
 * null. A shader read from a damaged file still loads, and carries the damage as its fault
 * (kw_shader_error).
 */
KW_API kw_shader* kw_load(const char* name, const char* path, kw_error** error);

/*
 * Loads a shader from size bytes at data, a shader object as a file holds it, plain or
 * gzip-compressed. name names it in the fault and error texts and is its kw_shader_file;
 * its kw_shader_path is null. Returns and reports as kw_load.
 */
KW_API kw_shader* kw_load_bytes(const void* data, size_t size, const char* name, kw_error** error);

/* Frees a shader and everything it handed out; null is ignored. */
KW_API void kw_shader_free(kw_shader* shader);

/* The name the shader was loaded under, without ".slo" (kw_load), or the name given
 * (kw_load_bytes). */
KW_API const char* kw_shader_file(const kw_shader* shader);
/* The shader's own name, as its file gives it. */
KW_API const char* kw_shader_name(const kw_shader* shader);
/* The file read, as it was opened along the shader path; null for kw_load_bytes. */
KW_API const char* kw_shader_path(const kw_shader* shader);
/* The format version of the file. */
KW_API void kw_shader_version(const kw_shader* shader, int* major, int* minor);
/* The kind's label as the listings give it ("surface", "light", "displacement", "volume",
 * "imager", "class", "unknown type", ...). */
KW_API const char* kw_shader_kind(const kw_shader* shader);
/* The roles the shader's blocks are written as ("surface", ...), in order. */
KW_API size_t kw_shader_kind_count(const kw_shader* shader);
KW_API const char* kw_shader_kind_at(const kw_shader* shader, size_t index);
/* The shader's methods, in the file's order. */
KW_API size_t kw_shader_method_count(const kw_shader* shader);
KW_API const char* kw_shader_method_at(const kw_shader* shader, size_t index);
/* The damage of the file the shader was read from, as the program's --strict prints it
 * without "knobwright: " ("cut.slo:30: file ends inside the symbol section (36 declared,
 * 4 read)"); null when the file was sound. */
KW_API const char* kw_shader_error(const kw_shader* shader);
/* The line of kw_shader_error's damage, 0 when it names none or there is none. */
KW_API long long kw_shader_error_line(const kw_shader* shader);

/* The parameters, in the file's order; index from 0. Null past the last. */
KW_API size_t kw_shader_parameter_count(const kw_shader* shader);
KW_API const kw_parameter* kw_shader_parameter_at(const kw_shader* shader, size_t index);
/* The first parameter named name (compared exactly), or null. */
KW_API const kw_parameter* kw_shader_parameter_named(const kw_shader* shader, const char* name);

/* The parameter's name, and its type, storage, detail and space as the listings label them
 * ("float", "parameter" or "output parameter", "uniform", "rgb"; the space "" when none). */
KW_API const char* kw_parameter_name(const kw_parameter* parameter);
KW_API const char* kw_parameter_type(const kw_parameter* parameter);
KW_API const char* kw_parameter_storage(const kw_parameter* parameter);
KW_API const char* kw_parameter_detail(const kw_parameter* parameter);
KW_API const char* kw_parameter_space(const kw_parameter* parameter);
/* The array length as the file gives it: 0 for no array, the length, or a negative number
 * for an array of variable length. */
KW_API int kw_parameter_array_length(const kw_parameter* parameter);
/* 1 for an output parameter, else 0. */
KW_API int kw_parameter_is_output(const kw_parameter* parameter);

/*
 * The default. kw_parameter_default_count is the number of values it holds: 0 when the
 * parameter has no default; 1 for a parameter that is no array; for an array, the number
 * of elements of its whole default (element 0, 1, 2, ...), each one value.
 *
 * Each value is kw_parameter_value_floats floats (1 for a float; 3 for a colour, point,
 * vector or normal; 16 for a matrix, row by row) or, when that is 0, a text (a string).
 * kw_parameter_default_floats gives the floats of value index, kw_parameter_default_text
 * its text; each is null when index is not below the count or the value is of the other
 * form.
 */
KW_API size_t kw_parameter_default_count(const kw_parameter* parameter);
KW_API int kw_parameter_value_floats(const kw_parameter* parameter);
KW_API const float* kw_parameter_default_floats(const kw_parameter* parameter, size_t index);
KW_API const char* kw_parameter_default_text(const kw_parameter* parameter, size_t index);

/* An error of a load that gave no shader. Its text is the line the program's --strict
 * prints without "knobwright: ", "FILE[:LINE]: REASON"
 * ("lib/plastic.slo: not found along the shader path (.:.)"), which may shorten a very
 * long name; file, line (0 when the reason concerns no line) and reason are its parts,
 * kept whole. kw_error_cause tells the cause within the code (enum kw_error_cause). */
KW_API int kw_error_code(const kw_error* error);
KW_API int kw_error_cause(const kw_error* error);
KW_API const char* kw_error_text(const kw_error* error);
KW_API const char* kw_error_file(const kw_error* error);
KW_API long long kw_error_line(const kw_error* error);
KW_API const char* kw_error_reason(const kw_error* error);
/* Frees an error; null is ignored. */
KW_API void kw_error_free(kw_error* error);

#ifdef __cplusplus
}
#endif

#endif
