/* NV info block: the device's persistent record of its firmware version and of
 * an update in progress. Two copies live at the start of the flash partition
 * named by "nv"/"blkname" of /usr/data/system.ini, one erase block apart;
 * readers take the first whole copy, writers rewrite copy 0 and then copy 1,
 * so an interrupted write always leaves one whole copy. Callers hold the lock
 * (orvan_nv_lock) around every read and write of the block. */
#ifndef LIBS_NVSTORE_NVSTORE_H
#define LIBS_NVSTORE_NVSTORE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NV_LOCK_FILE "/var/run/nvstore.lock"
#define NV_SYSTEM_INI "/usr/data/system.ini"
#define NV_MARK "OTA"
#define NV_MAX_FILES 10
#define NV_MMC_ERASESIZE 0x8000

/* Update methods (nv_info.method). */
#define UPDATE_ONCE 1
#define UPDATE_TIMES 2

/* One file of an update (136 bytes). */
typedef struct nv_file_info {
    char name[32];     /* as listed by the server: "uboot", "kernel", "updater", "appfs", ... */
    char md5[33];      /* 32 lowercase hex digits */
    char target[16];   /* block device the file finally belongs to */
    char location[39]; /* block device where the file is staged */
    uint64_t offset;   /* byte offset of the file in location */
    uint64_t size;     /* file size in bytes */
} nv_file_info;

/* The block (5592 bytes, little-endian, texts NUL-terminated in their field). */
typedef struct nv_info {
    char head[4]; /* "OTA" */
    char current_version[18];
    char update_version[18];
    int32_t update_flag;    /* 1 while an update is in progress */
    int32_t update_process; /* update stage, 4 when finished */
    int32_t method;         /* UPDATE_ONCE or UPDATE_TIMES */
    char storage[8];        /* "spinor", "spinand", "nand" or "emmc" */
    char location[32];      /* staging block device */
    char product[32];       /* product directory on the update server */
    char url[4096];         /* base address of the update server */
    int32_t file_count;     /* valid entries of files */
    nv_file_info files[NV_MAX_FILES];
    char tail[8]; /* "OTA", rest zero */
} nv_info;

#define NV_INFO_SIZE 5592

/* Takes the exclusive lock; the descriptor, or -1. */
int orvan_nv_lock(void);
/* Releases it (a negative descriptor is ignored); 0. */
int orvan_nv_unlock(int fd);

/* A heap copy of the first whole copy of the block (the caller frees it), or
 * null. */
nv_info *orvan_nv_get_nvinfo(void);
/* Writes both copies; 0 or -1. */
int orvan_nv_set_nvinfo(const void *block);
/* size bytes of the read-only data area after the two copies (heap), or null. */
void *orvan_nv_get_rodata(int size);

/* Size of a block device (or of a regular file standing in for one) in
 * bytes, or -1. */
int64_t nv_block_size(const char *path);
/* Positioned read (heap buffer of size bytes, or null) and write (0 or -1) of
 * a block device; a negative offset counts as 0, and offset plus length must
 * lie within the device. */
void *nv_block_read(const char *path, int64_t offset, int size);
int nv_block_write(const char *path, int64_t offset, const void *data, int len);
/* "/dev/mtdblockN" -> "/dev/mtdN" (heap string); null for other paths. */
char *nv_get_mtd(const char *path);
/* Erase size of the partition: sysfs for an MTD partition, NV_MMC_ERASESIZE
 * for "/dev/mmcblk" devices, 0 when unknown. */
int nv_get_mtd_erasesize(const char *path);

/* Whether path is a partition name of the forms the device uses:
 * "/dev/mtdblockN", "/dev/mmcblkN" or "/dev/mmcblkNpM". */
int nv_is_block_name(const char *path);

/* Runs the program at the absolute path prog with argv (argv[0] first, null
 * at the end) and waits for it; its exit status, or -1 when it could not be
 * run or was ended by a signal. No shell is involved. */
int nv_run(const char *prog, const char *const argv[]);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#define NV_STATIC_ASSERT static_assert
#else
#define NV_STATIC_ASSERT _Static_assert
#endif
NV_STATIC_ASSERT(sizeof(nv_file_info) == 136, "file entry size");
NV_STATIC_ASSERT(offsetof(nv_file_info, md5) == 32, "file md5");
NV_STATIC_ASSERT(offsetof(nv_file_info, target) == 65, "file target");
NV_STATIC_ASSERT(offsetof(nv_file_info, location) == 81, "file location");
NV_STATIC_ASSERT(offsetof(nv_file_info, offset) == 120, "file offset");
NV_STATIC_ASSERT(offsetof(nv_file_info, size) == 128, "file size");
NV_STATIC_ASSERT(sizeof(nv_info) == NV_INFO_SIZE, "block size");
NV_STATIC_ASSERT(offsetof(nv_info, head) == 0, "head");
NV_STATIC_ASSERT(offsetof(nv_info, current_version) == 4, "current_version");
NV_STATIC_ASSERT(offsetof(nv_info, update_version) == 22, "update_version");
NV_STATIC_ASSERT(offsetof(nv_info, update_flag) == 40, "update_flag");
NV_STATIC_ASSERT(offsetof(nv_info, update_process) == 44, "update_process");
NV_STATIC_ASSERT(offsetof(nv_info, method) == 48, "method");
NV_STATIC_ASSERT(offsetof(nv_info, storage) == 52, "storage");
NV_STATIC_ASSERT(offsetof(nv_info, location) == 60, "location");
NV_STATIC_ASSERT(offsetof(nv_info, product) == 92, "product");
NV_STATIC_ASSERT(offsetof(nv_info, url) == 124, "url");
NV_STATIC_ASSERT(offsetof(nv_info, file_count) == 4220, "file_count");
NV_STATIC_ASSERT(offsetof(nv_info, files) == 4224, "files");
NV_STATIC_ASSERT(offsetof(nv_info, tail) == 5584, "tail");
#undef NV_STATIC_ASSERT

#endif
