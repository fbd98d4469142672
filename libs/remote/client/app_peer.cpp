#include "libs/remote/client/app_peer.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// 64-bit: milliseconds since boot pass a 32-bit long after 24.8 days.
int64_t NowMs() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

int32_t Le32(const unsigned char *p) {
    return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

AppKey MakeKey(const std::string &key, const std::string &iv_hex) {
    AppKey k;
    memcpy(k.key, key.data(), 16);
    for (int i = 0; i < 16; i++) {
        k.iv[i] =
            static_cast<unsigned char>(HexDigit(iv_hex[2 * i]) << 4 | HexDigit(iv_hex[2 * i + 1]));
    }
    return k;
}

AppKey DefaultKey() {
    return MakeKey("tunedeckharborxz", "5a4a66163ada06a6ca7a96862a4af616");
}

std::string Encrypt(const AppKey &k, const std::string &text) {
    std::string out(text.size() + 16, '\0');
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int n1 = 0, n2 = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, k.key, k.iv);
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(&out[0]), &n1,
                      reinterpret_cast<const unsigned char *>(text.data()),
                      static_cast<int>(text.size()));
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(&out[n1]), &n2);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(n1 + n2));
    return out;
}

std::string DecryptRaw(const AppKey &k, const std::string &body) {
    std::string out(body.size() + 16, '\0');
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int n1 = 0, n2 = 0;
    EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, k.key, k.iv);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char *>(&out[0]), &n1,
                      reinterpret_cast<const unsigned char *>(body.data()),
                      static_cast<int>(body.size()));
    EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(&out[n1]), &n2);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(n1 + n2));
    return out;
}

bool Decrypt(const AppKey &k, const std::string &body, std::string *text) {
    if (body.empty() || body.size() % 16 != 0)
        return false;
    std::string plain = DecryptRaw(k, body);
    unsigned pad = static_cast<unsigned char>(plain.back());
    if (pad < 1 || pad > 16)
        return false;
    for (size_t i = plain.size() - pad; i < plain.size(); i++) {
        if (static_cast<unsigned char>(plain[i]) != pad)
            return false;
    }
    *text = plain.substr(0, plain.size() - pad);
    return true;
}

std::string Header(int32_t n) {
    unsigned char h[12];
    int32_t words[3] = {12, 1, n};
    for (int w = 0; w < 3; w++) {
        uint32_t u = static_cast<uint32_t>(words[w]);
        for (int b = 0; b < 4; b++) h[4 * w + b] = static_cast<unsigned char>(u >> (8 * b));
    }
    return std::string(reinterpret_cast<char *>(h), 12);
}

bool AppPeer::Connect(const char *local_ip, const char *server_ip, uint16_t port) {
    Close();
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return false;
    struct sockaddr_in me = {}, to = {};
    me.sin_family = AF_INET;
    inet_pton(AF_INET, local_ip, &me.sin_addr);
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, server_ip, &to.sin_addr);
    if (bind(fd_, reinterpret_cast<struct sockaddr *>(&me), sizeof(me)) != 0 ||
        connect(fd_, reinterpret_cast<struct sockaddr *>(&to), sizeof(to)) != 0) {
        Close();
        return false;
    }
    return true;
}

bool AppPeer::SendRaw(const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t r = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (r <= 0)
            return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

bool AppPeer::SendCommand(const std::string &json) {
    std::string body = Encrypt(key_, json);
    return SendRaw(Header(static_cast<int32_t>(body.size())) + body);
}

bool AppPeer::ReadFull(char *buf, size_t n, int timeout_ms) {
    int64_t until = NowMs() + timeout_ms;
    size_t have = 0;
    while (have < n) {
        int64_t left = until - NowMs();
        struct pollfd p = {fd_, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0)
            return false;
        ssize_t r = recv(fd_, buf + have, n - have, 0);
        if (r <= 0)
            return false;
        have += static_cast<size_t>(r);
    }
    return true;
}

bool AppPeer::ReadMessage(int32_t words[3], std::string *body, int timeout_ms) {
    unsigned char h[12];
    if (!ReadFull(reinterpret_cast<char *>(h), 12, timeout_ms))
        return false;
    for (int w = 0; w < 3; w++) words[w] = Le32(h + 4 * w);
    if (words[2] < 0 || words[2] > (1 << 20))
        return false;
    body->assign(static_cast<size_t>(words[2]), '\0');
    return ReadFull(&(*body)[0], body->size(), timeout_ms);
}

bool AppPeer::ReadText(std::string *text, int timeout_ms) {
    int32_t words[3];
    std::string body;
    return ReadMessage(words, &body, timeout_ms) && Decrypt(key_, body, text);
}

bool AppPeer::Ask(const std::string &json, std::string *reply, int timeout_ms) {
    return SendCommand(json) && ReadText(reply, timeout_ms);
}

bool AppPeer::WaitClosed(int timeout_ms) {
    int64_t until = NowMs() + timeout_ms;
    char buf[256];
    for (;;) {
        int64_t left = until - NowMs();
        struct pollfd p = {fd_, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0)
            return false;
        ssize_t r = recv(fd_, buf, sizeof(buf), 0);
        if (r == 0 || (r < 0 && errno == ECONNRESET))
            return true;
        if (r < 0)
            return false;
    }
}

void AppPeer::Close() {
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}
