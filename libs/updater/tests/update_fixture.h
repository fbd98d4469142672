// Test fixture of the updater: simulated partitions, an NV block on them,
// release trees served by a real HTTP server on loopback, release keys.
#ifndef LIBS_UPDATER_TESTS_UPDATE_FIXTURE_H
#define LIBS_UPDATER_TESTS_UPDATE_FIXTURE_H

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "libs/nvstore/nvstore.h"
#include "libs/updater/updater.h"
#include "platform/host/flash/flashsim.h"

extern char **environ;

namespace fixture {

inline std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void spit(const std::string &path, const std::string &data) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

inline bool exists(const std::string &path) {
    return access(path.c_str(), F_OK) == 0;
}

inline std::string md5_hex(const std::string &data) {
    unsigned char d[16];
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), d, &n, EVP_md5(), nullptr);
    char out[33];
    for (int i = 0; i < 16; i++) {
        snprintf(out + 2 * i, 3, "%02x", d[i]);
    }
    return out;
}

// Deterministic file content of n bytes.
inline std::string content(const std::string &seed, size_t n) {
    std::string s;
    s.reserve(n);
    unsigned x = 2166136261u;
    for (char c : seed) {
        x = (x ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    while (s.size() < n) {
        x = x * 1103515245u + 12345u;
        s += static_cast<char>(x >> 16);
    }
    return s;
}

inline int run(std::vector<std::string> args, const std::string &out_file = "") {
    std::vector<char *> argv;
    for (auto &a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!out_file.empty()) {
        posix_spawn_file_actions_addopen(&fa, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
    }
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        return -1;
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? static_cast<signed char>(WEXITSTATUS(st)) : 128 + WTERMSIG(st);
}

// A real HTTP server on 127.0.0.1 serving root.
class Server {
  public:
    Server(const std::string &root, int port, std::vector<std::string> opts = {})
        : log_("/tmp/server-" + std::to_string(port) + ".log") {
        unlink(log_.c_str());
        unlink((log_ + ".ready").c_str());
        std::vector<std::string> args = {"/usr/bin/python3", UPDATE_SERVER_PY, root,
                                         std::to_string(port), log_};
        args.insert(args.end(), opts.begin(), opts.end());
        std::vector<char *> argv;
        for (auto &a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ);
        for (int i = 0; i < 500 && !exists(log_ + ".ready"); i++) {
            usleep(10000);
        }
    }
    ~Server() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    // Request lines received so far.
    std::string requests() const { return slurp(log_); }

  private:
    std::string log_;
    pid_t pid_ = -1;
};

struct File {
    std::string name;
    std::string data;
    std::string target;
    std::string md5 = "";  // empty: the data's own
};

// Writes a release: <root>/<product>/info.ini and v<version>/{filelist.ini,
// files}; signs it with key (a private key file) when given.
inline void make_release(const std::string &root, const std::string &product,
                         const std::string &version, const std::vector<File> &files,
                         const std::string &key = "") {
    std::string dir = root + "/" + product;
    std::string vdir = dir + "/v" + version;
    mkdir(root.c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    mkdir(vdir.c_str(), 0755);
    spit(dir + "/info.ini", "[update]\nversion=" + version + "\n");
    std::string list;
    for (const auto &f : files) {
        list += "[" + f.name + "]\nmd5=" + (f.md5.empty() ? md5_hex(f.data) : f.md5) +
                "\ntarget=" + f.target + "\nsize=" + std::to_string(f.data.size()) + "\n";
        spit(vdir + "/" + f.name, f.data);
    }
    spit(vdir + "/filelist.ini", list);
    if (!key.empty()) {
        ASSERT_EQ(
            run({UPDSIGN, key, dir + "/info.ini", vdir + "/filelist.ini", vdir + "/update.sig"}),
            0);
    }
}

// A new Ed25519 key pair: the private key written to priv, the public to pub.
inline void make_key(const std::string &priv, const std::string &pub) {
    EVP_PKEY *k = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    ASSERT_NE(k, nullptr);
    FILE *f = fopen(priv.c_str(), "w");
    PEM_write_PrivateKey(f, k, nullptr, nullptr, 0, nullptr, nullptr);
    fclose(f);
    f = fopen(pub.c_str(), "w");
    PEM_write_PUBKEY(f, k);
    fclose(f);
    EVP_PKEY_free(k);
}

inline void install_key(const std::string &pub) {
    mkdir("/usr/share/updater", 0755);
    spit(UPDATER_KEY_FILE, slurp(pub));
}

inline void remove_key() {
    unlink(UPDATER_KEY_FILE);
}

// The NV partition (mtdblock1) with a block holding the installed version.
inline nv_info base_block(const std::string &storage, int method, const std::string &version,
                          const std::string &location, const std::string &url,
                          const std::string &product) {
    nv_info b = {};
    memcpy(b.head, NV_MARK, 4);
    memcpy(b.tail, NV_MARK, 4);
    snprintf(b.current_version, sizeof(b.current_version), "%s", version.c_str());
    snprintf(b.update_version, sizeof(b.update_version), "%s", version.c_str());
    b.method = method;
    snprintf(b.storage, sizeof(b.storage), "%s", storage.c_str());
    snprintf(b.location, sizeof(b.location), "%s", location.c_str());
    snprintf(b.product, sizeof(b.product), "%s", product.c_str());
    snprintf(b.url, sizeof(b.url), "%s", url.c_str());
    return b;
}

inline void setup_nv(const nv_info &b, const std::string &storage) {
    ASSERT_EQ(flashsim_make_mtd(1, 4 * 65536, 65536), 0);
    spit("/usr/data/system.ini", "[nv]\nblkname=/dev/mtdblock1\nstorage=" + storage + "\n");
    ASSERT_EQ(orvan_nv_set_nvinfo(&b), 0);
}

inline std::string stored_bytes() {
    nv_info *b = orvan_nv_get_nvinfo();
    std::string s = b ? std::string(reinterpret_cast<char *>(b), sizeof(*b)) : "";
    free(b);
    return s;
}

}  // namespace fixture

#endif
