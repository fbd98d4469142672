// Preloaded with the tracer into a program: plants a leak with new at a known
// call site, prints that function's address range, asks for a dump through
// the control file and holds the exit until the dump thread has taken it.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <stdio.h>
#include <unistd.h>

namespace {
char *planted[50];
char ctrl[64];
}  // namespace

extern "C" __attribute__((noinline, visibility("default"))) void plant_leak() {
    for (char *&p : planted) {
        p = new char[64];
    }
}

__attribute__((constructor)) static void plant() {
    plant_leak();
    Dl_info info;
    const ElfW(Sym) *sym = nullptr;
    char line[96];
    int n = 0;
    if (dladdr1((void *)&plant_leak, &info, (void **)&sym, RTLD_DL_SYMENT) != 0 && sym != nullptr) {
        n = snprintf(line, sizeof(line), "plant_leak=0x%lx-0x%lx\n",
                     (unsigned long)(uintptr_t)&plant_leak,
                     (unsigned long)((uintptr_t)&plant_leak + sym->st_size));
    }
    if (n <= 0 || write(1, line, n) != n) {
        _exit(4);
    }
    snprintf(ctrl, sizeof(ctrl), "/tmp/trace_alloc_ctrl.%d", (int)getpid());
    int fd = open(ctrl, O_WRONLY | O_CREAT, 0644);
    if (fd < 0) {
        _exit(4);
    }
    close(fd);
}

__attribute__((destructor)) static void wait_for_dump() {
    for (int i = 0; i < 250 && access(ctrl, F_OK) == 0; i++) {
        usleep(20 * 1000);
    }
}
