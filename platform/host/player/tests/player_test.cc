// The player service end to end: the client library against a running playerd
// (the device's, or the one ORVAN_PLAYER_SOCKET names), with WAV files and
// HTTP servers of the test's own.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/host/player/delays.h"
#include "platform/host/player/wire.h"
#include "platform/ini.h"
#include "platform/player.h"

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// ---- fixtures ----

std::string TempDir() {
    static std::string dir = [] {
        char tmpl[] = "/tmp/player_test.XXXXXX";
        const char *d = mkdtemp(tmpl);
        return std::string(d ? d : "/tmp");
    }();
    return dir;
}

// A mono 16-bit sine of the given length.
std::string WriteWav(const std::string &name, double seconds) {
    std::string path = TempDir() + "/" + name;
    const uint32_t rate = 8000;
    uint32_t frames = static_cast<uint32_t>(seconds * rate);
    std::vector<int16_t> pcm(frames);
    for (uint32_t i = 0; i < frames; i++)
        pcm[i] = static_cast<int16_t>(8000 * sin(2 * M_PI * 440 * i / rate));
    uint32_t data = frames * 2;
    auto u32 = [](std::string &s, uint32_t v) { s.append(reinterpret_cast<char *>(&v), 4); };
    auto u16 = [](std::string &s, uint16_t v) { s.append(reinterpret_cast<char *>(&v), 2); };
    std::string h = "RIFF";
    u32(h, 36 + data);
    h += "WAVEfmt ";
    u32(h, 16);
    u16(h, 1);
    u16(h, 1);
    u32(h, rate);
    u32(h, rate * 2);
    u16(h, 2);
    u16(h, 16);
    h += "data";
    u32(h, data);
    FILE *f = fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    fwrite(h.data(), 1, h.size(), f);
    fwrite(pcm.data(), 2, frames, f);
    fclose(f);
    return path;
}

std::string ReadFile(const std::string &path) {
    std::string s;
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        return s;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
}

int ListenTcp(int *port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    EXPECT_EQ(listen(fd, 16), 0);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

// Serves one file for every GET, honouring "Range: bytes=N-".
class HttpServer {
  public:
    explicit HttpServer(std::string body) : body_(std::move(body)) {
        lfd_ = ListenTcp(&port_);
        accept_ = std::thread([this] { AcceptLoop(); });
    }
    ~HttpServer() {
        shutdown(lfd_, SHUT_RDWR);
        close(lfd_);
        accept_.join();
        std::lock_guard<std::mutex> g(mu_);
        for (int fd : fds_) shutdown(fd, SHUT_RDWR);
        for (auto &t : conns_) t.join();
    }
    std::string Url(const std::string &name) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
    }

  private:
    void AcceptLoop() {
        for (;;) {
            int fd = accept4(lfd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            std::lock_guard<std::mutex> g(mu_);
            fds_.push_back(fd);
            conns_.emplace_back([this, fd] { Serve(fd); });
        }
    }
    void Serve(int fd) {
        std::string req;
        char buf[4096];
        while (req.find("\r\n\r\n") == std::string::npos && req.size() < 65536) {
            ssize_t r = recv(fd, buf, sizeof buf, 0);
            if (r <= 0)
                break;
            req.append(buf, r);
        }
        size_t from = 0;
        size_t rp = req.find("Range: bytes=");
        if (rp != std::string::npos)
            from = strtoul(req.c_str() + rp + 13, nullptr, 10);
        if (from > body_.size())
            from = body_.size();
        std::string head;
        if (rp != std::string::npos)
            head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) +
                   "-" + std::to_string(body_.size() - 1) + "/" + std::to_string(body_.size()) +
                   "\r\n";
        else
            head = "HTTP/1.1 200 OK\r\n";
        head += "Content-Type: audio/wav\r\nConnection: close\r\nContent-Length: " +
                std::to_string(body_.size() - from) + "\r\n\r\n";
        std::string out = head + body_.substr(from);
        playerwire::WriteAll(fd, out.data(), out.size());
        shutdown(fd, SHUT_WR);
        while (recv(fd, buf, sizeof buf, 0) > 0) {
        }
        close(fd);
    }
    std::string body_;
    int lfd_ = -1;
    int port_ = 0;
    std::thread accept_;
    std::mutex mu_;
    std::vector<int> fds_;
    std::vector<std::thread> conns_;
};

// Accepts connections and never says a word.
class SilentServer {
  public:
    SilentServer() { lfd_ = ListenTcp(&port_); }
    ~SilentServer() { close(lfd_); }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/song.wav"; }

  private:
    int lfd_;
    int port_;
};

// Sends the headers and the first bytes of a file, then falls silent.
class StallingServer {
  public:
    StallingServer(std::string body, size_t sent) : body_(std::move(body)), sent_(sent) {
        lfd_ = ListenTcp(&port_);
        thread_ = std::thread([this] {
            int fd = accept4(lfd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            char buf[4096];
            recv(fd, buf, sizeof buf, 0);
            std::string out = "HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\nContent-Length: " +
                              std::to_string(body_.size()) + "\r\n\r\n" + body_.substr(0, sent_);
            playerwire::WriteAll(fd, out.data(), out.size());
            while (recv(fd, buf, sizeof buf, 0) > 0) {
            }
            close(fd);
        });
    }
    ~StallingServer() {
        shutdown(lfd_, SHUT_RDWR);
        thread_.join();
        close(lfd_);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/song.wav"; }

  private:
    std::string body_;
    size_t sent_;
    int lfd_;
    int port_;
    std::thread thread_;
};

// ---- a controller that records its snapshots ----

class Controller {
  public:
    explicit Controller(const std::string &uuid, bool with_callback = true) {
        h_ =
            orvan_player_handler_get(uuid.c_str(), with_callback ? &Controller::Cb : nullptr, this);
    }
    ~Controller() { orvan_player_handler_put(h_); }
    player_handler_t *h() const { return h_; }

    std::vector<player_snapshot_t> Snapshots() {
        std::lock_guard<std::mutex> g(mu_);
        return seen_;
    }
    void Clear() {
        std::lock_guard<std::mutex> g(mu_);
        seen_.clear();
    }
    // Waits for a snapshot (from the last Clear on) that matches; copies it out.
    bool WaitFor(std::function<bool(const player_snapshot_t &)> match, player_snapshot_t *out,
                 std::chrono::milliseconds limit = 15s) {
        std::unique_lock<std::mutex> g(mu_);
        size_t i = 0;
        bool found = cv_.wait_for(g, limit, [&] {
            for (; i < seen_.size(); i++) {
                if (match(seen_[i])) {
                    if (out)
                        *out = seen_[i];
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    bool WaitStatus(player_status_t s, player_snapshot_t *out = nullptr,
                    std::chrono::milliseconds limit = 15s) {
        return WaitFor([s](const player_snapshot_t &x) { return x.status == s; }, out, limit);
    }

  private:
    static int Cb(const player_snapshot_t *s, player_handler_t *, void *param) {
        auto *self = static_cast<Controller *>(param);
        std::lock_guard<std::mutex> g(self->mu_);
        self->seen_.push_back(*s);
        self->cv_.notify_all();
        return 0;
    }
    player_handler_t *h_ = nullptr;
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<player_snapshot_t> seen_;
};

std::string Uuid(player_handler_t *h) {
    char *u = orvan_player_getuuid(h);
    std::string s = u ? u : "";
    free(u);
    return s;
}

class PlayerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Controller reset("test-reset", false);
        ASSERT_NE(reset.h(), nullptr) << "the player service is not running";
        ASSERT_EQ(orvan_player_stopall(reset.h(), 1), 0);
    }
    static std::string Song(double seconds) {
        return WriteWav("sine" + std::to_string(static_cast<int>(seconds * 10)) + ".wav", seconds);
    }
};

// ---- playback ----

TEST_F(PlayerTest, PlayReportsTransportThenPlayingToItsController) {
    Controller a("alpha");
    ASSERT_NE(a.h(), nullptr);
    EXPECT_STREQ(a.h()->uuid, "alpha");
    std::string song = Song(4);
    ASSERT_EQ(orvan_player_playurl(a.h(), song.c_str()), 0);
    player_snapshot_t s;
    ASSERT_TRUE(a.WaitStatus(PLAYER_PLAYING, &s));
    auto all = a.Snapshots();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[0].status, PLAYER_TRANSPORT);
    EXPECT_STREQ(all[0].uuid, "alpha");
    EXPECT_STREQ(s.uuid, "alpha");
    EXPECT_EQ(s.duration, 4);
    EXPECT_FALSE(s.change_by_seek);
    EXPECT_EQ(orvan_player_getstatus(a.h()), PLAYER_PLAYING);
    EXPECT_EQ(orvan_player_getduration(a.h()), 4);
    EXPECT_EQ(Uuid(a.h()), "alpha");
}

TEST_F(PlayerTest, PositionFollowsTheClockAndPauseHoldsIt) {
    Controller a("alpha");
    std::string song = Song(8);
    ASSERT_EQ(orvan_player_playurl(a.h(), song.c_str()), 0);
    ASSERT_TRUE(a.WaitStatus(PLAYER_PLAYING));
    auto t0 = Clock::now();
    int p0 = orvan_player_getpos(a.h());
    std::this_thread::sleep_for(2500ms);
    int p1 = orvan_player_getpos(a.h());
    double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    EXPECT_NEAR(p1 - p0, wall, 1.0) << "positions " << p0 << " -> " << p1;

    a.Clear();
    ASSERT_EQ(orvan_player_pause(a.h()), 0);
    player_snapshot_t s;
    ASSERT_TRUE(a.WaitStatus(PLAYER_PAUSED, &s));
    EXPECT_STREQ(s.uuid, "alpha");
    int held = orvan_player_getpos(a.h());
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(orvan_player_getpos(a.h()), held);
    EXPECT_EQ(orvan_player_getstatus(a.h()), PLAYER_PAUSED);

    a.Clear();
    ASSERT_EQ(orvan_player_resume(a.h()), 0);
    ASSERT_TRUE(a.WaitStatus(PLAYER_PLAYING));
}

TEST_F(PlayerTest, SeekMovesToWholeSecondsAndIsFlagged) {
    Controller a("alpha");
    std::string song = Song(10);
    ASSERT_EQ(orvan_player_playurl(a.h(), song.c_str()), 0);
    ASSERT_TRUE(a.WaitStatus(PLAYER_PLAYING));

    a.Clear();
    ASSERT_EQ(orvan_player_seek(a.h(), 6), 0);
    player_snapshot_t s;
    ASSERT_TRUE(a.WaitFor([](const player_snapshot_t &x) { return x.change_by_seek; }, &s));
    EXPECT_EQ(s.status, PLAYER_PLAYING);
    EXPECT_GE(s.position, 6);
    int pos = orvan_player_getpos(a.h());
    EXPECT_GE(pos, 6);
    EXPECT_LE(pos, 8);

    // Paused, a seek moves the position and stays paused.
    ASSERT_EQ(orvan_player_pause(a.h()), 0);
    a.Clear();
    ASSERT_EQ(orvan_player_seek(a.h(), 2), 0);
    ASSERT_TRUE(a.WaitFor([](const player_snapshot_t &x) { return x.change_by_seek; }, &s));
    EXPECT_EQ(s.status, PLAYER_PAUSED);
    EXPECT_EQ(orvan_player_getpos(a.h()), 2);

    // Negative targets go to the start.
    a.Clear();
    ASSERT_EQ(orvan_player_seek(a.h(), -5), 0);
    ASSERT_TRUE(a.WaitFor([](const player_snapshot_t &x) { return x.change_by_seek; }, &s));
    EXPECT_EQ(orvan_player_getpos(a.h()), 0);

    // Beyond the end the track is over.
    ASSERT_EQ(orvan_player_resume(a.h()), 0);
    a.Clear();
    ASSERT_EQ(orvan_player_seek(a.h(), 60), 0);
    ASSERT_TRUE(a.WaitStatus(PLAYER_STOPPED, &s));
    EXPECT_EQ(s.st_code, PLAYER_ST_END);
}

TEST_F(PlayerTest, SeekRightAfterPlayIsKeptUntilLoaded) {
    Controller a("alpha");
    std::string song = Song(10);
    ASSERT_EQ(orvan_player_playurl(a.h(), song.c_str()), 0);
    ASSERT_EQ(orvan_player_seek(a.h(), 5), 0);
    player_snapshot_t s;
    ASSERT_TRUE(a.WaitStatus(PLAYER_PLAYING, &s));
    EXPECT_GE(orvan_player_getpos(a.h()), 5);
}

TEST_F(PlayerTest, StopAndTheEndOfATrackReportStopped) {
    Controller a("alpha");
    std::string song = Song(5);
    ASSERT_EQ(orvan_player_playurl(a.h(), song.c_str()), 0);
    ASSERT_TRUE(a.WaitStatus(PLAYER_PLAYING));
    a.Clear();
    ASSERT_EQ(orvan_player_stop(a.h()), 0);
    player_snapshot_t s;
    ASSERT_TRUE(a.WaitStatus(PLAYER_STOPPED, &s));
    EXPECT_STREQ(s.uuid, "alpha");
    EXPECT_EQ(s.st_code, PLAYER_ST_OK);
    EXPECT_EQ(orvan_player_getstatus(a.h()), PLAYER_STOPPED);
    EXPECT_EQ(orvan_player_getduration(a.h()), -1);
    EXPECT_EQ(orvan_player_getpos(a.h()), 0);

    // Stopping again is fine; pausing, resuming or seeking nothing is not.
    EXPECT_EQ(orvan_player_stop(a.h()), 0);
    EXPECT_EQ(orvan_player_pause(a.h()), -1);
    EXPECT_EQ(orvan_player_resume(a.h()), -1);
    EXPECT_EQ(orvan_player_seek(a.h(), 1), -1);

    std::string short_song = Song(1);
    a.Clear();
    ASSERT_EQ(orvan_player_playurl(a.h(), short_song.c_str()), 0);
    ASSERT_TRUE(a.WaitStatus(PLAYER_STOPPED, &s));
    EXPECT_EQ(s.st_code, PLAYER_ST_END);
    EXPECT_STREQ(s.uuid, "alpha");
    // The controller stays on record after its track ended.
    EXPECT_EQ(Uuid(a.h()), "alpha");
}

TEST_F(PlayerTest, TheEndOfATrackIsReportedOnceItsAudioPlayedOut) {
    // The output runs in real time: no track has played out before its
    // length has passed since it was asked for, however fast it decodes.
    Controller a("alpha");
    std::string song = Song(2);
    auto asked = std::chrono::steady_clock::now();
    ASSERT_EQ(orvan_player_playurl(a.h(), song.c_str()), 0);
    player_snapshot_t s;
    ASSERT_TRUE(a.WaitStatus(PLAYER_STOPPED, &s));
    EXPECT_EQ(s.st_code, PLAYER_ST_END);
    auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 2000);
}

TEST_F(PlayerTest, AnotherControllerTakesThePlayer) {
    Controller a("alpha");
    Controller b("bravo");
    ASSERT_NE(b.h(), nullptr);
    std::string song = Song(8);
    ASSERT_EQ(orvan_player_playurl(a.h(), song.c_str()), 0);
    ASSERT_TRUE(a.WaitStatus(PLAYER_PLAYING));
    // Bravo hears about alpha's playback too, named as alpha's.
    player_snapshot_t s;
    ASSERT_TRUE(b.WaitStatus(PLAYER_PLAYING, &s));
    EXPECT_STREQ(s.uuid, "alpha");

    a.Clear();
    b.Clear();
    ASSERT_EQ(orvan_player_playurl(b.h(), song.c_str()), 0);
    ASSERT_TRUE(
        a.WaitFor([](const player_snapshot_t &x) { return strcmp(x.uuid, "bravo") == 0; }, &s));
    ASSERT_TRUE(b.WaitStatus(PLAYER_PLAYING, &s));
    EXPECT_STREQ(s.uuid, "bravo");
    // Losing the player is no stop of alpha's own.
    for (const auto &x : a.Snapshots()) EXPECT_STREQ(x.uuid, "bravo") << "status " << x.status;
    EXPECT_EQ(Uuid(a.h()), "bravo");

    // Alpha no longer drives the player: its stop leaves bravo playing.
    EXPECT_EQ(orvan_player_pause(a.h()), -1);
    EXPECT_EQ(orvan_player_seek(a.h(), 1), -1);
    EXPECT_EQ(orvan_player_stop(a.h()), 0);
    EXPECT_EQ(orvan_player_stopall(a.h(), 0), 0);
    EXPECT_EQ(orvan_player_getstatus(b.h()), PLAYER_PLAYING);

    // Forced, anyone stops it; the stop is reported as bravo's.
    Controller u("updater", false);
    ASSERT_NE(u.h(), nullptr);
    b.Clear();
    EXPECT_EQ(orvan_player_stopall(u.h(), 1), 0);
    ASSERT_TRUE(b.WaitStatus(PLAYER_STOPPED, &s));
    EXPECT_STREQ(s.uuid, "bravo");
    EXPECT_EQ(orvan_player_getstatus(u.h()), PLAYER_STOPPED);
}

TEST_F(PlayerTest, CacheUrlLoadsPausedAtTheStart) {
    Controller a("alpha");
    std::string song = Song(4);
    ASSERT_EQ(orvan_player_cacheurl(a.h(), song.c_str()), 0);
    player_snapshot_t s;
    ASSERT_TRUE(a.WaitStatus(PLAYER_PAUSED, &s));
    EXPECT_EQ(a.Snapshots()[0].status, PLAYER_TRANSPORT);
    EXPECT_STREQ(s.uuid, "alpha");
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(orvan_player_getpos(a.h()), 0);
    EXPECT_EQ(orvan_player_getduration(a.h()), 4);
    EXPECT_EQ(orvan_player_getstatus(a.h()), PLAYER_PAUSED);
    for (const auto &x : a.Snapshots()) EXPECT_NE(x.status, PLAYER_PLAYING);
    a.Clear();
    ASSERT_EQ(orvan_player_resume(a.h()), 0);
    ASSERT_TRUE(a.WaitStatus(PLAYER_PLAYING));
}

TEST_F(PlayerTest, PlaysHttpUrls) {
    std::string song = Song(4);
    HttpServer server(ReadFile(song));
    Controller a("dlna-render");
    ASSERT_EQ(orvan_player_playurl(a.h(), server.Url("song.wav").c_str()), 0);
    player_snapshot_t s;
    ASSERT_TRUE(a.WaitStatus(PLAYER_PLAYING, &s));
    EXPECT_STREQ(s.uuid, "dlna-render");
    EXPECT_EQ(orvan_player_getduration(a.h()), 4);
    a.Clear();
    ASSERT_TRUE(a.WaitStatus(PLAYER_STOPPED, &s));
    EXPECT_EQ(s.st_code, PLAYER_ST_END);
}

// ---- failures ----

TEST_F(PlayerTest, UnplayableUrlsEndStoppedWithoutBlockingOthers) {
    SilentServer silent;
    int closed_port;
    close(ListenTcp(&closed_port));  // nobody listens here any more
    std::string garbage = TempDir() + "/garbage.wav";
    FILE *f = fopen(garbage.c_str(), "w");
    fputs("this is not audio at all", f);
    fclose(f);
    struct Case {
        const char *what;
        std::string url;
    } cases[] = {
        {"missing file", TempDir() + "/no-such-song.wav"},
        {"not audio", garbage},
        {"refused", "http://127.0.0.1:" + std::to_string(closed_port) + "/a.wav"},
        {"silent server", silent.Url()},
    };
    Controller other("bystander", false);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Controller a("alpha");
        ASSERT_EQ(orvan_player_playurl(a.h(), c.url.c_str()), 0);
        // While the player waits on the URL, the service still answers.
        auto t0 = Clock::now();
        EXPECT_NE(orvan_player_getstatus(other.h()), PLAYER_UNKNOWN);
        EXPECT_LT(Clock::now() - t0, 1s);
        player_snapshot_t s;
        ASSERT_TRUE(a.WaitStatus(PLAYER_STOPPED, &s, 30s));
        EXPECT_EQ(s.st_code, PLAYER_ST_ERROR);
        EXPECT_STREQ(s.uuid, "alpha");
        for (const auto &x : a.Snapshots()) EXPECT_NE(x.status, PLAYER_PLAYING);
        EXPECT_EQ(orvan_player_getstatus(a.h()), PLAYER_STOPPED);
    }
}

TEST_F(PlayerTest, AStreamThatStallsEndsStopped) {
    std::string song = Song(30);
    StallingServer server(ReadFile(song), 44 + 8000 * 2);  // one second of audio
    Controller a("dlna-render");
    ASSERT_EQ(orvan_player_playurl(a.h(), server.Url().c_str()), 0);
    ASSERT_TRUE(a.WaitStatus(PLAYER_PLAYING));
    a.Clear();
    player_snapshot_t s;
    ASSERT_TRUE(a.WaitStatus(PLAYER_STOPPED, &s, 30s));
    EXPECT_STREQ(s.uuid, "dlna-render");
    EXPECT_EQ(orvan_player_getstatus(a.h()), PLAYER_STOPPED);
}

TEST_F(PlayerTest, RefusesUrlsItWillNotOpen) {
    Controller a("alpha");
    std::string too_long = "/" + std::string(PLAYER_URL_MAX, 'a');
    const char *cases[] = {"",
                           "song.wav",
                           "av://lavfi:sine",
                           "fd://0",
                           "ftp://127.0.0.1/a.wav",
                           "memory://abc",
                           too_long.c_str()};
    for (const char *url : cases) {
        SCOPED_TRACE(std::string(url).substr(0, 40));
        EXPECT_EQ(orvan_player_playurl(a.h(), url), -1);
        EXPECT_EQ(orvan_player_cacheurl(a.h(), url), -1);
    }
    EXPECT_EQ(orvan_player_playurl(a.h(), nullptr), -1);
    EXPECT_EQ(orvan_player_getstatus(a.h()), PLAYER_STOPPED);
    EXPECT_TRUE(a.Snapshots().empty());
    // The same path given as a file URL plays.
    std::string song = Song(4);
    ASSERT_EQ(orvan_player_playurl(a.h(), ("file://" + song).c_str()), 0);
    EXPECT_TRUE(a.WaitStatus(PLAYER_PLAYING));
}

// ---- controllers and handles ----

TEST_F(PlayerTest, HandleNames) {
    EXPECT_EQ(orvan_player_handler_get(nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(orvan_player_handler_get("", nullptr, nullptr), nullptr);
    std::string longname(40, 'n');
    Controller l(longname);
    ASSERT_NE(l.h(), nullptr);
    EXPECT_EQ(std::string(l.h()->uuid), longname.substr(0, PLAYER_UUID_LEN - 1));
    std::string song = Song(4);
    ASSERT_EQ(orvan_player_playurl(l.h(), song.c_str()), 0);
    player_snapshot_t s;
    ASSERT_TRUE(l.WaitStatus(PLAYER_PLAYING, &s));
    EXPECT_STREQ(s.uuid, l.h()->uuid);
    EXPECT_EQ(Uuid(l.h()), l.h()->uuid);
    orvan_player_handler_put(nullptr);
}

TEST_F(PlayerTest, VolumeIsKeptWithinRange) {
    Controller a("alpha", false);
    struct {
        int set, get;
    } cases[] = {{30, 30}, {0, 0}, {100, 100}, {150, 100}, {-5, 0}, {55, 55}};
    for (auto c : cases) {
        EXPECT_EQ(orvan_player_volset(a.h(), c.set), 0);
        EXPECT_EQ(orvan_player_volget(a.h()), c.get) << "set " << c.set;
    }
    Controller b("bravo", false);
    EXPECT_EQ(orvan_player_volget(b.h()), 55);
}

struct CallbackCalls {
    std::atomic<int> calls{0};
    std::atomic<bool> released{false};
    std::string song;
};

// A callback may drive the player, and may even release its own handle.
int ReentrantCb(const player_snapshot_t *s, player_handler_t *h, void *param) {
    auto *cc = static_cast<CallbackCalls *>(param);
    cc->calls++;
    if (s->status == PLAYER_PLAYING && strcmp(s->uuid, h->uuid) == 0) {
        orvan_player_stop(h);
    } else if (s->status == PLAYER_STOPPED && !cc->released) {
        cc->released = true;
        orvan_player_handler_put(h);
    }
    return 0;
}

TEST_F(PlayerTest, CallbackMayCallTheServiceAndReleaseItsHandle) {
    CallbackCalls cc;
    cc.song = Song(4);
    player_handler_t *h = orvan_player_handler_get("reentrant", ReentrantCb, &cc);
    ASSERT_NE(h, nullptr);
    Controller watcher("watcher");
    ASSERT_EQ(orvan_player_playurl(h, cc.song.c_str()), 0);
    player_snapshot_t s;
    ASSERT_TRUE(watcher.WaitStatus(PLAYER_STOPPED, &s));
    EXPECT_STREQ(s.uuid, "reentrant");
    for (int i = 0; i < 100 && !cc.released; i++) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(cc.released);
    EXPECT_EQ(orvan_player_getstatus(watcher.h()), PLAYER_STOPPED);
}

// ---- test delays ----

class PlayerDelayTest : public PlayerTest {
  protected:
    void TearDown() override { unlink(playerdelay::kDefaultSettings); }
    static void Delay(const char *key, const char *value) {
        ASSERT_EQ(orvan_ini_setkey(playerdelay::kDefaultSettings, "delay", key, value), 0);
    }
};

// A held reply lets the stop's snapshot arrive before the caller hears the
// answer, while the daemon goes on serving everyone else.
TEST_F(PlayerDelayTest, AHeldReplyComesAfterTheSnapshotOfItsRequest) {
    Controller a("alpha");
    Controller b("bravo", false);
    std::string song = Song(8);
    ASSERT_EQ(orvan_player_playurl(a.h(), song.c_str()), 0);
    ASSERT_TRUE(a.WaitStatus(PLAYER_PLAYING));
    Delay("reply.stop", "700");
    Delay("controller", "alpha");

    a.Clear();
    std::atomic<bool> answered{false};
    auto t0 = Clock::now();
    Clock::time_point t_answer;
    std::thread stopper([&] {
        EXPECT_EQ(orvan_player_stop(a.h()), 0);
        t_answer = Clock::now();
        answered = true;
    });
    player_snapshot_t s;
    EXPECT_TRUE(a.WaitStatus(PLAYER_STOPPED, &s));
    EXPECT_FALSE(answered) << "the stop was answered before its snapshot came";
    EXPECT_EQ(s.st_code, PLAYER_ST_OK);
    // Only alpha's stop is held, and the daemon serves on meanwhile.
    EXPECT_EQ(orvan_player_getstatus(b.h()), PLAYER_STOPPED);
    EXPECT_EQ(orvan_player_stop(b.h()), 0);
    EXPECT_FALSE(answered) << "another controller's stop waited for the held reply";
    stopper.join();
    EXPECT_GE(t_answer - t0, 650ms);
}

// Held snapshots keep their order; the player's status is already what
// they will say.
TEST_F(PlayerDelayTest, HeldSnapshotsComeLateAndInOrder) {
    Controller a("alpha");
    Delay("snapshot.playing", "800");
    Delay("controller", "alpha");
    std::string song = Song(8);
    ASSERT_EQ(orvan_player_playurl(a.h(), song.c_str()), 0);
    for (int i = 0; i < 500 && orvan_player_getstatus(a.h()) != PLAYER_PLAYING; i++)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(orvan_player_getstatus(a.h()), PLAYER_PLAYING);
    for (const auto &x : a.Snapshots()) EXPECT_NE(x.status, PLAYER_PLAYING) << "not held";
    // A pause now is heard after the playing it follows.
    ASSERT_EQ(orvan_player_pause(a.h()), 0);
    ASSERT_TRUE(a.WaitStatus(PLAYER_PAUSED));
    std::vector<int> seen;
    for (const auto &x : a.Snapshots()) seen.push_back(x.status);
    EXPECT_EQ(seen, (std::vector<int>{PLAYER_TRANSPORT, PLAYER_PLAYING, PLAYER_PAUSED}));
}

// ---- misbehaving peers ----

pid_t SpawnSelf(const char *mode) {
    std::string env_mode = std::string("PLAYER_TEST_CHILD=") + mode;
    std::vector<char *> envp;
    for (char **e = environ; *e; e++) envp.push_back(*e);
    envp.push_back(const_cast<char *>(env_mode.c_str()));
    envp.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char *argv[] = {self, nullptr};
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, self, nullptr, nullptr, argv, envp.data()), 0);
    return pid;
}

// Child mode: hammer the player from a controller named "child" until killed.
int ChildMain(const char *mode) {
    Controller c("child");
    if (c.h() == nullptr)
        return 1;
    std::string song = WriteWav("child.wav", 6);
    if (strcmp(mode, "hammer") == 0) {
        for (;;) {
            orvan_player_playurl(c.h(), song.c_str());
            orvan_player_getpos(c.h());
            orvan_player_pause(c.h());
            orvan_player_resume(c.h());
            orvan_player_getuuid(c.h());
        }
    }
    orvan_player_playurl(c.h(), song.c_str());
    pause();  // "idle": holds its handle, reads nothing but snapshots
    return 0;
}

[[maybe_unused]] const int kChildHook = [] {
    const char *mode = getenv("PLAYER_TEST_CHILD");
    if (mode != nullptr)
        _exit(ChildMain(mode));
    return 0;
}();

void WaitForChild(player_handler_t *h) {
    for (int i = 0; i < 500 && Uuid(h) != "child"; i++) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(Uuid(h), "child");
}

TEST_F(PlayerTest, AClientKilledMidCallLeavesTheOthersServed) {
    Controller a("alpha");
    pid_t child = SpawnSelf("hammer");
    WaitForChild(a.h());
    std::this_thread::sleep_for(300ms);
    kill(child, SIGKILL);
    int st;
    waitpid(child, &st, 0);

    std::string song = Song(4);
    a.Clear();
    ASSERT_EQ(orvan_player_playurl(a.h(), song.c_str()), 0);
    // The child's last play may still start (and say so) before this one
    // replaces it: what counts is that alpha's play is served.
    ASSERT_TRUE(a.WaitFor(
        [](const player_snapshot_t &x) {
            return x.status == PLAYER_PLAYING && strcmp(x.uuid, "alpha") == 0;
        },
        nullptr));
    EXPECT_EQ(Uuid(a.h()), "alpha");
}

TEST_F(PlayerTest, AStoppedClientDoesNotHoldTheServiceUp) {
    Controller a("alpha");
    pid_t child = SpawnSelf("idle");
    WaitForChild(a.h());
    kill(child, SIGSTOP);
    // Every toggle is a snapshot the frozen child does not read.
    std::string song = Song(6);
    ASSERT_EQ(orvan_player_playurl(a.h(), song.c_str()), 0);
    ASSERT_TRUE(a.WaitStatus(PLAYER_PLAYING));
    for (int i = 0; i < 4000; i++) {
        ASSERT_EQ(orvan_player_pause(a.h()), 0) << i;
        ASSERT_EQ(orvan_player_resume(a.h()), 0) << i;
    }
    a.Clear();
    ASSERT_EQ(orvan_player_stop(a.h()), 0);
    EXPECT_TRUE(a.WaitStatus(PLAYER_STOPPED));
    kill(child, SIGKILL);
    int st;
    waitpid(child, &st, 0);
}

int ConnectUnix(const std::string &path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string ServicePath() {
    const char *p = getenv(playerwire::kSocketEnv);
    return p && *p ? p : playerwire::kDefaultSocket;
}

TEST_F(PlayerTest, MalformedFramesOnlyCostTheirSender) {
    struct Case {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"oversized length", std::string("\xff\xff\xff\x7f\x03\x00\x00\x00", 8)},
        {"request before register", std::string("\x00\x00\x00\x00\x05\x00\x00\x00", 8)},
        {"unknown op", std::string("\x05\x00\x00\x00\x01\x00\x00\x00"
                                   "alpha",
                                   13) +
                           std::string("\x00\x00\x00\x00\x63\x00\x00\x00", 8)},
        {"attach with a wrong cookie",
         std::string("\x10\x00\x00\x00\x02\x00\x00\x00", 8) + std::string(16, '\x01')},
    };
    Controller a("alpha");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        int fd = ConnectUnix(ServicePath());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(playerwire::WriteAll(fd, c.bytes.data(), c.bytes.size()));
        // The daemon hangs up on it (after any replies it had earned).
        char buf[256];
        ssize_t r;
        while ((r = recv(fd, buf, sizeof buf, 0)) > 0) {
        }
        EXPECT_EQ(r, 0);
        close(fd);
        EXPECT_EQ(orvan_player_getstatus(a.h()), PLAYER_STOPPED);
    }
}

// ---- without a service ----

class ScopedSocketEnv {
  public:
    explicit ScopedSocketEnv(const std::string &path) {
        const char *old = getenv(playerwire::kSocketEnv);
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        setenv(playerwire::kSocketEnv, path.c_str(), 1);
    }
    ~ScopedSocketEnv() {
        if (had_)
            setenv(playerwire::kSocketEnv, old_.c_str(), 1);
        else
            unsetenv(playerwire::kSocketEnv);
    }

  private:
    bool had_;
    std::string old_;
};

TEST(PlayerNoService, HandleGetGivesNullWithoutADaemon) {
    std::string stale = TempDir() + "/stale.sock";
    {
        // A socket left behind by a daemon that is gone.
        unlink(stale.c_str());
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        strncpy(a.sun_path, stale.c_str(), sizeof a.sun_path - 1);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        close(fd);
    }
    std::string plain = TempDir() + "/plain-file";
    fclose(fopen(plain.c_str(), "w"));
    const std::string cases[] = {TempDir() + "/nothing-here.sock", stale, plain};
    for (const auto &path : cases) {
        SCOPED_TRACE(path);
        ScopedSocketEnv env(path);
        auto t0 = Clock::now();
        EXPECT_EQ(orvan_player_handler_get("alpha", nullptr, nullptr), nullptr);
        EXPECT_EQ(
            orvan_player_handler_get(
                "alpha", [](const player_snapshot_t *, player_handler_t *, void *) { return 0; },
                nullptr),
            nullptr);
        EXPECT_LT(Clock::now() - t0, 1s);
    }
}

TEST(PlayerNoService, HandleGetGivesUpOnADaemonThatNeverAnswers) {
    std::string path = TempDir() + "/mute.sock";
    unlink(path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(fd, 4), 0);
    ScopedSocketEnv env(path);
    auto t0 = Clock::now();
    EXPECT_EQ(orvan_player_handler_get("alpha", nullptr, nullptr), nullptr);
    EXPECT_LT(Clock::now() - t0, 20s);
    close(fd);
}

// ---- the daemon itself ----

struct Daemon {
    pid_t pid = -1;
    std::string log;
};

Daemon StartDaemon(const std::string &socket_path, const std::string &tag,
                   std::vector<std::string> extra = {}) {
    Daemon d;
    d.log = TempDir() + "/" + tag + ".log";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, d.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string sp = socket_path;
    char prog[] = "playerd";
    char opt[] = "--socket";
    std::vector<char *> argv = {prog, opt, sp.data()};
    for (auto &e : extra) argv.push_back(e.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawnp(&d.pid, "playerd", &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    return d;
}

bool WaitForPath(const std::string &path) {
    struct stat st;
    for (int i = 0; i < 1000; i++) {
        if (stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(PlayerDaemon, ServesOnItsSocketAndStopsCleanlyOnSigterm) {
    std::string dir = TempDir() + "/run";
    std::string path = dir + "/orvan/player.sock";  // the directory is created
    Daemon d = StartDaemon(path, "playerd");
    ASSERT_TRUE(WaitForPath(path)) << ReadFile(d.log);
    {
        ScopedSocketEnv env(path);
        Controller a("alpha");
        ASSERT_NE(a.h(), nullptr);
        // Long enough to still play while a second daemon starts and gives
        // up, also on a slow (emulated) machine.
        std::string song = WriteWav("daemon.wav", 60);
        ASSERT_EQ(orvan_player_playurl(a.h(), song.c_str()), 0);
        ASSERT_TRUE(a.WaitStatus(PLAYER_PLAYING));

        // A second daemon does not take the socket from a live one.
        Daemon second = StartDaemon(path, "second");
        int st = 0;
        ASSERT_EQ(waitpid(second.pid, &st, 0), second.pid);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) != 0);
        EXPECT_EQ(orvan_player_getstatus(a.h()), PLAYER_PLAYING);

        // Stopping with clients connected: a clean exit, the socket gone, and
        // the clients' calls fail instead of hanging.
        kill(d.pid, SIGTERM);
        ASSERT_EQ(waitpid(d.pid, &st, 0), d.pid);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << ReadFile(d.log);
        EXPECT_NE(access(path.c_str(), F_OK), 0);
        EXPECT_EQ(orvan_player_getpos(a.h()), -1);
        EXPECT_EQ(orvan_player_getstatus(a.h()), PLAYER_UNKNOWN);
        EXPECT_EQ(orvan_player_playurl(a.h(), song.c_str()), -1);
    }
    // A daemon that died leaves its socket file: the next one starts anyway.
    Daemon d2 = StartDaemon(path, "playerd2");
    ASSERT_TRUE(WaitForPath(path)) << ReadFile(d2.log);
    {
        ScopedSocketEnv env(path);
        Controller b("bravo", false);
        EXPECT_NE(b.h(), nullptr);
    }
    kill(d2.pid, SIGKILL);
    int st;
    waitpid(d2.pid, &st, 0);
    Daemon d3 = StartDaemon(path, "playerd3");
    for (int i = 0; i < 500; i++) {
        ScopedSocketEnv env(path);
        Controller c("charlie", false);
        if (c.h() != nullptr)
            break;
        std::this_thread::sleep_for(10ms);
    }
    {
        ScopedSocketEnv env(path);
        Controller c("charlie", false);
        EXPECT_NE(c.h(), nullptr) << ReadFile(d3.log);
    }
    kill(d3.pid, SIGTERM);
    waitpid(d3.pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
}

TEST(PlayerDaemon, StartsAtTheStoredMusicVolume) {
    for (const char *stored : {"20", "0"}) {
        ASSERT_EQ(orvan_ini_setkey("/usr/data/volume.ini", "volume", "music", stored), 0);
        std::string path = TempDir() + "/vol.sock";
        Daemon d = StartDaemon(path, "vol");
        ASSERT_TRUE(WaitForPath(path)) << ReadFile(d.log);
        {
            ScopedSocketEnv env(path);
            Controller a("alpha", false);
            ASSERT_NE(a.h(), nullptr);
            EXPECT_EQ(orvan_player_volget(a.h()), atoi(stored));
        }
        kill(d.pid, SIGTERM);
        int st;
        waitpid(d.pid, &st, 0);
    }
    unlink("/usr/data/volume.ini");
}

TEST(PlayerDaemon, AnAudioOutputThatCannotOpenIsReported) {
    std::string path = TempDir() + "/noao.sock";
    Daemon d = StartDaemon(path, "noao", {"--ao", "alsa", "--audio-device", "alsa/no-such-pcm"});
    ASSERT_TRUE(WaitForPath(path)) << ReadFile(d.log);
    {
        ScopedSocketEnv env(path);
        Controller a("alpha");
        ASSERT_NE(a.h(), nullptr);
        std::string song = WriteWav("noao.wav", 4);
        ASSERT_EQ(orvan_player_playurl(a.h(), song.c_str()), 0);
        player_snapshot_t s;
        ASSERT_TRUE(a.WaitStatus(AOSWITCH_FAIL, &s)) << ReadFile(d.log);
        EXPECT_STREQ(s.uuid, "alpha");
        EXPECT_EQ(s.st_code, PLAYER_ST_ERROR);
        EXPECT_EQ(orvan_player_getstatus(a.h()), AOSWITCH_FAIL);
        // Nothing plays, so there is nothing to pause.
        EXPECT_EQ(orvan_player_pause(a.h()), -1);
        EXPECT_EQ(orvan_player_stop(a.h()), 0);
    }
    kill(d.pid, SIGTERM);
    int st;
    waitpid(d.pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
}

// Controllers keep their handle for the life of their process (a renderer
// registers once): a daemon that stalls or restarts must not cost it for good.
TEST(PlayerDaemon, AHandleOutlivesADaemonFrozenPastTheReplyTimeout) {
    std::string path = TempDir() + "/frozen.sock";
    Daemon d = StartDaemon(path, "frozen");
    ASSERT_TRUE(WaitForPath(path)) << ReadFile(d.log);
    {
        ScopedSocketEnv env(path);
        Controller render("dlna-render");
        Controller other("bravo");
        Controller quiet("charlie", false);
        ASSERT_NE(render.h(), nullptr);
        ASSERT_NE(other.h(), nullptr);
        ASSERT_NE(quiet.h(), nullptr);
        std::string song = WriteWav("frozen.wav", 30);
        ASSERT_EQ(orvan_player_playurl(render.h(), song.c_str()), 0);
        ASSERT_TRUE(render.WaitStatus(PLAYER_PLAYING));
        int stream = render.h()->fd_async;

        kill(d.pid, SIGSTOP);
        // The call gives up after the reply timeout; so does the next, whose
        // fresh connection the frozen daemon does not answer either.
        EXPECT_EQ(orvan_player_getstatus(render.h()), PLAYER_UNKNOWN);
        EXPECT_EQ(orvan_player_getpos(render.h()), -1);
        kill(d.pid, SIGCONT);

        // The late reply to the status request (PLAYER_PLAYING) is not taken
        // for this one's.
        EXPECT_EQ(orvan_player_getduration(render.h()), 30);
        render.Clear();
        other.Clear();
        std::string next = WriteWav("frozen-next.wav", 20);
        ASSERT_EQ(orvan_player_playurl(render.h(), next.c_str()), 0);
        auto playing_next = [](const player_snapshot_t &x) {
            return x.status == PLAYER_PLAYING && x.duration == 20;
        };
        player_snapshot_t s;
        ASSERT_TRUE(render.WaitFor(playing_next, &s)) << ReadFile(d.log);
        EXPECT_STREQ(s.uuid, "dlna-render");
        EXPECT_EQ(render.h()->fd_async, stream);  // the same snapshot stream throughout
        ASSERT_TRUE(other.WaitFor(playing_next, &s));
        EXPECT_STREQ(s.uuid, "dlna-render");
        EXPECT_EQ(Uuid(quiet.h()), "dlna-render");
        EXPECT_EQ(orvan_player_getstatus(other.h()), PLAYER_PLAYING);

        // Still the controller: its own commands act on its playback.
        ASSERT_EQ(orvan_player_pause(render.h()), 0);
        EXPECT_TRUE(render.WaitStatus(PLAYER_PAUSED, &s));
        EXPECT_STREQ(s.uuid, "dlna-render");
    }
    kill(d.pid, SIGTERM);
    int st;
    waitpid(d.pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << ReadFile(d.log);
}

TEST(PlayerDaemon, AHandlePlaysAgainAfterTheDaemonRestarts) {
    struct Case {
        const char *what;
        int sig;
    } cases[] = {{"stopped", SIGTERM}, {"killed", SIGKILL}};
    std::string path = TempDir() + "/restart.sock";
    Daemon d = StartDaemon(path, "restart");
    ASSERT_TRUE(WaitForPath(path)) << ReadFile(d.log);
    ScopedSocketEnv env(path);
    Controller render("dlna-render");
    Controller quiet("charlie", false);
    ASSERT_NE(render.h(), nullptr);
    ASSERT_NE(quiet.h(), nullptr);
    std::string song = WriteWav("restart.wav", 30);
    int round = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        render.Clear();
        ASSERT_EQ(orvan_player_playurl(render.h(), song.c_str()), 0);
        ASSERT_TRUE(render.WaitStatus(PLAYER_PLAYING));
        kill(d.pid, c.sig);
        int st;
        ASSERT_EQ(waitpid(d.pid, &st, 0), d.pid);
        EXPECT_EQ(orvan_player_getstatus(render.h()), PLAYER_UNKNOWN);
        EXPECT_EQ(orvan_player_getstatus(quiet.h()), PLAYER_UNKNOWN);

        d = StartDaemon(path, "restart" + std::to_string(++round));
        // The handle without a callback finds the new daemon on its own call.
        player_status_t now = PLAYER_UNKNOWN;
        for (int i = 0; i < 500 && now == PLAYER_UNKNOWN; i++) {
            std::this_thread::sleep_for(20ms);
            now = orvan_player_getstatus(quiet.h());
        }
        ASSERT_EQ(now, PLAYER_STOPPED) << ReadFile(d.log);

        render.Clear();
        ASSERT_EQ(orvan_player_playurl(render.h(), song.c_str()), 0) << ReadFile(d.log);
        player_snapshot_t s;
        ASSERT_TRUE(render.WaitStatus(PLAYER_PLAYING, &s)) << ReadFile(d.log);
        EXPECT_STREQ(s.uuid, "dlna-render");
        EXPECT_EQ(Uuid(quiet.h()), "dlna-render");
    }
    kill(d.pid, SIGTERM);
    int st;
    waitpid(d.pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << ReadFile(d.log);
}

TEST(PlayerDaemon, ARebindNeedsTheRegistrationsCookie) {
    std::string path = TempDir() + "/rebind.sock";
    Daemon d = StartDaemon(path, "rebind");
    ASSERT_TRUE(WaitForPath(path)) << ReadFile(d.log);
    {
        ScopedSocketEnv env(path);
        // The only registrations of a fresh daemon: their ids are among the first.
        Controller a("alpha");
        Controller b("bravo", false);
        ASSERT_NE(a.h(), nullptr);
        ASSERT_NE(b.h(), nullptr);
        for (uint32_t id = 0; id < 8; id++) {
            SCOPED_TRACE(id);
            int fd = ConnectUnix(path);
            ASSERT_GE(fd, 0);
            playerwire::AttachRequest guess{id, 0, 0x0123456789abcdefULL};
            ASSERT_TRUE(playerwire::SendFrame(fd, playerwire::kRebind, &guess, sizeof guess));
            uint16_t op = 0;
            int32_t r = 0;
            uint32_t len = 0;
            ASSERT_TRUE(playerwire::RecvFrame(fd, &op, &r, sizeof r, &len));
            EXPECT_EQ(op, playerwire::kReply);
            EXPECT_EQ(r, -1);
            // Refused, it is still only a new connection: requests need a register.
            ASSERT_TRUE(playerwire::SendFrame(fd, playerwire::kGetStatus, nullptr, 0));
            EXPECT_FALSE(playerwire::RecvFrame(fd, &op, &r, sizeof r, &len));
            close(fd);
        }
    }
    kill(d.pid, SIGTERM);
    int st;
    waitpid(d.pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << ReadFile(d.log);
}

}  // namespace
