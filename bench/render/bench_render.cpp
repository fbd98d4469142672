// Renderer benchmark, run in the device sandbox's private network
// (sim/devroot --net): action round trips (GetTransportInfo,
// GetPositionInfo) and SetAVTransportURI + Play to the PLAYING LastChange
// event, for our renderer and, when installed, for a GStreamer renderer of
// another stack on the same machine, with the ratios of the two; and, for
// ours, GetTransportInfo while a play request waits on an audio arbiter that
// never answers; and, for both, the gap between two tracks played gapless
// (SetNextAVTransportURI): from the end of the first (its PLAYING event plus
// its length) to the event that shows the second current and PLAYING.
//
//   bench_render [--calls N] [--plays N] [--silent-calls N] [--no-peer]
#include <arpa/inet.h>
#include <fcntl.h>
#include <math.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libs/render/render.h"
#include "platform/util.h"

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Url {
    std::string host;
    int port = 80;
    std::string path = "/";
};

bool ParseUrl(const std::string &u, Url *out) {
    size_t p = u.find("://");
    if (p == std::string::npos) {
        return false;
    }
    std::string rest = u.substr(p + 3);
    size_t slash = rest.find('/');
    std::string hostport = rest.substr(0, slash);
    out->path = slash == std::string::npos ? "/" : rest.substr(slash);
    size_t colon = hostport.find(':');
    out->host = hostport.substr(0, colon);
    out->port = colon == std::string::npos ? 80 : atoi(hostport.c_str() + colon + 1);
    return true;
}

// One HTTP exchange on a connection of its own; the body of the answer, or
// an empty text with *status -1 on failure.
std::string Http(const Url &u, const std::string &method, const std::string &headers,
                 const std::string &body, int *status) {
    *status = -1;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(u.port);
    inet_pton(AF_INET, u.host.c_str(), &a.sin_addr);
    timeval tv{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return "";
    }
    std::string req = method + " " + u.path + " HTTP/1.1\r\nHost: " + u.host + ":" +
                      std::to_string(u.port) + "\r\nConnection: close\r\n" + headers +
                      "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) {
        close(fd);
        return "";
    }
    std::string resp;
    char buf[16384];
    size_t want = std::string::npos;
    for (;;) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            break;
        }
        resp.append(buf, n);
        size_t hend = resp.find("\r\n\r\n");
        if (hend != std::string::npos && want == std::string::npos) {
            std::string head = resp.substr(0, hend);
            std::transform(head.begin(), head.end(), head.begin(), ::tolower);
            size_t cl = head.find("content-length:");
            if (cl != std::string::npos) {
                want = hend + 4 + strtoul(head.c_str() + cl + 15, nullptr, 10);
            }
        }
        if (want != std::string::npos && resp.size() >= want) {
            break;
        }
    }
    close(fd);
    if (resp.compare(0, 9, "HTTP/1.1 ") != 0 && resp.compare(0, 9, "HTTP/1.0 ") != 0) {
        return "";
    }
    *status = atoi(resp.c_str() + 9);
    size_t hend = resp.find("\r\n\r\n");
    return hend == std::string::npos ? "" : resp.substr(hend + 4);
}

std::string Between(const std::string &s, const std::string &open, const std::string &close,
                    size_t from = 0) {
    size_t a = s.find(open, from);
    if (a == std::string::npos) {
        return "";
    }
    a += open.size();
    size_t b = s.find(close, a);
    return b == std::string::npos ? "" : s.substr(a, b - a);
}

struct Renderer {
    std::string name;
    std::string type;
    Url control;
    Url event;
};

// Finds the renderers answering an M-SEARCH on the interface's address.
std::vector<Renderer> Discover(const std::string &ip, double seconds) {
    std::vector<std::string> locations;
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    in_addr ifaddr{};
    inet_pton(AF_INET, ip.c_str(), &ifaddr);
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &ifaddr, sizeof ifaddr);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr = ifaddr;
    bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(1900);
    inet_pton(AF_INET, "239.255.255.250", &group.sin_addr);
    std::string msg =
        "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: "
        "1\r\nST: upnp:rootdevice\r\n\r\n";
    auto end = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    auto next = Clock::now();
    while (Clock::now() < end) {
        if (Clock::now() >= next) {
            sendto(fd, msg.data(), msg.size(), 0, reinterpret_cast<sockaddr *>(&group),
                   sizeof group);
            next = Clock::now() + std::chrono::milliseconds(700);
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) {
            continue;
        }
        char buf[4096];
        ssize_t n = recv(fd, buf, sizeof buf - 1, 0);
        if (n <= 0) {
            continue;
        }
        std::string r(buf, n), lower = r;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        size_t l = lower.find("\r\nlocation:");
        if (l == std::string::npos) {
            continue;
        }
        std::string loc = r.substr(l + 11, r.find("\r\n", l + 2) - l - 11);
        loc.erase(0, loc.find_first_not_of(' '));
        if (std::find(locations.begin(), locations.end(), loc) == locations.end()) {
            locations.push_back(loc);
        }
    }
    close(fd);
    std::vector<Renderer> out;
    for (const std::string &loc : locations) {
        Url u;
        int status;
        if (!ParseUrl(loc, &u)) {
            continue;
        }
        std::string desc = Http(u, "GET", "", "", &status);
        // Either version of the service: the peer offers the second.
        size_t av = desc.find("<serviceType>urn:schemas-upnp-org:service:AVTransport:");
        if (status != 200 || av == std::string::npos) {
            continue;
        }
        Renderer r;
        r.type = Between(desc, "<serviceType>", "</serviceType>", av);
        r.name = Between(desc, "<friendlyName>", "</friendlyName>");
        std::string base = "http://" + u.host + ":" + std::to_string(u.port);
        std::string c = Between(desc, "<controlURL>", "</controlURL>", av);
        std::string e = Between(desc, "<eventSubURL>", "</eventSubURL>", av);
        ParseUrl(base + (c.empty() || c[0] != '/' ? "/" : "") + c, &r.control);
        ParseUrl(base + (e.empty() || e[0] != '/' ? "/" : "") + e, &r.event);
        out.push_back(r);
    }
    return out;
}

std::string Soap(const Renderer &r, const char *action, const std::string &args, int *status) {
    const char *type = r.type.c_str();
    std::string body =
        std::string(
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope "
            "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:") +
        action + " xmlns:u=\"" + type + "\"><InstanceID>0</InstanceID>" + args + "</u:" + action +
        "></s:Body></s:Envelope>";
    std::string headers =
        std::string("Content-Type: text/xml; charset=\"utf-8\"\r\nSOAPACTION: \"") + type + "#" +
        action + "\"\r\n";
    return Http(r.control, "POST", headers, body, status);
}

// Receives GENA notifications and notes when one reports PLAYING.
class EventSink {
  public:
    explicit EventSink(const std::string &ip) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
        bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        listen(fd_, 16);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
        url_ = "http://" + ip + ":" + std::to_string(ntohs(a.sin_port)) + "/ev";
        thread_ = std::thread([this] { Serve(); });
    }
    ~EventSink() {
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        thread_.join();
    }
    const std::string &url() const { return url_; }

    struct Note {
        Clock::time_point at;
        std::string body;
    };
    // The notifications from index from on, as they came.
    std::vector<Note> Since(size_t from) {
        std::lock_guard<std::mutex> lock(mu_);
        return from < notes_.size() ? std::vector<Note>(notes_.begin() + from, notes_.end())
                                    : std::vector<Note>();
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(mu_);
        return notes_.size();
    }

    // Waits for a PLAYING report after since; its arrival time.
    bool WaitPlaying(Clock::time_point since, Clock::time_point *at, int timeout_ms) {
        std::unique_lock<std::mutex> lock(mu_);
        return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
            if (playing_ >= since) {
                *at = playing_;
                return true;
            }
            return false;
        });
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
            size_t want = std::string::npos;
            timeval tv{5, 0};
            setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            for (;;) {
                ssize_t n = recv(c, buf, sizeof buf, 0);
                if (n <= 0) {
                    break;
                }
                req.append(buf, n);
                size_t hend = req.find("\r\n\r\n");
                if (hend != std::string::npos && want == std::string::npos) {
                    std::string head = req.substr(0, hend);
                    std::transform(head.begin(), head.end(), head.begin(), ::tolower);
                    size_t cl = head.find("content-length:");
                    want = hend + 4 +
                           (cl == std::string::npos ? 0
                                                    : strtoul(head.c_str() + cl + 15, nullptr, 10));
                }
                if (want != std::string::npos && req.size() >= want) {
                    break;
                }
            }
            auto now = Clock::now();
            const char ok[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            send(c, ok, sizeof ok - 1, MSG_NOSIGNAL);
            close(c);
            std::lock_guard<std::mutex> lock(mu_);
            notes_.push_back({now, req});
            if (req.find("TransportState val=&quot;PLAYING&quot;") != std::string::npos ||
                req.find("TransportState val=\"PLAYING\"") != std::string::npos) {
                playing_ = now;
            }
            cv_.notify_all();
        }
    }

    int fd_;
    std::string url_;
    std::thread thread_;
    std::mutex mu_;
    std::condition_variable cv_;
    Clock::time_point playing_{};
    std::vector<Note> notes_;
};

struct Figures {
    double p50[3] = {0, 0, 0};
    double p99[3] = {0, 0, 0};
    bool ok = false;
};

double Percentile(std::vector<double> v, double q) {
    if (v.empty()) {
        return NAN;
    }
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(ceil(q * v.size())) - 1;
    return v[std::min(i, v.size() - 1)];
}

Figures Measure(const Renderer &r, const std::string &ip, const std::string &media, int calls,
                int plays) {
    Figures f;
    const char *queries[] = {"GetTransportInfo", "GetPositionInfo"};
    for (int q = 0; q < 2; q++) {
        std::vector<double> t;
        for (int i = 0; i < calls; i++) {
            int status;
            auto t0 = Clock::now();
            Soap(r, queries[q], "", &status);
            t.push_back(Ms(Clock::now() - t0));
            if (status != 200) {
                fprintf(stderr, "%s: %s answered %d\n", r.name.c_str(), queries[q], status);
                return f;
            }
        }
        f.p50[q] = Percentile(t, 0.5);
        f.p99[q] = Percentile(t, 0.99);
    }
    EventSink sink(ip);
    int status;
    Http(r.event, "SUBSCRIBE",
         "CALLBACK: <" + sink.url() + ">\r\nNT: upnp:event\r\nTIMEOUT: Second-600\r\n", "",
         &status);
    if (status != 200) {
        fprintf(stderr, "%s: SUBSCRIBE answered %d\n", r.name.c_str(), status);
        return f;
    }
    std::vector<double> t;
    for (int i = 0; i < plays; i++) {
        Soap(r, "Stop", "", &status);
        usleep(300 * 1000);
        auto t0 = Clock::now();
        Soap(r, "SetAVTransportURI",
             "<CurrentURI>" + media + "</CurrentURI><CurrentURIMetaData></CurrentURIMetaData>",
             &status);
        Soap(r, "Play", "<Speed>1</Speed>", &status);
        Clock::time_point at;
        if (!sink.WaitPlaying(t0, &at, 15000)) {
            fprintf(stderr, "%s: no PLAYING event\n", r.name.c_str());
            return f;
        }
        t.push_back(Ms(at - t0));
    }
    Soap(r, "Stop", "", &status);
    f.p50[2] = Percentile(t, 0.5);
    f.p99[2] = Percentile(t, 0.99);
    f.ok = true;
    return f;
}

// A LastChange variable (with its value) in a notification, escaped once or
// not; the element's opening, so that one name is no part of another.
bool HasVar(const std::string &body, const std::string &name, const std::string &value) {
    return body.find("&lt;" + name + " val=&quot;" + value + "&quot;") != std::string::npos ||
           body.find("<" + name + " val=\"" + value + "\"") != std::string::npos;
}

bool NamesVar(const std::string &body, const std::string &name) {
    return body.find("&lt;" + name + " val=") != std::string::npos ||
           body.find("<" + name + " val=") != std::string::npos;
}

// Gaps between two gapless tracks, in ms: first (seconds long) with second
// queued behind it, from the first's PLAYING event plus its length to the
// event in which the second is current and the transport PLAYING.
bool MeasureGaps(const Renderer &r, const std::string &ip, const std::string &first,
                 const std::string &second, int seconds, int rounds, double *p50, double *p99) {
    EventSink sink(ip);
    int status;
    Http(r.event, "SUBSCRIBE",
         "CALLBACK: <" + sink.url() + ">\r\nNT: upnp:event\r\nTIMEOUT: Second-600\r\n", "",
         &status);
    if (status != 200) {
        return false;
    }
    std::vector<double> gaps;
    for (int i = 0; i < rounds; i++) {
        Soap(r, "Stop", "", &status);
        usleep(500 * 1000);
        size_t from = sink.Count();
        Soap(r, "SetAVTransportURI",
             "<CurrentURI>" + first + "</CurrentURI><CurrentURIMetaData></CurrentURIMetaData>",
             &status);
        Soap(r, "SetNextAVTransportURI",
             "<NextURI>" + second + "</NextURI><NextURIMetaData></NextURIMetaData>", &status);
        if (status != 200) {
            fprintf(stderr, "%s: SetNextAVTransportURI answered %d\n", r.name.c_str(), status);
            return false;
        }
        Soap(r, "Play", "<Speed>1</Speed>", &status);
        auto end = Clock::now() + std::chrono::seconds(seconds + 15);
        bool done = false;
        while (!done && Clock::now() < end) {
            usleep(20 * 1000);
            Clock::time_point started{}, second_playing{};
            bool on_second = false, playing = false;
            for (const EventSink::Note &n : sink.Since(from)) {
                if (NamesVar(n.body, "TransportState")) {
                    playing = HasVar(n.body, "TransportState", "PLAYING");
                }
                if (HasVar(n.body, "CurrentTrackURI", second) ||
                    HasVar(n.body, "AVTransportURI", second)) {
                    on_second = true;
                }
                if (playing && !on_second && started == Clock::time_point{}) {
                    started = n.at;
                }
                if (playing && on_second && started != Clock::time_point{}) {
                    second_playing = n.at;
                    break;
                }
            }
            if (second_playing != Clock::time_point{}) {
                gaps.push_back(Ms(second_playing - started) - seconds * 1000.0);
                done = true;
            }
        }
        if (!done) {
            fprintf(stderr, "%s: the second track never played\n", r.name.c_str());
            return false;
        }
    }
    Soap(r, "Stop", "", &status);
    *p50 = Percentile(gaps, 0.5);
    *p99 = Percentile(gaps, 0.99);
    return true;
}

void SetArbiterPolicy(const char *policy) {
    mkdir("/usr/data", 0755);
    FILE *fp = fopen("/usr/data/arbiter.ini", "w");
    if (fp) {
        fprintf(fp, "[arbiter]\npolicy=%s\n", policy);
        fclose(fp);
    }
}

// GetTransportInfo round trips while the renderer waits for an arbiter that
// never answers: a Play is asked again as soon as the previous one has had
// its ten seconds, so a request is pending all the time.
bool MeasureSilent(const Renderer &r, const std::string &media, int calls, double *p50,
                   double *p99) {
    SetArbiterPolicy("silent");
    int status;
    Soap(r, "Stop", "", &status);
    Soap(r, "SetAVTransportURI",
         "<CurrentURI>" + media + "</CurrentURI><CurrentURIMetaData></CurrentURIMetaData>",
         &status);
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::thread player([&] {
        std::unique_lock<std::mutex> lock(mu);
        while (!done) {
            auto t0 = Clock::now();
            lock.unlock();
            int st;
            Soap(r, "Play", "<Speed>1</Speed>", &st);
            lock.lock();
            cv.wait_until(lock, t0 + std::chrono::milliseconds(10500), [&] { return done; });
        }
    });
    usleep(200 * 1000);
    std::vector<double> t;
    bool ok = true;
    for (int i = 0; i < calls && ok; i++) {
        auto t0 = Clock::now();
        Soap(r, "GetTransportInfo", "", &status);
        t.push_back(Ms(Clock::now() - t0));
        ok = status == 200;
        usleep(100 * 1000);
    }
    {
        std::lock_guard<std::mutex> lock(mu);
        done = true;
        cv.notify_all();
    }
    player.join();
    SetArbiterPolicy("done");
    Soap(r, "Stop", "", &status);
    *p50 = Percentile(t, 0.5);
    *p99 = Percentile(t, 0.99);
    return ok;
}

void WriteWav(const std::string &path, int seconds) {
    const int rate = 8000;
    FILE *fp = fopen(path.c_str(), "wb");
    if (!fp) {
        return;
    }
    uint32_t n = rate * seconds, riff = 36 + n, fmt = 16, byte_rate = rate;
    uint16_t pcm = 1, ch = 1, align = 1, bits = 8;
    uint32_t srate = rate;
    fwrite("RIFF", 1, 4, fp);
    fwrite(&riff, 4, 1, fp);
    fwrite("WAVEfmt ", 1, 8, fp);
    fwrite(&fmt, 4, 1, fp);
    fwrite(&pcm, 2, 1, fp);
    fwrite(&ch, 2, 1, fp);
    fwrite(&srate, 4, 1, fp);
    fwrite(&byte_rate, 4, 1, fp);
    fwrite(&align, 2, 1, fp);
    fwrite(&bits, 2, 1, fp);
    fwrite("data", 1, 4, fp);
    fwrite(&n, 4, 1, fp);
    for (uint32_t i = 0; i < n; i++) {
        fputc(static_cast<int>(128 + 50 * sin(2 * M_PI * 440 * i / rate)), fp);
    }
    fclose(fp);
}

pid_t Spawn(std::vector<std::string> args) {
    std::vector<char *> argv;
    for (std::string &a : args) {
        argv.push_back(&a[0]);
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/tmp/bench_render_peer.log",
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

void Stop(pid_t pid) {
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

void Print(const char *who, const Figures &f) {
    printf(
        "%-8s GetTransportInfo p50 %7.3f ms p99 %7.3f ms | GetPositionInfo p50 %7.3f ms p99 "
        "%7.3f ms | URI+Play->PLAYING p50 %8.1f ms p99 %8.1f ms\n",
        who, f.p50[0], f.p99[0], f.p50[1], f.p99[1], f.p50[2], f.p99[2]);
}

}  // namespace

int main(int argc, char **argv) {
    int calls = 1000, plays = 20, silent_calls = 50, gaps = 20;
    bool peer = true;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--calls") && i + 1 < argc) {
            calls = atoi(argv[++i]);
        } else if (!strcmp(argv[i], "--plays") && i + 1 < argc) {
            plays = atoi(argv[++i]);
        } else if (!strcmp(argv[i], "--silent-calls") && i + 1 < argc) {
            silent_calls = atoi(argv[++i]);
        } else if (!strcmp(argv[i], "--gaps") && i + 1 < argc) {
            gaps = atoi(argv[++i]);
        } else if (!strcmp(argv[i], "--no-peer")) {
            peer = false;
        } else {
            fprintf(stderr,
                    "usage: bench_render [--calls N] [--plays N] [--silent-calls N] "
                    "[--gaps N] [--no-peer]\n");
            return 2;
        }
    }
    signal(SIGPIPE, SIG_IGN);
    char ip[IP_ADDR_STR_LEN];
    if (get_ip_addr("wlan0", ip, sizeof ip) != 0) {
        fprintf(stderr, "bench_render: wlan0 has no address (run in sim/devroot --net)\n");
        return 1;
    }
    mkdir("/tmp/bench_media", 0755);
    WriteWav("/tmp/bench_media/tone.wav", 60);
    const int kGapTrack = 2;
    WriteWav("/tmp/bench_media/first.wav", kGapTrack);
    WriteWav("/tmp/bench_media/second.wav", kGapTrack);
    pid_t httpd = Spawn(
        {"python3", "-m", "http.server", "8799", "--bind", ip, "--directory", "/tmp/bench_media"});
    std::string media = std::string("http://") + ip + ":8799/tone.wav";
    std::string first = std::string("http://") + ip + ":8799/first.wav";
    std::string second = std::string("http://") + ip + ":8799/second.wav";
    auto print_gaps = [&](const char *who, const Renderer &r) {
        double p50 = 0, p99 = 0;
        if (gaps <= 0) {
            return;
        }
        if (MeasureGaps(r, ip, first, second, kGapTrack, gaps, &p50, &p99)) {
            printf("%-8s gapless end of first->PLAYING of second (%d): p50 %.1f ms p99 %.1f ms\n",
                   who, gaps, p50, p99);
        } else {
            printf("%-8s gapless: not measured\n", who);
        }
    };
    Url media_url;
    ParseUrl(media, &media_url);
    for (int i = 0, status = -1; i < 100 && status != 200; i++) {
        usleep(100 * 1000);
        Http(media_url, "HEAD", "", "", &status);
    }

    render_device_info_t info{};
    info.friendlyName = "bench-ours";
    if (orvan_render_start(&info) != 0) {
        fprintf(stderr, "bench_render: renderer did not start\n");
        Stop(httpd);
        return 1;
    }
    pid_t rygel = -1;
    if (peer) {
        FILE *conf = fopen("/tmp/bench_rygel.conf", "w");
        if (conf) {
            fprintf(conf,
                    "[general]\nupnp-enabled=true\ninterface=wlan0\nport=0\n"
                    "enable-transcoding=false\nlog-level=*:2\n"
                    "[Playbin]\nenabled=true\ntitle=bench-peer\n"
                    "[MediaExport]\nenabled=false\n[Tracker]\nenabled=false\n"
                    "[Tracker3]\nenabled=false\n[LMS]\nenabled=false\n"
                    "[GstLaunch]\nenabled=false\n[MPRIS]\nenabled=false\n"
                    "[External]\nenabled=false\n[Ruih]\nenabled=false\n");
            fclose(conf);
        }
        setenv("XDG_CONFIG_HOME", "/tmp/bench_rygel_home", 1);
        setenv("XDG_CACHE_HOME", "/tmp/bench_rygel_home", 1);
        rygel = Spawn({"dbus-run-session", "--", "rygel", "-c", "/tmp/bench_rygel.conf"});
    }
    // The peer takes some seconds to come up; look until both answer.
    std::vector<Renderer> found;
    const Renderer *ours = nullptr, *theirs = nullptr;
    for (int round = 0; round < 6 && (!ours || (peer && !theirs)); round++) {
        found = Discover(ip, 2.0);
        ours = theirs = nullptr;
        for (const Renderer &r : found) {
            if (r.name == "bench-ours") {
                ours = &r;
            } else if (!theirs) {
                theirs = &r;  // the only other renderer in this network
            }
        }
    }
    for (const Renderer &r : found) {
        fprintf(stderr, "bench_render: found \"%s\" (%s)\n", r.name.c_str(), r.type.c_str());
    }
    int ret = 0;
    Figures fo, ft;
    if (!ours) {
        fprintf(stderr, "bench_render: our renderer was not found\n");
        ret = 1;
    } else {
        fo = Measure(*ours, ip, media, calls, plays);
        printf("%d calls, %d plays each\n", calls, plays);
        Print("ours", fo);
        double p50 = 0, p99 = 0;
        if (silent_calls > 0) {
            if (MeasureSilent(*ours, media, silent_calls, &p50, &p99)) {
                printf(
                    "ours     GetTransportInfo, arbiter silent (%d calls): p50 %.3f ms p99 %.3f "
                    "ms\n",
                    silent_calls, p50, p99);
            } else {
                printf("ours     GetTransportInfo, arbiter silent: a call failed\n");
            }
        }
        print_gaps("ours", *ours);
    }
    if (peer && !theirs) {
        printf("peer     not found (see /tmp/bench_render_peer.log)\n");
    } else if (theirs) {
        ft = Measure(*theirs, ip, media, calls, plays);
        Print("peer", ft);
        print_gaps("peer", *theirs);
        if (fo.ok && ft.ok) {
            printf(
                "ratio    ours/peer: GetTransportInfo p50 %.2f p99 %.2f | GetPositionInfo p50 "
                "%.2f p99 %.2f | URI+Play->PLAYING p50 %.2f p99 %.2f\n",
                fo.p50[0] / ft.p50[0], fo.p99[0] / ft.p99[0], fo.p50[1] / ft.p50[1],
                fo.p99[1] / ft.p99[1], fo.p50[2] / ft.p50[2], fo.p99[2] / ft.p99[2]);
        }
    }
    Stop(rygel);
    orvan_render_terminate();
    Stop(httpd);
    return ret;
}
