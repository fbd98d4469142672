#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <initializer_list>
#include <string>

#include "libs/updater/internal.h"
#include "libs/updater/ulog.h"
#include "platform/ini.h"

namespace {

// Copies text into a fixed field; false when it does not fit.
bool set_field(char *field, size_t size, const char *text) {
    size_t n = strlen(text);
    if (n >= size) {
        return false;
    }
    memset(field, 0, size);
    memcpy(field, text, n);
    return true;
}

std::string field_text(const char *field, size_t size) {
    return std::string(field, strnlen(field, size));
}

}  // namespace

namespace updater {

bool valid_version(const char *v) {
    int parts = 0;
    const char *p = v;
    while (parts < 3) {
        if (!isdigit(static_cast<unsigned char>(*p))) {
            return false;
        }
        while (isdigit(static_cast<unsigned char>(*p))) {
            p++;
        }
        parts++;
        if (parts < 3 && *p++ != '.') {
            return false;
        }
    }
    return *p == '\0';
}

}  // namespace updater

namespace {

bool valid_md5(const char *m) {
    if (strlen(m) != 32) {
        return false;
    }
    for (const char *p = m; *p; p++) {
        if (!isxdigit(static_cast<unsigned char>(*p))) {
            return false;
        }
    }
    return true;
}

// File names become part of the server address: plain names only.
bool valid_name(const char *n) {
    size_t len = strlen(n);
    if (len == 0 || len > 31) {
        return false;
    }
    for (const char *p = n; *p; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (!isalnum(c) && c != '_' && c != '-' && c != '.') {
            return false;
        }
    }
    return strcmp(n, ".") != 0 && strcmp(n, "..") != 0;
}

// The device path with its trailing partition number raised by one.
bool next_partition(const char *path, char *out, size_t size) {
    size_t len = strlen(path);
    size_t digits = len;
    while (digits > 0 && isdigit(static_cast<unsigned char>(path[digits - 1]))) {
        digits--;
    }
    if (digits == len || len - digits > 6) {
        return false;
    }
    long n = strtol(path + digits, nullptr, 10) + 1;
    int w = snprintf(out, size, "%.*s%ld", static_cast<int>(digits), path, n);
    return w > 0 && static_cast<size_t>(w) < size && nv_is_block_name(out);
}

nv_file_info *find_file(nv_info *block, const char *name) {
    int count = block->file_count;
    if (count < 0 || count > NV_MAX_FILES) {
        return nullptr;
    }
    for (int i = 0; i < count; i++) {
        if (strncmp(block->files[i].name, name, sizeof(block->files[i].name)) == 0) {
            return &block->files[i];
        }
    }
    return nullptr;
}

std::string file_url(const nv_info *block, const nv_file_info *f) {
    return field_text(block->url, sizeof(block->url)) + "/" +
           field_text(block->product, sizeof(block->product)) + "/v" +
           field_text(block->update_version, sizeof(block->update_version)) + "/" +
           field_text(f->name, sizeof(f->name));
}

// A release may leave out the kernel and the updater (an update of the
// application alone): what it does not list stays as installed.
bool optional_file(const char *name) {
    return strcmp(name, "kernel") == 0 || strcmp(name, "updater") == 0;
}

nv_file_info *listed(nv_info *block, const char *name) {
    nv_file_info *f = find_file(block, name);
    if (f == nullptr && optional_file(name)) {
        UPD_INFO("no %s in this release, the installed one stays.\n", name);
    } else if (f == nullptr) {
        UPD_ERR("%s's info not found.\n", name);
    }
    return f;
}

int download_named(nv_info *block, const char *name) {
    nv_file_info *f = find_file(block, name);
    if (f == nullptr) {
        return optional_file(name) ? 0 : -1;
    }
    return orvan_updater_download_to_flash(file_url(block, f).c_str(), f);
}

// Erases the staging place of a listed file.
int erase_location_of(nv_info *block, const char *name) {
    nv_file_info *f = listed(block, name);
    if (f == nullptr) {
        return optional_file(name) ? 0 : -1;
    }
    return updater::erase_partition(field_text(f->location, sizeof(f->location)).c_str());
}

// Checks that the named files are on the server whole, before anything is
// erased for them: a file missing there or changed since the list was
// signed would otherwise be found only once its partition is gone.
int verify_named(nv_info *block, std::initializer_list<const char *> names) {
    for (const char *name : names) {
        nv_file_info *f = listed(block, name);
        if (f == nullptr) {
            if (optional_file(name)) {
                continue;
            }
            return -1;
        }
        if (updater::download_to(file_url(block, f).c_str(), f, nullptr) != 0) {
            return -1;
        }
    }
    return 0;
}

void remove_temporaries() {
    unlink(UPDATER_INFO_FILE);
    unlink(UPDATER_FILELIST_FILE);
}

}  // namespace

namespace updater {

int fill_table(nv_info *nv) {
    char names[NV_MAX_FILES][ORVAN_INI_SECTION_MAX + 1];
    int count = orvan_ini_get_sections(UPDATER_FILELIST_FILE, names, NV_MAX_FILES);
    if (count < 0) {
        UPD_ERR("parse %s error.\n", UPDATER_FILELIST_FILE);
        return -1;
    }
    memset(nv->files, 0, sizeof(nv->files));
    nv->file_count = count;
    if (count == 0) {
        return 0;
    }
    std::string location = field_text(nv->location, sizeof(nv->location));
    if (!nv_is_block_name(location.c_str())) {
        UPD_ERR("parse %s error.\n", "location");
        return -1;
    }
    uint64_t times_offset = 0;
    for (int i = 0; i < count; i++) {
        nv_file_info *f = &nv->files[i];
        char md5[ORVAN_INI_VALUE_MAX + 1] = {0};
        char target[ORVAN_INI_VALUE_MAX + 1] = {0};
        char size[ORVAN_INI_VALUE_MAX + 1] = {0};
        const char *name = names[i];
        if (!valid_name(name) || !set_field(f->name, sizeof(f->name), name)) {
            UPD_ERR("parse %s error.\n", "name");
            return -1;
        }
        if (orvan_ini_getkey(UPDATER_FILELIST_FILE, name, "md5", md5) != 0 || !valid_md5(md5)) {
            UPD_ERR("parse %s error.\n", "md5");
            return -1;
        }
        for (char *p = md5; *p; p++) {
            *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
        }
        set_field(f->md5, sizeof(f->md5), md5);
        if (orvan_ini_getkey(UPDATER_FILELIST_FILE, name, "target", target) != 0 ||
            !nv_is_block_name(target) || !set_field(f->target, sizeof(f->target), target)) {
            UPD_ERR("parse %s error.\n", "target");
            return -1;
        }
        char *end = nullptr;
        if (orvan_ini_getkey(UPDATER_FILELIST_FILE, name, "size", size) != 0 ||
            !isdigit(static_cast<unsigned char>(size[0]))) {
            UPD_ERR("parse %s error.\n", "size");
            return -1;
        }
        f->size = strtoull(size, &end, 10);
        int64_t target_size = nv_block_size(target);
        if (*end != '\0' || target_size < 0 || f->size > static_cast<uint64_t>(target_size)) {
            // A file that does not fit its partition cannot be installed.
            UPD_ERR("parse %s error.\n", "size");
            return -1;
        }
        bool uboot = strcmp(name, "uboot") == 0;
        const char *place = uboot ? target : location.c_str();
        char next[sizeof(f->location)];
        if (nv->method == UPDATE_ONCE) {
            if (strcmp(name, "kernel") == 0) {
                if (!next_partition(location.c_str(), next, sizeof(next))) {
                    UPD_ERR("parse %s error.\n", "location");
                    return -1;
                }
                place = next;
            }
            set_field(f->location, sizeof(f->location), place);
            f->offset = 0;
            printf("%s will be at %s(from %s) +%#llx.\n", name, f->location, location.c_str(),
                   static_cast<unsigned long long>(f->offset));
        } else if (nv->method == UPDATE_TIMES) {
            set_field(f->location, sizeof(f->location), place);
            f->offset = uboot ? 0 : times_offset;
            if (!uboot) {
                times_offset += static_cast<uint64_t>(target_size);
            }
            printf("%s will be at %s +%#llx.\n", name, f->location,
                   static_cast<unsigned long long>(f->offset));
        } else {
            memset(nv->files, 0, sizeof(nv->files));
            nv->file_count = 0;
            return 0;
        }
    }
    return 0;
}

}  // namespace updater

namespace {

// Erases target and copies size bytes of source from offset onto it, with
// three attempts. 0 or -1.
int install(const char *name, const char *target, const char *source, uint64_t offset,
            uint64_t size) {
    if (updater::erase_partition(target) != 0) {
        return -1;
    }
    UPD_INFO("writing %s to %s.\n", name, target);
    for (int attempt = 0; attempt < 3; attempt++) {
        if (attempt > 0) {
            usleep(10 * 1000);
        }
        if (block_write_file(target, source, 0, static_cast<int64_t>(offset),
                             static_cast<int64_t>(size)) == 0) {
            updater::run_sync();
            return 0;
        }
    }
    UPD_ERR("write %s to %s fail.\n", name, target);
    return -1;
}

// Copies one staged file into its target partition, with three attempts.
int copy_into_place(nv_file_info *f) {
    std::string target = field_text(f->target, sizeof(f->target));
    std::string location = field_text(f->location, sizeof(f->location));
    if (!nv_is_block_name(target.c_str()) || !nv_is_block_name(location.c_str())) {
        UPD_ERR("write %s to %s fail.\n", location.c_str(), target.c_str());
        return -1;
    }
    if (location == target && f->offset == 0) {
        // Already in place (downloaded straight into its partition): erasing
        // the target would destroy the only copy.
        return 0;
    }
    return install(f->name, target.c_str(), location.c_str(), f->offset, f->size);
}

// Stages the boot loader in a file of its size: created afresh, never
// through a link someone left in its place. 0 or -1.
int make_stage_file(const char *path, uint64_t size) {
    unlink(path);
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        UPD_ERR("open %s fail: %s.\n", path, strerror(errno));
        return -1;
    }
    int rc = ftruncate(fd, static_cast<off_t>(size));
    if (rc != 0) {
        UPD_ERR("truncate %s fail: %s.\n", path, strerror(errno));
    }
    close(fd);
    return rc == 0 ? 0 : -1;
}

}  // namespace

extern "C" {

int orvan_updater_check(nv_info **block) {
    *block = nullptr;
    int fd = orvan_nv_lock();
    nv_info *nv = orvan_nv_get_nvinfo();
    orvan_nv_unlock(fd);
    if (nv == nullptr) {
        return -1;
    }
    nv->current_version[sizeof(nv->current_version) - 1] = '\0';
    nv->update_version[sizeof(nv->update_version) - 1] = '\0';
    if (updater_version_cmp(nv->current_version, nv->update_version) < 0) {
        free(nv);  // an update is pending already
        return 0;
    }
    int result = -1;
    char version[ORVAN_INI_VALUE_MAX + 1] = {0};
    if (update_remote_get(nv, "info.ini", UPDATER_INFO_FILE) != 0) {
        UPD_ERR("get update info fail.\n");
    } else if (orvan_ini_getkey(UPDATER_INFO_FILE, "update", "version", version) != 0 ||
               !updater::valid_version(version) ||
               !set_field(nv->update_version, sizeof(nv->update_version), version)) {
        UPD_ERR("parse %s error.\n", "version");
    } else if (updater_version_cmp(nv->current_version, nv->update_version) >= 0) {
        result = 0;
    } else {
        std::string list = std::string("v") + version + "/filelist.ini";
        if (update_remote_get(nv, list.c_str(), UPDATER_FILELIST_FILE) != 0) {
            UPD_ERR("can not get versionfile: %s.\n", list.c_str());
            UPD_ERR("download filelist.ini fail.\n");
        } else {
            int verified = updater::verify_release(nv);
            if (verified < 0) {
                result = -2;
            } else if (updater::fill_table(nv) == 0) {
                result = 1;
            }
        }
    }
    if (result == 1) {
        *block = nv;
        return 1;
    }
    remove_temporaries();
    free(nv);
    return result;
}

nv_info *orvan_updater_chkver(void) {
    nv_info *block = nullptr;
    orvan_updater_check(&block);
    return block;
}

int orvan_updater_update_uboot(nv_info *block) {
    nv_file_info *f = block ? find_file(block, "uboot") : nullptr;
    if (f == nullptr) {
        UPD_INFO("No new uboot found, ignore it!\n");
        return 0;
    }
    std::string target = field_text(f->target, sizeof(f->target));
    if (!nv_is_block_name(target.c_str())) {
        UPD_ERR("invalid location %s.\n", target.c_str());
        return -1;
    }
    // The boot loader is written only once it has arrived whole and checked:
    // a download cut short or of other bytes leaves the old one in place.
    nv_file_info staged = *f;
    staged.offset = 0;
    if (make_stage_file(UPDATER_UBOOT_FILE, f->size) != 0) {
        return -1;
    }
    int rc = updater::download_to(file_url(block, f).c_str(), &staged, UPDATER_UBOOT_FILE);
    if (rc == 0) {
        rc = install(f->name, target.c_str(), UPDATER_UBOOT_FILE, 0, f->size);
    }
    unlink(UPDATER_UBOOT_FILE);
    if (rc != 0) {
        return -1;
    }
    // In place now: later copies leave it alone.
    memset(f->location, 0, sizeof(f->location));
    memcpy(f->location, target.data(), target.size());
    f->offset = 0;
    return 0;
}

int orvan_updater_download(nv_info *block) {
    if (block == nullptr) {
        return -1;
    }
    int rc = 0;
    std::string location = field_text(block->location, sizeof(block->location));
    if (block->method == UPDATE_ONCE && block->update_process == 1) {
        rc = (verify_named(block, {"updater", "kernel"}) == 0 &&
              erase_location_of(block, "updater") == 0 && erase_location_of(block, "kernel") == 0 &&
              download_named(block, "updater") == 0 && updater::run_sync() == 0 &&
              download_named(block, "kernel") == 0 && updater::run_sync() == 0)
                 ? 0
                 : -1;
    } else if (block->method == UPDATE_ONCE && block->update_process == 2) {
        rc = verify_named(block, {"kernel", "updater", "appfs"});
        for (const char *name : {"kernel", "updater", "appfs"}) {
            if (rc != 0) {
                break;
            }
            nv_file_info *f = find_file(block, name);
            if (f == nullptr) {
                continue;  // checked above: an optional file left out
            }
            std::string target = field_text(f->target, sizeof(f->target));
            if (updater::erase_partition(target.c_str()) != 0) {
                rc = -1;
                break;
            }
            set_field(f->location, sizeof(f->location), target.c_str());
            f->offset = 0;
            if (download_named(block, name) != 0) {
                rc = -1;
                break;
            }
            updater::run_sync();
        }
    } else if (block->method == UPDATE_TIMES && block->update_process == 1) {
        // Staged on the application's partition: left alone when there is
        // nothing to stage.
        bool staging =
            find_file(block, "updater") != nullptr || find_file(block, "kernel") != nullptr;
        rc = (verify_named(block, {"updater", "kernel"}) == 0 &&
              (!staging || updater::erase_partition(location.c_str()) == 0) &&
              download_named(block, "updater") == 0 && download_named(block, "kernel") == 0)
                 ? 0
                 : -1;
    } else if (block->method == UPDATE_TIMES && block->update_process == 3) {
        nv_file_info *f = find_file(block, "appfs");
        if (f == nullptr) {
            UPD_ERR("%s's info not found.\n", "appfs");
            rc = -1;
        } else {
            f->offset = 0;
            rc = (verify_named(block, {"appfs"}) == 0 &&
                  updater::erase_partition(location.c_str()) == 0 &&
                  download_named(block, "appfs") == 0)
                     ? 0
                     : -1;
        }
    }
    if (rc != 0) {
        UPD_ERR("download update files fail.\n");
    }
    return rc;
}

int orvan_updater_verify(nv_info *block) {
    if (block == nullptr || block->file_count < 0 || block->file_count > NV_MAX_FILES) {
        return -1;
    }
    for (int i = 0; i < block->file_count; i++) {
        nv_file_info *f = &block->files[i];
        if (updater::download_to(file_url(block, f).c_str(), f, nullptr) != 0) {
            return -1;
        }
    }
    return 0;
}

int orvan_updater_update(nv_info *block) {
    if (block == nullptr || block->file_count < 0 || block->file_count > NV_MAX_FILES) {
        return -1;
    }
    if (block->method == UPDATE_ONCE) {
        for (int i = 0; i < block->file_count; i++) {
            if (copy_into_place(&block->files[i]) != 0) {
                return -1;
            }
        }
    } else if (block->method == UPDATE_TIMES && block->update_process == 2) {
        for (const char *name : {"updater", "kernel"}) {
            nv_file_info *f = listed(block, name);
            if (f == nullptr) {
                if (optional_file(name)) {
                    continue;
                }
                return -1;
            }
            if (copy_into_place(f) != 0) {
                return -1;
            }
        }
    }
    return 0;
}

int orvan_updater_nvstore(nv_info *block) {
    if (block == nullptr) {
        return -1;
    }
    int fd = orvan_nv_lock();
    if (fd < 0) {
        return -1;
    }
    int rc = orvan_nv_set_nvinfo(block);
    orvan_nv_unlock(fd);
    return rc;
}

}  // extern "C"
