#include "platform/host/player/wire.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace playerwire {

bool WriteAll(int fd, const void *buf, size_t n) {
    const char *p = static_cast<const char *>(buf);
    while (n > 0) {
        ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool ReadAll(int fd, void *buf, size_t n) {
    char *p = static_cast<char *>(buf);
    while (n > 0) {
        ssize_t r = recv(fd, p, n, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool SendFrame(int fd, uint16_t op, const void *payload, uint32_t len) {
    if (len > kMaxPayload)
        return false;
    char buf[sizeof(Header) + kMaxPayload];
    Header h{len, op, 0};
    memcpy(buf, &h, sizeof h);
    if (len > 0)
        memcpy(buf + sizeof h, payload, len);
    return WriteAll(fd, buf, sizeof h + len);
}

bool RecvFrame(int fd, uint16_t *op, void *payload, uint32_t cap, uint32_t *len) {
    Header h;
    if (!ReadAll(fd, &h, sizeof h))
        return false;
    if (h.len > cap || h.len > kMaxPayload)
        return false;
    if (h.len > 0 && !ReadAll(fd, payload, h.len))
        return false;
    *op = h.op;
    *len = h.len;
    return true;
}

}  // namespace playerwire
