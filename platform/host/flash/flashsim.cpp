#include "platform/host/flash/flashsim.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

const char kVirtual[] = "/sys/devices/virtual";
const char kSaved[] = "/tmp/.flashsim-sysvirt";

bool write_text(const char *path, const std::string &text) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && ok;
}

bool fill_file(const char *path, int64_t size, char byte) {
    unlink(path);
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    bool ok = true;
    if (byte == 0) {
        ok = ftruncate(fd, size) == 0;
    } else {
        std::vector<char> chunk(1 << 16, byte);
        for (int64_t done = 0; ok && done < size;) {
            size_t n = static_cast<size_t>(std::min<int64_t>(chunk.size(), size - done));
            ok = write(fd, chunk.data(), n) == static_cast<ssize_t>(n);
            done += static_cast<int64_t>(n);
        }
    }
    return close(fd) == 0 && ok;
}

}  // namespace

extern "C" {

int flashsim_enter(void) {
    // A sandbox started with --flash-sim made the view already.
    if (access("/sys/devices/virtual/mtd", W_OK) == 0) {
        return 0;
    }
    uid_t uid = getuid();
    gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        perror("flashsim: unshare");
        return -1;
    }
    if (!write_text("/proc/self/setgroups", "deny") ||
        !write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
        perror("flashsim: id maps");
        return -1;
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        perror("flashsim: private mounts");
        return -1;
    }
    // A writable /sys/devices/virtual that still shows what was there.
    mkdir(kSaved, 0755);
    if (mount(kVirtual, kSaved, nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
        mount("tmpfs", kVirtual, "tmpfs", 0, "mode=0755") != 0) {
        perror("flashsim: sysfs");
        return -1;
    }
    DIR *d = opendir(kSaved);
    if (d != nullptr) {
        while (struct dirent *e = readdir(d)) {
            if (e->d_name[0] == '.' || strcmp(e->d_name, "mtd") == 0) {
                continue;
            }
            std::string from = std::string(kSaved) + "/" + e->d_name;
            std::string to = std::string(kVirtual) + "/" + e->d_name;
            mkdir(to.c_str(), 0755);
            mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr);
        }
        closedir(d);
    }
    return mkdir("/sys/devices/virtual/mtd", 0755) == 0 ? 0 : -1;
}

int flashsim_make_mtd(int n, int64_t size, int erasesize) {
    std::string block = "/dev/mtdblock" + std::to_string(n);
    std::string mtd = "/dev/mtd" + std::to_string(n);
    std::string sys = "/sys/devices/virtual/mtd/mtd" + std::to_string(n);
    if (flashsim_make_image(block.c_str(), size) != 0) {
        return -1;
    }
    unlink(mtd.c_str());
    if (link(block.c_str(), mtd.c_str()) != 0) {
        return -1;
    }
    mkdir(sys.c_str(), 0755);
    return write_text((sys + "/erasesize").c_str(), std::to_string(erasesize) + "\n") ? 0 : -1;
}

int flashsim_make_image(const char *path, int64_t size) {
    return fill_file(path, size, '\xff') ? 0 : -1;
}

int flashsim_make_file(const char *path, int64_t size) {
    return fill_file(path, size, 0) ? 0 : -1;
}

}  // extern "C"
