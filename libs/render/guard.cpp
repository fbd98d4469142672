#include "libs/render/guard.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "libs/render/guard_http.h"
#include "libs/render/guard_poll.h"
#include "libs/render/guard_relay.h"
#include "libs/render/render_internal.h"

namespace render {
namespace guard {

namespace {

// A request must be in within this time; the stack's answer may take as
// long as an action does (a Play waits up to 10 s for the arbiter).
constexpr int kRequestSeconds = 5;
constexpr int kAnswerSeconds = 60;
// Clients at once; beyond, the one that has been sending its request the
// longest makes room. Answer bytes held per client before the stack is
// read no further.
constexpr size_t kClientsMax = 32;
constexpr size_t kAnswerHeld = 256 * 1024;

// The port of a local address.
unsigned short PortOf(const sockaddr_storage &a) {
    return a.ss_family == AF_INET ? ntohs(reinterpret_cast<const sockaddr_in *>(&a)->sin_port)
                                  : ntohs(reinterpret_cast<const sockaddr_in6 *>(&a)->sin6_port);
}

// The control points behind the guard's connections to the stack, by the
// local port of the connection (guarded by g_peer_lock).
std::mutex g_peer_lock;
std::map<unsigned short, sockaddr_storage> g_peers;

void SetPeer(int fd, const sockaddr_storage *peer) {
    sockaddr_storage local{};
    socklen_t len = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &len) != 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(g_peer_lock);
    if (peer) {
        g_peers[PortOf(local)] = *peer;
    } else {
        g_peers.erase(PortOf(local));
    }
}

// One client: its request read whole, checked, handed to the stack, and
// the stack's answer passed back.
struct Client {
    int fd = -1;
    int up = -1;  // connection to the stack
    bool connecting = false;
    sockaddr_storage peer{}, local{};
    sockaddr_storage inner{};  // where the stack listens for this client
    std::string in;            // the request (then as forwarded)
    size_t in_sent = 0;
    bool forwarding = false;
    std::string out;  // to the client
    size_t out_sent = 0;
    bool up_done = false;
    Clock::time_point deadline;
    // A subscription's request, for the relay to learn the stack's answer.
    enum class Sub { kNone, kNew, kRenew, kRemove } sub = Sub::kNone;
    std::string relay_url, sid;
    bool continued = false;  // a 100 Continue was sent
    bool answer_seen = false;
    bool answer_ok = false;
    long answer_timeout = -1;
    // Refused: what the client still sends is read and dropped until it
    // stops, so that it reads the refusal rather than a reset.
    bool draining = false;
    bool dead = false;
};

class Guard {
  public:
    bool Start(const char *ifname, const std::vector<Listener> &before);
    void Stop();

  private:
    struct Front {
        int fd;
        sockaddr_storage inner;  // where the stack now listens
    };

    bool TakeOver(int stack_fd);
    void Run();
    void Accept(const Front &f);
    void ClientReady(Client *c, short revents);
    void RequestIn(Client *c);
    bool Check(Client *c, const Head &head, size_t total);
    void Forward(Client *c);
    void UpReady(Client *c, short revents);
    void LearnAnswer(Client *c);
    void Report(Client *c);
    void Refuse(Client *c, int code, const char *reason);
    // The answer is out: closes, or drains a refused client.
    void Finish(Client *c);
    void Close(Client *c);

    std::string ifname_;
    std::vector<Front> fronts_;
    std::vector<std::unique_ptr<Client>> clients_;
    Relay relay_;
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace

std::vector<Listener> Listeners() {
    std::vector<Listener> out;
    DIR *d = opendir("/proc/self/fd");
    if (!d) {
        return out;
    }
    while (dirent *e = readdir(d)) {
        int fd = atoi(e->d_name);
        int listening = 0, type = 0;
        socklen_t len = sizeof listening, tlen = sizeof type;
        struct stat st;
        if (e->d_name[0] < '0' || e->d_name[0] > '9' || fd == dirfd(d) ||
            getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening ||
            getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &tlen) != 0 || type != SOCK_STREAM ||
            fstat(fd, &st) != 0) {
            continue;
        }
        out.push_back({fd, st.st_ino});
    }
    closedir(d);
    return out;
}

namespace {

bool Guard::TakeOver(int stack_fd) {
    sockaddr_storage a{};
    socklen_t alen = sizeof a;
    if (getsockname(stack_fd, reinterpret_cast<sockaddr *>(&a), &alen) != 0 ||
        (a.ss_family != AF_INET && a.ss_family != AF_INET6)) {
        return false;
    }
    int family = a.ss_family;
    int inner = LoopbackListener(family);
    if (inner < 0 && family == AF_INET6) {
        inner = LoopbackListener(AF_INET);  // no IPv6 loopback: the stack gets IPv4
    }
    int pub = fcntl(stack_fd, F_DUPFD_CLOEXEC, 3);
    if (inner < 0 || pub < 0) {
        close(inner);
        close(pub);
        return false;
    }
    // The stack keeps its descriptor number and its file flags, on the
    // loopback listener; the socket the network reaches is the guard's.
    int status_flags = fcntl(stack_fd, F_GETFL);
    int fd_flags = fcntl(stack_fd, F_GETFD);
    fcntl(inner, F_SETFL, status_flags);
    if (dup3(inner, stack_fd, (fd_flags & FD_CLOEXEC) ? O_CLOEXEC : 0) < 0) {
        close(inner);
        close(pub);
        return false;
    }
    close(inner);
    fcntl(pub, F_SETFL, fcntl(pub, F_GETFL) | O_NONBLOCK);
    Front f;
    f.fd = pub;
    socklen_t len = sizeof f.inner;
    getsockname(stack_fd, reinterpret_cast<sockaddr *>(&f.inner), &len);
    fronts_.push_back(f);
    return true;
}

bool Guard::Start(const char *ifname, const std::vector<Listener> &before) {
    ifname_ = ifname;
    // The stack's sockets are found before the guard opens its own.
    std::vector<int> fresh;
    for (const Listener &l : Listeners()) {
        bool old = false;
        for (const Listener &b : before) {
            old = old || (b.fd == l.fd && b.inode == l.inode);
        }
        if (!old) {
            fresh.push_back(l.fd);
        }
    }
    if (fresh.empty() || !relay_.Listen() || pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    for (int fd : fresh) {
        if (!TakeOver(fd)) {
            return false;
        }
    }
    thread_ = std::thread([this] { Run(); });
    return true;
}

void Guard::Stop() {
    if (thread_.joinable()) {
        char c = 0;
        ssize_t n = write(wake_[1], &c, 1);
        (void)n;
        thread_.join();
    }
    for (auto &c : clients_) {
        Close(c.get());
    }
    clients_.clear();
    for (const Front &f : fronts_) {
        close(f.fd);
    }
    fronts_.clear();
    for (int &fd : wake_) {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
}

void Guard::Run() {
    std::vector<Watch> watches;
    std::vector<pollfd> fds;
    for (;;) {
        auto now = Clock::now();
        Clock::time_point next = relay_.Tick(now);
        for (auto it = clients_.begin(); it != clients_.end();) {
            Client *c = it->get();
            if (!c->dead && c->deadline <= now) {
                if (!c->forwarding && c->out.empty()) {
                    Refuse(c, 408, "Request Timeout");
                } else {
                    Close(c);
                }
            }
            if (c->dead) {
                it = clients_.erase(it);
                continue;
            }
            next = std::min(next, c->deadline);
            ++it;
        }
        watches.clear();
        watches.push_back({wake_[0], POLLIN, nullptr});
        for (const Front &f : fronts_) {
            watches.push_back({f.fd, POLLIN, [this, f](short) { Accept(f); }});
        }
        for (auto &p : clients_) {
            Client *c = p.get();
            bool reading = (!c->forwarding && c->out.empty()) || c->draining;
            if (c->out_sent < c->out.size() || reading) {
                short ev = c->out_sent < c->out.size() ? POLLOUT : POLLIN;
                watches.push_back({c->fd, ev, [this, c](short r) { ClientReady(c, r); }});
            }
            if (c->up >= 0 && (c->connecting || c->in_sent < c->in.size() ||
                               c->out.size() - c->out_sent < kAnswerHeld)) {
                short ev = c->connecting || c->in_sent < c->in.size() ? POLLOUT : POLLIN;
                watches.push_back({c->up, ev, [this, c](short r) { UpReady(c, r); }});
            }
        }
        relay_.Watches(&watches);
        fds.resize(watches.size());
        for (size_t i = 0; i < watches.size(); i++) {
            fds[i] = {watches[i].fd, watches[i].events, 0};
        }
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
        int timeout = static_cast<int>(std::max<long long>(0, wait.count()) + 1);
        if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
            RLOG("guard: poll failed: %s\n", strerror(errno));
            return;
        }
        if (fds[0].revents) {
            return;
        }
        for (size_t i = 1; i < fds.size(); i++) {
            if (fds[i].revents) {
                watches[i].ready(fds[i].revents);
            }
        }
    }
}

void Guard::Accept(const Front &f) {
    for (int i = 0; i < 16; i++) {
        auto c = std::make_unique<Client>();
        socklen_t len = sizeof c->peer;
        c->fd = accept4(f.fd, reinterpret_cast<sockaddr *>(&c->peer), &len,
                        SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (c->fd < 0) {
            return;
        }
        len = sizeof c->local;
        getsockname(c->fd, reinterpret_cast<sockaddr *>(&c->local), &len);
        size_t live = 0;
        Client *oldest = nullptr;
        for (auto &p : clients_) {
            if (!p->dead) {
                live++;
                bool idle = (!p->forwarding && p->out.empty()) || p->draining;
                if (idle && (!oldest || p->deadline < oldest->deadline)) {
                    oldest = p.get();
                }
            }
        }
        if (live >= kClientsMax) {
            if (!oldest) {
                close(c->fd);
                continue;
            }
            Close(oldest);
        }
        c->inner = f.inner;
        c->deadline = Clock::now() + std::chrono::seconds(kRequestSeconds);
        clients_.push_back(std::move(c));
    }
}

void Guard::ClientReady(Client *c, short revents) {
    if (c->dead) {
        return;
    }
    if (c->out_sent < c->out.size()) {
        if (!SendSome(c->fd, c->out, &c->out_sent)) {
            Close(c);
        } else if (c->out_sent == c->out.size() && c->up_done) {
            Finish(c);
        }
        return;
    }
    if (c->draining) {
        std::string dropped;
        if (!ReadSome(c->fd, &dropped, kBodyMax)) {
            Close(c);
        }
        return;
    }
    if (revents & (POLLIN | POLLHUP | POLLERR)) {
        bool open = ReadSome(c->fd, &c->in, kHeadMax + kBodyMax + 1);
        RequestIn(c);
        if (!open && !c->dead && !c->forwarding && c->out.empty()) {
            Close(c);  // gone before its request was whole
        }
    }
}

void Guard::RequestIn(Client *c) {
    Head head;
    size_t total = 0;
    switch (RequestFrame(c->in, &head, &total)) {
        case Frame::kMore:
            // A client that waits to be asked for its body is asked here:
            // the stack only sees the request once it is whole.
            if (head.length && !c->continued) {
                const std::string *expect = head.Field("Expect");
                if (expect && strcasecmp(expect->c_str(), "100-continue") == 0) {
                    const char go_on[] = "HTTP/1.1 100 Continue\r\n\r\n";
                    send(c->fd, go_on, sizeof go_on - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                    c->continued = true;
                }
            }
            return;
        case Frame::kBad:
            Refuse(c, 400, "Bad Request");
            return;
        case Frame::kTooLarge:
            Refuse(c, 413, "Request Entity Too Large");
            return;
        case Frame::kComplete:
            break;
    }
    if (Check(c, head, total)) {
        Forward(c);
    }
}

// The request's checks; the request as it goes to the stack in c->in.
bool Guard::Check(Client *c, const Head &head, size_t total) {
    bool several = false;
    const std::string *host = head.Field("Host", &several);
    if (several || (host && !HostIsLocal(*host, c->local))) {
        Refuse(c, 412, "Precondition Failed");
        return false;
    }
    std::string rest = c->in.substr(head.length, total - head.length);
    const char *method = head.start.c_str();
    const std::string *sid = head.Field("SID");
    const std::string *callback = head.Field("CALLBACK", &several);
    if (strncasecmp(method, "UNSUBSCRIBE ", 12) == 0) {
        c->sub = Client::Sub::kRemove;
        c->sid = sid ? *sid : "";
    } else if (strncasecmp(method, "SUBSCRIBE ", 10) == 0 && callback) {
        std::vector<Callback> callbacks;
        if (several || !ParseCallbacks(*callback, &callbacks)) {
            Refuse(c, 412, "Precondition Failed");
            return false;
        }
        std::vector<Net> nets = NetsOf(ifname_.c_str());
        for (const Callback &cb : callbacks) {
            if (!InNets(cb.addr, nets) && !SameHost(cb.addr, c->peer)) {
                Refuse(c, 412, "Precondition Failed");
                return false;
            }
        }
        c->relay_url = relay_.Add(callbacks);
        if (c->relay_url.empty()) {
            Refuse(c, 503, "Service Unavailable");
            return false;
        }
        c->sub = Client::Sub::kNew;
        std::string out = head.start + "\r\n";
        for (const auto &f : head.fields) {
            bool is_callback = strcasecmp(f.first.c_str(), "CALLBACK") == 0;
            out += f.first + ": " + (is_callback ? "<" + c->relay_url + ">" : f.second) + "\r\n";
        }
        c->in = out + "\r\n" + rest;
        return true;
    } else if (strncasecmp(method, "SUBSCRIBE ", 10) == 0 && sid) {
        c->sub = Client::Sub::kRenew;
        c->sid = *sid;
    }
    if (c->continued) {
        // Asked already: the stack must not ask again.
        std::string out = head.start + "\r\n";
        for (const auto &f : head.fields) {
            if (strcasecmp(f.first.c_str(), "Expect") != 0) {
                out += f.first + ": " + f.second + "\r\n";
            }
        }
        c->in = out + "\r\n" + rest;
        return true;
    }
    c->in.resize(total);
    return true;
}

void Guard::Forward(Client *c) {
    c->forwarding = true;
    c->deadline = Clock::now() + std::chrono::seconds(kAnswerSeconds);
    c->up = ConnectTo(c->inner);
    if (c->up < 0) {
        Refuse(c, 503, "Service Unavailable");
        return;
    }
    c->connecting = true;
    SetPeer(c->up, &c->peer);
}

void Guard::UpReady(Client *c, short revents) {
    if (c->dead || c->up < 0) {
        return;
    }
    if (c->connecting) {
        if (!Connected(c->up)) {
            Refuse(c, 503, "Service Unavailable");
            return;
        }
        c->connecting = false;
    }
    if (c->in_sent < c->in.size()) {
        if (!SendSome(c->up, c->in, &c->in_sent)) {
            Refuse(c, 503, "Service Unavailable");
        }
        return;
    }
    if (revents & (POLLIN | POLLHUP | POLLERR)) {
        size_t limit = c->out.size() + kAnswerHeld;
        bool open = ReadSome(c->up, &c->out, limit);
        LearnAnswer(c);
        if (!open) {
            SetPeer(c->up, nullptr);
            close(c->up);
            c->up = -1;
            c->up_done = true;
            if (c->out_sent == c->out.size()) {
                Finish(c);
            }
        }
    }
}

// Notes how the stack answered a subscription.
void Guard::LearnAnswer(Client *c) {
    Head head;
    bool bad = false;
    if (c->sub == Client::Sub::kNone || c->answer_seen || !ParseHead(c->out, &head, &bad)) {
        return;
    }
    c->answer_seen = true;
    c->answer_ok = head.start.compare(0, 5, "HTTP/") == 0 && head.start.find(" 200") == 8;
    const std::string *sid = head.Field("SID");
    const std::string *timeout = head.Field("TIMEOUT");
    if (c->sub == Client::Sub::kNew) {
        c->answer_ok = c->answer_ok && sid;
        c->sid = sid ? *sid : "";
    }
    c->answer_timeout = timeout ? TimeoutSeconds(*timeout) : -1;
}

// Tells the relay how a subscription ended, once the client has the whole
// answer: a subscriber gets no event before it knows its SID.
void Guard::Report(Client *c) {
    bool ok = c->answer_seen && c->answer_ok;
    switch (c->sub) {
        case Client::Sub::kNew:
            if (ok) {
                relay_.Accepted(c->relay_url, c->sid, c->answer_timeout);
            } else {
                relay_.Refused(c->relay_url);
            }
            break;
        case Client::Sub::kRenew:
            if (ok) {
                relay_.Renewed(c->sid, c->answer_timeout);
            }
            break;
        case Client::Sub::kRemove:
            if (ok) {
                relay_.Removed(c->sid);
            }
            break;
        case Client::Sub::kNone:
            break;
    }
    c->sub = Client::Sub::kNone;
}

void Guard::Refuse(Client *c, int code, const char *reason) {
    if (c->up >= 0) {
        SetPeer(c->up, nullptr);
        close(c->up);
        c->up = -1;
    }
    c->answer_seen = false;
    c->out = Answer(code, reason);
    c->out_sent = 0;
    c->up_done = true;
    c->forwarding = true;
    c->deadline = Clock::now() + std::chrono::seconds(kRequestSeconds);
    c->draining = true;
    SendSome(c->fd, c->out, &c->out_sent);
    if (c->out_sent == c->out.size()) {
        Finish(c);
    }
}

void Guard::Finish(Client *c) {
    if (!c->draining) {
        Close(c);
        return;
    }
    shutdown(c->fd, SHUT_WR);
}

void Guard::Close(Client *c) {
    if (c->dead) {
        return;
    }
    if (c->up >= 0) {
        SetPeer(c->up, nullptr);
        close(c->up);
        c->up = -1;
    }
    Report(c);
    close(c->fd);
    c->dead = true;
}

std::mutex g_guard_lock;
std::unique_ptr<Guard> g_guard;

}  // namespace

int LoopbackListener(int family) {
    int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_storage a{};
    socklen_t len;
    if (family == AF_INET) {
        auto *v4 = reinterpret_cast<sockaddr_in *>(&a);
        v4->sin_family = AF_INET;
        v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof *v4;
    } else {
        auto *v6 = reinterpret_cast<sockaddr_in6 *>(&a);
        v6->sin6_family = AF_INET6;
        v6->sin6_addr = in6addr_loopback;
        len = sizeof *v6;
    }
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), len) != 0 || listen(fd, 64) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int ConnectTo(const sockaddr_storage &addr) {
    int fd = socket(addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    socklen_t len = addr.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    if (connect(fd, reinterpret_cast<const sockaddr *>(&addr), len) != 0 && errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    return fd;
}

bool Connected(int fd) {
    int err = 0;
    socklen_t len = sizeof err;
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
}

bool SendSome(int fd, const std::string &out, size_t *sent) {
    while (*sent < out.size()) {
        ssize_t n = send(fd, out.data() + *sent, out.size() - *sent, MSG_NOSIGNAL);
        if (n < 0) {
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        }
        *sent += static_cast<size_t>(n);
    }
    return true;
}

bool ReadSome(int fd, std::string *buf, size_t limit) {
    char chunk[16384];
    while (buf->size() < limit) {
        size_t want = std::min(sizeof chunk, limit - buf->size());
        ssize_t n = recv(fd, chunk, want, 0);
        if (n == 0) {
            return false;
        }
        if (n < 0) {
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        }
        buf->append(chunk, static_cast<size_t>(n));
    }
    return true;
}

std::string Answer(int code, const char *reason) {
    return "HTTP/1.1 " + std::to_string(code) + " " + reason +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

int Start(const char *ifname, const std::vector<Listener> &before) {
    std::lock_guard<std::mutex> lock(g_guard_lock);
    if (g_guard) {
        g_guard->Stop();
        g_guard.reset();
    }
    auto g = std::make_unique<Guard>();
    if (!g->Start(ifname, before)) {
        g->Stop();
        return -1;
    }
    g_guard = std::move(g);
    return 0;
}

void Stop() {
    std::lock_guard<std::mutex> lock(g_guard_lock);
    if (g_guard) {
        g_guard->Stop();
        g_guard.reset();
    }
}

void RealPeer(sockaddr_storage *addr) {
    if (!addr) {
        return;
    }
    std::lock_guard<std::mutex> lock(g_peer_lock);
    auto it = g_peers.find(PortOf(*addr));
    if (it != g_peers.end() && addr->ss_family == AF_INET &&
        reinterpret_cast<sockaddr_in *>(addr)->sin_addr.s_addr == htonl(INADDR_LOOPBACK)) {
        *addr = it->second;
    } else if (it != g_peers.end() && addr->ss_family == AF_INET6 &&
               IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<sockaddr_in6 *>(addr)->sin6_addr)) {
        *addr = it->second;
    }
}

}  // namespace guard
}  // namespace render
