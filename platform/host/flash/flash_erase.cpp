// flash_erase for the simulated device: the MTD partitions are regular files
// (/dev/mtdN, the same file as /dev/mtdblockN) whose erase size is given in
// /sys/devices/virtual/mtd/mtdN/erasesize. Erasing sets bytes to 0xFF, as on
// NOR and NAND flash.
//   flash_erase MTD_DEVICE START_OFFSET BLOCK_COUNT   (count 0: to the end)
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

bool parse_number(const char *text, long long *value) {
    char *end = nullptr;
    errno = 0;
    long long v = strtoll(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || v < 0) {
        return false;
    }
    *value = v;
    return true;
}

long long erase_size_of(const char *dev) {
    const char *base = strrchr(dev, '/');
    base = base ? base + 1 : dev;
    std::string sys = std::string("/sys/devices/virtual/mtd/") + base + "/erasesize";
    FILE *f = fopen(sys.c_str(), "re");
    if (f == nullptr) {
        return -1;
    }
    long long v = -1;
    if (fscanf(f, "%lld", &v) != 1) {
        v = -1;
    }
    fclose(f);
    return v;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: flash_erase MTD_DEVICE START_OFFSET BLOCK_COUNT\n");
        return 1;
    }
    const char *dev = argv[1];
    long long start = 0;
    long long count = 0;
    if (!parse_number(argv[2], &start) || !parse_number(argv[3], &count)) {
        fprintf(stderr, "flash_erase: error!: bad offset or block count\n");
        return 1;
    }
    long long erasesize = erase_size_of(dev);
    if (erasesize <= 0) {
        fprintf(stderr, "flash_erase: error!: %s: unknown erase size\n", dev);
        return 1;
    }
    int fd = open(dev, O_WRONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        fprintf(stderr, "flash_erase: error!: %s: %s\n", dev,
                fd < 0 ? strerror(errno) : "not a simulated partition");
        return 1;
    }
    long long size = st.st_size;
    if (start % erasesize != 0) {
        fprintf(stderr, "flash_erase: error!: Start address 0x%llx is not aligned to 0x%llx\n",
                start, erasesize);
        return 1;
    }
    long long blocks = count == 0 ? (size - start) / erasesize : count;
    if (start + blocks * erasesize > size) {
        fprintf(stderr, "flash_erase: error!: %s: erase beyond the end of the device\n", dev);
        return 1;
    }
    std::vector<char> ones(static_cast<size_t>(erasesize), '\xff');
    for (long long b = 0; b < blocks; b++) {
        off_t at = static_cast<off_t>(start + b * erasesize);
        size_t done = 0;
        while (done < ones.size()) {
            ssize_t n = pwrite(fd, ones.data() + done, ones.size() - done, at + done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                fprintf(stderr, "flash_erase: error!: %s: erase at 0x%llx: %s\n", dev,
                        static_cast<long long>(at), strerror(errno));
                return 1;
            }
            done += static_cast<size_t>(n);
        }
    }
    printf("Erasing %lld Kibyte @ %llx -- 100 %% complete\n", erasesize / 1024,
           start + (blocks > 0 ? blocks - 1 : 0) * erasesize);
    close(fd);
    return 0;
}
