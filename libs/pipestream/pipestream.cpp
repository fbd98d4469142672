/* Local stream server: one listener thread, one client at a time. */
#include "libs/pipestream/pipestream.h"
#include "libs/pipestream/pipestream_internal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

static_assert(sizeof(lostream_head) == 4, "head is two 16-bit words");
static_assert(sizeof(lostream_header) == 32, "an init message is 32 bytes");
static_assert(offsetof(lostream_header, init.buffer_size) == 24, "buffer size words at 24, 28");
static_assert(offsetof(lostream_header, stream.stream_length) == 4, "length follows the head");
static_assert(offsetof(lostream_header, o_space.space) == 4, "space follows the head");

#define LS_ERR(fmt, ...) \
    fprintf(stderr, "[LocalStream][Error] -%d- %s. " fmt "\n", __LINE__, __func__, ##__VA_ARGS__)
#define LS_INFO(fmt, ...)                                                             \
    do {                                                                              \
        fprintf(stdout, "[LocalStream][Info] -%d- %s. " fmt "\n", __LINE__, __func__, \
                ##__VA_ARGS__);                                                       \
        fflush(stdout);                                                               \
    } while (0)

using namespace pipestream;

namespace {

bool quit_pending(lostream *s, int timeout_ms) {
    struct pollfd p = {s->quit_pipe[0], POLLIN, 0};
    return poll(&p, 1, timeout_ms) > 0 && (p.revents & POLLIN);
}

// Reads up to n bytes, waiting for all of them unless the peer closes first.
// The quit pipe is watched meanwhile, so a silent client never holds up uninit.
// Returns the bytes read, -1 on a socket error, -2 when quit is pending.
ssize_t recv_full(lostream *s, void *buf, size_t n) {
    size_t have = 0;
    while (have < n) {
        // What is there already is taken without a wait.
        ssize_t got = recv(s->client_fd, static_cast<char *>(buf) + have, n - have, MSG_DONTWAIT);
        if (got > 0) {
            have += static_cast<size_t>(got);
            continue;
        }
        if (got == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
        struct pollfd p[2] = {{s->client_fd, POLLIN, 0}, {s->quit_pipe[0], POLLIN, 0}};
        int r = poll(p, 2, -1);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (p[1].revents & POLLIN) {
            return -2;
        }
        if (p[0].revents & POLLNVAL) {
            return -1;
        }
    }
    return static_cast<ssize_t>(have);
}

// A failed reply: the peer that left is only gone; anything else is an error.
Result send_reply(lostream *s, const void *buf, size_t n, const char *what) {
    size_t done = 0;
    while (done < n) {
        ssize_t r =
            send(s->client_fd, static_cast<const char *>(buf) + done, n - done, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            int e = r < 0 ? errno : EPIPE;
            LS_ERR("%s: %s", what, strerror(e));
            return (e == EPIPE || e == ECONNRESET) ? kGone : kError;
        }
        done += static_cast<size_t>(r);
    }
    return kOk;
}

// Receives one block into the owner's buffers; never writes beyond a grant.
Result receive_block(lostream *s, lostream_header *h) {
    int32_t length = h->stream.stream_length;
    if (length < 0) {
        LS_ERR("stream length %d refused", length);
        return kGone;
    }
    int32_t count = 0;
    bool peer_closed = false;
    while (count < length && !peer_closed) {
        lostream_buffer b = {nullptr, length - count, 0};
        if (s->callbacks.get_buffer(&b, s->param) < 0 || (b.granted > 0 && !b.addr)) {
            LS_ERR("lostream get buffer failed");
            return kError;
        }
        if (b.granted <= 0) {
            if (quit_pending(s, 1))
                return kQuit;  // the owner has no room yet
            continue;
        }
        int32_t want = b.granted < length - count ? b.granted : length - count;
        ssize_t got = recv_full(s, b.addr, static_cast<size_t>(want));
        if (got == -2)
            return kQuit;
        if (got < 0)
            return kGone;
        count += static_cast<int32_t>(got);
        peer_closed = got < want;
    }
    h->head.flag = 1;
    h->stream.stream_length = count;
    if (s->callbacks.stream) {
        s->callbacks.stream(h, count, s->param);
    }
    if (h->stream.stream_length != count) {
        LS_ERR("len != h.stream.stream_length");
        return kGone;
    }
    if (peer_closed) {
        return kGone;  // nobody left to read the reply
    }
    return send_reply(s, h, 8, "send stream reply");
}

}  // namespace

Result pipestream::handle_request(lostream *s) {
    lostream_header h;
    memset(&h, 0, sizeof(h));
    ssize_t got = recv_full(s, &h, sizeof(h.head));
    if (got == -2)
        return kQuit;
    if (got != static_cast<ssize_t>(sizeof(h.head)))
        return kGone;
    switch (h.head.type) {
        case LOSTREAM_INIT:
            got = recv_full(s, h.raw + sizeof(h.head), sizeof(h) - sizeof(h.head));
            if (got == -2)
                return kQuit;
            if (got != static_cast<ssize_t>(sizeof(h) - sizeof(h.head)))
                return kGone;
            h.head.flag = 1;
            h.init.buffer_size[0] = s->buffer_size;
            h.init.buffer_size[1] = s->buffer_size;
            if (s->callbacks.init) {
                s->callbacks.init(&h, s->param);
            }
            return send_reply(s, &h, sizeof(h), "send init reply");
        case LOSTREAM_STREAM:
            got = recv_full(s, &h.stream.stream_length, sizeof(h.stream.stream_length));
            if (got == -2)
                return kQuit;
            if (got != static_cast<ssize_t>(sizeof(h.stream.stream_length)))
                return kGone;
            return receive_block(s, &h);
        case LOSTREAM_STOP: {
            LS_INFO("lostream get stop");
            h.head.flag = 1;
            if (s->callbacks.stop) {
                s->callbacks.stop(nullptr, s->param);
            }
            Result r = send_reply(s, &h, sizeof(h.head), "send stop reply");
            return r == kOk ? kStop : r;
        }
        case LOSTREAM_O_SPACE:
            h.head.flag = 1;
            h.o_space.space = s->buffer_size;
            if (s->callbacks.o_space) {
                s->callbacks.o_space(&h, s->param);
                if (h.o_space.space > s->buffer_size) {
                    h.o_space.space = s->buffer_size;
                }
            }
            return send_reply(s, &h, 8, "send o_space reply");
        case LOSTREAM_NOP:
            return kOk;
        default:
            LS_ERR("fore head type not defined");
            return kOk;
    }
}

namespace {

void close_client(lostream *s, bool tell_owner) {
    if (s->client_fd < 0)
        return;
    close(s->client_fd);
    s->client_fd = -1;
    if (tell_owner && s->callbacks.stop) {
        s->callbacks.stop(nullptr, s->param);
    }
}

void *listener(void *arg) {
    lostream *s = static_cast<lostream *>(arg);
    for (;;) {
        struct pollfd p[2] = {{s->quit_pipe[0], POLLIN, 0},
                              {s->client_fd >= 0 ? s->client_fd : s->listen_fd, POLLIN, 0}};
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            LS_ERR("wait: %s", strerror(errno));
            close_client(s, true);
            break;
        }
        if (p[0].revents & POLLIN) {
            char byte;
            if (read(s->quit_pipe[0], &byte, 1) < 0) {
                LS_ERR("local stream pipe read: %s", strerror(errno));
            }
            close_client(s, true);
            LS_INFO("local stream thread quit");
            break;
        }
        if (!p[1].revents)
            continue;
        if (s->client_fd < 0) {
            int fd = accept4(s->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                LS_ERR("accept: %s", strerror(errno));
                break;
            }
            s->client_fd = fd;
            continue;
        }
        Result r = handle_request(s);
        if (r == kStop) {
            close_client(s, false);
        } else if (r == kGone) {
            close_client(s, true);
        } else if (r == kError) {
            close_client(s, true);
            LS_ERR("socket error out");
            break;
        } else if (r == kQuit) {
            close_client(s, true);
            LS_INFO("local stream thread quit");
            break;
        }
    }
    close(s->listen_fd);
    s->listen_fd = -1;
    unlink(s->path);
    return nullptr;
}

}  // namespace

extern "C" lostream *orvan_local_stream_create(const char *path, int32_t buffer_size) {
    if (!path) {
        LS_ERR("Unix domain path unknown");
        return nullptr;
    }
    lostream *s = static_cast<lostream *>(calloc(1, sizeof(lostream)));
    if (!s)
        return nullptr;
    s->path = strdup(path);
    if (!s->path) {
        free(s);
        return nullptr;
    }
    s->listen_fd = -1;
    s->buffer_size = buffer_size;
    s->client_fd = -1;
    s->quit_pipe[0] = s->quit_pipe[1] = -1;
    return s;
}

extern "C" void orvan_local_stream_release(lostream *s) {
    if (!s)
        return;
    free(s->path);
    free(s);
}

extern "C" int orvan_local_stream_init(lostream *s, const lostream_callbacks *callbacks,
                                       void *param) {
    if (!s)
        return -1;
    if (!callbacks) {
        LS_ERR("stream callbacks is (null)");
        return -1;
    }
    if (!callbacks->get_buffer) {
        LS_ERR("get buffer function is (null)");
        return -1;
    }
    if (s->quit_pipe[0] >= 0) {
        LS_ERR("local stream already started");
        return -1;
    }
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    if (strlen(s->path) >= sizeof(addr.sun_path)) {
        LS_ERR("bind unix domain: %s", strerror(ENAMETOOLONG));
        return -1;
    }
    memcpy(addr.sun_path, s->path, strlen(s->path) + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        LS_ERR("get socket: %s", strerror(errno));
        return -1;
    }
    int one = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) < 0) {
        LS_ERR("set socket reuseaddr: %s", strerror(errno));
        close(fd);
        return -1;
    }
    unlink(s->path);
    if (bind(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr)) < 0) {
        LS_ERR("bind unix domain: %s", strerror(errno));
        close(fd);
        return -1;
    }
    if (listen(fd, 15) < 0) {
        LS_ERR("set socket listen: %s", strerror(errno));
        close(fd);
        unlink(s->path);
        return -1;
    }
    if (pipe2(s->quit_pipe, O_CLOEXEC) < 0) {
        LS_ERR("create listen pipe: %s", strerror(errno));
        s->quit_pipe[0] = s->quit_pipe[1] = -1;
        close(fd);
        unlink(s->path);
        return -1;
    }
    s->listen_fd = fd;
    s->client_fd = -1;
    s->callbacks = *callbacks;
    s->param = param;
    int e = pthread_create(&s->thread, nullptr, listener, s);
    if (e != 0) {
        LS_ERR("create listen pthread: %s", strerror(e));
        close(s->quit_pipe[0]);
        close(s->quit_pipe[1]);
        s->quit_pipe[0] = s->quit_pipe[1] = -1;
        close(fd);
        s->listen_fd = -1;
        unlink(s->path);
        return -1;
    }
    return 0;
}

extern "C" void orvan_local_stream_uninit(lostream *s) {
    if (!s || s->quit_pipe[1] < 0)
        return;
    char byte = 'q';
    if (write(s->quit_pipe[1], &byte, 1) != 1) {
        LS_ERR("local stream pipe write: %s", strerror(errno));
    }
    pthread_join(s->thread, nullptr);
    close(s->quit_pipe[0]);
    close(s->quit_pipe[1]);
    s->quit_pipe[0] = s->quit_pipe[1] = -1;
}
