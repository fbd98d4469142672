/* ioctl() of the processes that link this library: the simulated driver's
 * requests are answered here, so libiw's own helpers (which call ioctl()
 * themselves) reach the simulated radio as they would reach a driver.
 * Everything else goes straight on to the C library. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/host/wext/wext_private.h"

typedef int (*ioctl_fn)(int, unsigned long, ...);

int orvan_wext_kernel_ioctl(int fd, unsigned long request, void *arg) {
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

int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    int result;
    if (orvan_wext_answer(fd, request, arg, &result)) {
        return result;
    }
    return orvan_wext_kernel_ioctl(fd, request, arg);
}
