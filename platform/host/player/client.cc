// Client side of the player service: each handle holds a request connection
// (fd_sync) and, when it has a callback, a snapshot connection (fd_async) read
// by the handle's own thread, so a callback may call back into the service.
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>

#include "platform/host/player/wire.h"
#include "platform/player.h"

using namespace playerwire;

namespace {

// A daemon that does not answer within this is treated as gone.
constexpr int kReplyTimeoutSec = 5;

struct Handle {
    player_handler_t pub;  // first: callers see only this
    pthread_mutex_t lock;  // one request at a time on fd_sync
    bool has_thread;
    // Set when the handle is released from its own callback: the thread then
    // frees it once the callback returns.
    std::atomic<bool> self_release;
};

Handle *Priv(player_handler_t *h) {
    return reinterpret_cast<Handle *>(h);
}

void SetTimeouts(int fd, int sec) {
    struct timeval tv {
        sec, 0
    };
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

int Connect() {
    const char *path = getenv(kSocketEnv);
    if (path == nullptr || path[0] == '\0')
        path = kDefaultSocket;
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (strlen(path) >= sizeof addr.sun_path)
        return -1;
    strcpy(addr.sun_path, path);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // The send timeout also bounds connect on a Unix socket whose backlog is full.
    SetTimeouts(fd, kReplyTimeoutSec);
    int rc;
    do {
        rc = connect(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// One request and its reply. The reply's int32 result goes to *result, any
// bytes after it to extra. A broken stream closes fd_sync for good.
bool CallLocked(Handle *h, uint16_t op, const void *payload, uint32_t len, int32_t *result,
                void *extra, uint32_t extra_cap, uint32_t *extra_len) {
    int fd = h->pub.fd_sync;
    if (fd < 0)
        return false;
    char reply[sizeof(int32_t) + kMaxPayload];
    uint16_t rop = 0;
    uint32_t rlen = 0;
    if (!SendFrame(fd, op, payload, len) || !RecvFrame(fd, &rop, reply, sizeof reply, &rlen) ||
        rop != kReply || rlen < sizeof(int32_t) || rlen - sizeof(int32_t) > extra_cap) {
        close(fd);
        h->pub.fd_sync = -1;
        return false;
    }
    memcpy(result, reply, sizeof(int32_t));
    if (extra_len != nullptr) {
        *extra_len = rlen - sizeof(int32_t);
        if (*extra_len > 0)
            memcpy(extra, reply + sizeof(int32_t), *extra_len);
    }
    return true;
}

bool Call(player_handler_t *pub, uint16_t op, const void *payload, uint32_t len, int32_t *result,
          void *extra = nullptr, uint32_t extra_cap = 0, uint32_t *extra_len = nullptr) {
    if (pub == nullptr)
        return false;
    Handle *h = Priv(pub);
    pthread_mutex_lock(&h->lock);
    bool ok = CallLocked(h, op, payload, len, result, extra, extra_cap, extra_len);
    pthread_mutex_unlock(&h->lock);
    return ok;
}

int Simple(player_handler_t *pub, uint16_t op) {
    int32_t r = -1;
    return Call(pub, op, nullptr, 0, &r) ? r : -1;
}

int WithInt(player_handler_t *pub, uint16_t op, int value) {
    int32_t v = value;
    int32_t r = -1;
    return Call(pub, op, &v, sizeof v, &r) ? r : -1;
}

int WithUrl(player_handler_t *pub, uint16_t op, const char *url) {
    if (url == nullptr)
        return -1;
    size_t n = strnlen(url, PLAYER_URL_MAX + 1);
    if (n == 0 || n > PLAYER_URL_MAX)
        return -1;
    int32_t r = -1;
    return Call(pub, op, url, static_cast<uint32_t>(n), &r) ? r : -1;
}

void Destroy(Handle *h) {
    if (h->pub.fd_sync >= 0)
        close(h->pub.fd_sync);
    if (h->pub.fd_async >= 0)
        close(h->pub.fd_async);
    pthread_mutex_destroy(&h->lock);
    delete h;
}

void *HandlerThread(void *arg) {
    Handle *h = static_cast<Handle *>(arg);
    for (;;) {
        WireSnapshot w;
        uint16_t op = 0;
        uint32_t len = 0;
        if (!RecvFrame(h->pub.fd_async, &op, &w, sizeof w, &len))
            break;
        if (op != kSnapshot || len != sizeof w)
            break;
        if (h->pub._service_stop)
            break;
        player_snapshot_t s;
        memset(&s, 0, sizeof s);
        memcpy(s.uuid, w.uuid, sizeof s.uuid);
        s.uuid[sizeof s.uuid - 1] = '\0';
        s.ch_num = w.ch_num;
        s.status = static_cast<player_status_t>(w.status);
        s.st_code = w.st_code;
        s.position = w.position;
        s.duration = w.duration;
        s.change_by_seek = w.change_by_seek != 0;
        h->pub.callback(&s, &h->pub, h->pub.param);
        if (h->self_release.load())
            break;
    }
    if (h->self_release.load())
        Destroy(h);
    return nullptr;
}

}  // namespace

extern "C" {

player_handler_t *orvan_player_handler_get(const char *uuid, player_callback_t callback,
                                           void *param) {
    if (uuid == nullptr || uuid[0] == '\0')
        return nullptr;
    Handle *h = new Handle();
    memset(&h->pub, 0, sizeof h->pub);
    h->pub.fd_sync = -1;
    h->pub.fd_async = -1;
    h->pub.callback = callback;
    h->pub.param = param;
    h->has_thread = false;
    h->self_release = false;
    strncpy(h->pub.uuid, uuid, sizeof h->pub.uuid - 1);
    pthread_mutex_init(&h->lock, nullptr);

    h->pub.fd_sync = Connect();
    int32_t r = -1;
    RegisterReply reg{};
    uint32_t got = 0;
    if (h->pub.fd_sync < 0 ||
        !CallLocked(h, kRegister, h->pub.uuid, static_cast<uint32_t>(strlen(h->pub.uuid)), &r, &reg,
                    sizeof reg, &got) ||
        r != 0 || got != sizeof reg) {
        Destroy(h);
        return nullptr;
    }
    if (callback != nullptr) {
        h->pub.fd_async = Connect();
        AttachRequest att{reg.id, 0, reg.cookie};
        char reply[sizeof(int32_t)];
        uint16_t op = 0;
        uint32_t len = 0;
        if (h->pub.fd_async < 0 || !SendFrame(h->pub.fd_async, kAttach, &att, sizeof att) ||
            !RecvFrame(h->pub.fd_async, &op, reply, sizeof reply, &len) || op != kReply ||
            len != sizeof reply) {
            Destroy(h);
            return nullptr;
        }
        memcpy(&r, reply, sizeof r);
        if (r != 0) {
            Destroy(h);
            return nullptr;
        }
        // Snapshots come whenever the player changes: wait for them without limit.
        SetTimeouts(h->pub.fd_async, 0);
        if (pthread_create(&h->pub.handler_thread, nullptr, HandlerThread, h) != 0) {
            Destroy(h);
            return nullptr;
        }
        h->has_thread = true;
    }
    return &h->pub;
}

int orvan_player_handler_put(player_handler_t *pub) {
    if (pub == nullptr)
        return 0;
    Handle *h = Priv(pub);
    pub->_service_stop = 1;
    if (!h->has_thread) {
        Destroy(h);
        return 0;
    }
    if (pthread_equal(pthread_self(), pub->handler_thread)) {
        // Released from its own callback: the thread finishes the job.
        pthread_detach(pub->handler_thread);
        h->self_release = true;
        return 0;
    }
    shutdown(pub->fd_async, SHUT_RDWR);
    pthread_join(pub->handler_thread, nullptr);
    Destroy(h);
    return 0;
}

int orvan_player_playurl(player_handler_t *h, const char *url) {
    return WithUrl(h, kPlay, url);
}

int orvan_player_cacheurl(player_handler_t *h, const char *url) {
    return WithUrl(h, kCache, url);
}

int orvan_player_pause(player_handler_t *h) {
    return Simple(h, kPause);
}

int orvan_player_resume(player_handler_t *h) {
    return Simple(h, kResume);
}

int orvan_player_stop(player_handler_t *h) {
    return Simple(h, kStop);
}

int orvan_player_seek(player_handler_t *h, int seconds) {
    return WithInt(h, kSeek, seconds);
}

int orvan_player_getpos(player_handler_t *h) {
    return Simple(h, kGetPos);
}

int orvan_player_getduration(player_handler_t *h) {
    return Simple(h, kGetDuration);
}

player_status_t orvan_player_getstatus(player_handler_t *h) {
    int32_t r = -1;
    if (!Call(h, kGetStatus, nullptr, 0, &r) || r < PLAYER_UNKNOWN || r > AOSWITCH_FAIL)
        return PLAYER_UNKNOWN;
    return static_cast<player_status_t>(r);
}

char *orvan_player_getuuid(player_handler_t *h) {
    int32_t r = -1;
    char name[PLAYER_UUID_LEN];
    uint32_t n = 0;
    if (!Call(h, kGetUuid, nullptr, 0, &r, name, sizeof name - 1, &n) || r != 0 || n == 0)
        return nullptr;
    char *out = static_cast<char *>(malloc(n + 1));
    if (out == nullptr)
        return nullptr;
    memcpy(out, name, n);
    out[n] = '\0';
    return out;
}

int orvan_player_stopall(player_handler_t *h, int force) {
    return WithInt(h, kStopAll, force);
}

int orvan_player_volget(player_handler_t *h) {
    return Simple(h, kVolGet);
}

int orvan_player_volset(player_handler_t *h, int volume) {
    return WithInt(h, kVolSet, volume);
}

}  // extern "C"
