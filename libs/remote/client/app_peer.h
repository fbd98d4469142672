// The phone-app side of the control channel: its own framing and AES code,
// written from the wire format, not shared with the server.
#ifndef LIBS_REMOTE_CLIENT_APP_PEER_H
#define LIBS_REMOTE_CLIENT_APP_PEER_H

#include <stdint.h>

#include <string>

struct AppKey {
    unsigned char key[16];
    unsigned char iv[16];
};

// The built-in key and vector of the device.
AppKey DefaultKey();
// Key from 16 characters, vector from 32 hex digits.
AppKey MakeKey(const std::string &key, const std::string &iv_hex);

std::string Encrypt(const AppKey &k, const std::string &text);
// Decrypts without looking at the padding (the caller checks it).
std::string DecryptRaw(const AppKey &k, const std::string &body);
// Strict PKCS#7; false when the padding is wrong.
bool Decrypt(const AppKey &k, const std::string &body, std::string *text);
// The 12-byte header announcing n body bytes.
std::string Header(int32_t n);

class AppPeer {
  public:
    explicit AppPeer(const AppKey &k) : key_(k) {}
    ~AppPeer() { Close(); }
    AppPeer(const AppPeer &) = delete;
    AppPeer &operator=(const AppPeer &) = delete;

    // Connects from local_ip (any address of 127/8 on loopback) to the server.
    bool Connect(const char *local_ip, const char *server_ip = "127.0.0.1", uint16_t port = 10086);
    bool SendRaw(const std::string &bytes);
    // Encrypts json and sends it framed.
    bool SendCommand(const std::string &json);
    // Reads one message: its three header words and its body.
    bool ReadMessage(int32_t words[3], std::string *body, int timeout_ms);
    // Reads one message and decrypts it.
    bool ReadText(std::string *text, int timeout_ms);
    // Sends a command and reads the next reply.
    bool Ask(const std::string &json, std::string *reply, int timeout_ms = 5000);
    // True once the server has closed the connection (within timeout_ms).
    bool WaitClosed(int timeout_ms);
    void Close();
    int fd() const { return fd_; }

  private:
    bool ReadFull(char *buf, size_t n, int timeout_ms);
    AppKey key_;
    int fd_ = -1;
};

#endif
