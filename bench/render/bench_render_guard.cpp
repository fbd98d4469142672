// The renderer beside hostile peers, run in the device sandbox's private
// network (sim/devroot --net):
// - a good subscriber's event delay (SetVolume sent to its NOTIFY taken)
//   while 16 other subscribers accept their event connections and never
//   read them, with the most connections held to those at once;
// - a good client's GetTransportInfo time while 12 other connections each
//   hold an unfinished request (half of them unfinished heads, half
//   unfinished bodies; one that is cut off is opened again).
//
//   bench_render_guard [--events N] [--calls N]
#include <arpa/inet.h>
#include <errno.h>
#include <math.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libs/render/render.h"
#include "platform/util.h"
#include "upnp.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string g_ip;
int g_port = 0;

sockaddr_in Addr(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, g_ip.c_str(), &a.sin_addr);
    return a;
}

int Listen(int *port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Addr(0);
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    listen(fd, 64);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

int Connect(int timeout_s) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval tv{timeout_s, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a = Addr(g_port);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// One request on a connection of its own; the answer's status (-1: none
// within timeout_s).
int Exchange(const std::string &request, int timeout_s) {
    int fd = Connect(timeout_s);
    if (fd < 0 || send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) {
        if (fd >= 0) {
            close(fd);
        }
        return -1;
    }
    char buf[4096];
    std::string answer;
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0) {
        answer.append(buf, n);
    }
    close(fd);
    return answer.compare(0, 9, "HTTP/1.1 ") == 0 ? atoi(answer.c_str() + 9) : -1;
}

std::string Soap(const char *service, const char *action, const std::string &args) {
    std::string type = std::string("urn:schemas-upnp-org:service:") + service + ":1";
    std::string body =
        "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/"
        "envelope/\"><s:Body><u:" +
        std::string(action) + " xmlns:u=\"" + type + "\"><InstanceID>0</InstanceID>" + args +
        "</u:" + action + "></s:Body></s:Envelope>";
    return std::string("POST /MediaRenderer/") + service + "/Control HTTP/1.1\r\nHost: " + g_ip +
           ":" + std::to_string(g_port) + "\r\nContent-Type: text/xml\r\nSOAPACTION: \"" + type +
           "#" + action + "\"\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           body;
}

std::string Subscribe(int callback_port) {
    return "SUBSCRIBE /MediaRenderer/RenderingControl/Event HTTP/1.1\r\nHost: " + g_ip + ":" +
           std::to_string(g_port) + "\r\nCALLBACK: <http://" + g_ip + ":" +
           std::to_string(callback_port) + "/ev>\r\nNT: upnp:event\r\nTIMEOUT: Second-1800\r\n\r\n";
}

double Percentile(std::vector<double> v, double q) {
    if (v.empty()) {
        return NAN;
    }
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(ceil(q * v.size()));
    return v[std::min(i == 0 ? 0 : i - 1, v.size() - 1)];
}

// The process's established connections to these ports (its own side).
int HeldTo(const std::vector<int> &ports) {
    FILE *f = fopen("/proc/net/tcp", "re");
    if (!f) {
        return -1;
    }
    // The table may show a line twice when it changes while it is read.
    std::vector<std::string> seen;
    char line[512];
    while (fgets(line, sizeof line, f)) {
        unsigned rport, state;
        if (sscanf(line, " %*d: %*x:%*x %*x:%x %x", &rport, &state) == 2 && state == 1 &&
            std::find(ports.begin(), ports.end(), static_cast<int>(rport)) != ports.end()) {
            seen.push_back(line);
        }
    }
    fclose(f);
    for (std::string &l : seen) {
        l = l.substr(l.find(':') + 1, 30);  // local and remote address
    }
    std::sort(seen.begin(), seen.end());
    return static_cast<int>(std::unique(seen.begin(), seen.end()) - seen.begin());
}

// A subscriber's callback server that takes its events and notes when the
// volume it waits for arrives.
class GoodSink {
  public:
    GoodSink() : fd_(Listen(&port_)), thread_([this] { Serve(); }) {}
    ~GoodSink() {
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        thread_.join();
    }
    int port() const { return port_; }
    bool Wait(const std::string &val, Clock::time_point *at, int timeout_s) {
        std::unique_lock<std::mutex> lock(mu_);
        return cv_.wait_for(lock, std::chrono::seconds(timeout_s), [&] {
            for (auto &s : seen_) {
                if (s.first == val) {
                    *at = s.second;
                    return true;
                }
            }
            return false;
        });
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mu_);
        seen_.clear();
    }

  private:
    void Serve() {
        for (;;) {
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0) {
                return;
            }
            std::string req;
            char buf[8192];
            ssize_t n;
            timeval tv{5, 0};
            setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            while (req.find("propertyset>") == std::string::npos &&
                   (n = recv(c, buf, sizeof buf, 0)) > 0) {
                req.append(buf, n);
            }
            auto now = Clock::now();
            const char ok[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
            send(c, ok, sizeof ok - 1, MSG_NOSIGNAL);
            close(c);
            const std::string key = "val=&quot;";
            size_t v = req.find("Volume channel=");
            v = v == std::string::npos ? v : req.find(key, v);
            if (v != std::string::npos) {
                v += key.size();
                std::lock_guard<std::mutex> lock(mu_);
                seen_.emplace_back(req.substr(v, req.find("&quot;", v) - v), now);
                cv_.notify_all();
            }
        }
    }

    int port_ = 0;
    int fd_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::pair<std::string, Clock::time_point>> seen_;
    std::thread thread_;
};

void Events(int events) {
    // Stuck subscribers: connections accepted and never read.
    std::vector<int> stuck_fds, stuck_ports;
    for (int i = 0; i < 16; i++) {
        int port;
        stuck_fds.push_back(Listen(&port));
        stuck_ports.push_back(port);
    }
    std::atomic<bool> stop{false};
    std::thread holder([&] {
        std::vector<int> held;
        while (!stop) {
            std::vector<pollfd> p;
            for (int fd : stuck_fds) {
                p.push_back({fd, POLLIN, 0});
            }
            if (poll(p.data(), p.size(), 100) > 0) {
                for (auto &x : p) {
                    if (x.revents & POLLIN) {
                        held.push_back(accept(x.fd, nullptr, nullptr));
                    }
                }
            }
        }
        for (int fd : held) {
            close(fd);
        }
    });
    for (int port : stuck_ports) {
        if (Exchange(Subscribe(port), 10) != 200) {
            fprintf(stderr, "bench_render_guard: a stuck subscriber was not accepted\n");
        }
    }
    GoodSink good;
    if (Exchange(Subscribe(good.port()), 10) != 200) {
        fprintf(stderr, "bench_render_guard: the good subscriber was not accepted\n");
    }
    std::vector<double> delays;
    int most = 0, lost = 0;
    for (int i = 0; i < events; i++) {
        std::string vol = std::to_string(40 + i % 50);
        good.Clear();
        auto t0 = Clock::now();
        Exchange(Soap("RenderingControl", "SetVolume",
                      "<Channel>Master</Channel><DesiredVolume>" + vol + "</DesiredVolume>"),
                 120);
        Clock::time_point at;
        if (good.Wait(vol, &at, 120)) {
            delays.push_back(std::chrono::duration<double, std::milli>(at - t0).count());
        } else {
            lost++;
        }
        most = std::max(most, HeldTo(stuck_ports));
        usleep(200 * 1000);
    }
    printf(
        "event delay beside 16 stuck subscribers: %d events, p50 %.1f ms p99 %.1f ms, %d lost; "
        "at most %d connections held to the stuck ones\n",
        events, Percentile(delays, 0.5), Percentile(delays, 0.99), lost, most);
    stop = true;
    holder.join();
    for (int fd : stuck_fds) {
        close(fd);
    }
}

void HalfOpen(int calls) {
    std::string whole = Soap("AVTransport", "GetTransportInfo", "");
    size_t head_end = whole.find("\r\n\r\n") + 4;
    const std::string partial[2] = {whole.substr(0, 40), whole.substr(0, head_end + 20)};
    std::atomic<bool> stop{false};
    std::thread holder([&] {
        std::vector<int> held(12, -1);
        while (!stop) {
            for (size_t i = 0; i < held.size(); i++) {
                char c;
                if (held[i] >= 0 && recv(held[i], &c, 1, MSG_DONTWAIT) == -1 &&
                    (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    continue;  // still open, still unfinished
                }
                if (held[i] >= 0) {
                    close(held[i]);
                }
                held[i] = Connect(1);
                if (held[i] >= 0) {
                    send(held[i], partial[i % 2].data(), partial[i % 2].size(), MSG_NOSIGNAL);
                }
            }
            usleep(20 * 1000);
        }
        for (int fd : held) {
            if (fd >= 0) {
                close(fd);
            }
        }
    });
    usleep(500 * 1000);
    std::vector<double> times;
    int failed = 0;
    for (int i = 0; i < calls; i++) {
        auto t0 = Clock::now();
        int status = Exchange(whole, 120);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        failed += status != 200;
    }
    printf(
        "GetTransportInfo beside 12 half-open requests: %d calls, p50 %.1f ms p99 %.1f ms, %d "
        "failed\n",
        calls, Percentile(times, 0.5), Percentile(times, 0.99), failed);
    stop = true;
    holder.join();
}

}  // namespace

int main(int argc, char **argv) {
    int events = 20, calls = 200;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--events") && i + 1 < argc) {
            events = atoi(argv[++i]);
        } else if (!strcmp(argv[i], "--calls") && i + 1 < argc) {
            calls = atoi(argv[++i]);
        } else {
            fprintf(stderr, "usage: bench_render_guard [--events N] [--calls N]\n");
            return 2;
        }
    }
    signal(SIGPIPE, SIG_IGN);
    char ip[IP_ADDR_STR_LEN];
    if (get_ip_addr("wlan0", ip, sizeof ip) != 0) {
        fprintf(stderr, "bench_render_guard: wlan0 has no address (run in sim/devroot --net)\n");
        return 1;
    }
    g_ip = ip;
    render_device_info_t info{};
    info.friendlyName = "bench-guard";
    if (orvan_render_start(&info) != 0) {
        fprintf(stderr, "bench_render_guard: renderer did not start\n");
        return 1;
    }
    g_port = UpnpGetServerPort();
    if (events > 0) {
        Events(events);
    }
    if (calls > 0) {
        HalfOpen(calls);
    }
    orvan_render_terminate();
    return 0;
}
