/* ioctl() of the processes that link this library: requests on the board's
 * device nodes are answered by the stand-in drivers, everything else goes
 * on to the next ioctl(). */
#define _GNU_SOURCE
#include <stdarg.h>
#include <sys/ioctl.h>

#include "platform/host/board/board_private.h"
#include "platform/host/seam/ioctl_seam.h"

int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    return orvan_seam_ioctl(orvan_board_answer, fd, request, arg);
}
