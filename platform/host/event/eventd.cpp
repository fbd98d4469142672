// eventd: the event service. Every event a client sends, or a Linux input
// device reports, is numbered in the order it arrives and queued to every
// subscriber in that order; a subscriber that stalls or dies only loses its
// own queue. Runs in the foreground, logs to stderr, ends on SIGTERM.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/host/event/arbiter.h"
#include "platform/host/event/wire.h"

namespace {

using eventwire::Header;

// A subscriber further behind than this is dropped rather than let the
// daemon's memory grow without bound.
constexpr size_t kMaxQueued = 1u << 16;
// Messages taken from one client before the others get their turn.
constexpr int kBurst = 64;

struct Options {
    std::string socket;
    std::string input_dir = "/dev/input";
    bool input = true;
    std::string arbiter = arbiter::kDefaultSettings;
};

struct Client {
    int fd = -1;
    pid_t pid = 0;
    bool subscriber = false;
    bool dead = false;
    std::deque<std::string> out;
};

struct Pending {
    uint64_t sender;
    std::set<uint64_t> waiting;  // subscribers whose acknowledgement is due
};

struct InputDevice {
    std::string path;
    int fd;
    std::string partial;  // bytes of a record not yet complete
};

std::string Message(uint32_t op, uint32_t flags, uint64_t seq, const void *payload, size_t len) {
    Header h{op, flags, seq};
    std::string m(reinterpret_cast<const char *>(&h), sizeof h);
    m.append(static_cast<const char *>(payload), len);
    return m;
}

class Daemon {
  public:
    explicit Daemon(const Options &o) : opt_(o) {}
    int Run();

  private:
    bool Listen();
    void Unlisten();
    void Accept();
    void ReadClient(uint64_t id);
    void Handle(uint64_t id, const unsigned char *buf, ssize_t n);
    void Refuse(uint64_t id, const std::string &why);
    void Queue(uint64_t id, std::string msg);
    void Flush(Client &c);
    void Drop(uint64_t id, const char *why);
    void Publish(const orvan_event &ev, uint32_t flags, uint64_t sender);
    void Acknowledged(uint64_t seq, uint64_t subscriber);
    void OpenInputs();
    void OpenInput(const std::string &path);
    void ReadInput(size_t index);
    void ReadInotify();

    Options opt_;
    int listen_fd_ = -1;
    int lock_fd_ = -1;
    int signal_fd_ = -1;
    int inotify_fd_ = -1;
    std::map<uint64_t, Client> clients_;
    std::map<uint64_t, Pending> pending_;
    std::vector<InputDevice> inputs_;
    uint64_t next_id_ = 1;
    uint64_t next_seq_ = 1;
};

bool Daemon::Listen() {
    const std::string &path = opt_.socket;
    std::string tmp = path + ".new";
    if (tmp.size() >= sizeof(sockaddr_un::sun_path)) {
        fprintf(stderr, "eventd: socket path too long: %s\n", path.c_str());
        return false;
    }
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        // Only the last level is made: /var/run exists on the device.
        mkdir(path.substr(0, slash).c_str(), 0755);
    }
    // The lock keeps a second daemon from replacing the socket of a running one.
    std::string lock = path + ".lock";
    lock_fd_ = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock_fd_ < 0) {
        fprintf(stderr, "eventd: cannot open %s: %s\n", lock.c_str(), strerror(errno));
        return false;
    }
    if (flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
        fprintf(stderr, "eventd: another event service is serving %s\n", path.c_str());
        return false;
    }
    listen_fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, tmp.c_str(), tmp.size());
    unlink(tmp.c_str());
    // Bound and listening under a temporary name, then renamed: the socket
    // appears only once it accepts connections.
    if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        chmod(tmp.c_str(), 0666) != 0 || listen(listen_fd_, 128) != 0 ||
        rename(tmp.c_str(), path.c_str()) != 0) {
        fprintf(stderr, "eventd: cannot listen on %s: %s\n", path.c_str(), strerror(errno));
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

void Daemon::Unlisten() {
    if (listen_fd_ >= 0) {
        unlink(opt_.socket.c_str());
        close(listen_fd_);
        listen_fd_ = -1;
    }
}

void Daemon::Accept() {
    for (;;) {
        int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        Client c;
        c.fd = fd;
        ucred cred;
        socklen_t len = sizeof cred;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0) {
            c.pid = cred.pid;
        }
        clients_[next_id_++] = std::move(c);
    }
}

void Daemon::Flush(Client &c) {
    while (!c.out.empty() && !c.dead) {
        const std::string &m = c.out.front();
        ssize_t n = send(c.fd, m.data(), m.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            return;
        }
        if (n < 0) {
            c.dead = true;
            return;
        }
        c.out.pop_front();
    }
}

void Daemon::Queue(uint64_t id, std::string msg) {
    auto it = clients_.find(id);
    if (it == clients_.end() || it->second.dead) {
        return;
    }
    Client &c = it->second;
    if (c.out.size() >= kMaxQueued) {
        fprintf(stderr, "eventd: client %llu (pid %d) is %zu messages behind, dropped it\n",
                static_cast<unsigned long long>(id), static_cast<int>(c.pid), c.out.size());
        c.dead = true;
        return;
    }
    c.out.push_back(std::move(msg));
    if (c.out.size() == 1) {
        Flush(c);
    }
}

void Daemon::Refuse(uint64_t id, const std::string &why) {
    const Client &c = clients_[id];
    fprintf(stderr, "eventd: refused a message of client %llu (pid %d): %s\n",
            static_cast<unsigned long long>(id), static_cast<int>(c.pid), why.c_str());
    std::string text = why.substr(0, eventwire::kReasonMax);
    Queue(id, Message(eventwire::kRefused, 0, 0, text.data(), text.size()));
}

void Daemon::Drop(uint64_t id, const char *why) {
    auto it = clients_.find(id);
    if (it == clients_.end()) {
        return;
    }
    if (why) {
        fprintf(stderr, "eventd: client %llu (pid %d) dropped: %s\n",
                static_cast<unsigned long long>(id), static_cast<int>(it->second.pid), why);
    }
    close(it->second.fd);
    clients_.erase(it);
    // Waits on this client end: as a sender nobody is told any more, as a
    // subscriber its acknowledgement is no longer awaited.
    for (auto p = pending_.begin(); p != pending_.end();) {
        uint64_t seq = p->first;
        Pending &w = p->second;
        ++p;
        if (w.sender == id) {
            pending_.erase(seq);
        } else {
            Acknowledged(seq, id);
        }
    }
}

void Daemon::Acknowledged(uint64_t seq, uint64_t subscriber) {
    auto it = pending_.find(seq);
    if (it == pending_.end() || it->second.waiting.erase(subscriber) == 0) {
        return;
    }
    if (it->second.waiting.empty()) {
        uint64_t sender = it->second.sender;
        pending_.erase(it);
        Queue(sender, Message(eventwire::kDone, 0, seq, nullptr, 0));
    }
}

void Daemon::Publish(const orvan_event &ev, uint32_t flags, uint64_t sender) {
    uint64_t seq = next_seq_++;
    // The arbiter answers before the sender hears that its "play" was taken.
    arbiter::OnEvent(ev, opt_.arbiter.c_str());
    if (sender) {
        Queue(sender, Message(eventwire::kAccepted, 0, seq, nullptr, 0));
    }
    Pending wait{sender, {}};
    std::string msg = Message(eventwire::kDeliver, flags, seq, &ev, sizeof ev);
    for (auto &kv : clients_) {
        if (kv.second.subscriber && !kv.second.dead) {
            if (flags & eventwire::kFlagWait) {
                wait.waiting.insert(kv.first);
            }
            Queue(kv.first, msg);
        }
    }
    if (flags & eventwire::kFlagWait) {
        if (wait.waiting.empty()) {
            Queue(sender, Message(eventwire::kDone, 0, seq, nullptr, 0));
        } else {
            pending_[seq] = std::move(wait);
        }
    }
}

// Whether a fixed-size text field holds its NUL.
bool Terminated(const char *field, size_t size) {
    return memchr(field, '\0', size) != nullptr;
}

void Daemon::Handle(uint64_t id, const unsigned char *buf, ssize_t n) {
    Header h;
    if (n < static_cast<ssize_t>(sizeof h)) {
        Refuse(id, "a message of " + std::to_string(n) + " bytes is shorter than its " +
                       std::to_string(sizeof h) + "-byte header");
        return;
    }
    memcpy(&h, buf, sizeof h);
    switch (h.op) {
        case eventwire::kSubscribe:
            clients_[id].subscriber = true;
            Queue(id, Message(eventwire::kSubscribed, 0, 0, nullptr, 0));
            return;
        case eventwire::kSend: {
            if (n != static_cast<ssize_t>(eventwire::kEventMessage)) {
                Refuse(id, "an event record of " + std::to_string(n - sizeof h) +
                               " bytes, expected " + std::to_string(sizeof(orvan_event)));
                return;
            }
            orvan_event ev;
            memcpy(&ev, buf + sizeof h, sizeof ev);
            if (ev.type == EVENT_MISC && (!Terminated(ev.event.misc.name, MISC_EVENT_NAME_LEN) ||
                                          !Terminated(ev.event.misc.type, MISC_EVENT_TYPE_LEN))) {
                Refuse(id, "a misc event whose name or type lacks its NUL");
                return;
            }
            Publish(ev, h.flags & eventwire::kFlagWait, id);
            return;
        }
        case eventwire::kAck:
            if (n == static_cast<ssize_t>(sizeof h)) {
                Acknowledged(h.seq, id);
            }
            return;
        default:
            fprintf(stderr, "eventd: client %llu (pid %d) sent unknown message %u, dropped it\n",
                    static_cast<unsigned long long>(id), static_cast<int>(clients_[id].pid), h.op);
            clients_[id].dead = true;
    }
}

void Daemon::ReadClient(uint64_t id) {
    // Room for the largest valid message and some more, so that the size of
    // a too-long one is still reported whole (MSG_TRUNC gives the real size).
    unsigned char buf[eventwire::kEventMessage + 64];
    for (int i = 0; i < kBurst; i++) {
        auto it = clients_.find(id);
        if (it == clients_.end() || it->second.dead) {
            return;
        }
        ssize_t n = recv(it->second.fd, buf, sizeof buf, MSG_DONTWAIT | MSG_TRUNC);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            return;
        }
        if (n <= 0) {
            it->second.dead = true;
            return;
        }
        Handle(id, buf, n);
    }
}

void Daemon::OpenInput(const std::string &path) {
    for (const InputDevice &d : inputs_) {
        if (d.path == path) {
            return;
        }
    }
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) {
            fprintf(stderr, "eventd: cannot read %s: %s\n", path.c_str(), strerror(errno));
        }
        return;
    }
    inputs_.push_back({path, fd, {}});
}

void Daemon::OpenInputs() {
    inotify_fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_fd_ >= 0 && inotify_add_watch(inotify_fd_, opt_.input_dir.c_str(),
                                              IN_CREATE | IN_ATTRIB | IN_MOVED_TO) < 0) {
        // No input directory: no input devices on this machine.
        close(inotify_fd_);
        inotify_fd_ = -1;
    }
    DIR *dir = opendir(opt_.input_dir.c_str());
    if (!dir) {
        return;
    }
    while (dirent *e = readdir(dir)) {
        if (strncmp(e->d_name, "event", 5) == 0) {
            OpenInput(opt_.input_dir + "/" + e->d_name);
        }
    }
    closedir(dir);
}

void Daemon::ReadInotify() {
    alignas(inotify_event) char buf[4096];
    ssize_t n;
    while ((n = read(inotify_fd_, buf, sizeof buf)) > 0) {
        for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const inotify_event *e = reinterpret_cast<const inotify_event *>(buf + off);
            if (e->len && strncmp(e->name, "event", 5) == 0) {
                OpenInput(opt_.input_dir + "/" + e->name);
            }
            off += sizeof(inotify_event) + e->len;
        }
    }
}

void Daemon::ReadInput(size_t index) {
    InputDevice &d = inputs_[index];
    char buf[64 * sizeof(input_event)];
    ssize_t n = read(d.fd, buf, sizeof buf);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    }
    if (n <= 0) {
        fprintf(stderr, "eventd: input device %s gone\n", d.path.c_str());
        close(d.fd);
        inputs_.erase(inputs_.begin() + index);
        return;
    }
    d.partial.append(buf, n);
    size_t used = 0;
    while (d.partial.size() - used >= sizeof(input_event)) {
        input_event ie;
        memcpy(&ie, d.partial.data() + used, sizeof ie);
        used += sizeof ie;
        // Only keys: the device's buttons and encoder steps are EV_KEY.
        if (ie.type != EV_KEY) {
            continue;
        }
        orvan_event ev;
        memset(&ev, 0, sizeof ev);
        ev.type = EVENT_KEY;
        ev.event.key.type = EVENT_KEY;
        ev.event.key.key = ie;
        Publish(ev, 0, 0);
    }
    d.partial.erase(0, used);
}

int Daemon::Run() {
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGINT);
    sigprocmask(SIG_BLOCK, &mask, nullptr);
    signal(SIGPIPE, SIG_IGN);
    signal_fd_ = signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signal_fd_ < 0) {
        fprintf(stderr, "eventd: signalfd: %s\n", strerror(errno));
        return 1;
    }
    if (opt_.input) {
        OpenInputs();
    }
    if (!Listen()) {
        return 1;
    }
    std::vector<pollfd> fds;
    std::vector<uint64_t> ids;
    for (;;) {
        fds.clear();
        ids.clear();
        fds.push_back({signal_fd_, POLLIN, 0});
        fds.push_back({listen_fd_, POLLIN, 0});
        fds.push_back({inotify_fd_, POLLIN, 0});
        for (const InputDevice &d : inputs_) {
            fds.push_back({d.fd, POLLIN, 0});
        }
        size_t first_client = fds.size();
        for (const auto &kv : clients_) {
            short ev = POLLIN;
            if (!kv.second.out.empty()) {
                ev |= POLLOUT;
            }
            fds.push_back({kv.second.fd, ev, 0});
            ids.push_back(kv.first);
        }
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            fprintf(stderr, "eventd: poll: %s\n", strerror(errno));
            break;
        }
        if (fds[0].revents) {
            break;
        }
        if (fds[2].revents) {
            ReadInotify();
        }
        // Backwards, since a device that is gone leaves the list.
        for (size_t i = first_client; i-- > 3;) {
            if (fds[i].revents) {
                ReadInput(i - 3);
            }
        }
        for (size_t i = 0; i < ids.size(); i++) {
            short re = fds[first_client + i].revents;
            auto it = clients_.find(ids[i]);
            if (it == clients_.end()) {
                continue;
            }
            if (re & POLLOUT) {
                Flush(it->second);
            }
            if (re & (POLLIN | POLLHUP | POLLERR)) {
                ReadClient(ids[i]);
            }
        }
        if (fds[1].revents) {
            Accept();
        }
        for (auto it = clients_.begin(); it != clients_.end();) {
            uint64_t id = it->first;
            bool dead = it->second.dead;
            ++it;
            if (dead) {
                Drop(id, nullptr);
                it = clients_.upper_bound(id);
            }
        }
    }
    Unlisten();
    for (auto &kv : clients_) {
        close(kv.second.fd);
    }
    for (const InputDevice &d : inputs_) {
        close(d.fd);
    }
    return 0;
}

void Usage() {
    fprintf(stderr,
            "usage: eventd [SOCKET | --socket PATH] [--input-dir DIR | --no-input]\n"
            "              [--arbiter-settings FILE]\n"
            "  Serves on SOCKET (default %s, or $%s), reads the keys of DIR/event*\n"
            "  (default /dev/input) and answers play requests by the policy in FILE\n"
            "  (default %s).\n",
            eventwire::kDefaultSocket, eventwire::kSocketEnv, arbiter::kDefaultSettings);
}

}  // namespace

int main(int argc, char **argv) {
    Options opt;
    opt.socket = eventwire::SocketPath();
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--socket" && i + 1 < argc) {
            opt.socket = argv[++i];
        } else if (a == "--input-dir" && i + 1 < argc) {
            opt.input_dir = argv[++i];
        } else if (a == "--no-input") {
            opt.input = false;
        } else if (a == "--arbiter-settings" && i + 1 < argc) {
            opt.arbiter = argv[++i];
        } else if (a.size() && a[0] != '-' && i == 1) {
            // The socket path alone, as the device's start list gives it.
            opt.socket = a;
        } else {
            Usage();
            return 2;
        }
    }
    Daemon d(opt);
    return d.Run();
}
