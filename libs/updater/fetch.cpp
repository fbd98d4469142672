#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <string>

#include "libs/updater/internal.h"
#include "libs/updater/ulog.h"

extern char **environ;

namespace {

const char kWget[] = "/usr/bin/wget";
const int kWgetTimeoutS = 30;
const long kMaxSmallFile = 64 * 1024;

// Whole small file into out; false when missing, unreadable or too large.
bool read_small(const char *path, std::string *out) {
    FILE *f = fopen(path, "rbe");
    if (f == nullptr) {
        return false;
    }
    out->clear();
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0 &&
           out->size() <= static_cast<size_t>(kMaxSmallFile)) {
        out->append(buf, n);
    }
    bool ok = ferror(f) == 0 && out->size() <= static_cast<size_t>(kMaxSmallFile);
    fclose(f);
    return ok;
}

}  // namespace

namespace updater {

int verify_release(const nv_info *block) {
    FILE *kf = fopen(UPDATER_KEY_FILE, "re");
    if (kf == nullptr && errno == ENOENT) {
        UPD_WARN("no update key %s installed: the release is not verified.\n", UPDATER_KEY_FILE);
        return 0;
    }
    if (kf == nullptr) {
        // A key that is there but cannot be read must not turn checks off.
        UPD_ERR("can not read update key %s: %s, update refused.\n", UPDATER_KEY_FILE,
                strerror(errno));
        return -1;
    }
    EVP_PKEY *key = PEM_read_PUBKEY(kf, nullptr, nullptr, nullptr);
    fclose(kf);
    if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_ED25519) {
        UPD_ERR("bad update key %s.\n", UPDATER_KEY_FILE);
        EVP_PKEY_free(key);
        return -1;
    }
    std::string sig_name = std::string("v") + block->update_version + "/" + UPDATER_SIG_NAME;
    std::string info, list, sig;
    int result = -1;
    if (update_remote_get(block, sig_name.c_str(), UPDATER_SIG_FILE) != 0 ||
        !read_small(UPDATER_SIG_FILE, &sig)) {
        UPD_ERR("can not get signature %s.\n", sig_name.c_str());
    } else if (!read_small(UPDATER_INFO_FILE, &info) || !read_small(UPDATER_FILELIST_FILE, &list)) {
        UPD_ERR("can not read the release description.\n");
    } else {
        std::string signed_bytes = info + list;
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        // Ed25519 signs the message itself: no separate digest.
        if (ctx != nullptr &&
            EVP_DigestVerifyInit_ex(ctx, nullptr, nullptr, nullptr, nullptr, key, nullptr) == 1 &&
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char *>(sig.data()), sig.size(),
                             reinterpret_cast<const unsigned char *>(signed_bytes.data()),
                             signed_bytes.size()) == 1) {
            result = 1;
        }
        EVP_MD_CTX_free(ctx);
        if (result != 1) {
            UPD_ERR("release signature check fail, update refused.\n");
        }
    }
    EVP_PKEY_free(key);
    unlink(UPDATER_SIG_FILE);
    if (result == 1) {
        UPD_INFO("release signature check pass.\n");
    }
    return result;
}

}  // namespace updater

extern "C" {

int update_remote_get(const nv_info *block, const char *name, const char *path) {
    if (block == nullptr || name == nullptr || path == nullptr) {
        return -1;
    }
    unlink(path);
    // The address goes to wget as one argument: only an http or ftp address
    // (never an option) is handed over.
    char base[sizeof(block->url) + 1];
    snprintf(base, sizeof(base), "%.*s", static_cast<int>(sizeof(block->url)), block->url);
    if (strncasecmp(base, "http://", 7) != 0 && strncasecmp(base, "ftp://", 6) != 0) {
        UPD_ERR("Invalid path, please check!!\n");
        return -1;
    }
    std::string url = std::string(base) + "/" +
                      std::string(block->product, strnlen(block->product, sizeof(block->product))) +
                      "/" + name;
    std::string timeout = std::to_string(kWgetTimeoutS);
    const char *argv[] = {"wget", "-q", "-O", path, "-T", timeout.c_str(), url.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawn(&pid, kWget, &actions, nullptr, const_cast<char *const *>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        UPD_ERR("Run wget failed\n");
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            UPD_ERR("Run wget failed\n");
            return -1;
        }
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // What a failed fetch left behind is not the server's file.
        unlink(path);
        return -1;
    }
    return 0;
}

}  // extern "C"
