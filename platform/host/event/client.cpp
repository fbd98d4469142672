// Client side of the event service: subscriptions with a reader thread each,
// and sending through one connection per process.
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <new>

#include "platform/event.h"
#include "platform/host/event/event_private.h"
#include "platform/host/event/wire.h"

namespace {

using eventwire::Header;

constexpr int kReplyTimeoutMs = 5000;
// Pause between attempts to reach a restarted service.
constexpr int kReconnectMs = 100;
constexpr size_t kPathMax = 108;

long long NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// Receives one message into buf (cap bytes) within timeout_ms (negative: no
// limit). Its real length, 0 on end of stream, -1 on error, -2 on timeout.
ssize_t RecvWithin(int fd, void *buf, size_t cap, int timeout_ms) {
    long long deadline = timeout_ms < 0 ? 0 : NowMs() + timeout_ms;
    for (;;) {
        int wait = -1;
        if (timeout_ms >= 0) {
            long long left = deadline - NowMs();
            if (left < 0) {
                return -2;
            }
            wait = static_cast<int>(left);
        }
        pollfd p{fd, POLLIN, 0};
        int rc = poll(&p, 1, wait);
        if (rc < 0 && errno == EINTR) {
            continue;
        }
        if (rc < 0) {
            return -1;
        }
        if (rc == 0) {
            return -2;
        }
        ssize_t n = recv(fd, buf, cap, MSG_TRUNC);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        return n;
    }
}

// Buffer for any message the daemon sends.
struct Incoming {
    union {
        Header h;
        unsigned char bytes[sizeof(Header) + eventwire::kReasonMax + sizeof(orvan_event)];
    };
};

// Connects and subscribes; the descriptor once the service has confirmed.
int Subscribe(const char *path) {
    int fd = eventwire::Connect(path);
    if (fd < 0) {
        return -1;
    }
    Incoming in;
    if (eventwire::SendMessage(fd, eventwire::kSubscribe, 0, 0, nullptr, 0) &&
        RecvWithin(fd, &in, sizeof in, kReplyTimeoutMs) == static_cast<ssize_t>(sizeof(Header)) &&
        in.h.op == eventwire::kSubscribed) {
        return fd;
    }
    close(fd);
    return -1;
}

// The caller's event_handler is the first member, so the pointer handed out
// is the subscription itself.
struct Subscription {
    event_handler pub;
    pthread_t thread;
    int wakefd;
    char path[kPathMax];
    std::atomic<bool> closing{false};
    // Set when the callback itself released the subscription: the reader
    // thread then frees it once the callback has returned.
    std::atomic<bool> orphaned{false};
};

void FreeSubscription(Subscription *s) {
    if (s->pub.sockfd >= 0) {
        close(s->pub.sockfd);
    }
    close(s->wakefd);
    delete s;
}

// Waits up to ms for the release signal; true when it came.
bool WaitWake(Subscription *s, int ms) {
    pollfd p{s->wakefd, POLLIN, 0};
    return poll(&p, 1, ms) > 0;
}

void *ReaderMain(void *arg) {
    Subscription *s = static_cast<Subscription *>(arg);
    Incoming in;
    while (!s->closing.load()) {
        if (s->pub.sockfd < 0) {
            // The service went away: subscribe again once it is back.
            if (WaitWake(s, kReconnectMs)) {
                break;
            }
            s->pub.sockfd = Subscribe(s->path);
            continue;
        }
        pollfd p[2] = {{s->pub.sockfd, POLLIN, 0}, {s->wakefd, POLLIN, 0}};
        int rc = poll(p, 2, -1);
        if (rc < 0) {
            continue;
        }
        if (p[1].revents) {
            break;
        }
        ssize_t n = recv(s->pub.sockfd, &in, sizeof in, MSG_TRUNC | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n <= 0) {
            close(s->pub.sockfd);
            s->pub.sockfd = -1;
            continue;
        }
        if (static_cast<size_t>(n) != eventwire::kEventMessage || in.h.op != eventwire::kDeliver) {
            continue;
        }
        orvan_event ev;
        memcpy(&ev, in.bytes + sizeof(Header), sizeof ev);
        uint32_t flags = in.h.flags;
        uint64_t seq = in.h.seq;
        s->pub.callback(ev, s->pub.param);
        if (flags & eventwire::kFlagWait) {
            eventwire::SendMessage(s->pub.sockfd, eventwire::kAck, 0, seq, nullptr, 0);
        }
    }
    if (s->orphaned.load()) {
        FreeSubscription(s);
    }
    return nullptr;
}

// Sends ev on fd and waits for the service's verdict.
eventclient::SendResult Request(int fd, const orvan_event &ev, uint32_t flags, uint64_t *seq,
                                char *reason, size_t reason_len) {
    if (!eventwire::SendMessage(fd, eventwire::kSend, flags, 0, &ev, sizeof ev)) {
        return eventclient::kUnreachable;
    }
    Incoming in;
    ssize_t n = RecvWithin(fd, &in, sizeof in, kReplyTimeoutMs);
    if (n < static_cast<ssize_t>(sizeof(Header)) || static_cast<size_t>(n) > sizeof in) {
        return eventclient::kUnreachable;
    }
    if (in.h.op == eventwire::kAccepted) {
        *seq = in.h.seq;
        return eventclient::kSent;
    }
    if (in.h.op == eventwire::kRefused) {
        if (reason && reason_len) {
            size_t len = static_cast<size_t>(n) - sizeof(Header);
            if (len > reason_len - 1) {
                len = reason_len - 1;
            }
            memcpy(reason, in.bytes + sizeof(Header), len);
            reason[len] = '\0';
        }
        return eventclient::kRefused;
    }
    return eventclient::kUnreachable;
}

// The process's sending connection, reopened after a fork, a broken service
// or a change of socket path.
pthread_mutex_t g_send_lock = PTHREAD_MUTEX_INITIALIZER;
int g_send_fd = -1;
pid_t g_send_pid = 0;
char g_send_path[kPathMax];

void DropSendConnection() {
    if (g_send_fd >= 0 && g_send_pid == getpid()) {
        close(g_send_fd);
    }
    g_send_fd = -1;
}

bool OpenSendConnection(const char *path) {
    g_send_fd = eventwire::Connect(path);
    if (g_send_fd < 0) {
        return false;
    }
    g_send_pid = getpid();
    strncpy(g_send_path, path, sizeof g_send_path - 1);
    g_send_path[sizeof g_send_path - 1] = '\0';
    return true;
}

}  // namespace

namespace eventclient {

SendResult Send(const orvan_event &ev, bool wait, int timeout_ms, char *reason, size_t reason_len) {
    int fd = eventwire::Connect(eventwire::SocketPath());
    if (fd < 0) {
        return kUnreachable;
    }
    uint64_t seq = 0;
    SendResult r = Request(fd, ev, wait ? eventwire::kFlagWait : 0, &seq, reason, reason_len);
    while (r == kSent && wait) {
        Incoming in;
        ssize_t n = RecvWithin(fd, &in, sizeof in, timeout_ms);
        if (n == -2) {
            r = kTimedOut;
        } else if (n != static_cast<ssize_t>(sizeof(Header))) {
            r = kUnreachable;
        } else if (in.h.op == eventwire::kDone && in.h.seq == seq) {
            break;
        }
    }
    close(fd);
    return r;
}

}  // namespace eventclient

extern "C" {

event_handler *orvan_event_handler_get(EventCallback callback, void *param) {
    const char *path = eventwire::SocketPath();
    if (!callback || strlen(path) >= kPathMax) {
        return nullptr;
    }
    Subscription *s = new (std::nothrow) Subscription;
    if (!s) {
        return nullptr;
    }
    memcpy(s->path, path, strlen(path) + 1);
    s->pub.callback = callback;
    s->pub.param = param;
    s->wakefd = eventfd(0, EFD_CLOEXEC);
    s->pub.sockfd = s->wakefd < 0 ? -1 : Subscribe(path);
    if (s->pub.sockfd < 0 || pthread_create(&s->thread, nullptr, ReaderMain, s) != 0) {
        if (s->wakefd >= 0) {
            close(s->wakefd);
        }
        if (s->pub.sockfd >= 0) {
            close(s->pub.sockfd);
        }
        delete s;
        return nullptr;
    }
    return &s->pub;
}

void orvan_event_handler_put(event_handler *handler) {
    if (!handler) {
        return;
    }
    Subscription *s = reinterpret_cast<Subscription *>(handler);
    s->closing.store(true);
    uint64_t one = 1;
    if (write(s->wakefd, &one, sizeof one) < 0) {
        // An eventfd write fails only on overflow: the thread is woken anyway.
    }
    if (pthread_equal(pthread_self(), s->thread)) {
        s->orphaned.store(true);
        pthread_detach(s->thread);
        return;
    }
    pthread_join(s->thread, nullptr);
    FreeSubscription(s);
}

int orvan_event_send(orvan_event event) {
    const char *path = eventwire::SocketPath();
    if (strlen(path) >= kPathMax) {
        return -1;
    }
    pthread_mutex_lock(&g_send_lock);
    if (g_send_fd >= 0 && (g_send_pid != getpid() || strcmp(g_send_path, path) != 0)) {
        DropSendConnection();
    }
    eventclient::SendResult r = eventclient::kUnreachable;
    // A connection the service closed since the last send shows only when it
    // is written to: then one fresh connection is tried. A reply that does
    // not come is not retried, since the event may have been taken.
    for (int attempt = 0; attempt < 2 && r == eventclient::kUnreachable; attempt++) {
        bool fresh = g_send_fd < 0;
        if (fresh && !OpenSendConnection(path)) {
            break;
        }
        if (!eventwire::SendMessage(g_send_fd, eventwire::kSend, 0, 0, &event, sizeof event)) {
            DropSendConnection();
            if (fresh) {
                break;
            }
            continue;
        }
        Incoming in;
        ssize_t n = RecvWithin(g_send_fd, &in, sizeof in, kReplyTimeoutMs);
        if (n >= static_cast<ssize_t>(sizeof(Header)) && static_cast<size_t>(n) <= sizeof in &&
            in.h.op == eventwire::kAccepted) {
            r = eventclient::kSent;
        } else if (n >= static_cast<ssize_t>(sizeof(Header)) && in.h.op == eventwire::kRefused) {
            r = eventclient::kRefused;
        } else {
            DropSendConnection();
            break;
        }
    }
    pthread_mutex_unlock(&g_send_lock);
    return r == eventclient::kSent ? 0 : -1;
}

}  // extern "C"
