// flashset: makes the simulated device's lasting flash, a folder of erased
// partition images with an NV block holding the installed version, and the
// file "layout" that sim/devroot --flash reads to bind the images at the
// device's partition paths and publish their erase sizes.
//   flashset DIR [--version X.Y.Z] [--url URL] [--product NAME] [--storage spinor|spinand]
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "libs/nvstore/nvstore.h"
#include "platform/host/flash/flashsim.h"

namespace {

struct Partition {
    int number;
    int64_t size;
    const char *name;
};

// One kind of flash with its partitions and the update method it takes.
struct Device {
    const char *storage;
    int erase_size;
    int method;
    int stage;  // the NV block's location: where updates are staged
    std::vector<Partition> partitions;
};

const int kNvPartition = 1;

// SPI NOR updates in steps: the updater and the kernel are staged on the
// application's partition, copied into place, and the application is
// written last into its own partition. SPI NAND updates at once: the updater
// is staged on partition 5 and the kernel on the next one, then every file
// goes straight into its partition.
const Device kDevices[] = {
    {"spinor",
     65536,
     UPDATE_TIMES,
     4,
     {{0, 256 * 1024, "uboot"},
      {1, 3 * 65536, "nv"},
      {2, 2 * 1024 * 1024, "kernel"},
      {3, 512 * 1024, "updater"},
      {4, 4 * 1024 * 1024, "appfs"}}},
    {"spinand",
     131072,
     UPDATE_ONCE,
     5,
     {{0, 256 * 1024, "uboot"},
      {1, 3 * 131072, "nv"},
      {2, 2 * 1024 * 1024, "kernel"},
      {3, 512 * 1024, "updater"},
      {4, 4 * 1024 * 1024, "appfs"},
      {5, 512 * 1024, "stage"},
      {6, 2 * 1024 * 1024, "stage-kernel"}}},
};

bool copy_field(char *field, size_t size, const std::string &text, const char *what) {
    if (text.size() >= size) {
        fprintf(stderr, "flashset: %s longer than %zu bytes\n", what, size - 1);
        return false;
    }
    memset(field, 0, size);
    memcpy(field, text.data(), text.size());
    return true;
}

bool write_at(const std::string &path, long offset, const void *data, size_t len) {
    FILE *f = fopen(path.c_str(), "r+be");
    if (f == nullptr) {
        return false;
    }
    bool ok = fseek(f, offset, SEEK_SET) == 0 && fwrite(data, 1, len, f) == len;
    return fclose(f) == 0 && ok;
}

int usage() {
    fprintf(stderr,
            "usage: flashset DIR [--version X.Y.Z] [--url URL] [--product NAME] "
            "[--storage spinor|spinand]\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2 || argv[1][0] == '-') {
        return usage();
    }
    std::string dir = argv[1];
    std::string version = "1.0.0", url = "http://127.0.0.1:8080", product = "player";
    const Device *dev = &kDevices[0];
    for (int i = 2; i < argc; i += 2) {
        if (i + 1 >= argc) {
            return usage();
        }
        if (strcmp(argv[i], "--version") == 0) {
            version = argv[i + 1];
        } else if (strcmp(argv[i], "--url") == 0) {
            url = argv[i + 1];
        } else if (strcmp(argv[i], "--product") == 0) {
            product = argv[i + 1];
        } else if (strcmp(argv[i], "--storage") == 0) {
            dev = nullptr;
            for (const Device &d : kDevices) {
                if (strcmp(argv[i + 1], d.storage) == 0) {
                    dev = &d;
                }
            }
            if (dev == nullptr) {
                return usage();
            }
        } else {
            return usage();
        }
    }
    nv_info nv = {};
    memcpy(nv.head, NV_MARK, sizeof(NV_MARK));
    memcpy(nv.tail, NV_MARK, sizeof(NV_MARK));
    std::string stage = "/dev/mtdblock" + std::to_string(dev->stage);
    if (!copy_field(nv.current_version, sizeof(nv.current_version), version, "version") ||
        !copy_field(nv.update_version, sizeof(nv.update_version), version, "version") ||
        !copy_field(nv.storage, sizeof(nv.storage), dev->storage, "storage") ||
        !copy_field(nv.location, sizeof(nv.location), stage, "location") ||
        !copy_field(nv.product, sizeof(nv.product), product, "product") ||
        !copy_field(nv.url, sizeof(nv.url), url, "url")) {
        return 1;
    }
    nv.method = dev->method;

    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
        fprintf(stderr, "flashset: %s: %s\n", dir.c_str(), strerror(errno));
        return 1;
    }
    std::string layout_path = dir + "/layout";
    if (access(layout_path.c_str(), F_OK) == 0) {
        fprintf(stderr, "flashset: %s holds a flash set already\n", dir.c_str());
        return 1;
    }
    std::string layout =
        "# The simulated device's flash, made by flashset, read by sim/devroot --flash.\n"
        "# mtd <number> <bytes> <erase size> <name>: image mtdblock<number> here, bound at\n"
        "# /dev/mtdblock<number> and /dev/mtd<number>\n";
    for (const Partition &p : dev->partitions) {
        std::string image = dir + "/mtdblock" + std::to_string(p.number);
        if (flashsim_make_image(image.c_str(), p.size) != 0) {
            fprintf(stderr, "flashset: %s: %s\n", image.c_str(), strerror(errno));
            return 1;
        }
        layout += "mtd " + std::to_string(p.number) + " " + std::to_string(p.size) + " " +
                  std::to_string(dev->erase_size) + " " + p.name + "\n";
    }
    // Both copies, where the NV library looks for them: at 0 and at the
    // first erase block boundary past a whole block.
    std::string nv_image = dir + "/mtdblock" + std::to_string(kNvPartition);
    long stride = (NV_INFO_SIZE + dev->erase_size - 1) / dev->erase_size * dev->erase_size;
    if (!write_at(nv_image, 0, &nv, sizeof(nv)) || !write_at(nv_image, stride, &nv, sizeof(nv))) {
        fprintf(stderr, "flashset: %s: %s\n", nv_image.c_str(), strerror(errno));
        return 1;
    }
    layout += "# nv <partition> <flash kind>: section [nv] of /usr/data/system.ini\n";
    layout += "nv /dev/mtdblock" + std::to_string(kNvPartition) + " " + dev->storage + "\n";
    FILE *f = fopen(layout_path.c_str(), "we");
    if (f == nullptr || fputs(layout.c_str(), f) < 0 || fclose(f) != 0) {
        fprintf(stderr, "flashset: %s: %s\n", layout_path.c_str(), strerror(errno));
        return 1;
    }
    printf("flashset: %s: NV block on /dev/mtdblock%d with version %s\n", dir.c_str(), kNvPartition,
           version.c_str());
    return 0;
}
