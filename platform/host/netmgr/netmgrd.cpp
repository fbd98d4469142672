/* netmgrd: the network manager of the simulated device. It owns the
 * simulated radio, answers mode queries and switch requests, tells every
 * registered client about each switch with a JSON event, and tells the
 * simulated Wi-Fi driver what the radio hears and how its link is. One
 * thread: a poll loop over the listening socket, the clients, a signalfd and
 * the deadline of the switch under way. */
#include <errno.h>
#include <getopt.h>
#include <json-c/json.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/host/netmgr/protocol.h"
#include "platform/host/netmgr/radio.h"
#include "platform/netmgr.h"

namespace netmgr {
namespace {

struct Conn {
    int fd = -1;
    pid_t pid = 0; /* the peer's process, from the kernel */
    bool registered = false;
    bool dead = false; /* closed at the end of the loop turn */
    std::string name;  /* client name once registered */
};

struct Pending {
    bool active = false;
    wifi_cmd_t cmd = CHECKMODE;
    std::string ssid;
    std::string psk;
    RadioState before; /* what a failed switch goes back to */
    long long due_ms = 0;
};

long long NowMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

/* A NUL-terminated text of at most max - 1 bytes from a fixed field, or false. */
bool FieldText(const char *field, size_t max, std::string *out) {
    size_t n = strnlen(field, max);
    if (n == max) {
        return false;
    }
    out->assign(field, n);
    return true;
}

class Daemon {
  public:
    Daemon(std::string socket_path, std::string data_dir, int delay_ms)
        : socket_path_(std::move(socket_path)), radio_(std::move(data_dir)), delay_ms_(delay_ms) {}

    int Run();

  private:
    bool Listen();
    void Accept();
    void Serve(size_t index);
    void Drop(Conn &c);
    void Sweep();
    void Reply(int fd, int32_t status, const void *payload, size_t len);
    int32_t Register(Conn &c, const wifi_client_register &reg);
    bool Request(const Conn &c, const wifi_ctl_msg_t &msg);
    void Finish();
    void Broadcast(json_object *event);
    json_object *NewEvent(EVENT type, const char *content);

    std::string socket_path_;
    Radio radio_;
    int delay_ms_;
    int listen_fd_ = -1;
    std::vector<Conn> conns_;
    Pending pending_;
};

bool Daemon::Listen() {
    std::string dir = socket_path_.substr(0, socket_path_.rfind('/'));
    for (size_t i = 1; i <= dir.size(); i++) {
        if (i == dir.size() || dir[i] == '/') {
            mkdir(dir.substr(0, i).c_str(), 0755);
        }
    }
    /* Bound and listening under a temporary name, then renamed: the socket
     * appears only when it accepts connections. */
    std::string tmp = socket_path_ + ".new";
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    if (tmp.size() >= sizeof addr.sun_path) {
        fprintf(stderr, "netmgrd: socket path too long: %s\n", socket_path_.c_str());
        return false;
    }
    memcpy(addr.sun_path, tmp.c_str(), tmp.size() + 1);
    listen_fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    unlink(tmp.c_str());
    if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        listen(listen_fd_, 16) != 0 || rename(tmp.c_str(), socket_path_.c_str()) != 0) {
        fprintf(stderr, "netmgrd: cannot listen on %s: %s\n", socket_path_.c_str(),
                strerror(errno));
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

void Daemon::Accept() {
    for (;;) {
        int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            return;
        }
        struct ucred cred = {};
        socklen_t len = sizeof cred;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
            close(fd);
            continue;
        }
        Conn c;
        c.fd = fd;
        c.pid = cred.pid;
        conns_.push_back(c);
    }
}

/* Marks a connection for closing; Sweep closes it once no index into conns_
 * is in use. A dropped client gets no more events. */
void Daemon::Drop(Conn &c) {
    if (c.registered) {
        fprintf(stderr, "netmgrd: client %s unregistered\n", c.name.c_str());
    }
    c.registered = false;
    c.dead = true;
}

void Daemon::Sweep() {
    for (size_t i = conns_.size(); i-- > 0;) {
        if (conns_[i].dead) {
            close(conns_[i].fd);
            conns_.erase(conns_.begin() + static_cast<long>(i));
        }
    }
}

void Daemon::Reply(int fd, int32_t status, const void *payload, size_t len) {
    char buf[kMaxMessage];
    Header h = {OP_REPLY, status};
    memcpy(buf, &h, sizeof h);
    if (len > sizeof buf - sizeof h) {
        len = 0;
    }
    if (len) {
        memcpy(buf + sizeof h, payload, len);
    }
    send(fd, buf, sizeof h + len, MSG_DONTWAIT | MSG_NOSIGNAL);
}

int32_t Daemon::Register(Conn &c, const wifi_client_register &reg) {
    std::string name;
    if (c.registered || !FieldText(reg.name, sizeof reg.name, &name) || name.empty()) {
        return -1;
    }
    for (size_t i = 0; i < conns_.size(); i++) {
        if (conns_[i].registered && conns_[i].name == name) {
            /* A client that asks for a reset takes over its name from a
             * registration it left behind; others may not share a name. */
            if (!reg.reset) {
                return -1;
            }
            fprintf(stderr, "netmgrd: client %s replaced\n", name.c_str());
            Drop(conns_[i]);
        }
    }
    c.registered = true;
    c.name = name;
    fprintf(stderr, "netmgrd: client %s registered (pid %d)\n", name.c_str(), c.pid);
    return 0;
}

bool Daemon::Request(const Conn &c, const wifi_ctl_msg_t &msg) {
    bool known = false;
    for (const Conn &r : conns_) {
        known = known || (r.registered && r.pid == c.pid);
    }
    if (!known) {
        fprintf(stderr, "netmgrd: request of unregistered process %d refused\n", c.pid);
        return false;
    }
    std::string ssid, psk;
    if (msg.cmd == SW_AP) {
        const softap_t &p = msg.param.switch_softap_cmd_param;
        /* A WPA passphrase has 8 to 63 characters; none opens the AP. */
        if (!FieldText(p.ssid, sizeof p.ssid, &ssid) || ssid.empty() ||
            !FieldText(p.psk, 64, &psk) || (!psk.empty() && psk.size() < 8)) {
            return false;
        }
    } else if (msg.cmd == SW_STA) {
        const station_t &p = msg.param.switch_station_cmd_param;
        if (!FieldText(p.ssid, sizeof p.ssid, &ssid) || !FieldText(p.psk, sizeof p.psk, &psk)) {
            return false;
        }
    } else {
        fprintf(stderr, "netmgrd: command %d not supported\n", static_cast<int>(msg.cmd));
        return false;
    }
    std::string client;
    FieldText(msg.name, sizeof msg.name, &client);
    fprintf(stderr, "netmgrd: %s asks for %s %s\n", client.c_str(), msg.cmd == SW_AP ? "AP" : "STA",
            ssid.c_str());
    /* A newer request replaces one still under way. */
    if (!pending_.active) {
        pending_.before = radio_.state();
    }
    pending_.active = true;
    pending_.cmd = msg.cmd;
    pending_.ssid = ssid;
    pending_.psk = psk;
    pending_.due_ms = NowMs() + delay_ms_;
    radio_.BeginSwitch(msg.cmd == SW_AP ? AP_WAIT : STA_WAIT);
    if (msg.cmd == SW_STA) {
        Broadcast(NewEvent(STA_STATUS, "STA_CONNECT_STARTING"));
    }
    return true;
}

json_object *Daemon::NewEvent(EVENT type, const char *content) {
    json_object *o = json_object_new_object();
    json_object_object_add(o, "name", json_object_new_string("netmgr"));
    json_object_object_add(o, "type", json_object_new_string(event_type_str[type]));
    json_object_object_add(o, "content", json_object_new_string(content));
    return o;
}

/* Sends the event to every registered client and releases it. A client that
 * does not keep up with its events loses its registration rather than
 * stalling the manager. */
void Daemon::Broadcast(json_object *event) {
    const char *text = json_object_to_json_string_ext(event, JSON_C_TO_STRING_PLAIN);
    size_t len = strlen(text);
    char buf[kMaxMessage];
    Header h = {OP_EVENT, 0};
    if (len <= sizeof buf - sizeof h) {
        memcpy(buf, &h, sizeof h);
        memcpy(buf + sizeof h, text, len);
        for (Conn &c : conns_) {
            if (c.registered && send(c.fd, buf, sizeof h + len, MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
                fprintf(stderr, "netmgrd: client %s dropped: %s\n", c.name.c_str(),
                        strerror(errno));
                Drop(c);
            }
        }
    }
    json_object_put(event);
}

void Daemon::Finish() {
    pending_.active = false;
    wifi_mode_t last = pending_.before.mode;
    if (pending_.cmd == SW_AP) {
        radio_.StartAp(pending_.ssid);
    } else {
        std::string reason;
        if (!radio_.Join(pending_.ssid, pending_.psk, &reason)) {
            fprintf(stderr, "netmgrd: join %s failed: %s\n", pending_.ssid.c_str(), reason.c_str());
            radio_.Restore(pending_.before);
            json_object *e = NewEvent(STA_STATUS, "STA_CONNECT_FAILED");
            json_object_object_add(e, "reason", json_object_new_string(reason.c_str()));
            Broadcast(e);
            return;
        }
        Broadcast(NewEvent(STA_STATUS, "STA_CONNECT_SUCCEEDED"));
    }
    fprintf(stderr, "netmgrd: mode %s %s\n", ModeName(radio_.state().mode),
            radio_.state().ssid.c_str());
    json_object *e = NewEvent(WIFI_MODE, ModeName(radio_.state().mode));
    json_object_object_add(e, "last", json_object_new_string(ModeName(last)));
    json_object_object_add(e, "ssid", json_object_new_string(radio_.state().ssid.c_str()));
    Broadcast(e);
}

void Daemon::Serve(size_t index) {
    Conn &c = conns_[index];
    if (c.dead) {
        return;
    }
    alignas(8) char buf[kMaxMessage];
    ssize_t n = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT | MSG_TRUNC);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    }
    if (n < static_cast<ssize_t>(sizeof(Header)) || n > static_cast<ssize_t>(sizeof buf)) {
        Drop(c);
        return;
    }
    Header h;
    memcpy(&h, buf, sizeof h);
    size_t len = static_cast<size_t>(n) - sizeof h;
    const char *payload = buf + sizeof h;
    if (h.op == OP_REGISTER && len == sizeof(wifi_client_register)) {
        wifi_client_register reg;
        memcpy(&reg, payload, sizeof reg);
        Reply(c.fd, Register(c, reg), nullptr, 0);
    } else if (h.op == OP_GET_MODE && len == 0) {
        wifi_info_t info = {};
        const RadioState &s = radio_.state();
        info.wifi_mode = s.mode;
        info.ether_status = ETHER_NULL;
        snprintf(info.ssid, sizeof info.ssid, "%s", s.ssid.c_str());
        /* An address text fills the field; it has no room for a NUL. */
        memcpy(info.bssid, s.bssid.data(), std::min(s.bssid.size(), sizeof info.bssid));
        Reply(c.fd, 0, &info, sizeof info);
    } else if (h.op == OP_SCAN && len == 0) {
        std::vector<ScanCell> cells = radio_.Scan(kMaxCells);
        Reply(c.fd, static_cast<int32_t>(cells.size()), cells.data(),
              cells.size() * sizeof(ScanCell));
    } else if (h.op == OP_LINK && len == 0) {
        LinkInfo link = radio_.Link();
        Reply(c.fd, 0, &link, sizeof link);
    } else if (h.op == OP_REQUEST && len == sizeof(wifi_ctl_msg_t)) {
        wifi_ctl_msg_t msg;
        memcpy(&msg, payload, sizeof msg);
        Reply(c.fd, Request(c, msg) ? 1 : 0, nullptr, 0);
    } else {
        fprintf(stderr, "netmgrd: bad message %u of %zu bytes\n", h.op, len);
        Drop(c);
    }
}

int Daemon::Run() {
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGINT);
    sigprocmask(SIG_BLOCK, &mask, nullptr);
    signal(SIGPIPE, SIG_IGN);
    int sig_fd = signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);
    if (sig_fd < 0) {
        fprintf(stderr, "netmgrd: signalfd: %s\n", strerror(errno));
        return 1;
    }
    radio_.Load();
    if (!Listen()) {
        return 1;
    }
    fprintf(stderr, "netmgrd: ready on %s, mode %s, %zu simulated networks\n", socket_path_.c_str(),
            ModeName(radio_.state().mode), radio_.networks().size());
    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back({sig_fd, POLLIN, 0});
        fds.push_back({listen_fd_, POLLIN, 0});
        for (const Conn &c : conns_) {
            fds.push_back({c.fd, POLLIN, 0});
        }
        int timeout = -1;
        if (pending_.active) {
            long long left = pending_.due_ms - NowMs();
            timeout = left > 0 ? static_cast<int>(left) : 0;
        }
        if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
            fprintf(stderr, "netmgrd: poll: %s\n", strerror(errno));
            break;
        }
        if (fds[0].revents) {
            break;
        }
        for (size_t i = 2; i < fds.size(); i++) {
            if (fds[i].revents) {
                Serve(i - 2);
            }
        }
        if (fds[1].revents) {
            Accept();
        }
        if (pending_.active && NowMs() >= pending_.due_ms) {
            Finish();
        }
        Sweep();
    }
    for (const Conn &c : conns_) {
        close(c.fd);
    }
    close(listen_fd_);
    unlink(socket_path_.c_str());
    fprintf(stderr, "netmgrd: stopped\n");
    return 0;
}

void Usage(const char *prog) {
    fprintf(stderr,
            "usage: %s [--socket PATH] [--data-dir DIR] [--switch-delay-ms N]\n"
            "  defaults: %s, /usr/data, 500\n",
            prog, kDefaultSocket);
}

}  // namespace
}  // namespace netmgr

int main(int argc, char **argv) {
    std::string socket_path = netmgr::kDefaultSocket;
    std::string data_dir = "/usr/data";
    int delay_ms = 500;
    static const struct option opts[] = {{"socket", required_argument, nullptr, 's'},
                                         {"data-dir", required_argument, nullptr, 'd'},
                                         {"switch-delay-ms", required_argument, nullptr, 'w'},
                                         {"help", no_argument, nullptr, 'h'},
                                         {nullptr, 0, nullptr, 0}};
    int c;
    while ((c = getopt_long(argc, argv, "", opts, nullptr)) != -1) {
        switch (c) {
            case 's':
                socket_path = optarg;
                break;
            case 'd':
                data_dir = optarg;
                break;
            case 'w':
                delay_ms = atoi(optarg);
                if (delay_ms < 0 || delay_ms > 60000) {
                    netmgr::Usage(argv[0]);
                    return 2;
                }
                break;
            default:
                netmgr::Usage(argv[0]);
                return c == 'h' ? 0 : 2;
        }
    }
    if (optind != argc || socket_path.empty() || socket_path[0] != '/') {
        netmgr::Usage(argv[0]);
        return 2;
    }
    return netmgr::Daemon(socket_path, data_dir, delay_ms).Run();
}
