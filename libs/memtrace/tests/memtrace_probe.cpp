// A program to be traced: each scenario exercises the allocator and prints
// what the tracer's table shows as "key=value" lines for the test to judge.
#include "libs/memtrace/memtrace.h"

#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <new>

extern "C" {
void *__libc_malloc(size_t size);
char *__strdup(const char *s);
}

namespace {

int (*get_free_num)();
trace_alloc_record *(*get_entry)(int);
int (*sort_groups)(trace_alloc_entry *, int);
void (*dump)();
void (*reset)();
void (*fake)(void *);
int64_t *index_counter;

template <typename T>
void bind(T &fn, const char *name) {
    fn = reinterpret_cast<T>(dlsym(RTLD_DEFAULT, name));
    if (fn == nullptr) {
        fprintf(stderr, "tracer not loaded: %s\n", name);
        exit(2);
    }
}

// Keeps the compiler from proving anything about the pointers we free.
void *volatile sink;
void *launder(void *p) {
    sink = p;
    return sink;
}

int live_count() {
    int n = 0;
    while (get_entry(n) != nullptr) {
        n++;
    }
    return n;
}

trace_alloc_record *newest() {
    return get_entry(live_count() - 1);
}

bool live_alloc_at(void *p) {
    for (int i = 0;; i++) {
        trace_alloc_record *r = get_entry(i);
        if (r == nullptr) {
            return false;
        }
        if (r->info.addr == (uintptr_t)p && r->info.type <= TRACE_VALLOC) {
            return true;
        }
    }
}

struct Snapshot {
    int n = 0;
    int64_t index[64];
    int free_num = 0;
    bool operator==(const Snapshot &o) const {
        return n == o.n && free_num == o.free_num &&
               memcmp(index, o.index, sizeof(index[0]) * n) == 0;
    }
};

Snapshot snapshot() {
    Snapshot s;
    trace_alloc_record *r;
    while (s.n < 64 && (r = get_entry(s.n)) != nullptr) {
        s.index[s.n++] = r->info.index;
    }
    s.free_num = get_free_num();
    return s;
}

void *slots[TRACE_ALLOC_POOL_SIZE + 1];

__attribute__((noinline)) void *site_a() {
    return malloc(11);
}
__attribute__((noinline)) void *site_b() {
    return malloc(22);
}
__attribute__((noinline)) void *site_c() {
    return malloc(33);
}

__attribute__((noinline)) char *site_new() {
    return new char[40];
}

bool in_this_program(uintptr_t ra) {
    Dl_info here, there;
    return dladdr((void *)&in_this_program, &here) != 0 && dladdr((void *)ra, &there) != 0 &&
           strcmp(here.dli_fname, there.dli_fname) == 0;
}

// operator new through the tracer: recorded at the program's call site, a
// failure still throws through it (or gives null for nothrow), and delete
// takes the record back.
int scenario_cxx() {
    reset();
    site_a();
    uintptr_t ra_a = newest()->info.ra;
    char *p = site_new();
    trace_alloc_record *r = newest();
    int recorded = r->info.type == TRACE_MALLOC && r->info.addr == (uintptr_t)p &&
                   r->info.size == 40 && in_this_program(r->info.ra);
    const size_t huge = ~(size_t)0 >> 2;
    int caught = 0;
    try {
        sink = new char[huge];
    } catch (const std::bad_alloc &) {
        caught = 1;
    }
    int nothrow_null = new (std::nothrow) char[huge] == nullptr;
    site_a();
    int next_site_ok = newest()->info.ra == ra_a;
    delete[] p;
    int taken_back = !live_alloc_at(p);
    printf("recorded=%d\ncaught=%d\nnothrow_null=%d\nnext_site_ok=%d\ntaken_back=%d\n", recorded,
           caught, nothrow_null, next_site_ok, taken_back);
    return 0;
}

int scenario_free_null() {
    int64_t i0 = *index_counter;
    Snapshot s0 = snapshot();
    free(launder(nullptr));
    Snapshot s1 = snapshot();
    printf("records_made=%lld\nunchanged=%d\n", (long long)(*index_counter - i0), s0 == s1);
    return 0;
}

int scenario_misaligned() {
    char *p = (char *)malloc(32);
    free(launder(p + 5));
    trace_alloc_record *r = newest();
    printf("newest_type=%u\nnewest_addr=0x%08lx\nexpected_addr=0x%08lx\nblock_live=%d\n",
           r->info.type, (unsigned long)r->info.addr, (unsigned long)(p + 4), live_alloc_at(p));
    memset(p, 0x5a, 32);  // still ours
    dump();
    free(p);
    return 0;
}

int scenario_pair() {
    Snapshot s0 = snapshot();
    void *p = malloc(40);
    trace_alloc_record *r = newest();
    int seen = r->info.type == TRACE_MALLOC && r->info.addr == (uintptr_t)p && r->info.size == 40;
    int taken = get_free_num() == s0.free_num - 1;
    free(p);
    Snapshot s1 = snapshot();
    printf("seen=%d\ntaken=%d\nunchanged=%d\n", seen, taken, s0 == s1);
    return 0;
}

int scenario_foreign() {
    void *p = __libc_malloc(48);
    free(p);
    printf("foreign=0x%08lx\n", (unsigned long)p);
    fflush(stdout);
    dump();
    return 0;
}

int scenario_realloc() {
    void *p = malloc(16);
    void *q = realloc(p, 1 << 20);
    trace_alloc_record *r = newest();
    printf("moved=%d\nold_live=%d\nnew_type=%u\nnew_addr_ok=%d\nnew_size=%u\n", p != q,
           live_alloc_at(p), r->info.type, r->info.addr == (uintptr_t)q, r->info.size);
    void *f = __libc_malloc(24);
    void *g = realloc(f, 1 << 21);
    printf("foreign_old=0x%08lx\nforeign_new=0x%08lx\n", (unsigned long)f, (unsigned long)g);
    fflush(stdout);
    dump();
    free(q);
    free(g);
    return 0;
}

int scenario_kinds() {
    void *keep = malloc(8);
    reset();
    void *a = calloc(3, 24);
    void *bad = nullptr;
    int bad_rc = posix_memalign(&bad, 3, 16);
    void *b = nullptr;
    int rc = posix_memalign(&b, 64, 100);
    void *c = memalign(64, 50);
    void *d = valloc(10);
    char *e = strdup("hello");
    char *f = __strdup("hi");
    fake(keep);  // untracked since the reset: shows up
    void *g = malloc(5);
    fake(g);  // tracked: silently dropped
    printf("bad_rc=%d\nrc=%d\n", bad_rc != 0, rc);
    fflush(stdout);
    dump();
    return a && b && c && d && e && f ? 0 : 3;
}

int scenario_top() {
    reset();
    void *(*order[])() = {site_a, site_c, site_b, site_b, site_a, site_b, site_c, site_b, site_b};
    uintptr_t ra[3] = {0, 0, 0};
    for (auto fn : order) {
        fn();
        int k = fn == site_a ? 0 : fn == site_b ? 1 : 2;
        ra[k] = newest()->info.ra;
    }
    trace_alloc_entry groups[10];
    int n = sort_groups(groups, 10);
    printf("groups=%d\n", n);
    for (int i = 0; i < n; i++) {
        const char *site = groups[i].ra == ra[0] ? "a" : groups[i].ra == ra[1] ? "b" : "c";
        printf("group%d=%s:%lu\n", i, site, (unsigned long)groups[i].addr);
    }
    uint32_t code[5];
    memcpy(code, (const void *)(ra[1] - 8), sizeof(code));
    printf("ra_b=0x%08lx\ncode_b=0x%08x 0x%08x <0x%08x> 0x%08x 0x%08x\n", (unsigned long)ra[1],
           code[0], code[1], code[2], code[3], code[4]);
    fflush(stdout);
    dump();
    return 0;
}

int scenario_full() {
    int spare = get_free_num();
    for (int i = 0; i < spare; i++) {
        slots[i] = malloc(8);
    }
    int free_before = get_free_num();
    int64_t i0 = *index_counter;
    void *last = malloc(8);
    int free_after = get_free_num();
    trace_alloc_record *first = get_entry(0);
    int only = first != nullptr && get_entry(1) == nullptr && first->info.addr == (uintptr_t)last;
    printf("spare=%d\nfree_before=%d\nfree_after=%d\nonly_last=%d\nindex_step=%lld\n", spare,
           free_before, free_after, only, (long long)(*index_counter - i0));
    return 0;
}

int scenario_wait() {
    void *held = malloc(100);
    printf("ready=%d\nheld=0x%08lx\n", (int)getpid(), (unsigned long)held);
    fflush(stdout);
    for (int i = 0; i < 40; i++) {
        free(malloc(64));
        usleep(100 * 1000);
    }
    free(held);
    return 0;
}

// Each worker keeps a few blocks alive at a time, fills them with its own
// pattern and checks it before letting go.
void *worker(void *arg) {
    unsigned seed = (unsigned)(uintptr_t)arg;
    const unsigned char mark = (unsigned char)(0x40 + (uintptr_t)arg);
    struct Held {
        unsigned char *p;
        size_t n;
    } held[16] = {};
    for (int it = 0; it < 40000; it++) {
        Held &h = held[rand_r(&seed) % 16];
        if (h.p != nullptr) {
            for (size_t i = 0; i < h.n; i++) {
                if (h.p[i] != mark) {
                    return (void *)1;
                }
            }
            if (rand_r(&seed) % 3 == 0) {
                size_t n = 1 + rand_r(&seed) % 3000;
                unsigned char *q = (unsigned char *)realloc(h.p, n);
                if (q == nullptr) {
                    return (void *)1;
                }
                if (n > h.n) {
                    memset(q + h.n, mark, n - h.n);
                }
                h.p = q;
                h.n = n;
                continue;
            }
            free(h.p);
            h.p = nullptr;
            continue;
        }
        size_t n = 1 + rand_r(&seed) % 500;
        switch (rand_r(&seed) % 3) {
            case 0:
                h.p = (unsigned char *)malloc(n);
                break;
            case 1:
                h.p = (unsigned char *)calloc(1, n);
                break;
            default: {
                void *p = nullptr;
                h.p = posix_memalign(&p, 32, n) == 0 ? (unsigned char *)p : nullptr;
            }
        }
        if (h.p == nullptr) {
            return (void *)1;
        }
        memset(h.p, mark, n);
        h.n = n;
    }
    for (Held &h : held) {
        free(h.p);
    }
    return nullptr;
}

int scenario_threads() {
    pthread_t t[6];
    for (int i = 0; i < 6; i++) {
        pthread_create(&t[i], nullptr, worker, (void *)(uintptr_t)(i + 1));
    }
    int bad = 0;
    for (int i = 0; i < 6; i++) {
        void *rc;
        pthread_join(t[i], &rc);
        bad += rc != nullptr;
    }
    int live = live_count();
    printf("bad_workers=%d\naccounted=%d\n", bad, live + get_free_num());
    return 0;
}

std::atomic<bool> stop_churn{false};

void *churn(void *) {
    while (!stop_churn.load()) {
        free(malloc(48));
    }
    return nullptr;
}

// Children forked while other threads allocate must find the table usable
// and record their own process id.
int scenario_fork() {
    pthread_t t[2];
    for (auto &th : t) pthread_create(&th, nullptr, churn, nullptr);
    int ok = 0;
    for (int i = 0; i < 30; i++) {
        pid_t pid = fork();
        if (pid == 0) {
            alarm(5);  // a child stuck on the table dies instead of hanging
            void *p = malloc(77);
            trace_alloc_record *r = newest();
            _exit(r != nullptr && r->info.addr == (uintptr_t)p && r->info.pid == (uint32_t)getpid()
                      ? 0
                      : 1);
        }
        int st = 0;
        waitpid(pid, &st, 0);
        ok += WIFEXITED(st) && WEXITSTATUS(st) == 0;
    }
    stop_churn = true;
    for (auto &th : t) pthread_join(th, nullptr);
    printf("children_ok=%d\n", ok);
    return 0;
}

}  // namespace

char out_buf[1 << 16];

int main(int argc, char **argv) {
    // A static buffer keeps stdio from allocating behind the scenarios' backs.
    setvbuf(stdout, out_buf, _IOFBF, sizeof(out_buf));
    bind(get_free_num, "trace_alloc_get_free_num");
    bind(get_entry, "trace_alloc_get_entry");
    bind(sort_groups, "trace_alloc_sort");
    bind(dump, "trace_alloc_result");
    bind(reset, "trace_alloc_reset");
    bind(fake, "fake_free");
    bind(index_counter, "global_index");
    const char *what = argc > 1 ? argv[1] : "";
    struct {
        const char *name;
        int (*run)();
    } scenarios[] = {{"free_null", scenario_free_null},
                     {"misaligned", scenario_misaligned},
                     {"pair", scenario_pair},
                     {"foreign", scenario_foreign},
                     {"realloc", scenario_realloc},
                     {"kinds", scenario_kinds},
                     {"top", scenario_top},
                     {"full", scenario_full},
                     {"wait", scenario_wait},
                     {"threads", scenario_threads},
                     {"fork", scenario_fork},
                     {"cxx", scenario_cxx}};
    for (auto &s : scenarios) {
        if (strcmp(s.name, what) == 0) {
            return s.run();
        }
    }
    fprintf(stderr, "unknown scenario %s\n", what);
    return 2;
}
