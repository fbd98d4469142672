// Preloaded after the tracer: malloc and free here are indirect functions, so
// the tracer's lookup of the real ones runs these resolvers on the resolving
// thread, and they allocate there as a dlsym may. Each prints what it got.
#include <stddef.h>
#include <unistd.h>

namespace {
void say(const char *fact, bool yes) {
    char line[64];
    size_t n = 0;
    for (const char *c = fact; *c != '\0' && n < sizeof(line) - 3; c++) line[n++] = *c;
    line[n++] = yes ? '1' : '0';
    line[n++] = '\n';
    if (write(1, line, n) < 0) {
        _exit(4);
    }
}
}  // namespace

extern "C" {
void *calloc(size_t count, size_t size);
void *realloc(void *p, size_t size);
void *memalign(size_t align, size_t size);
void *valloc(size_t size);
int posix_memalign(void **out, size_t align, size_t size);
char *strdup(const char *s);
char *__strdup(const char *s);
void *__libc_malloc(size_t size);
void __libc_free(void *p);

void *malloc(size_t size) __attribute__((ifunc("pick_malloc")));
void free(void *p) __attribute__((ifunc("pick_free")));

// The first lookup: no real function is known yet, so every call fails and
// the block handed to free is kept.
__attribute__((visibility("hidden"))) void *(*pick_malloc())(size_t) {
    void *aligned = nullptr;
    bool failed = malloc(24) == nullptr && calloc(1, 8) == nullptr &&
                  realloc(nullptr, 8) == nullptr && memalign(16, 8) == nullptr &&
                  valloc(8) == nullptr && posix_memalign(&aligned, 16, 8) != 0 &&
                  strdup("x") == nullptr && __strdup("y") == nullptr;
    free(__libc_malloc(8));
    say("early_all_failed=", failed);
    return __libc_malloc;
}

// The last lookup: all but free are known by now.
__attribute__((visibility("hidden"))) void (*pick_free())(void *) {
    void *p = malloc(24);
    void *q = p != nullptr ? realloc(p, 48) : nullptr;
    char *s = strdup("late");
    free(q);
    free(s);
    say("late_blocks=", q != nullptr && s != nullptr);
    return __libc_free;
}
}
