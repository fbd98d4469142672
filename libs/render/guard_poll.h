// What the parts of the renderer's guard share: one poll loop on one thread.
#ifndef LIBS_RENDER_GUARD_POLL_H
#define LIBS_RENDER_GUARD_POLL_H

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace render {
namespace guard {

using Clock = std::chrono::steady_clock;

// A descriptor to watch in the next round, with what to do when it is ready.
struct Watch {
    int fd;
    short events;
    std::function<void(short revents)> ready;
};

// A non-blocking TCP listener on the loopback address of the family
// (AF_INET or AF_INET6), any port; -1 on failure.
int LoopbackListener(int family);

// A non-blocking connect to addr started; -1 when it failed at once.
int ConnectTo(const struct sockaddr_storage &addr);

// Whether a connect started by ConnectTo succeeded.
bool Connected(int fd);

// Sends what it can of out from *sent on; false when the peer is gone.
bool SendSome(int fd, const std::string &out, size_t *sent);

// Reads what is there into buf, at most up to limit bytes in all; false on
// end of stream or error (what arrived is kept).
bool ReadSome(int fd, std::string *buf, size_t limit);

// A whole answer of the guard itself: status line and empty body.
std::string Answer(int code, const char *reason);

}  // namespace guard
}  // namespace render

#endif
