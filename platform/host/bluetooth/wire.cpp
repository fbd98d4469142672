// The sink's wire to the simulated phone and the output format setting.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/host/bluetooth/bluetooth_private.h"

namespace btsink {

namespace {

int WriteAll(int fd, const void *data, size_t len) {
    const char *p = static_cast<const char *>(data);
    while (len > 0) {
        ssize_t n = send(fd, p, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        p += n;
        len -= static_cast<size_t>(n);
    }
    return 0;
}

int ReadAll(int fd, void *data, size_t len) {
    char *p = static_cast<char *>(data);
    while (len > 0) {
        ssize_t n = recv(fd, p, len, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        p += n;
        len -= static_cast<size_t>(n);
    }
    return 0;
}

}  // namespace

bool FormatValid(const Format &f) {
    return f.rate >= 8000 && f.rate <= 192000 && f.channels >= 1 && f.channels <= 8 &&
           (f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32);
}

Format ReadOutputFormat() {
    Format def = {kDefaultRate, kDefaultChannels, kDefaultBits};
    FILE *f = fopen(kFormatFile, "re");
    if (!f)
        return def;
    Format got;
    int n = fscanf(f, "%u %u %u", &got.rate, &got.channels, &got.bits);
    fclose(f);
    return n == 3 && FormatValid(got) ? got : def;
}

int SendMsg(int fd, uint32_t type, const void *data, uint32_t len) {
    Header h = {type, len};
    if (WriteAll(fd, &h, sizeof h) != 0)
        return -1;
    return len ? WriteAll(fd, data, len) : 0;
}

int RecvMsg(int fd, Header *h, void *buf, uint32_t max) {
    if (ReadAll(fd, h, sizeof *h) != 0 || h->len > max)
        return -1;
    return h->len ? ReadAll(fd, buf, h->len) : 0;
}

int ConnectUnix(const char *path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un a;
    memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof a.sun_path, "%s", path);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace btsink
