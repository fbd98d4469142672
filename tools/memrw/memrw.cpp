// memrw: reads or writes one 32-bit hardware register through /dev/mem.
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr size_t kWindow = 0x10000;  // 64 KiB mapped around the register

// Physical addresses of 2 GiB and above (the device's register space) are
// offsets into /dev/mem: they need a 64-bit off_t.
static_assert(sizeof(off_t) == 8, "build with _FILE_OFFSET_BITS=64");

int mem_fd = -1;
volatile uint8_t *window;

void VAE_map(uint32_t base) {
    mem_fd = open("/dev/mem", O_RDWR | O_SYNC);
    if (mem_fd < 0) {
        printf("open /dev/mem error.\n");
        exit(1);
    }
    void *p = mmap(nullptr, kWindow, PROT_READ | PROT_WRITE, MAP_SHARED, mem_fd,
                   static_cast<off_t>(base));
    if (p == MAP_FAILED) {
        printf("mmap /dev/mem error.\n");
        close(mem_fd);
        exit(1);
    }
    window = (volatile uint8_t *)p;
}

void VAE_unmap() {
    munmap((void *)window, kWindow);
    close(mem_fd);
    mem_fd = -1;
}

bool parse_hex(const char *text, uint32_t *out) {
    unsigned int v;
    if (sscanf(text, "%x", &v) != 1) {
        return false;
    }
    *out = v;
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        printf("usage:\t-r addr:\tread data from addr\n");
        printf("      \t-w addr data:\twrite data into addr\n");
        return 1;
    }
    bool write = strcmp(argv[1], "-w") == 0;
    if (!write && strcmp(argv[1], "-r") != 0) {
        printf("Error: operation mode error, please using -r or -w\n");
        return 1;
    }
    uint32_t addr, data = 0;
    if (!parse_hex(argv[2], &addr)) {
        printf("Error: address must be hexadecimal\n");
        return 1;
    }
    if (write && argc < 4) {
        printf("Error: missing data to be written\n");
        return 1;
    }
    if (write && !parse_hex(argv[3], &data)) {
        printf("Error: data must be hexadecimal\n");
        return 1;
    }
    VAE_map(addr & 0xFFFF0000u);
    volatile uint32_t *reg = (volatile uint32_t *)(window + (addr & 0xFFFCu));
    if (write) {
        *reg = data;
    }
    uint32_t value = *reg;
    printf(write ? "[write][%08x]:\t%08x\n" : "[Read][%08x]:\t%08x\n", addr & ~3u, value);
    VAE_unmap();
    return 0;
}
