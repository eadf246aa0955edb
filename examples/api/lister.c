/* lister: every shader along a shader path, with its kind and parameter count, loaded from
 * four threads of one libknobwright context.
 *
 *     cc -std=c99 lister.c $(pkg-config --cflags --libs knobwright) -lpthread -o lister
 *     ./lister 'lib:&'
 *
 * The path is in the form of knobwright's -p ('&' the configured path, '@' the standard one).
 * A line is "NAME KIND PARAMETERS FILE", in byte order of the names; a shader that does not
 * load gets a line on standard error instead, and the status is then 1. */
#include <knobwright/knobwright.h>

#include <stdio.h>
#include <stdlib.h>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <pthread.h>
#endif

#define THREADS 4

/* One shader's line, or its error, filled by whichever thread loads it. */
struct entry {
    kw_shader* shader;
    kw_error* error;
};

struct work {
    kw_context* context;
    const kw_found* found;
    struct entry* entries;
    size_t first; /* this thread loads entries first, first + THREADS, ... */
};

static void load_share(struct work* work) {
    size_t count = kw_found_count(work->found);
    for (size_t i = work->first; i < count; i += THREADS) {
        struct entry* entry = &work->entries[i];
        entry->shader =
            kw_context_load(work->context, kw_found_name(work->found, i), &entry->error);
    }
}

/* Each platform's few lines for a thread. */
#ifdef _WIN32
static DWORD WINAPI run_share(LPVOID argument) {
    load_share((struct work*)argument);
    return 0;
}
#else
static void* run_share(void* argument) {
    load_share((struct work*)argument);
    return NULL;
}
#endif

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: lister SHADERPATH\n");
        return 2;
    }
    kw_error* error = NULL;
    kw_context* context = kw_context_new(argv[1], NULL, &error);
    kw_found* found = context != NULL ? kw_context_find(context, &error) : NULL;
    if (found == NULL) {
        fprintf(stderr, "lister: %s\n", kw_error_text(error));
        kw_error_free(error);
        kw_context_free(context);
        return 1;
    }
    size_t count = kw_found_count(found);
    struct entry* entries = calloc(count > 0 ? count : 1, sizeof *entries);
    if (entries == NULL) {
        fprintf(stderr, "lister: out of memory\n");
        kw_found_free(found);
        kw_context_free(context);
        return 1;
    }
    struct work works[THREADS];
    int status = 0;

    /* Four threads at once; a thread that cannot be started leaves its share to this one. */
#ifdef _WIN32
    HANDLE threads[THREADS];
#else
    pthread_t threads[THREADS];
#endif
    int started[THREADS];
    for (int t = 0; t < THREADS; ++t) {
        works[t].context = context;
        works[t].found = found;
        works[t].entries = entries;
        works[t].first = (size_t)t;
#ifdef _WIN32
        threads[t] = CreateThread(NULL, 0, run_share, &works[t], 0, NULL);
        started[t] = threads[t] != NULL;
#else
        started[t] = pthread_create(&threads[t], NULL, run_share, &works[t]) == 0;
#endif
        if (!started[t])
            load_share(&works[t]);
    }
    for (int t = 0; t < THREADS; ++t) {
        if (!started[t])
            continue;
#ifdef _WIN32
        WaitForSingleObject(threads[t], INFINITE);
        CloseHandle(threads[t]);
#else
        pthread_join(threads[t], NULL);
#endif
    }

    for (size_t i = 0; i < count; ++i) {
        if (entries[i].shader == NULL) {
            fprintf(stderr, "lister: %s\n", kw_error_text(entries[i].error));
            kw_error_free(entries[i].error);
            status = 1;
            continue;
        }
        printf("%s %s %zu %s\n", kw_found_name(found, i), kw_shader_kind(entries[i].shader),
               kw_shader_parameter_count(entries[i].shader), kw_found_path(found, i));
        kw_shader_free(entries[i].shader);
    }
    free(entries);
    kw_found_free(found);
    kw_context_free(context);
    return status;
}
