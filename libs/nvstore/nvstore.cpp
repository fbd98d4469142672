#include "libs/nvstore/nvstore.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "libs/nvstore/nvlog.h"
#include "platform/ini.h"

extern char **environ;

namespace {

const char kFlashErase[] = "/usr/sbin/flash_erase";
const char kSync[] = "/bin/sync";

// Trailing decimal number of s after prefix, or -1 when s is not prefix
// followed by digits only.
long number_after(const char *s, const char *prefix, const char **rest) {
    size_t n = strlen(prefix);
    if (strncmp(s, prefix, n) != 0) {
        return -1;
    }
    const char *p = s + n;
    long v = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9' && digits < 6) {
        v = v * 10 + (*p - '0');
        p++;
        digits++;
    }
    if (digits == 0 || (*p >= '0' && *p <= '9')) {
        return -1;
    }
    *rest = p;
    return v;
}

bool is_mtdblock(const char *path) {
    const char *rest = nullptr;
    return number_after(path, "/dev/mtdblock", &rest) >= 0 && *rest == '\0';
}

bool is_mmcblk(const char *path) {
    const char *rest = nullptr;
    if (number_after(path, "/dev/mmcblk", &rest) < 0) {
        return false;
    }
    if (*rest == '\0') {
        return true;
    }
    const char *end = nullptr;
    return number_after(rest, "p", &end) >= 0 && *end == '\0';
}

// The partition of the block, from the settings.
bool get_blkname(char *name) {
    char value[ORVAN_INI_VALUE_MAX + 1] = {0};
    if (orvan_ini_getkey(NV_SYSTEM_INI, "nv", "blkname", value) != 0) {
        NV_ERR("parse blkname error from %s, return NULL.\n", NV_SYSTEM_INI);
        return false;
    }
    if (value[0] == '\0') {
        NV_ERR("empty blkname in %s.\n", NV_SYSTEM_INI);
        return false;
    }
    snprintf(name, ORVAN_INI_VALUE_MAX + 1, "%s", value);
    return true;
}

// Distance between the two copies: one erase block, or as many as one copy
// needs when the erase blocks are smaller than the block, so that erasing one
// copy never touches the other.
int64_t copy_stride(int erasesize) {
    if (erasesize <= 0) {
        return 0;
    }
    int64_t blocks = (NV_INFO_SIZE + erasesize - 1) / erasesize;
    return blocks * erasesize;
}

bool copy_valid(const nv_info *b) {
    return memcmp(b->head, NV_MARK, sizeof(NV_MARK)) == 0 &&
           memcmp(b->tail, NV_MARK, sizeof(NV_MARK)) == 0;
}

// Erases the erase blocks of one copy at offset.
int erase_copy(const char *blkname, int erasesize, int64_t offset) {
    int count = static_cast<int>(copy_stride(erasesize) / erasesize);
    if (is_mmcblk(blkname)) {
        std::string ones(static_cast<size_t>(copy_stride(erasesize)), '\x01');
        return nv_block_write(blkname, offset, ones.data(), static_cast<int>(ones.size()));
    }
    char *mtd = nv_get_mtd(blkname);
    if (mtd == nullptr) {
        NV_ERR("%s is not a flash partition.\n", blkname);
        return -1;
    }
    std::string off = std::to_string(offset);
    std::string cnt = std::to_string(count);
    const char *argv[] = {"flash_erase", mtd, off.c_str(), cnt.c_str(), nullptr};
    int rc = nv_run(kFlashErase, argv);
    if (rc != 0) {
        NV_ERR("flash_erase %s %s %s fail.\n", mtd, off.c_str(), cnt.c_str());
    }
    free(mtd);
    return rc == 0 ? 0 : -1;
}

int write_copy(const char *blkname, int erasesize, int64_t offset, const void *block) {
    if (erase_copy(blkname, erasesize, offset) != 0) {
        return -1;
    }
    int rc = nv_block_write(blkname, offset, block, NV_INFO_SIZE);
    const char *argv[] = {"sync", nullptr};
    if (nv_run(kSync, argv) != 0) {
        NV_ERR("sync fail.\n");
    }
    return rc;
}

// Staging partitions and eMMC devices pass 4 GiB: offsets are 64-bit on
// every machine.
static_assert(sizeof(off_t) == 8, "build with _FILE_OFFSET_BITS=64");

int open_checked(const char *path, int flags) {
    int fd = open(path, flags | O_CLOEXEC);
    if (fd < 0) {
        NV_ERR("open %s error: %s.\n", path, strerror(errno));
    }
    return fd;
}

// Size of the open device; -1 on failure.
int64_t fd_size(int fd) {
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        return st.st_size;
    }
    uint64_t size = 0;
    if (ioctl(fd, BLKGETSIZE64, &size) != 0) {
        NV_ERR("ioctl BLKGETSIZE64 error: %s.\n", strerror(errno));
        return -1;
    }
    return static_cast<int64_t>(size);
}

bool fits(int64_t offset, int len, int64_t blksize) {
    if (len < 0 || offset + len > blksize) {
        NV_ERR("Invalid value, offset(%llu) + size(%d) > blksize(%lld)\n",
               static_cast<unsigned long long>(offset), len, static_cast<long long>(blksize));
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

int nv_is_block_name(const char *path) {
    return path != nullptr && (is_mtdblock(path) || is_mmcblk(path));
}

int nv_run(const char *prog, const char *const argv[]) {
    pid_t pid;
    int rc = posix_spawn(&pid, prog, nullptr, nullptr, const_cast<char *const *>(argv), environ);
    if (rc != 0) {
        NV_ERR("run %s fail: %s.\n", prog, strerror(rc));
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int orvan_nv_lock(void) {
    if (access(NV_LOCK_FILE, F_OK) != 0) {
        int fd = open(NV_LOCK_FILE, O_CREAT | O_WRONLY | O_CLOEXEC, 04705);
        if (fd < 0) {
            NV_ERR("Create %s FAILED: %s.\n", NV_LOCK_FILE, strerror(errno));
            return -1;
        }
        close(fd);
    }
    int fd = open(NV_LOCK_FILE, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        NV_ERR("open %s fail: %s\n", NV_LOCK_FILE, strerror(errno));
        return -1;
    }
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            NV_ERR("flock failed.\n");
            close(fd);
            return -1;
        }
    }
    return fd;
}

int orvan_nv_unlock(int fd) {
    if (fd >= 0) {
        close(fd);
    }
    return 0;
}

int64_t nv_block_size(const char *path) {
    int fd = open_checked(path, O_RDONLY);
    if (fd < 0) {
        return -1;
    }
    int64_t size = fd_size(fd);
    close(fd);
    return size;
}

void *nv_block_read(const char *path, int64_t offset, int size) {
    if (path == nullptr || size < 0) {
        return nullptr;
    }
    if (offset < 0) {
        offset = 0;
    }
    int fd = open_checked(path, O_RDONLY);
    if (fd < 0) {
        return nullptr;
    }
    int64_t blksize = fd_size(fd);
    if (blksize < 0 || !fits(offset, size, blksize)) {
        close(fd);
        return nullptr;
    }
    char *buf = static_cast<char *>(malloc(size > 0 ? size : 1));
    if (buf == nullptr) {
        close(fd);
        return nullptr;
    }
    if (lseek(fd, offset, SEEK_SET) < 0) {
        NV_ERR("lseek to %llu bytes error: %s.\n", static_cast<unsigned long long>(offset),
               strerror(errno));
        free(buf);
        close(fd);
        return nullptr;
    }
    int done = 0;
    while (done < size) {
        ssize_t n = read(fd, buf + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            NV_ERR("read %u bytes error: %s.\n", static_cast<unsigned>(size),
                   n < 0 ? strerror(errno) : "end of device");
            free(buf);
            close(fd);
            return nullptr;
        }
        done += static_cast<int>(n);
    }
    close(fd);
    return buf;
}

int nv_block_write(const char *path, int64_t offset, const void *data, int len) {
    if (path == nullptr || data == nullptr || len < 0) {
        return -1;
    }
    if (offset < 0) {
        offset = 0;
    }
    int fd = open_checked(path, O_WRONLY);
    if (fd < 0) {
        return -1;
    }
    int64_t blksize = fd_size(fd);
    if (blksize < 0 || !fits(offset, len, blksize)) {
        close(fd);
        return -1;
    }
    if (lseek(fd, offset, SEEK_SET) < 0) {
        NV_ERR("lseek to %llu bytes error: %s.\n", static_cast<unsigned long long>(offset),
               strerror(errno));
        close(fd);
        return -1;
    }
    const char *p = static_cast<const char *>(data);
    int done = 0;
    while (done < len) {
        ssize_t n = write(fd, p + done, len - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            NV_ERR("write %u(real %u) bytes error: %s.\n", static_cast<unsigned>(len),
                   static_cast<unsigned>(done), n < 0 ? strerror(errno) : "no space");
            close(fd);
            return -1;
        }
        done += static_cast<int>(n);
    }
    close(fd);
    return 0;
}

char *nv_get_mtd(const char *path) {
    const char *rest = nullptr;
    if (path == nullptr) {
        return nullptr;
    }
    long n = number_after(path, "/dev/mtdblock", &rest);
    if (n < 0 || *rest != '\0') {
        return nullptr;
    }
    // The whole partition number: "/dev/mtdblock12" is "/dev/mtd12".
    char *mtd = static_cast<char *>(malloc(32));
    if (mtd != nullptr) {
        snprintf(mtd, 32, "/dev/mtd%ld", n);
    }
    return mtd;
}

int nv_get_mtd_erasesize(const char *path) {
    if (path == nullptr) {
        return 0;
    }
    if (is_mmcblk(path)) {
        return NV_MMC_ERASESIZE;
    }
    char *mtd = nv_get_mtd(path);
    if (mtd == nullptr) {
        return 0;
    }
    char sys[64];
    snprintf(sys, sizeof(sys), "/sys/devices/virtual/mtd/%s/erasesize", mtd + strlen("/dev/"));
    free(mtd);
    FILE *f = fopen(sys, "re");
    if (f == nullptr) {
        return 0;
    }
    char text[32] = {0};
    int size = 0;
    if (fgets(text, sizeof(text), f) != nullptr) {
        char *end = nullptr;
        long v = strtol(text, &end, 10);
        if (end != text && v > 0 && v <= (1L << 30)) {
            size = static_cast<int>(v);
        }
    }
    fclose(f);
    return size;
}

nv_info *orvan_nv_get_nvinfo(void) {
    char blkname[ORVAN_INI_VALUE_MAX + 1];
    if (!get_blkname(blkname)) {
        return nullptr;
    }
    int64_t stride = copy_stride(nv_get_mtd_erasesize(blkname));
    for (int copy = 0; copy < 2; copy++) {
        nv_info *b = static_cast<nv_info *>(nv_block_read(blkname, copy * stride, NV_INFO_SIZE));
        if (b != nullptr && copy_valid(b)) {
            return b;
        }
        free(b);
    }
    NV_ERR("Invalid nv area.\n");
    return nullptr;
}

int orvan_nv_set_nvinfo(const void *block) {
    if (block == nullptr) {
        return -1;
    }
    char blkname[ORVAN_INI_VALUE_MAX + 1];
    if (!get_blkname(blkname)) {
        return -1;
    }
    if (!nv_is_block_name(blkname)) {
        NV_ERR("%s is not a flash partition.\n", blkname);
        return -1;
    }
    int erasesize = nv_get_mtd_erasesize(blkname);
    if (erasesize <= 0) {
        // Both copies would share one place: a torn write could lose both.
        NV_ERR("unknown erasesize of %s.\n", blkname);
        return -1;
    }
    int64_t stride = copy_stride(erasesize);
    // Copy 0 first, then copy 1; but when an earlier write was cut short in
    // copy 1, copy 0 is the only whole one: rewrite copy 1 first then. Each
    // copy is rewritten only while the other is whole, and a failed write
    // stops there, so a power cut or a failure never leaves no whole copy.
    int64_t order[2] = {0, stride};
    nv_info *second = static_cast<nv_info *>(nv_block_read(blkname, stride, NV_INFO_SIZE));
    if (second == nullptr || !copy_valid(second)) {
        order[0] = stride;
        order[1] = 0;
    }
    free(second);
    if (write_copy(blkname, erasesize, order[0], block) != 0) {
        return -1;
    }
    return write_copy(blkname, erasesize, order[1], block);
}

void *orvan_nv_get_rodata(int size) {
    char blkname[ORVAN_INI_VALUE_MAX + 1];
    if (size < 0 || !get_blkname(blkname)) {
        return nullptr;
    }
    int64_t offset = 2 * copy_stride(nv_get_mtd_erasesize(blkname));
    NV_INFO("read %d bytes from offset %d on %s.\n", size, static_cast<int>(offset), blkname);
    return nv_block_read(blkname, offset, size);
}

}  // extern "C"
