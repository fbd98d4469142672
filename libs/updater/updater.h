/* Over-the-air update library: version check against the update server, the
 * server's file list turned into the file table of the NV block, downloads
 * straight onto flash with a read-back MD5, copies of staged files into their
 * partitions, and the flash operations by flash kind.
 *
 * Server layout under <url>/<product>/: "info.ini" ([update] version=X.Y.Z)
 * and, in "v<version>/", "filelist.ini" (one section per file: md5, target,
 * size), the files themselves and "update.sig", an Ed25519 signature over the
 * bytes of info.ini followed by those of filelist.ini. A device with the
 * public key UPDATER_KEY_FILE installed accepts only releases signed with it. */
#ifndef LIBS_UPDATER_UPDATER_H
#define LIBS_UPDATER_UPDATER_H

#include <stdint.h>

#include "libs/nvstore/nvstore.h"

#ifdef __cplusplus
extern "C" {
#endif

#define UPDATER_KEY_FILE "/usr/share/updater/update.pub"
#define UPDATER_INFO_FILE "/tmp/info.ini"
#define UPDATER_FILELIST_FILE "/tmp/filelist.ini"
#define UPDATER_SIG_FILE "/tmp/update.sig"
#define UPDATER_UBOOT_FILE "/tmp/uboot.img" /* the boot loader until checked */
#define UPDATER_SIG_NAME "update.sig"

/* Flash kinds ("storage" of section "nv" in /usr/data/system.ini). */
#define FLASH_SPINOR 1
#define FLASH_SPINAND 2
#define FLASH_NAND 3
#define FLASH_EMMC 4
#define FLASH_UNKNOWN 5

/* A parsed address. */
typedef struct urlp {
    char *protocol;
    char *host;
    int port; /* -1 until parsed */
    char *path;
} urlp;

void urlp_init(urlp *u);
/* Parses text into u (http, https, ftp, tftp; "host[:port]/path"): u, or null. */
urlp *urlp_parse(urlp *u, const char *text);
void urlp_uninit(urlp *u);

/* Order of "X.Y.Z" versions: <0 when a is older than b, 0 when equal, >0. */
int updater_version_cmp(const char *a, const char *b);

/* The NV block filled from the server when it offers a newer version
 * (heap; the caller frees it), else null. */
nv_info *orvan_updater_chkver(void);
/* As orvan_updater_chkver, telling the outcomes apart: 1 with *block set
 * when a newer version was found, 0 when there is none (or an update is
 * pending already), -1 when the check failed, -2 when the release was refused
 * because its signature does not verify. */
int orvan_updater_check(nv_info **block);

/* Installs a listed "uboot": downloaded to UPDATER_UBOOT_FILE, checked, then
 * copied onto its erased target. 0 (also when none is listed) or -1. */
int orvan_updater_update_uboot(nv_info *block);
/* Checks that every listed file is on the server with its listed size and
 * MD5, writing nothing. 0 or -1. */
int orvan_updater_verify(nv_info *block);
/* Downloads what the block's method and stage need, once the server is seen
 * to hold those files whole; nothing is erased before. A release that does
 * not list "kernel" or "updater" leaves the installed one. 0 or -1. */
int orvan_updater_download(nv_info *block);
/* Copies staged files into their partitions. 0 or -1. */
int orvan_updater_update(nv_info *block);
/* Writes the block under the NV lock. 0 or -1. */
int orvan_updater_nvstore(nv_info *block);
/* Downloads one file over HTTP onto entry->location at entry->offset. */
int orvan_updater_download_to_flash(const char *url, nv_file_info *entry);
/* Fetches <url>/<product>/<name> into the local file path. 0, or -1. */
int update_remote_get(const nv_info *block, const char *name, const char *path);
/* MD5 of a file: 32 lowercase hex digits (heap) or null. */
char *md5sum(const char *path);

/* Block-device operations. */
void *block_read(const char *blkname, int64_t offset, int size);
int block_write(const char *blkname, int64_t offset, const void *data, int len);
/* Copies size bytes of file from offset to blkname at seek, checking the
 * read-back data against the source by MD5. */
int block_write_file(const char *blkname, const char *file, int64_t seek, int64_t offset,
                     int64_t size);
int64_t block_size_get(const char *blkname);

/* Flash operations dispatched on flash_get_type(). */
int flash_get_type(void);
void *flash_read(const char *blkname, int64_t offset, int size);
int flash_write(const char *blkname, int64_t offset, const void *data, int len);
int flash_write_file(const char *blkname, const char *file, int64_t seek, int64_t offset,
                     int64_t size);
int flash_earse(const char *blkname);
int64_t flash_size_get(const char *blkname);

/* The back-ends. */
void *spinor_read(const char *blkname, int64_t offset, int size);
int spinor_write(const char *blkname, int64_t offset, const void *data, int len);
int spinor_write_file(const char *blkname, const char *file, int64_t seek, int64_t offset,
                      int64_t size);
int spinor_earse(const char *blkname);
int64_t spinor_size_get(const char *blkname);
void *spinand_read(const char *blkname, int64_t offset, int size);
int spinand_write(const char *blkname, int64_t offset, const void *data, int len);
int spinand_write_file(const char *blkname, const char *file, int64_t seek, int64_t offset,
                       int64_t size);
int spinand_earse(const char *blkname);
int64_t spinand_size_get(const char *blkname);
void *nand_read(const char *blkname, int64_t offset, int size);
int nand_write(const char *blkname, int64_t offset, const void *data, int len);
int nand_write_file(const char *blkname, const char *file, int64_t seek, int64_t offset,
                    int64_t size);
int nand_earse(const char *blkname);
int64_t nand_size_get(const char *blkname);
void *emmc_read(const char *blkname, int64_t offset, int size);
int emmc_write(const char *blkname, int64_t offset, const void *data, int len);
int emmc_write_file(const char *blkname, const char *file, int64_t seek, int64_t offset,
                    int64_t size);
int emmc_earse(const char *blkname);
int64_t emmc_size_get(const char *blkname);

#ifdef __cplusplus
}
#endif

#endif
