/* How a simulated driver of the host platform takes its requests from
 * ioctl(). A library that stands in for a driver defines ioctl() itself and
 * answers the requests for its own device there; every other request goes on
 * to the next ioctl() of the process (another stand-in's, then the C
 * library's), so several stand-ins live side by side in one program.
 *
 * Included, never linked from a library of its own: RTLD_NEXT looks past the
 * library whose code asks, which must be the stand-in. */
#ifndef PLATFORM_HOST_SEAM_IOCTL_SEAM_H
#define PLATFORM_HOST_SEAM_IOCTL_SEAM_H

#ifndef _GNU_SOURCE
#error "define _GNU_SOURCE before the first include, for RTLD_NEXT"
#endif

#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

/* 1 when the stand-in answers the request, with its result (0 or -1 with
 * errno) in *result; 0 when it belongs to someone else. */
typedef int (*orvan_seam_answer_fn)(int fd, unsigned long request, void *arg, int *result);

/* The next ioctl() after the including library's own. */
static inline int orvan_seam_next_ioctl(int fd, unsigned long request, void *arg) {
    typedef int (*ioctl_fn)(int, unsigned long, ...);
    static ioctl_fn cached;
    ioctl_fn next = __atomic_load_n(&cached, __ATOMIC_ACQUIRE);
    if (!next) {
        next = (ioctl_fn)dlsym(RTLD_NEXT, "ioctl");
        __atomic_store_n(&cached, next, __ATOMIC_RELEASE);
    }
    if (next) {
        return next(fd, request, arg);
    }
    return (int)syscall(SYS_ioctl, fd, request, arg);
}

/* The body of a stand-in's ioctl(): its answer, or the next ioctl()'s. */
static inline int orvan_seam_ioctl(orvan_seam_answer_fn answer, int fd, unsigned long request,
                                   void *arg) {
    int result;
    if (answer(fd, request, arg, &result)) {
        return result;
    }
    return orvan_seam_next_ioctl(fd, request, arg);
}

#endif
