#include "libs/render/guard_relay.h"

#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>

#include "libs/render/render_internal.h"

namespace render {
namespace guard {

namespace {

constexpr int kInboundSeconds = 5;
// A subscription the stack has not yet answered, and the grace after a
// granted timeout (the stack's own expiry runs a little behind).
constexpr int kPendingSeconds = 60;
constexpr int kGraceSeconds = 60;
constexpr size_t kAnswerMax = 4096;

Clock::time_point ExpiryAfter(Clock::time_point now, long timeout) {
    return timeout < 0 ? Clock::time_point::max()
                       : now + std::chrono::seconds(timeout + kGraceSeconds);
}

}  // namespace

Relay::~Relay() {
    for (auto &s : subscribers_) {
        if (s.second.fd >= 0) {
            close(s.second.fd);
        }
    }
    for (auto &c : inbound_) {
        close(c->fd);
    }
    if (listen_fd_ >= 0) {
        close(listen_fd_);
    }
}

bool Relay::Listen() {
    listen_fd_ = LoopbackListener(AF_INET);
    if (listen_fd_ < 0) {
        return false;
    }
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&a), &len);
    port_ = ntohs(a.sin_port);
    std::random_device rd;
    next_token_ = (static_cast<unsigned long>(rd()) << 16) ^ rd();
    return true;
}

std::string Relay::TokenOf(const std::string &url) const {
    size_t slash = url.rfind('/');
    return slash == std::string::npos ? url : url.substr(slash + 1);
}

std::string Relay::Add(const std::vector<Callback> &callbacks) {
    auto now = Clock::now();
    size_t live = 0;
    auto failing = subscribers_.end();
    for (auto it = subscribers_.begin(); it != subscribers_.end(); ++it) {
        if (!it->second.dead && it->second.expiry <= now) {
            Erase(it);
        }
        live += !it->second.dead;
        if (!it->second.dead && it->second.failing) {
            failing = it;
        }
    }
    if (live >= kSubscribersMax) {
        // Room is made at the cost of a subscriber that takes no events.
        if (failing == subscribers_.end()) {
            return "";
        }
        Erase(failing);
    }
    char token[32];
    snprintf(token, sizeof token, "e%lx", next_token_++);
    Subscriber &s = subscribers_[token];
    s.callbacks = callbacks;
    s.expiry = now + std::chrono::seconds(kPendingSeconds);
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + token;
}

void Relay::Accepted(const std::string &url, const std::string &sid, long timeout) {
    auto it = subscribers_.find(TokenOf(url));
    if (it != subscribers_.end() && !it->second.dead) {
        it->second.sid = sid;
        it->second.expiry = ExpiryAfter(Clock::now(), timeout);
    }
}

void Relay::Refused(const std::string &url) {
    auto it = subscribers_.find(TokenOf(url));
    if (it != subscribers_.end()) {
        Erase(it);
    }
}

void Relay::Renewed(const std::string &sid, long timeout) {
    for (auto &s : subscribers_) {
        if (s.second.sid == sid) {
            s.second.expiry = ExpiryAfter(Clock::now(), timeout);
        }
    }
}

void Relay::Removed(const std::string &sid) {
    for (auto it = subscribers_.begin(); it != subscribers_.end(); ++it) {
        if (!sid.empty() && it->second.sid == sid && !it->second.dead) {
            Erase(it);
            return;
        }
    }
}

void Relay::Erase(std::map<std::string, Subscriber>::iterator it) {
    // Removed from the map by the next Tick: a watch of this round may
    // still point at it.
    if (it->second.fd >= 0) {
        close(it->second.fd);
        it->second.fd = -1;
    }
    it->second.dead = true;
    it->second.events.clear();
}

void Relay::Accept() {
    for (int i = 0; i < 16; i++) {
        int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        auto c = std::make_unique<Inbound>();
        c->fd = fd;
        c->deadline = Clock::now() + std::chrono::seconds(kInboundSeconds);
        inbound_.push_back(std::move(c));
    }
}

void Relay::InboundReady(Inbound *c, short revents) {
    if (!c->out.empty()) {
        if (!SendSome(c->fd, c->out, &c->sent) || c->sent == c->out.size()) {
            c->deadline = Clock::time_point::min();
        }
        return;
    }
    bool open = (revents & POLLIN) && ReadSome(c->fd, &c->in, kHeadMax + kBodyMax);
    Head head;
    size_t total = 0;
    Frame f = RequestFrame(c->in, &head, &total);
    if (f == Frame::kComplete) {
        std::string target = head.start.substr(head.start.find(' ') + 1);
        target = target.substr(0, target.find(' '));
        std::string token = TokenOf(target);
        auto it = subscribers_.find(token);
        bool known = strncasecmp(head.start.c_str(), "NOTIFY ", 7) == 0 &&
                     it != subscribers_.end() && !it->second.dead;
        if (known) {
            Queue(token, c->in.substr(0, total), head);
        }
        c->out = known ? Answer(200, "OK") : Answer(412, "Precondition Failed");
        InboundReady(c, POLLOUT);
    } else if (f != Frame::kMore || !open) {
        c->deadline = Clock::time_point::min();
    }
}

void Relay::Queue(const std::string &token, const std::string &request, const Head &head) {
    Subscriber &s = subscribers_.at(token);
    std::string event;
    for (const auto &f : head.fields) {
        if (strcasecmp(f.first.c_str(), "HOST") != 0) {
            event += f.first + ": " + f.second + "\r\n";
        }
    }
    event += "\r\n";
    event += request.substr(head.length);
    if (s.events.size() >= kQueueMax) {
        // Keep the one under way, drop the oldest waiting.
        s.events.erase(s.events.begin() + (s.fd >= 0 ? 1 : 0));
    }
    s.events.push_back(std::move(event));
    StartDeliveries(Clock::now());
}

void Relay::StartDeliveries(Clock::time_point now) {
    int failing = 0;
    for (auto &s : subscribers_) {
        failing += s.second.fd >= 0 && s.second.failing;
    }
    for (auto &s : subscribers_) {
        Subscriber &sub = s.second;
        if (sub.dead || sub.sid.empty() || sub.fd >= 0 || sub.events.empty() ||
            (sub.failing && failing >= kFailingAtOnce)) {
            continue;
        }
        sub.callback = 0;
        if (StartDelivery(&sub, now) && sub.failing) {
            failing++;
        }
    }
}

bool Relay::StartDelivery(Subscriber *s, Clock::time_point now) {
    while (s->callback < s->callbacks.size()) {
        const Callback &cb = s->callbacks[s->callback];
        s->fd = ConnectTo(cb.addr);
        if (s->fd >= 0) {
            s->connecting = true;
            s->out =
                "NOTIFY " + cb.path + " HTTP/1.1\r\nHOST: " + cb.host + "\r\n" + s->events.front();
            s->sent = 0;
            s->in.clear();
            s->deadline = now + std::chrono::seconds(kDeliverySeconds);
            return true;
        }
        s->callback++;
    }
    EndDelivery(s, false);
    return false;
}

void Relay::DeliveryReady(Subscriber *s, short revents) {
    if (s->fd < 0) {
        return;
    }
    if (s->connecting) {
        if (!Connected(s->fd)) {
            close(s->fd);
            s->fd = -1;
            s->callback++;
            StartDelivery(s, Clock::now());
            return;
        }
        s->connecting = false;
    }
    if (s->sent < s->out.size()) {
        if (!SendSome(s->fd, s->out, &s->sent)) {
            EndDelivery(s, false);
        }
        return;
    }
    if (revents & (POLLIN | POLLHUP | POLLERR)) {
        bool open = ReadSome(s->fd, &s->in, kAnswerMax);
        // Any status line is the subscriber's answer; so is an orderly close
        // after it took the whole event.
        if (s->in.find('\n') != std::string::npos || !open) {
            EndDelivery(s, s->in.compare(0, 5, "HTTP/") == 0 || (!open && s->in.empty()));
        }
    }
}

void Relay::EndDelivery(Subscriber *s, bool delivered) {
    if (s->fd >= 0) {
        close(s->fd);
        s->fd = -1;
    }
    s->connecting = false;
    s->failing = !delivered;
    if (!s->events.empty()) {
        s->events.pop_front();
    }
}

void Relay::Watches(std::vector<Watch> *out) {
    if (listen_fd_ >= 0) {
        out->push_back({listen_fd_, POLLIN, [this](short) { Accept(); }});
    }
    for (auto &c : inbound_) {
        Inbound *p = c.get();
        out->push_back({p->fd, static_cast<short>(p->out.empty() ? POLLIN : POLLOUT),
                        [this, p](short r) { InboundReady(p, r); }});
    }
    for (auto &s : subscribers_) {
        Subscriber *p = &s.second;
        if (p->fd >= 0) {
            short ev = p->connecting || p->sent < p->out.size() ? POLLOUT : POLLIN;
            out->push_back({p->fd, ev, [this, p](short r) { DeliveryReady(p, r); }});
        }
    }
}

Clock::time_point Relay::Tick(Clock::time_point now) {
    Clock::time_point next = now + std::chrono::seconds(1);
    for (auto it = inbound_.begin(); it != inbound_.end();) {
        if ((*it)->deadline <= now) {
            close((*it)->fd);
            it = inbound_.erase(it);
        } else {
            next = std::min(next, (*it)->deadline);
            ++it;
        }
    }
    for (auto it = subscribers_.begin(); it != subscribers_.end();) {
        Subscriber &s = it->second;
        if (s.expiry <= now) {
            Erase(it);
        }
        if (s.dead) {
            it = subscribers_.erase(it);
            continue;
        }
        if (s.fd >= 0 && s.deadline <= now) {
            EndDelivery(&s, false);
        }
        if (s.fd >= 0) {
            next = std::min(next, s.deadline);
        }
        ++it;
    }
    StartDeliveries(now);
    return next;
}

}  // namespace guard
}  // namespace render
