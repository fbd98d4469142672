/* Pieces shared by the updater's sources. */
#ifndef LIBS_UPDATER_INTERNAL_H
#define LIBS_UPDATER_INTERNAL_H

#include <stdint.h>

#include <string>

#include "libs/updater/updater.h"

namespace updater {

// MD5 state on OpenSSL's EVP interface.
class Md5 {
  public:
    Md5();
    ~Md5();
    Md5(const Md5 &) = delete;
    Md5 &operator=(const Md5 &) = delete;
    bool ok() const { return ctx_ != nullptr; }
    void update(const void *data, size_t len);
    std::string hex();  // 32 lowercase digits; ends the digest

  private:
    struct evp_md_ctx_st *ctx_;
};

// Erases a whole partition ("/dev/mtdblockN" through flash_erase on its MTD
// device; other devices are left as they are). 0 or -1.
int erase_partition(const char *blkname);
// Runs sync(1). 0 or -1.
int run_sync();
// Downloads url onto location (a partition, or a file at least the entry's
// offset plus size long) at the entry's offset, checking the read-back MD5
// against the entry's. With a null location nothing is written: the file is
// only checked to be on the server (status 200) with the listed size and
// MD5. 0 or -1.
int download_to(const char *url, const nv_file_info *entry, const char *location);
// "X.Y.Z" with decimal numbers only.
bool valid_version(const char *v);
// Fills the block's file table from UPDATER_FILELIST_FILE. 0 or -1.
int fill_table(nv_info *nv);
// Reads an HTTP response from fd onto location as download_to does. 0 or -1.
int receive_to(int fd, const nv_file_info *entry, const char *location);
// Checks update.sig against the installed key: 1 verified, 0 no key
// installed, -1 refused.
int verify_release(const nv_info *block);

}  // namespace updater

#endif
