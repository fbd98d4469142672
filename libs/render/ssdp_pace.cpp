#include "libs/render/ssdp_pace.h"

#include <dlfcn.h>
#include <errno.h>
#include <netinet/in.h>
#include <strings.h>
#include <time.h>

#include <mutex>

namespace render {
namespace ssdp_pace {

namespace {

constexpr unsigned short kSsdpPort = 1900;
// The stack sends a whole round (root device, device, services, on each
// address family) within a few milliseconds.
constexpr int64_t kRoundMs = 1000;
// The stack's timer runs on whole seconds: its repeat at kRepeatSeconds
// may come a little early.
constexpr int64_t kEarlyMs = 2000;

std::mutex g_lock;
bool g_started = false;  // a round went out since the last Restart
int64_t g_round_ms = 0;  // when that round began

bool ToSsdpGroup(const sockaddr *dest, socklen_t len) {
    if (!dest) {
        return false;
    }
    if (dest->sa_family == AF_INET && len >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
        const auto *a = reinterpret_cast<const sockaddr_in *>(dest);
        return ntohs(a->sin_port) == kSsdpPort && IN_MULTICAST(ntohl(a->sin_addr.s_addr));
    }
    if (dest->sa_family == AF_INET6 && len >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
        const auto *a = reinterpret_cast<const sockaddr_in6 *>(dest);
        return ntohs(a->sin6_port) == kSsdpPort && IN6_IS_ADDR_MULTICAST(&a->sin6_addr);
    }
    return false;
}

// Whether the message is a NOTIFY whose NTS header says ssdp:alive.
bool IsAlive(const char *msg, size_t len) {
    static const char kStart[] = "NOTIFY ";
    static const char kNts[] = "\nNTS:";
    static const char kAlive[] = "ssdp:alive";
    if (len < sizeof kStart - 1 || strncasecmp(msg, kStart, sizeof kStart - 1) != 0) {
        return false;
    }
    for (size_t i = 0; i + sizeof kNts - 1 <= len; i++) {
        if (strncasecmp(msg + i, kNts, sizeof kNts - 1) != 0) {
            continue;
        }
        size_t v = i + sizeof kNts - 1;
        while (v < len && (msg[v] == ' ' || msg[v] == '\t')) {
            v++;
        }
        return len - v >= sizeof kAlive - 1 && strncasecmp(msg + v, kAlive, sizeof kAlive - 1) == 0;
    }
    return false;
}

int64_t NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

void Restart() {
    std::lock_guard<std::mutex> lock(g_lock);
    g_started = false;
}

bool Pass(const void *buf, size_t len, const sockaddr *dest, socklen_t dest_len, int64_t now_ms) {
    if (!buf || !ToSsdpGroup(dest, dest_len) || !IsAlive(static_cast<const char *>(buf), len)) {
        return true;
    }
    std::lock_guard<std::mutex> lock(g_lock);
    int64_t since = now_ms - g_round_ms;
    if (g_started && since < kRoundMs) {
        return true;
    }
    if (g_started && since < kRepeatSeconds * int64_t{1000} - kEarlyMs) {
        return false;
    }
    g_started = true;
    g_round_ms = now_ms;
    return true;
}

}  // namespace ssdp_pace
}  // namespace render

// The process's sendto: the stack's sends come through here (the stack
// opens a fresh socket for each round, so there is no socket to take over).
extern "C" ssize_t sendto(int fd, const void *buf, size_t len, int flags,
                          const struct sockaddr *dest, socklen_t dest_len) {
    using SendTo = ssize_t (*)(int, const void *, size_t, int, const struct sockaddr *, socklen_t);
    static const SendTo real = reinterpret_cast<SendTo>(dlsym(RTLD_NEXT, "sendto"));
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    if (!render::ssdp_pace::Pass(buf, len, dest, dest_len, render::ssdp_pace::NowMs())) {
        return static_cast<ssize_t>(len);
    }
    return real(fd, buf, len, flags, dest, dest_len);
}
