// Client side of the player service: each handle holds a request connection
// (fd_sync) and, when it has a callback, a snapshot connection (fd_async) read
// by the handle's own thread, so a callback may call back into the service.
// A handle outlives its connections: a request connection that broke or timed
// out is replaced on the next call (rebound to the same registration, or a new
// registration under the same name when the daemon no longer knows it), and
// the thread re-attaches a snapshot stream that ended, e.g. after a restart.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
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
// Pause between attempts to reach a restarted service.
constexpr int kReconnectMs = 100;

struct Handle {
    player_handler_t pub;  // first: callers see only this
    // One request at a time on fd_sync; also guards the registration below
    // and every change of fd_sync and fd_async.
    pthread_mutex_t lock;
    uint32_t id;  // the daemon's registration; 0 when there is none to rebind to
    uint64_t cookie;
    bool has_thread;
    // The snapshot stream of a newer registration, for the thread to take up
    // once the current one has ended.
    int next_async;
    int wake[2];  // written once on release: stops the thread's waits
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

// Reads the int32 result of a reply and up to cap bytes after it.
bool RecvReply(int fd, int32_t *result, void *extra, uint32_t cap, uint32_t *extra_len) {
    char reply[sizeof(int32_t) + kMaxPayload];
    uint16_t rop = 0;
    uint32_t rlen = 0;
    if (!RecvFrame(fd, &rop, reply, sizeof reply, &rlen) || rop != kReply ||
        rlen < sizeof(int32_t) || rlen - sizeof(int32_t) > cap)
        return false;
    memcpy(result, reply, sizeof(int32_t));
    if (extra_len != nullptr) {
        *extra_len = rlen - sizeof(int32_t);
        if (*extra_len > 0)
            memcpy(extra, reply + sizeof(int32_t), *extra_len);
    }
    return true;
}

void DropSyncLocked(Handle *h) {
    if (h->pub.fd_sync >= 0)
        close(h->pub.fd_sync);
    h->pub.fd_sync = -1;
}

// Between calls nothing may arrive on fd_sync: anything readable there is
// the end of the stream (a daemon that went), so no request is sent on it.
void DropIfEndedLocked(Handle *h) {
    if (h->pub.fd_sync < 0)
        return;
    struct pollfd p {
        h->pub.fd_sync, POLLIN, 0
    };
    if (poll(&p, 1, 0) != 0)
        DropSyncLocked(h);
}

// A snapshot connection attached to the handle's registration, or -1.
int AttachLocked(Handle *h) {
    int fd = Connect();
    if (fd < 0)
        return -1;
    AttachRequest att{h->id, 0, h->cookie};
    int32_t r = -1;
    if (!SendFrame(fd, kAttach, &att, sizeof att) || !RecvReply(fd, &r, nullptr, 0, nullptr) ||
        r != 0) {
        close(fd);
        return -1;
    }
    // Snapshots come whenever the player changes: wait for them without limit.
    SetTimeouts(fd, 0);
    return fd;
}

// Gives the handle a working request connection: a fresh one rebound to its
// registration, or registered anew under the handle's name when the daemon
// does not know the old one. The old connection is never read again, so no
// late reply of it can reach a later call.
bool EnsureSyncLocked(Handle *h) {
    DropIfEndedLocked(h);
    if (h->pub.fd_sync >= 0)
        return true;
    int fd = Connect();
    if (fd < 0)
        return false;
    int32_t r = -1;
    if (h->id != 0) {
        AttachRequest rb{h->id, 0, h->cookie};
        if (!SendFrame(fd, kRebind, &rb, sizeof rb) || !RecvReply(fd, &r, nullptr, 0, nullptr)) {
            close(fd);
            return false;
        }
        if (r == 0) {
            h->pub.fd_sync = fd;
            return true;
        }
        h->id = 0;
    }
    RegisterReply reg{};
    uint32_t got = 0;
    if (!SendFrame(fd, kRegister, h->pub.uuid, static_cast<uint32_t>(strlen(h->pub.uuid))) ||
        !RecvReply(fd, &r, &reg, sizeof reg, &got) || r != 0 || got != sizeof reg || reg.id == 0) {
        close(fd);
        return false;
    }
    h->id = reg.id;
    h->cookie = reg.cookie;
    h->pub.fd_sync = fd;
    if (h->has_thread) {
        // Attached before any request goes out, so none of its snapshots is
        // lost; the old stream, of a registration that is gone, is ended.
        int afd = AttachLocked(h);
        if (afd < 0) {
            DropSyncLocked(h);
            h->id = 0;
            return false;
        }
        if (h->next_async >= 0)
            close(h->next_async);
        h->next_async = afd;
        if (h->pub.fd_async >= 0)
            shutdown(h->pub.fd_async, SHUT_RDWR);
    }
    return true;
}

// One request and its reply. The reply's int32 result goes to *result, any
// bytes after it to extra. A request connection that fails or times out is
// closed; the next call opens another.
bool CallLocked(Handle *h, uint16_t op, const void *payload, uint32_t len, int32_t *result,
                void *extra, uint32_t extra_cap, uint32_t *extra_len) {
    if (!EnsureSyncLocked(h))
        return false;
    if (!SendFrame(h->pub.fd_sync, op, payload, len) ||
        !RecvReply(h->pub.fd_sync, result, extra, extra_cap, extra_len)) {
        DropSyncLocked(h);
        return false;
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
    if (h->next_async >= 0)
        close(h->next_async);
    for (int fd : h->wake) {
        if (fd >= 0)
            close(fd);
    }
    pthread_mutex_destroy(&h->lock);
    delete h;
}

// The release flag: set once by orvan_player_handler_put, read by the
// handle's thread between its waits.
bool Stopping(const Handle *h) {
    return __atomic_load_n(&h->pub._service_stop, __ATOMIC_ACQUIRE) != 0;
}

// True when the handle is being released.
bool Sleep(Handle *h, int ms) {
    struct pollfd p {
        h->wake[0], POLLIN, 0
    };
    int rc;
    do {
        rc = poll(&p, 1, ms);
    } while (rc < 0 && errno == EINTR);
    return rc > 0 || Stopping(h);
}

// After the snapshot stream ended with no newer one to take up: the daemon
// dropped the registration it belonged to (or is gone), so register again.
void ReattachLocked(Handle *h) {
    DropSyncLocked(h);
    h->id = 0;
    EnsureSyncLocked(h);
}

void *HandlerThread(void *arg) {
    Handle *h = static_cast<Handle *>(arg);
    while (!Stopping(h)) {
        if (h->pub.fd_async < 0) {
            if (Sleep(h, kReconnectMs))
                break;
            pthread_mutex_lock(&h->lock);
            if (h->next_async < 0)
                ReattachLocked(h);
            h->pub.fd_async = h->next_async;
            h->next_async = -1;
            pthread_mutex_unlock(&h->lock);
            continue;
        }
        struct pollfd p[2] = {{h->pub.fd_async, POLLIN, 0}, {h->wake[0], POLLIN, 0}};
        int rc = poll(p, 2, -1);
        if (rc < 0)
            continue;
        if (p[1].revents != 0)
            break;
        WireSnapshot w;
        uint16_t op = 0;
        uint32_t len = 0;
        if (!RecvFrame(h->pub.fd_async, &op, &w, sizeof w, &len) || op != kSnapshot ||
            len != sizeof w) {
            pthread_mutex_lock(&h->lock);
            close(h->pub.fd_async);
            h->pub.fd_async = h->next_async;
            h->next_async = -1;
            pthread_mutex_unlock(&h->lock);
            continue;
        }
        if (Stopping(h))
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
    h->id = 0;
    h->cookie = 0;
    h->has_thread = callback != nullptr;
    h->next_async = -1;
    h->wake[0] = h->wake[1] = -1;
    h->self_release = false;
    strncpy(h->pub.uuid, uuid, sizeof h->pub.uuid - 1);
    pthread_mutex_init(&h->lock, nullptr);

    if (!EnsureSyncLocked(h)) {
        Destroy(h);
        return nullptr;
    }
    if (h->has_thread) {
        h->pub.fd_async = h->next_async;
        h->next_async = -1;
        if (pipe2(h->wake, O_CLOEXEC) != 0 ||
            pthread_create(&h->pub.handler_thread, nullptr, HandlerThread, h) != 0) {
            h->has_thread = false;
            Destroy(h);
            return nullptr;
        }
    }
    return &h->pub;
}

int orvan_player_handler_put(player_handler_t *pub) {
    if (pub == nullptr)
        return 0;
    Handle *h = Priv(pub);
    __atomic_store_n(&pub->_service_stop, 1, __ATOMIC_RELEASE);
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
    char b = 1;
    ssize_t w = write(h->wake[1], &b, 1);
    (void)w;  // a pipe this new has room for one byte
    // Also ends a snapshot read that is under way.
    pthread_mutex_lock(&h->lock);
    if (pub->fd_async >= 0)
        shutdown(pub->fd_async, SHUT_RDWR);
    pthread_mutex_unlock(&h->lock);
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
