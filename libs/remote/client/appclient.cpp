// Sends one JSON command to the app control server and prints the decrypted
// replies that arrive within the wait time.
//   appclient [-s server] [-p port] [-b local_ip] [-k key] [-i iv_hex] [-w ms] JSON
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "libs/remote/client/app_peer.h"

namespace {

void usage() {
    fprintf(stderr,
            "usage: appclient [-s server] [-p port] [-b local_ip] [-k key16] [-i iv_hex32] "
            "[-w ms] JSON\n");
}

bool is_hex(const char *s, size_t n) {
    if (strlen(s) != n)
        return false;
    for (size_t i = 0; i < n; i++) {
        if (!strchr("0123456789abcdef", s[i]))
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    const char *server = "127.0.0.1";
    const char *local = "0.0.0.0";
    int port = 10086;
    int wait_ms = 2000;
    AppKey key = DefaultKey();
    std::string key_text, iv_text;
    int opt;
    while ((opt = getopt(argc, argv, "s:p:b:k:i:w:")) != -1) {
        switch (opt) {
            case 's':
                server = optarg;
                break;
            case 'p':
                port = atoi(optarg);
                break;
            case 'b':
                local = optarg;
                break;
            case 'k':
                key_text = optarg;
                break;
            case 'i':
                iv_text = optarg;
                break;
            case 'w':
                wait_ms = atoi(optarg);
                break;
            default:
                usage();
                return 2;
        }
    }
    if (optind != argc - 1 || port <= 0 || port > 65535 || wait_ms < 0) {
        usage();
        return 2;
    }
    if (!key_text.empty() || !iv_text.empty()) {
        if (key_text.size() != 16 || !is_hex(iv_text.c_str(), 32)) {
            fprintf(stderr, "appclient: -k takes 16 characters and -i 32 lower-case hex digits\n");
            return 2;
        }
        key = MakeKey(key_text, iv_text);
    }
    AppPeer peer(key);
    if (!peer.Connect(local, server, static_cast<uint16_t>(port))) {
        perror("appclient: connect");
        return 1;
    }
    if (!peer.SendCommand(argv[optind])) {
        perror("appclient: send");
        return 1;
    }
    int replies = 0;
    std::string text;
    while (peer.ReadText(&text, wait_ms)) {
        printf("%s\n", text.c_str());
        fflush(stdout);
        replies++;
    }
    return replies > 0 ? 0 : 1;
}
