// playerd: the one player of the device, shared by controllers that connect
// over a Unix-domain socket. A single thread serves every connection and the
// libmpv event queue, so the player state needs no lock.
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <mpv/client.h>

#include "platform/host/player/delays.h"
#include "platform/host/player/wire.h"
#include "platform/volume.h"

using namespace playerwire;

namespace {

constexpr size_t kMaxConnections = 128;
// A peer that lets this much output pile up is not reading: drop it rather
// than let it hold the others up.
constexpr size_t kMaxPending = 256 * 1024;

struct Options {
    std::string socket_path = kDefaultSocket;
    std::string ao = "null";
    std::string audio_device;
    std::string network_timeout = "5";
    std::string delay_settings = playerdelay::kDefaultSettings;
};

// A frame that a test delay holds back until due (CLOCK_MONOTONIC ms).
struct Held {
    int64_t due_ms;
    std::string frame;
};

struct Conn {
    int fd = -1;
    enum Role { kNew, kSync, kAsync } role = kNew;
    uint32_t id = 0;      // the handle this connection belongs to
    uint64_t cookie = 0;  // proves an attach comes from the registering client
    std::string uuid;     // sync connections: the controller's name
    std::string in, out;
    std::deque<Held> held;  // sent after out, in order
    size_t held_bytes = 0;
    int reply_delay_ms = 0;  // for the request being served
    bool dead = false;
};

struct Player {
    mpv_handle *mpv = nullptr;
    player_status_t status = PLAYER_STOPPED;
    std::string controller;
    int64_t entry = 0;  // playlist entry of our current load; 0 when none
    bool loaded = false;
    bool paused = false;
    bool seeking = false;   // next restart comes from a seek
    int pending_seek = -1;  // seek asked for before the file was loaded
    // A seek made while paused: the decoder's clock lags behind the target
    // until playback goes on, so the target is the position until then.
    int paused_seek = -1;
    bool ao_failed = false;  // the audio output reported an error since the load
    // Decoded to its end, the track's last audio still plays out: it has
    // ended for the controller only once the player goes idle.
    bool ending = false;
    int duration = -1;  // of the track that is ending
};

Options g_opt;
Player g_player;
std::map<int, std::unique_ptr<Conn>> g_conns;
uint32_t g_next_id = 1;
int g_wake[2] = {-1, -1};
std::unique_ptr<playerdelay::Delays> g_delays;

int64_t NowMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void Usage() {
    fprintf(stderr,
            "usage: playerd [--socket PATH] [--ao NAME] [--audio-device NAME] "
            "[--network-timeout SECONDS] [--delay-settings FILE]\n");
}

bool ParseArgs(int argc, char **argv) {
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (i + 1 >= argc) {
            Usage();
            return false;
        }
        if (a == "--socket")
            g_opt.socket_path = argv[++i];
        else if (a == "--ao")
            g_opt.ao = argv[++i];
        else if (a == "--audio-device")
            g_opt.audio_device = argv[++i];
        else if (a == "--network-timeout")
            g_opt.network_timeout = argv[++i];
        else if (a == "--delay-settings")
            g_opt.delay_settings = argv[++i];
        else {
            Usage();
            return false;
        }
    }
    return true;
}

// ---- output to peers ----

void Flush(Conn *c) {
    while (!c->out.empty()) {
        ssize_t w = send(c->fd, c->out.data(), c->out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (w <= 0) {
            c->dead = true;
            return;
        }
        c->out.erase(0, static_cast<size_t>(w));
    }
}

// Sends a frame, or holds it delay_ms first; a frame never overtakes one held.
void Queue(Conn *c, uint16_t op, const void *payload, uint32_t len, int delay_ms = 0) {
    if (c->dead)
        return;
    if (c->out.size() + c->held_bytes + sizeof(Header) + len > kMaxPending) {
        fprintf(stderr, "playerd: dropping a client that does not read\n");
        c->dead = true;
        return;
    }
    Header h{len, op, 0};
    std::string frame(reinterpret_cast<const char *>(&h), sizeof h);
    frame.append(static_cast<const char *>(payload), len);
    if (delay_ms > 0 || !c->held.empty()) {
        int64_t due = NowMs() + delay_ms;
        if (!c->held.empty() && c->held.back().due_ms > due)
            due = c->held.back().due_ms;
        c->held_bytes += frame.size();
        c->held.push_back({due, std::move(frame)});
        return;
    }
    c->out += frame;
    Flush(c);
}

// Sends what has become due; gives the time until the next frame held, or -1.
int ReleaseHeld() {
    int64_t now = NowMs();
    int64_t next = -1;
    for (auto &kv : g_conns) {
        Conn *c = kv.second.get();
        bool moved = false;
        while (!c->held.empty() && c->held.front().due_ms <= now) {
            c->out += c->held.front().frame;
            c->held_bytes -= c->held.front().frame.size();
            c->held.pop_front();
            moved = true;
        }
        if (moved && !c->dead)
            Flush(c);
        if (!c->held.empty() && (next < 0 || c->held.front().due_ms - now < next))
            next = c->held.front().due_ms - now;
    }
    return static_cast<int>(next);
}

void Reply(Conn *c, int32_t result, const void *extra = nullptr, uint32_t extra_len = 0) {
    char buf[sizeof(int32_t) + kMaxPayload];
    memcpy(buf, &result, sizeof result);
    if (extra_len > 0)
        memcpy(buf + sizeof result, extra, extra_len);
    Queue(c, kReply, buf, sizeof result + extra_len, c->reply_delay_ms);
}

// ---- player ----

double GetDouble(const char *name) {
    double v = -1;
    if (mpv_get_property(g_player.mpv, name, MPV_FORMAT_DOUBLE, &v) < 0)
        return -1;
    return v;
}

bool Active() {
    return g_player.status == PLAYER_TRANSPORT || g_player.status == PLAYER_PLAYING ||
           g_player.status == PLAYER_PAUSED;
}

int Position() {
    if (!Active())
        return 0;
    if (g_player.ending)
        return g_player.duration > 0 ? g_player.duration : 0;
    if (!g_player.loaded)
        return g_player.pending_seek > 0 ? g_player.pending_seek : 0;
    if (g_player.paused && g_player.paused_seek >= 0)
        return g_player.paused_seek;
    // Seeks land on a sample just short of the second asked for.
    double p = GetDouble("time-pos");
    return p > 0 ? static_cast<int>(floor(p + 0.01)) : 0;
}

int Duration() {
    if (g_player.ending && Active())
        return g_player.duration;
    if (!Active() || !g_player.loaded)
        return -1;
    double d = GetDouble("duration");
    return d >= 0 ? static_cast<int>(lround(d)) : -1;
}

void Broadcast(int st_code, bool by_seek) {
    WireSnapshot w;
    memset(&w, 0, sizeof w);
    strncpy(w.uuid, g_player.controller.c_str(), sizeof w.uuid - 1);
    w.ch_num = 0;
    w.status = g_player.status;
    w.st_code = st_code;
    w.position = Position();
    w.duration = Duration();
    w.change_by_seek = by_seek ? 1 : 0;
    int delay = g_delays->Snapshot(g_player.status, g_player.controller);
    for (auto &kv : g_conns) {
        if (kv.second->role == Conn::kAsync)
            Queue(kv.second.get(), kSnapshot, &w, sizeof w, delay);
    }
}

void SetStatus(player_status_t s, int st_code, bool by_seek) {
    bool changed = s != g_player.status;
    g_player.status = s;
    if (changed || by_seek)
        Broadcast(st_code, by_seek);
}

// Local paths and HTTP(S) URLs only: a URL may come from the network (a DLNA
// control point), and the decoder's other protocols would let it read or
// run what it should not.
bool AcceptableUrl(const std::string &url) {
    if (url.empty() || url.find('\0') != std::string::npos)
        return false;
    if (url[0] == '/')
        return true;
    for (const char *scheme : {"file://", "http://", "https://"}) {
        size_t n = strlen(scheme);
        if (url.size() > n && strncasecmp(url.c_str(), scheme, n) == 0)
            return true;
    }
    return false;
}

int Load(Conn *c, const std::string &url, bool start) {
    if (!AcceptableUrl(url))
        return -1;
    int no = 0, yes = 1;
    mpv_set_property(g_player.mpv, "pause", MPV_FORMAT_FLAG, start ? &no : &yes);
    const char *cmd[] = {"loadfile", url.c_str(), "replace", nullptr};
    mpv_node res;
    if (mpv_command_ret(g_player.mpv, cmd, &res) < 0) {
        fprintf(stderr, "playerd: cannot load %s\n", url.c_str());
        return -1;
    }
    int64_t id = 0;
    if (res.format == MPV_FORMAT_NODE_MAP) {
        for (int i = 0; i < res.u.list->num; i++) {
            if (strcmp(res.u.list->keys[i], "playlist_entry_id") == 0 &&
                res.u.list->values[i].format == MPV_FORMAT_INT64)
                id = res.u.list->values[i].u.int64;
        }
    }
    mpv_free_node_contents(&res);
    g_player.entry = id;
    g_player.loaded = false;
    g_player.paused = !start;
    g_player.seeking = false;
    g_player.pending_seek = -1;
    g_player.paused_seek = -1;
    g_player.ao_failed = false;
    g_player.ending = false;
    g_player.controller = c->uuid;
    g_player.status = PLAYER_TRANSPORT;
    // Always tell everyone: a new controller is news even when the status is not.
    Broadcast(PLAYER_ST_OK, false);
    return 0;
}

void StopPlayback() {
    const char *cmd[] = {"stop", nullptr};
    mpv_command(g_player.mpv, cmd);
    g_player.entry = 0;
    g_player.loaded = false;
    g_player.paused = false;
    g_player.seeking = false;
    g_player.pending_seek = -1;
    g_player.paused_seek = -1;
    g_player.ending = false;
    SetStatus(PLAYER_STOPPED, PLAYER_ST_OK, false);
}

bool Owns(Conn *c) {
    return Active() && g_player.controller == c->uuid;
}

int Pause(Conn *c, bool pause) {
    if (!Owns(c))
        return -1;
    int flag = pause ? 1 : 0;
    if (mpv_set_property(g_player.mpv, "pause", MPV_FORMAT_FLAG, &flag) < 0)
        return -1;
    g_player.paused = pause;
    if (!pause)
        g_player.paused_seek = -1;
    if (g_player.status == PLAYER_PLAYING || g_player.status == PLAYER_PAUSED)
        SetStatus(pause ? PLAYER_PAUSED : PLAYER_PLAYING, PLAYER_ST_OK, false);
    return 0;
}

void DoSeek(int seconds) {
    g_player.paused_seek = g_player.paused ? seconds : -1;
    char target[32];
    snprintf(target, sizeof target, "%d", seconds);
    const char *cmd[] = {"seek", target, "absolute+exact", nullptr};
    mpv_command(g_player.mpv, cmd);
    g_player.seeking = true;
}

int Seek(Conn *c, int seconds) {
    if (!Owns(c))
        return -1;
    if (seconds < 0)
        seconds = 0;
    if (!g_player.loaded) {
        g_player.pending_seek = seconds;
        return 0;
    }
    DoSeek(seconds);
    return 0;
}

bool HasProperty(const char *name) {
    char *v = mpv_get_property_string(g_player.mpv, name);
    bool have = v != nullptr && v[0] != '\0';
    mpv_free(v);
    return have;
}

// Asked when the first restart of a load is handled. Events are handled
// after the fact: on a busy machine a short file may have played out since,
// and the player closes its output once it goes idle. So a missing output
// counts as a failure only when the output said so, or while the file is
// still loaded.
bool HaveAudioOutput() {
    if (HasProperty("current-ao"))
        return true;
    return !g_player.ao_failed && !HasProperty("path");
}

void HandleMpvEvent(mpv_event *e) {
    switch (e->event_id) {
        case MPV_EVENT_FILE_LOADED:
            if (g_player.entry == 0 || g_player.status != PLAYER_TRANSPORT)
                break;
            g_player.loaded = true;
            if (g_player.pending_seek >= 0) {
                DoSeek(g_player.pending_seek);
                g_player.pending_seek = -1;
            }
            g_player.duration = Duration();
            if (g_player.paused)
                SetStatus(PLAYER_PAUSED, PLAYER_ST_OK, false);
            break;
        case MPV_EVENT_PLAYBACK_RESTART: {
            if (g_player.entry == 0 || !g_player.loaded)
                break;
            bool by_seek = g_player.seeking;
            g_player.seeking = false;
            if (g_player.status == PLAYER_TRANSPORT) {
                if (!HaveAudioOutput()) {
                    fprintf(stderr, "playerd: no audio output\n");
                    const char *cmd[] = {"stop", nullptr};
                    mpv_command(g_player.mpv, cmd);
                    g_player.entry = 0;
                    g_player.loaded = false;
                    SetStatus(AOSWITCH_FAIL, PLAYER_ST_ERROR, false);
                    break;
                }
            }
            SetStatus(g_player.paused ? PLAYER_PAUSED : PLAYER_PLAYING, PLAYER_ST_OK, by_seek);
            break;
        }
        case MPV_EVENT_END_FILE: {
            auto *end = static_cast<mpv_event_end_file *>(e->data);
            if (g_player.entry == 0 || end->playlist_entry_id != g_player.entry)
                break;  // an earlier load that was replaced or stopped on purpose
            if (end->reason == MPV_END_FILE_REASON_REDIRECT &&
                end->playlist_insert_num_entries > 0) {
                g_player.entry = end->playlist_insert_id;
                break;
            }
            bool eof = end->reason == MPV_END_FILE_REASON_EOF;
            if (end->reason == MPV_END_FILE_REASON_ERROR)
                fprintf(stderr, "playerd: playback failed: %s\n", mpv_error_string(end->error));
            g_player.entry = 0;
            g_player.loaded = false;
            g_player.paused = false;
            g_player.seeking = false;
            g_player.paused_seek = -1;
            if (eof && g_player.status == PLAYER_PLAYING) {
                // Told now, a controller would hear of the end while up to a
                // second of the track still sounds, and a new load would wait
                // that long inside the player, holding every request up.
                g_player.ending = true;
                break;
            }
            g_player.status = PLAYER_STOPPED;
            Broadcast(eof ? PLAYER_ST_END : PLAYER_ST_ERROR, false);
            break;
        }
        case MPV_EVENT_PROPERTY_CHANGE: {
            auto *prop = static_cast<mpv_event_property *>(e->data);
            bool idle = strcmp(prop->name, "idle-active") == 0 && prop->format == MPV_FORMAT_FLAG &&
                        *static_cast<int *>(prop->data) != 0;
            if (idle && g_player.ending) {
                g_player.ending = false;
                g_player.status = PLAYER_STOPPED;
                Broadcast(PLAYER_ST_END, false);
            }
            break;
        }
        case MPV_EVENT_LOG_MESSAGE: {
            auto *m = static_cast<mpv_event_log_message *>(e->data);
            fprintf(stderr, "playerd: [%s] %s", m->prefix, m->text);
            // The player's last word when no output of its list opened
            // (one driver failing is no failure while another follows).
            if (strcmp(m->prefix, "cplayer") == 0 && strstr(m->text, "audio device") != nullptr)
                g_player.ao_failed = true;
            break;
        }
        default:
            break;
    }
}

void DrainMpv() {
    char buf[64];
    while (read(g_wake[0], buf, sizeof buf) > 0) {
    }
    for (;;) {
        mpv_event *e = mpv_wait_event(g_player.mpv, 0);
        if (e->event_id == MPV_EVENT_NONE)
            break;
        HandleMpvEvent(e);
    }
}

void Wakeup(void *) {
    char b = 1;
    ssize_t r = write(g_wake[1], &b, 1);
    (void)r;  // a full pipe already holds a wake-up
}

bool StartPlayer() {
    mpv_handle *m = mpv_create();
    if (m == nullptr)
        return false;
    struct {
        const char *name;
        std::string value;
    } opts[] = {
        {"ao", g_opt.ao},
        {"vid", "no"},
        {"vo", "null"},
        {"audio-display", "no"},
        {"idle", "yes"},
        {"ytdl", "no"},
        {"load-scripts", "no"},
        {"input-default-bindings", "no"},
        {"network-timeout", g_opt.network_timeout},
        {"load-unsafe-playlists", "no"},
        {"volume-max", "100"},
        // The stored music volume, so a restart keeps what the user set.
        {"volume", std::to_string(orvan_volume_get(MUSIC_VOLUME))},
    };
    for (auto &o : opts) {
        if (mpv_set_option_string(m, o.name, o.value.c_str()) < 0) {
            fprintf(stderr, "playerd: bad player option %s=%s\n", o.name, o.value.c_str());
            mpv_destroy(m);
            return false;
        }
    }
    if (!g_opt.audio_device.empty() &&
        mpv_set_option_string(m, "audio-device", g_opt.audio_device.c_str()) < 0) {
        fprintf(stderr, "playerd: bad audio device %s\n", g_opt.audio_device.c_str());
        mpv_destroy(m);
        return false;
    }
    if (mpv_initialize(m) < 0) {
        fprintf(stderr, "playerd: player start failed\n");
        mpv_destroy(m);
        return false;
    }
    mpv_request_log_messages(m, "error");
    // The player goes idle once the last audio of a track has played out.
    mpv_observe_property(m, 0, "idle-active", MPV_FORMAT_FLAG);
    g_player.mpv = m;
    mpv_set_wakeup_callback(m, Wakeup, nullptr);
    return true;
}

// ---- requests ----

int32_t ReadInt(const std::string &p) {
    int32_t v = 0;
    memcpy(&v, p.data(), sizeof v);
    return v;
}

// Either connection of a live registration.
Conn *FindRegistration(uint32_t id) {
    for (auto &kv : g_conns) {
        Conn *c = kv.second.get();
        if (c->role != Conn::kNew && !c->dead && c->id == id)
            return c;
    }
    return nullptr;
}

// False when the peer broke the protocol: it is then dropped.
bool HandleRequest(Conn *c, uint16_t op, const std::string &p) {
    if (c->role == Conn::kNew) {
        if (op == kRegister) {
            if (p.empty() || p.size() >= PLAYER_UUID_LEN || p.find('\0') != std::string::npos)
                return false;
            c->role = Conn::kSync;
            c->uuid = p;
            c->id = g_next_id++;
            if (getrandom(&c->cookie, sizeof c->cookie, 0) != sizeof c->cookie)
                return false;
            RegisterReply r{c->id, 0, c->cookie};
            Reply(c, 0, &r, sizeof r);
            return true;
        }
        if (op == kAttach && p.size() == sizeof(AttachRequest)) {
            AttachRequest a;
            memcpy(&a, p.data(), sizeof a);
            Conn *owner = FindRegistration(a.id);
            if (owner == nullptr || owner->cookie != a.cookie)
                return false;
            c->role = Conn::kAsync;
            c->id = a.id;
            c->cookie = a.cookie;
            c->uuid = owner->uuid;
            Reply(c, 0);
            return true;
        }
        if (op == kRebind && p.size() == sizeof(AttachRequest)) {
            AttachRequest a;
            memcpy(&a, p.data(), sizeof a);
            // A daemon that restarted may have given the id to someone else:
            // to this client that registration is gone all the same.
            Conn *owner = FindRegistration(a.id);
            if (owner == nullptr || owner->cookie != a.cookie) {
                Reply(c, -1);
                return true;
            }
            std::string uuid = owner->uuid;
            // The client gave up on its earlier request connection: whatever
            // still comes on it is not served, and its end takes nothing along.
            for (auto &kv : g_conns) {
                Conn *old = kv.second.get();
                if (old->role == Conn::kSync && old->id == a.id) {
                    old->role = Conn::kNew;
                    old->dead = true;
                }
            }
            c->role = Conn::kSync;
            c->id = a.id;
            c->cookie = a.cookie;
            c->uuid = uuid;
            Reply(c, 0);
            return true;
        }
        return false;
    }
    if (c->role != Conn::kSync)
        return false;
    bool int_arg = op == kSeek || op == kStopAll || op == kVolSet;
    if (int_arg && p.size() != sizeof(int32_t))
        return false;
    bool url_arg = op == kPlay || op == kCache;
    if (!int_arg && !url_arg && !p.empty())
        return false;
    c->reply_delay_ms = g_delays->Reply(op, c->uuid);
    switch (op) {
        case kPlay:
        case kCache:
            Reply(c, Load(c, p, op == kPlay));
            return true;
        case kPause:
            Reply(c, Pause(c, true));
            return true;
        case kResume:
            Reply(c, Pause(c, false));
            return true;
        case kStop:
            // Someone else's playback is not ours to stop: for us it is stopped already.
            if (Owns(c))
                StopPlayback();
            Reply(c, 0);
            return true;
        case kStopAll:
            if (Active() && (ReadInt(p) != 0 || Owns(c)))
                StopPlayback();
            Reply(c, 0);
            return true;
        case kSeek:
            Reply(c, Seek(c, ReadInt(p)));
            return true;
        case kGetPos:
            Reply(c, Position());
            return true;
        case kGetDuration:
            Reply(c, Duration());
            return true;
        case kGetStatus:
            Reply(c, g_player.status);
            return true;
        case kGetUuid:
            if (g_player.controller.empty())
                Reply(c, -1);
            else
                Reply(c, 0, g_player.controller.data(),
                      static_cast<uint32_t>(g_player.controller.size()));
            return true;
        case kVolGet: {
            double v = GetDouble("volume");
            Reply(c, v < 0 ? -1 : static_cast<int32_t>(lround(v)));
            return true;
        }
        case kVolSet: {
            int32_t v = ReadInt(p);
            if (v < PLAYER_VOLUME_MIN)
                v = PLAYER_VOLUME_MIN;
            if (v > PLAYER_VOLUME_MAX)
                v = PLAYER_VOLUME_MAX;
            double d = v;
            Reply(c, mpv_set_property(g_player.mpv, "volume", MPV_FORMAT_DOUBLE, &d) < 0 ? -1 : 0);
            return true;
        }
        default:
            return false;
    }
}

void ReadFrom(Conn *c) {
    char buf[16384];
    ssize_t r = recv(c->fd, buf, sizeof buf, MSG_DONTWAIT);
    if (r < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return;
    if (r <= 0) {
        c->dead = true;
        return;
    }
    c->in.append(buf, static_cast<size_t>(r));
    while (!c->dead && c->in.size() >= sizeof(Header)) {
        Header h;
        memcpy(&h, c->in.data(), sizeof h);
        if (h.len > kMaxPayload) {
            c->dead = true;
            return;
        }
        if (c->in.size() < sizeof h + h.len)
            return;
        std::string payload = c->in.substr(sizeof h, h.len);
        c->in.erase(0, sizeof h + h.len);
        if (!HandleRequest(c, h.op, payload))
            c->dead = true;
    }
}

void Reap() {
    // A registration lives while its snapshot connection does, or, without
    // one, while its request connection does: a request connection alone may
    // go and be replaced by a rebind, but the end of the snapshot stream ends
    // the registration.
    std::vector<uint32_t> gone;
    for (auto &kv : g_conns) {
        if (kv.second->dead && kv.second->role == Conn::kAsync)
            gone.push_back(kv.second->id);
    }
    for (auto &kv : g_conns) {
        for (uint32_t id : gone) {
            if (kv.second->role == Conn::kSync && kv.second->id == id)
                kv.second->dead = true;
        }
    }
    for (auto it = g_conns.begin(); it != g_conns.end();) {
        if (it->second->dead) {
            close(it->first);
            it = g_conns.erase(it);
        } else {
            ++it;
        }
    }
}

void Accept(int lfd) {
    for (;;) {
        int fd = accept4(lfd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        if (g_conns.size() >= kMaxConnections) {
            fprintf(stderr, "playerd: too many clients\n");
            close(fd);
            continue;
        }
        auto c = std::make_unique<Conn>();
        c->fd = fd;
        g_conns[fd] = std::move(c);
    }
}

// Binds under a temporary name and renames into place once listening, so the
// socket appears only when the daemon can serve.
int Listen(const std::string &path) {
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::string tmp = path + ".new";
    if (tmp.size() >= sizeof addr.sun_path) {
        fprintf(stderr, "playerd: socket path too long: %s\n", path.c_str());
        return -1;
    }
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Refuse to take over from a daemon that still answers.
    strcpy(addr.sun_path, path.c_str());
    int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe >= 0 && connect(probe, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
        fprintf(stderr, "playerd: another player service runs on %s\n", path.c_str());
        close(probe);
        close(fd);
        return -1;
    }
    if (probe >= 0)
        close(probe);
    strcpy(addr.sun_path, tmp.c_str());
    unlink(tmp.c_str());
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0 || listen(fd, 64) < 0 ||
        rename(tmp.c_str(), path.c_str()) < 0) {
        fprintf(stderr, "playerd: cannot listen on %s: %s\n", path.c_str(), strerror(errno));
        unlink(tmp.c_str());
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int main(int argc, char **argv) {
    if (!ParseArgs(argc, argv))
        return 2;
    // Block the stop signals before libmpv starts its threads, so that only
    // the signalfd sees them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    signal(SIGPIPE, SIG_IGN);
    int sfd = signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK);
    if (sfd < 0 || pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) < 0) {
        fprintf(stderr, "playerd: %s\n", strerror(errno));
        return 1;
    }
    g_delays = std::make_unique<playerdelay::Delays>(g_opt.delay_settings);
    if (!StartPlayer())
        return 1;
    int lfd = Listen(g_opt.socket_path);
    if (lfd < 0) {
        mpv_terminate_destroy(g_player.mpv);
        return 1;
    }
    fprintf(stderr, "playerd: serving on %s (audio output %s)\n", g_opt.socket_path.c_str(),
            g_opt.ao.c_str());

    bool running = true;
    while (running) {
        // First, so that what it moves to a connection's output is polled for.
        int timeout = ReleaseHeld();
        std::vector<pollfd> fds;
        fds.push_back({sfd, POLLIN, 0});
        fds.push_back({g_wake[0], POLLIN, 0});
        fds.push_back({lfd, POLLIN, 0});
        for (auto &kv : g_conns) {
            short ev = POLLIN;
            if (!kv.second->out.empty())
                ev |= POLLOUT;
            fds.push_back({kv.first, ev, 0});
        }
        int n = poll(fds.data(), fds.size(), timeout);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            fprintf(stderr, "playerd: poll: %s\n", strerror(errno));
            break;
        }
        if (fds[0].revents & POLLIN)
            running = false;
        if (fds[1].revents & POLLIN)
            DrainMpv();
        if (fds[2].revents & POLLIN)
            Accept(lfd);
        for (size_t i = 3; i < fds.size(); i++) {
            auto it = g_conns.find(fds[i].fd);
            if (it == g_conns.end())
                continue;
            Conn *c = it->second.get();
            if (fds[i].revents & POLLOUT)
                Flush(c);
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
                ReadFrom(c);
        }
        Reap();
    }

    close(lfd);
    unlink(g_opt.socket_path.c_str());
    for (auto &kv : g_conns) close(kv.first);
    g_conns.clear();
    mpv_terminate_destroy(g_player.mpv);
    fprintf(stderr, "playerd: stopped\n");
    return 0;
}
