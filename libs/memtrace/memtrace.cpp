// The tracer runs inside malloc itself, so it never allocates: records live in
// a fixed pool, the scratch table of the call-site grouping is static, and
// anything the tracer calls that allocates (stdio, pthread_create) goes
// straight to the real allocator thanks to a per-thread guard.
#include "libs/memtrace/memtrace.h"

#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <new>
#include <type_traits>

static_assert(sizeof(void *) != 4 || sizeof(struct trace_alloc_entry) == 48,
              "call-site group is 48 bytes on the device");
static_assert(sizeof(void *) != 4 || sizeof(struct trace_alloc_record) == 56,
              "trace record is 56 bytes on the device");
static_assert(sizeof(void *) != 4 || (offsetof(struct trace_alloc_entry, type) == 8 &&
                                      offsetof(struct trace_alloc_entry, addr) == 12 &&
                                      offsetof(struct trace_alloc_entry, pid) == 16 &&
                                      offsetof(struct trace_alloc_entry, ra) == 20 &&
                                      offsetof(struct trace_alloc_entry, size) == 24 &&
                                      offsetof(struct trace_alloc_entry, code) == 28 &&
                                      offsetof(struct trace_alloc_record, next) == 48 &&
                                      offsetof(struct trace_alloc_record, prev) == 52),
              "trace record layout of the device");

extern "C" {
int64_t global_index = 0;
char log_file[64] = "";
pthread_t trace_alloc_thread;
char *__strdup(const char *s) noexcept;
void *memalign(size_t align, size_t size) noexcept;
void *valloc(size_t size) noexcept;
}

namespace {

using malloc_fn = void *(*)(size_t);
using calloc_fn = void *(*)(size_t, size_t);
using realloc_fn = void *(*)(void *, size_t);
using memalign_fn = void *(*)(size_t, size_t);
using posix_memalign_fn = int (*)(void **, size_t, size_t);
using valloc_fn = void *(*)(size_t);
using free_fn = void (*)(void *);

malloc_fn real_malloc;
calloc_fn real_calloc;
realloc_fn real_realloc;
memalign_fn real_memalign;
posix_memalign_fn real_posix_memalign;
valloc_fn real_valloc;
free_fn real_free;

const char *const kLabels[] = {"",           "  malloc  ", "  calloc  ", " realloc  ",
                               " memalign ", "p_memalign", "  strdup  ", " __strdup ",
                               "  valloc  ", "   free   ", " fak_free ", " free_re  "};
constexpr uint32_t kLastAlloc = TRACE_VALLOC;
constexpr uint32_t kLastType = TRACE_FREE_REALLOC;
constexpr int kPool = TRACE_ALLOC_POOL_SIZE;

trace_alloc_record pool[kPool];
trace_alloc_record live_list;  // sentinel: next = oldest, prev = newest
trace_alloc_record free_list;
int free_count;
int dump_count;
FILE *log_stream;
char ctrl_file[64];
// getpid() of the process, refreshed in a forked child: a system call per
// record would dominate the cost of tracing.
uint32_t my_pid;

// Scratch of the grouping: one group per pool record. Static rather than on
// the stack so a thread with a small stack can still dump; only ever used
// under table_mutex.
trace_alloc_entry groups[kPool];

pthread_mutex_t table_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t init_mutex = PTHREAD_MUTEX_INITIALIZER;
std::atomic<bool> initialized{false};
bool initializing;

// Set while this thread runs tracer code: allocations it causes (stdio
// buffers, thread start) pass through untraced instead of deadlocking.
__thread bool in_tracer __attribute__((tls_model("initial-exec")));
// Set while this thread resolves the real functions.
__thread bool resolving __attribute__((tls_model("initial-exec")));
// Caller of operator new, handed to the malloc the real operator new makes so
// the record names the program's call site instead of one inside libstdc++.
__thread void *new_caller __attribute__((tls_model("initial-exec")));

struct Guard {
    bool outer;
    Guard() : outer(!in_tracer) { in_tracer = true; }
    ~Guard() {
        if (outer) {
            in_tracer = false;
        }
    }
};

void list_unlink(trace_alloc_record *r) {
    r->prev->next = r->next;
    r->next->prev = r->prev;
    r->next = r->prev = nullptr;
}

void list_append(trace_alloc_record *head, trace_alloc_record *r) {
    r->prev = head->prev;
    r->next = head;
    head->prev->next = r;
    head->prev = r;
}

void reset_locked() {
    memset(&live_list, 0, sizeof(live_list));
    memset(&free_list, 0, sizeof(free_list));
    memset(pool, 0, sizeof(pool));
    live_list.next = live_list.prev = &live_list;
    free_list.next = free_list.prev = &free_list;
    for (int i = 0; i < kPool; i++) {
        list_append(&free_list, &pool[i]);
    }
    free_count = kPool;
}

void print_code(const trace_alloc_entry &e) {
    fprintf(log_stream, "                   code: 0x%08x 0x%08x <0x%08x> 0x%08x 0x%08x\n",
            e.code[0], e.code[1], e.code[2], e.code[3], e.code[4]);
}

int sort_locked(trace_alloc_entry *out, int n) {
    int ngroups = 0;
    for (trace_alloc_record *r = live_list.next; r != &live_list; r = r->next) {
        int g = 0;
        while (g < ngroups && groups[g].ra != r->info.ra) {
            g++;
        }
        if (g < ngroups) {
            groups[g].addr++;
        } else if (ngroups < kPool) {
            groups[ngroups] = r->info;
            groups[ngroups].addr = 1;
            ngroups++;
        }
    }
    // Bubble sort swapping only on a strictly larger later count, so groups of
    // equal count keep the order in which they first appeared.
    for (int i = 0; i + 1 < ngroups; i++) {
        bool swapped = false;
        for (int j = 0; j + 1 < ngroups - i; j++) {
            if (groups[j + 1].addr > groups[j].addr) {
                trace_alloc_entry t = groups[j];
                groups[j] = groups[j + 1];
                groups[j + 1] = t;
                swapped = true;
            }
        }
        if (!swapped) {
            break;
        }
    }
    int m = ngroups < n ? ngroups : n;
    if (m > 0) {
        memcpy(out, groups, sizeof(trace_alloc_entry) * m);
    }
    return m < 0 ? 0 : m;
}

void dump_locked() {
    if (log_stream == nullptr) {
        return;
    }
    fprintf(log_stream,
            "== LOG%3d ================================================================\n",
            dump_count++);
    fprintf(log_stream,
            "---------- Result --------------------------------------------------------\n");
    int i = 0;
    for (trace_alloc_record *r = live_list.next; r != &live_list; r = r->next, i++) {
        const trace_alloc_entry &e = r->info;
        fprintf(log_stream,
                "  %5d [%s] addr = 0x%08lx, ra = 0x%08lx, size = 0x%08x, pid = %3d, index = %lld\n",
                i, kLabels[e.type], (unsigned long)e.addr, (unsigned long)e.ra, e.size, (int)e.pid,
                (long long)e.index);
        print_code(e);
        fflush(log_stream);
    }
    static trace_alloc_entry top[10];
    int n = sort_locked(top, 10);
    fprintf(log_stream, "Top 10:\n");
    for (int k = 0; k < n; k++) {
        const trace_alloc_entry &e = top[k];
        fprintf(log_stream,
                "  %5d [%s] count = %4d, ra = 0x%08lx, size = 0x%08x, pid = %3d, index = %lld\n",
                k + 1, kLabels[e.type], (int)e.addr, (unsigned long)e.ra, e.size, (int)e.pid,
                (long long)e.index);
        print_code(e);
    }
    fprintf(log_stream,
            "==== free count = %d =====================================================\n",
            free_count);
    fprintf(log_stream, "\n\n\n");
    fflush(log_stream);
}

void make_record_locked(uint32_t type, uintptr_t addr, uintptr_t ra, size_t size) {
    while (free_count == 0) {
        dump_locked();
        reset_locked();
    }
    trace_alloc_record *r = free_list.next;
    list_unlink(r);
    free_count--;
    trace_alloc_entry &e = r->info;
    e.index = global_index++;
    e.type = type;
    e.addr = addr;
    e.pid = my_pid;
    e.ra = ra;
    e.size = (uint32_t)size;
    if (ra >= 8) {
        memcpy(e.code, (const void *)(ra - 8), sizeof(e.code));
    } else {
        memset(e.code, 0, sizeof(e.code));
    }
    list_append(&live_list, r);
}

void record(uint32_t type, const void *p, const void *caller, size_t size) {
    Guard guard;
    uintptr_t addr = (uintptr_t)p;
    uintptr_t ra = (uintptr_t)caller;
    pthread_mutex_lock(&table_mutex);
    if (type == 0 || type > kLastType) {
        printf("invalid malloc type: %d\n", (int)type);
    } else if (type <= kLastAlloc) {
        make_record_locked(type, addr, ra, size);
    } else if (addr != 0) {
        trace_alloc_record *r = live_list.prev;
        while (r != &live_list && !(r->info.addr == addr && r->info.type <= kLastAlloc)) {
            r = r->prev;
        }
        if (r != &live_list) {
            list_unlink(r);
            memset(r, 0, sizeof(*r));
            list_append(&free_list, r);
            free_count++;
        } else {
            make_record_locked(type, addr, ra, 0);
        }
    }
    pthread_mutex_unlock(&table_mutex);
}

void before_fork() {
    pthread_mutex_lock(&table_mutex);
}
void after_fork_parent() {
    pthread_mutex_unlock(&table_mutex);
}
void after_fork_child() {
    my_pid = (uint32_t)getpid();
    pthread_mutex_unlock(&table_mutex);
}

void init() {
    if (initialized.load(std::memory_order_acquire)) {
        return;
    }
    Guard guard;
    pthread_mutex_lock(&init_mutex);
    if (initialized.load(std::memory_order_relaxed)) {
        pthread_mutex_unlock(&init_mutex);
        return;
    }
    initializing = true;
    resolving = true;
    real_malloc = (malloc_fn)dlsym(RTLD_NEXT, "malloc");
    real_calloc = (calloc_fn)dlsym(RTLD_NEXT, "calloc");
    real_realloc = (realloc_fn)dlsym(RTLD_NEXT, "realloc");
    real_memalign = (memalign_fn)dlsym(RTLD_NEXT, "memalign");
    real_posix_memalign = (posix_memalign_fn)dlsym(RTLD_NEXT, "posix_memalign");
    real_valloc = (valloc_fn)dlsym(RTLD_NEXT, "valloc");
    real_free = (free_fn)dlsym(RTLD_NEXT, "free");
    resolving = false;
    initializing = false;
    pthread_mutex_lock(&table_mutex);
    my_pid = (uint32_t)getpid();
    reset_locked();
    pthread_mutex_unlock(&table_mutex);
    initialized.store(true, std::memory_order_release);
    pthread_mutex_unlock(&init_mutex);

    if (log_file[0] == '\0') {
        snprintf(log_file, sizeof(log_file), "%s.%d", "/mnt/sdcard/trace_alloc/trace_alloc_log",
                 (int)getpid());
    }
    log_stream = fopen(log_file, "w+");
    if (log_stream == nullptr) {
        log_stream = stdout;
    }
    if (ctrl_file[0] == '\0') {
        snprintf(ctrl_file, sizeof(ctrl_file), "%s.%d", "/tmp/trace_alloc_ctrl", (int)getpid());
    }
    // A child forked while another thread held the table would never get it.
    pthread_atfork(before_fork, after_fork_parent, after_fork_child);
    int err = pthread_create(&trace_alloc_thread, nullptr, trace_alloc_func, nullptr);
    if (err != 0) {
        printf("trace_alloc_thread: %s\n", strerror(err));
        exit(1);
    }
}

}  // namespace

extern "C" {

#define TRACE_EXPORT __attribute__((visibility("default"), noinline))

// Every entry point looks at `resolving` before init(): dlsym may allocate on
// the thread that resolves the real functions, and init() would then wait for
// the lock that thread holds. Such calls get the real function once it is
// known, else a failure.

TRACE_EXPORT void *malloc(size_t size) noexcept {
    if (resolving) {
        return real_malloc != nullptr ? real_malloc(size) : nullptr;
    }
    init();
    if (in_tracer) {
        return real_malloc(size);
    }
    void *ra = __builtin_return_address(0);
    if (new_caller != nullptr) {
        ra = new_caller;
        new_caller = nullptr;
    }
    void *p = real_malloc(size);
    record(TRACE_MALLOC, p, ra, size);
    return p;
}

TRACE_EXPORT void *calloc(size_t count, size_t size) noexcept {
    // dlsym may itself ask for zeroed memory; null is an answer it copes with.
    if (resolving) {
        return nullptr;
    }
    init();
    if (in_tracer) {
        return real_calloc(count, size);
    }
    void *p = real_calloc(count, size);
    record(TRACE_CALLOC, p, __builtin_return_address(0), size);
    return p;
}

TRACE_EXPORT void *realloc(void *old, size_t size) noexcept {
    if (resolving) {
        return real_realloc != nullptr ? real_realloc(old, size) : nullptr;
    }
    init();
    if (in_tracer) {
        return real_realloc(old, size);
    }
    void *p = real_realloc(old, size);
    void *ra = __builtin_return_address(0);
    record(TRACE_FREE_REALLOC, old, ra, 0);
    record(TRACE_REALLOC, p, ra, size);
    return p;
}

TRACE_EXPORT void *memalign(size_t align, size_t size) noexcept {
    if (resolving) {
        return real_memalign != nullptr ? real_memalign(align, size) : nullptr;
    }
    init();
    if (in_tracer) {
        return real_memalign(align, size);
    }
    void *p = real_memalign(align, size);
    record(TRACE_MEMALIGN, p, __builtin_return_address(0), size);
    return p;
}

TRACE_EXPORT int posix_memalign(void **out, size_t align, size_t size) noexcept {
    if (resolving) {
        return real_posix_memalign != nullptr ? real_posix_memalign(out, align, size) : ENOMEM;
    }
    init();
    if (in_tracer) {
        return real_posix_memalign(out, align, size);
    }
    int rc = real_posix_memalign(out, align, size);
    if (rc == 0) {
        record(TRACE_POSIX_MEMALIGN, *out, __builtin_return_address(0), size);
    }
    return rc;
}

TRACE_EXPORT void *valloc(size_t size) noexcept {
    if (resolving) {
        return real_valloc != nullptr ? real_valloc(size) : nullptr;
    }
    init();
    if (in_tracer) {
        return real_valloc(size);
    }
    void *p = real_valloc(size);
    record(TRACE_VALLOC, p, __builtin_return_address(0), size);
    return p;
}

static char *dup_string(const char *s, uint32_t type, void *ra) {
    if (!resolving) {
        init();
    }
    size_t len = strlen(s) + 1;
    char *p = real_malloc != nullptr ? (char *)real_malloc(len) : nullptr;
    if (p == nullptr) {
        return nullptr;
    }
    memcpy(p, s, len);
    if (!resolving && !in_tracer) {
        record(type, p, ra, len);
    }
    return p;
}

TRACE_EXPORT char *strdup(const char *s) noexcept {
    return dup_string(s, TRACE_STRDUP, __builtin_return_address(0));
}

TRACE_EXPORT char *__strdup(const char *s) noexcept {
    return dup_string(s, TRACE___STRDUP, __builtin_return_address(0));
}

static void release(void *p, void *ra) {
    if (p == nullptr) {
        return;
    }
    if (resolving) {
        // Until the real free is known its blocks are kept.
        if (real_free != nullptr) {
            real_free(p);
        }
        return;
    }
    init();
    if (in_tracer) {
        real_free(p);
        return;
    }
    uintptr_t addr = (uintptr_t)p;
    if ((addr & 3) == 0) {
        record(TRACE_FREE, p, ra, 0);
        real_free(p);
    } else {
        // Not a block address: note it, but do not hand it to the allocator.
        record(TRACE_FAKE_FREE, (void *)(addr & ~(uintptr_t)3), ra, 0);
    }
}

TRACE_EXPORT void free(void *p) noexcept {
    release(p, __builtin_return_address(0));
}

TRACE_EXPORT void fake_free(void *p) {
    init();
    record(TRACE_FAKE_FREE, p, __builtin_return_address(0), 0);
}

TRACE_EXPORT int trace_alloc_get_free_num(void) {
    init();
    Guard guard;
    pthread_mutex_lock(&table_mutex);
    int n = free_count;
    pthread_mutex_unlock(&table_mutex);
    return n;
}

TRACE_EXPORT struct trace_alloc_record *trace_alloc_get_entry(int n) {
    init();
    Guard guard;
    pthread_mutex_lock(&table_mutex);
    trace_alloc_record *r = live_list.next;
    for (int i = 0; i < n && r != &live_list; i++) {
        r = r->next;
    }
    if (n < 0 || r == &live_list) {
        r = nullptr;
    }
    pthread_mutex_unlock(&table_mutex);
    return r;
}

TRACE_EXPORT int trace_alloc_sort(struct trace_alloc_entry *entries, int n) {
    init();
    Guard guard;
    pthread_mutex_lock(&table_mutex);
    int m = sort_locked(entries, n);
    pthread_mutex_unlock(&table_mutex);
    return m;
}

TRACE_EXPORT void trace_alloc_result(void) {
    init();
    Guard guard;
    pthread_mutex_lock(&table_mutex);
    dump_locked();
    pthread_mutex_unlock(&table_mutex);
}

TRACE_EXPORT void trace_alloc_reset(void) {
    init();
    Guard guard;
    pthread_mutex_lock(&table_mutex);
    reset_locked();
    pthread_mutex_unlock(&table_mutex);
}

TRACE_EXPORT void *trace_alloc_func(void *) {
    in_tracer = true;
    for (;;) {
        sleep(1);
        if (pthread_mutex_trylock(&table_mutex) != 0) {
            continue;
        }
        if (access(ctrl_file, F_OK) == 0) {
            dump_locked();
            unlink(ctrl_file);
        }
        pthread_mutex_unlock(&table_mutex);
    }
    return nullptr;
}

}  // extern "C"

// The global operator new and delete. The real operator new (with its new
// handler and bad_alloc) does the work; its malloc is recorded with the
// caller of operator new. The nothrow and array forms of libstdc++ call the
// plain one, so only the outermost of these sets the caller.
namespace {

using new_fn = void *(*)(size_t);
using new_nothrow_fn = void *(*)(size_t, const std::nothrow_t &);

constexpr bool kSizeIsLong = std::is_same<size_t, unsigned long>::value;
std::atomic<new_fn> real_new{nullptr};
std::atomic<new_fn> real_new_array{nullptr};
std::atomic<new_nothrow_fn> real_new_nothrow{nullptr};
std::atomic<new_nothrow_fn> real_new_array_nothrow{nullptr};

// Looked up at first use: libstdc++ may come with a later dlopen.
template <typename F>
F next_fn(std::atomic<F> &slot, const char *name) {
    F f = slot.load(std::memory_order_acquire);
    if (f == nullptr) {
        Guard guard;
        f = (F)dlsym(RTLD_NEXT, name);
        slot.store(f, std::memory_order_release);
    }
    return f;
}

template <typename F, typename... Extra>
void *traced_new(std::atomic<F> &slot, const char *name, void *ra, size_t size, Extra &...extra) {
    if (resolving) {
        return malloc(size);
    }
    init();
    F real = next_fn(slot, name);
    bool outer = new_caller == nullptr;
    if (outer) {
        new_caller = ra;
    }
    void *p = real != nullptr ? real(size, extra...) : malloc(size);
    if (outer) {
        new_caller = nullptr;
    }
    return p;
}

}  // namespace

TRACE_EXPORT void *operator new(size_t size) {
    return traced_new(real_new, kSizeIsLong ? "_Znwm" : "_Znwj", __builtin_return_address(0), size);
}

TRACE_EXPORT void *operator new[](size_t size) {
    return traced_new(real_new_array, kSizeIsLong ? "_Znam" : "_Znaj", __builtin_return_address(0),
                      size);
}

TRACE_EXPORT void *operator new(size_t size, const std::nothrow_t &nt) noexcept {
    return traced_new(real_new_nothrow, kSizeIsLong ? "_ZnwmRKSt9nothrow_t" : "_ZnwjRKSt9nothrow_t",
                      __builtin_return_address(0), size, nt);
}

TRACE_EXPORT void *operator new[](size_t size, const std::nothrow_t &nt) noexcept {
    return traced_new(real_new_array_nothrow,
                      kSizeIsLong ? "_ZnamRKSt9nothrow_t" : "_ZnajRKSt9nothrow_t",
                      __builtin_return_address(0), size, nt);
}

// Every delete form ends in free, as libstdc++'s own do.
TRACE_EXPORT void operator delete(void *p) noexcept {
    release(p, __builtin_return_address(0));
}
TRACE_EXPORT void operator delete[](void *p) noexcept {
    release(p, __builtin_return_address(0));
}
TRACE_EXPORT void operator delete(void *p, size_t) noexcept {
    release(p, __builtin_return_address(0));
}
TRACE_EXPORT void operator delete[](void *p, size_t) noexcept {
    release(p, __builtin_return_address(0));
}
TRACE_EXPORT void operator delete(void *p, const std::nothrow_t &) noexcept {
    release(p, __builtin_return_address(0));
}
TRACE_EXPORT void operator delete[](void *p, const std::nothrow_t &) noexcept {
    release(p, __builtin_return_address(0));
}
TRACE_EXPORT void operator delete(void *p, std::align_val_t) noexcept {
    release(p, __builtin_return_address(0));
}
TRACE_EXPORT void operator delete[](void *p, std::align_val_t) noexcept {
    release(p, __builtin_return_address(0));
}
TRACE_EXPORT void operator delete(void *p, size_t, std::align_val_t) noexcept {
    release(p, __builtin_return_address(0));
}
TRACE_EXPORT void operator delete[](void *p, size_t, std::align_val_t) noexcept {
    release(p, __builtin_return_address(0));
}
TRACE_EXPORT void operator delete(void *p, std::align_val_t, const std::nothrow_t &) noexcept {
    release(p, __builtin_return_address(0));
}
TRACE_EXPORT void operator delete[](void *p, std::align_val_t, const std::nothrow_t &) noexcept {
    release(p, __builtin_return_address(0));
}
