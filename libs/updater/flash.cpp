#include <stdlib.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <string>

#include "libs/updater/internal.h"
#include "libs/updater/ulog.h"
#include "platform/ini.h"

namespace updater {

Md5::Md5() : ctx_(EVP_MD_CTX_new()) {
    if (ctx_ != nullptr && EVP_DigestInit_ex(ctx_, EVP_md5(), nullptr) != 1) {
        EVP_MD_CTX_free(ctx_);
        ctx_ = nullptr;
    }
}

Md5::~Md5() {
    EVP_MD_CTX_free(ctx_);
}

void Md5::update(const void *data, size_t len) {
    if (ctx_ != nullptr) {
        EVP_DigestUpdate(ctx_, data, len);
    }
}

std::string Md5::hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (ctx_ == nullptr || EVP_DigestFinal_ex(ctx_, digest, &n) != 1) {
        return "";
    }
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < n; i++) {
        out += digits[digest[i] >> 4];
        out += digits[digest[i] & 15];
    }
    return out;
}

int erase_partition(const char *blkname) {
    char *mtd = nv_get_mtd(blkname);
    if (mtd == nullptr) {
        return 0;  // only MTD partitions need erasing before a write
    }
    UPD_INFO("erasing %s.\n", blkname);
    const char *argv[] = {"flash_erase", mtd, "0", "0", nullptr};
    int rc = nv_run("/usr/sbin/flash_erase", argv);
    if (rc != 0) {
        UPD_ERR("flash_erase %s 0 0 fail.\n", mtd);
    }
    free(mtd);
    return rc == 0 ? 0 : -1;
}

int run_sync() {
    const char *argv[] = {"sync", nullptr};
    return nv_run("/bin/sync", argv) == 0 ? 0 : -1;
}

}  // namespace updater

using updater::Md5;

namespace {

const int kCopyChunk = 128 * 1024;

bool write_with_retries(const char *blkname, int64_t offset, const void *data, int len) {
    for (int attempt = 0; attempt < 3; attempt++) {
        if (attempt > 0) {
            usleep(10 * 1000);
        }
        if (nv_block_write(blkname, offset, data, len) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" {

char *md5sum(const char *path) {
    FILE *f = path != nullptr ? fopen(path, "rbe") : nullptr;
    if (f == nullptr) {
        UPD_ERR("open %s fail.\n", path != nullptr ? path : "(null)");
        return nullptr;
    }
    Md5 md5;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
        md5.update(buf, n);
    }
    bool failed = ferror(f) != 0;
    fclose(f);
    std::string hex = md5.hex();
    if (failed || hex.empty()) {
        return nullptr;
    }
    return strdup(hex.c_str());
}

void *block_read(const char *blkname, int64_t offset, int size) {
    return nv_block_read(blkname, offset, size);
}

int block_write(const char *blkname, int64_t offset, const void *data, int len) {
    if (len == 0 && blkname != nullptr) {
        UPD_WARN("write 0 bytes, ignore, but success.\n");
        return 0;
    }
    return nv_block_write(blkname, offset, data, len);
}

int64_t block_size_get(const char *blkname) {
    return nv_block_size(blkname);
}

int block_write_file(const char *blkname, const char *file, int64_t seek, int64_t offset,
                     int64_t size) {
    if (blkname == nullptr || file == nullptr) {
        UPD_ERR("invalid arg, blkname: %s, file: %s.\n", blkname ? blkname : "(null)",
                file ? file : "(null)");
        return -1;
    }
    if (seek > 0 && seek >= block_size_get(blkname)) {
        UPD_ERR("seek >= block_size_get(blkname).\n");
        return -1;
    }
    if (size < 0 || offset < 0) {
        UPD_ERR("invalid arg, blkname: %s, file: %s.\n", blkname, file);
        return -1;
    }
    Md5 source, written;
    for (int64_t done = 0; done < size;) {
        int n = static_cast<int>(size - done < kCopyChunk ? size - done : kCopyChunk);
        char *chunk = static_cast<char *>(nv_block_read(file, offset + done, n));
        if (chunk == nullptr) {
            return -1;
        }
        source.update(chunk, n);
        bool ok = write_with_retries(blkname, seek + done, chunk, n);
        free(chunk);
        if (!ok) {
            UPD_ERR("block write fail.\n");
            return -1;
        }
        char *back = static_cast<char *>(nv_block_read(blkname, seek + done, n));
        if (back == nullptr) {
            return -1;
        }
        written.update(back, n);
        free(back);
        done += n;
        printf("\rprocess: %#05llx/%#04llx.", static_cast<unsigned long long>(done),
               static_cast<unsigned long long>(size));
    }
    printf("\n");
    if (source.hex() != written.hex()) {
        UPD_ERR("flash file md5 check fail.\n");
        return -1;
    }
    UPD_INFO("check flash file md5 pass.\n");
    return 0;
}

int flash_get_type(void) {
    char value[ORVAN_INI_VALUE_MAX + 1] = {0};
    if (orvan_ini_getkey(NV_SYSTEM_INI, "nv", "storage", value) != 0) {
        return FLASH_UNKNOWN;
    }
    static const char *const kinds[] = {"spinor", "spinand", "nand", "emmc"};
    for (int i = 0; i < 4; i++) {
        if (strcmp(value, kinds[i]) == 0) {
            return FLASH_SPINOR + i;
        }
    }
    return FLASH_UNKNOWN;
}

// SPI NOR, SPI NAND and eMMC go through the block device; erasing is done by
// the update steps themselves.
#define BLOCK_BACKEND(kind)                                                                \
    void *kind##_read(const char *b, int64_t o, int s) {                                   \
        return block_read(b, o, s);                                                        \
    }                                                                                      \
    int kind##_write(const char *b, int64_t o, const void *d, int l) {                     \
        return block_write(b, o, d, l);                                                    \
    }                                                                                      \
    int kind##_write_file(const char *b, const char *f, int64_t s, int64_t o, int64_t n) { \
        return block_write_file(b, f, s, o, n);                                            \
    }                                                                                      \
    int kind##_earse(const char *) {                                                       \
        printf("%s todo.\n", __func__);                                                    \
        return 0;                                                                          \
    }                                                                                      \
    int64_t kind##_size_get(const char *b) {                                               \
        return block_size_get(b);                                                          \
    }

BLOCK_BACKEND(spinor)
BLOCK_BACKEND(spinand)
BLOCK_BACKEND(emmc)

// Raw NAND is simulated: every operation succeeds without touching flash.
void *nand_read(const char *, int64_t, int) {
    printf("[nand ops Simulator] %s done successfully.\n", __func__);
    return nullptr;
}
int nand_write(const char *, int64_t, const void *, int) {
    printf("[nand ops Simulator] %s done successfully.\n", __func__);
    return 0;
}
int nand_write_file(const char *, const char *, int64_t, int64_t, int64_t) {
    printf("[nand ops Simulator] %s done successfully.\n", __func__);
    return 0;
}
int nand_earse(const char *) {
    printf("[nand ops Simulator] %s done successfully.\n", __func__);
    return 0;
}
int64_t nand_size_get(const char *) {
    printf("[nand ops Simulator] %s done successfully.\n", __func__);
    return 0;
}

#define DISPATCH(call, unknown)               \
    switch (flash_get_type()) {               \
        case FLASH_SPINOR:                    \
            return spinor_##call;             \
        case FLASH_SPINAND:                   \
            return spinand_##call;            \
        case FLASH_NAND:                      \
            return nand_##call;               \
        case FLASH_EMMC:                      \
            return emmc_##call;               \
        default:                              \
            UPD_ERR("flash type unknown.\n"); \
            return unknown;                   \
    }

void *flash_read(const char *b, int64_t o, int s) {
    DISPATCH(read(b, o, s), nullptr)
}
int flash_write(const char *b, int64_t o, const void *d, int l) {
    DISPATCH(write(b, o, d, l), -1)
}
int flash_write_file(const char *b, const char *f, int64_t s, int64_t o, int64_t n) {
    DISPATCH(write_file(b, f, s, o, n), -1)
}
int flash_earse(const char *b){DISPATCH(earse(b), -1)} int64_t flash_size_get(const char *b) {
    DISPATCH(size_get(b), -1)
}

}  // extern "C"
