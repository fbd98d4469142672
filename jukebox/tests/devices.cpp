#include "jukebox/tests/devices.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

FakeDevice g_amp{"/dev/tas5711", {}, 0, false};
FakeDevice g_power{"/dev/gpio_pm", {}, 1, false};

void CreateDeviceNodes() {
    for (FakeDevice *d : {&g_amp, &g_power}) {
        int fd = open(d->path, O_RDWR | O_CREAT, 0644);
        if (fd >= 0)
            close(fd);
    }
}

namespace {
bool Is(int fd, const FakeDevice &d) {
    struct stat a, b;
    return fstat(fd, &a) == 0 && stat(d.path, &b) == 0 && S_ISREG(a.st_mode) &&
           a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}
}  // namespace

// Every ioctl of the process passes here; the two device nodes are answered
// like their drivers would, everything else goes on to the next ioctl (the
// platform's Wi-Fi driver seam, then the kernel).
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    for (FakeDevice *d : {&g_amp, &g_power}) {
        if (!Is(fd, *d))
            continue;
        int *v = static_cast<int *>(arg);
        d->requests.push_back({request, v ? *v : 0});
        if (d->fail)
            return -1;
        if (v && (request == 13 || request == 33))
            *v = d->answer;
        return 0;
    }
    using IoctlFn = int (*)(int, unsigned long, ...);
    static IoctlFn next = reinterpret_cast<IoctlFn>(dlsym(RTLD_NEXT, "ioctl"));
    if (next)
        return next(fd, request, arg);
    return static_cast<int>(syscall(SYS_ioctl, fd, request, arg));
}
