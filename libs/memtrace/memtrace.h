/* Allocation tracer: put libmemtrace.so in front of libc (LD_PRELOAD or link
 * order) and every allocation of the program is kept in a fixed table with the
 * caller's address until it is released. Creating "/tmp/trace_alloc_ctrl.<pid>"
 * writes the table to the log ("/mnt/sdcard/trace_alloc/trace_alloc_log.<pid>",
 * or standard output when that cannot be opened). */
#ifndef LIBS_MEMTRACE_MEMTRACE_H
#define LIBS_MEMTRACE_MEMTRACE_H

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Record kinds: 1..8 allocations, 9..11 releases. */
enum trace_alloc_type {
    TRACE_MALLOC = 1,
    TRACE_CALLOC = 2,
    TRACE_REALLOC = 3,
    TRACE_MEMALIGN = 4,
    TRACE_POSIX_MEMALIGN = 5,
    TRACE_STRDUP = 6,
    TRACE___STRDUP = 7,
    TRACE_VALLOC = 8,
    TRACE_FREE = 9,
    TRACE_FAKE_FREE = 10,
    TRACE_FREE_REALLOC = 11,
};

/* What is kept of one traced call. addr and ra are machine words: 32 bits on
 * the device, so the record there is exactly the 48 + 8 bytes of the log
 * layout. A call-site group uses the same fields with its count in addr. */
struct trace_alloc_entry {
    int64_t index;    /* global_index when the record was made */
    uint32_t type;    /* enum trace_alloc_type */
    uintptr_t addr;   /* block address (group: number of records) */
    uint32_t pid;     /* getpid() of the caller */
    uintptr_t ra;     /* return address of the traced call */
    uint32_t size;    /* requested size; calloc: element size; 0 for releases */
    uint32_t code[5]; /* instruction words at ra-8, ra-4, ra, ra+4, ra+8 */
};

struct trace_alloc_record {
    struct trace_alloc_entry info;
    struct trace_alloc_record *next;
    struct trace_alloc_record *prev;
};

#define TRACE_ALLOC_POOL_SIZE 0x8000

extern int64_t global_index;
extern char log_file[64];
extern pthread_t trace_alloc_thread;

/* Number of spare records. */
int trace_alloc_get_free_num(void);
/* The n-th live record, oldest first, or NULL. The pointer stays valid until
 * the record is released or the table is reset. */
struct trace_alloc_record *trace_alloc_get_entry(int n);
/* Fills entries with up to n call-site groups, most records first. Returns the
 * number filled. */
int trace_alloc_sort(struct trace_alloc_entry *entries, int n);
/* Writes the table and its ten busiest call sites to the log. */
void trace_alloc_result(void);
/* Empties the table; global_index keeps counting. */
void trace_alloc_reset(void);
/* Body of the dump thread: dumps whenever the control file appears. */
void *trace_alloc_func(void *arg);

/* Drops p from the table without releasing it. */
void fake_free(void *p);

#ifdef __cplusplus
}
#endif

#endif
