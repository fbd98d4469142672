// updsign: signs a release for the updater.
//   updsign KEY.pem INFO.INI FILELIST.INI OUT.SIG
// KEY.pem is the Ed25519 private key (openssl genpkey -algorithm ed25519);
// the signature covers the bytes of info.ini followed by those of
// filelist.ini, and is written raw (64 bytes) to OUT.SIG, which the server
// serves as "update.sig" beside filelist.ini. The device's public key is
// openssl pkey -in KEY.pem -pubout. The same signature with the openssl tool:
//   cat info.ini filelist.ini > release.msg
//   openssl pkeyutl -sign -rawin -inkey KEY.pem -in release.msg -out update.sig
#include <stdio.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <string>
#include <vector>

namespace {

bool read_file(const char *path, std::string *out) {
    FILE *f = fopen(path, "rb");
    if (f == nullptr) {
        perror(path);
        return false;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
        out->append(buf, n);
    }
    bool ok = ferror(f) == 0;
    fclose(f);
    return ok;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: %s KEY.pem INFO.INI FILELIST.INI OUT.SIG\n", argv[0]);
        return 2;
    }
    FILE *kf = fopen(argv[1], "r");
    if (kf == nullptr) {
        perror(argv[1]);
        return 1;
    }
    EVP_PKEY *key = PEM_read_PrivateKey(kf, nullptr, nullptr, nullptr);
    fclose(kf);
    if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_ED25519) {
        fprintf(stderr, "%s: not an Ed25519 private key\n", argv[1]);
        EVP_PKEY_free(key);
        return 1;
    }
    std::string msg;
    if (!read_file(argv[2], &msg) || !read_file(argv[3], &msg)) {
        EVP_PKEY_free(key);
        return 1;
    }
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    std::vector<unsigned char> sig(64);
    size_t len = sig.size();
    bool ok = ctx != nullptr &&
              EVP_DigestSignInit_ex(ctx, nullptr, nullptr, nullptr, nullptr, key, nullptr) == 1 &&
              EVP_DigestSign(ctx, sig.data(), &len,
                             reinterpret_cast<const unsigned char *>(msg.data()), msg.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    if (!ok) {
        fprintf(stderr, "signing failed\n");
        return 1;
    }
    FILE *out = fopen(argv[4], "wb");
    if (out == nullptr || fwrite(sig.data(), 1, len, out) != len || fclose(out) != 0) {
        perror(argv[4]);
        return 1;
    }
    return 0;
}
