/* ioctl() of the processes that link this library: the simulated driver's
 * requests are answered here, so libiw's own helpers (which call ioctl()
 * themselves) reach the simulated radio as they would reach a driver.
 * Everything else goes straight on to the next ioctl(). */
#define _GNU_SOURCE
#include <stdarg.h>
#include <sys/ioctl.h>

#include "platform/host/seam/ioctl_seam.h"
#include "platform/host/wext/wext_private.h"

int orvan_wext_kernel_ioctl(int fd, unsigned long request, void *arg) {
    return orvan_seam_next_ioctl(fd, request, arg);
}

int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    return orvan_seam_ioctl(orvan_wext_answer, fd, request, arg);
}
