// The manager's services against the real daemon stand-in and the simulated
// phone: what a phone may do when, the order and thread of the callbacks,
// hostile clients on the sink's socket, and the echo canceller's hooks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/bluetooth.h"
#include "platform/host/bluetooth/bluetooth_private.h"

extern char **environ;

namespace {

using namespace btsink;

pid_t Spawn(std::vector<std::string> args, const char *out = nullptr) {
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (out)
        posix_spawn_file_actions_addopen(&fa, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0].c_str(), &fa, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

int Wait(pid_t pid) {
    int st = 0;
    if (pid <= 0 || waitpid(pid, &st, 0) != pid)
        return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string ReadFile(const char *path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

struct PhoneOut {
    int rc;
    std::string out;
};
bool Exists(const char *p) {
    return access(p, F_OK) == 0;
}

template <typename F>
bool WaitFor(F pred, int ms = 5000) {
    for (int i = 0; i < ms / 10; i++) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}

// A run of the phone, returned once the sink has seen it leave.
PhoneOut Phone(std::vector<std::string> args) {
    args.insert(args.begin(), BTPHONE_PATH);
    int rc = Wait(Spawn(args, "/tmp/phone.out"));
    WaitFor([] { return orvan_bluetooth_get_link_status() == BT_LINK_DISCONNECTED; });
    return {rc, ReadFile("/tmp/phone.out")};
}

// What the callbacks saw, and on which thread.
std::mutex g_mu;
std::vector<std::string> g_calls;
std::vector<std::thread::id> g_threads;
int g_inside = 0, g_overlaps = 0;

void Note(const std::string &what) {
    std::lock_guard<std::mutex> l(g_mu);
    g_calls.push_back(what);
    g_threads.push_back(std::this_thread::get_id());
}

void OnEvent(int event, void *) {
    if (__atomic_add_fetch(&g_inside, 1, __ATOMIC_SEQ_CST) != 1)
        g_overlaps++;
    Note("event " + std::to_string(event));
    __atomic_sub_fetch(&g_inside, 1, __ATOMIC_SEQ_CST);
}

// Hands back the first half of each block.
void OnData(avk_data_cback_msg *m) {
    if (__atomic_add_fetch(&g_inside, 1, __ATOMIC_SEQ_CST) != 1)
        g_overlaps++;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Note("data " + std::to_string(m->in_len) + " " + std::to_string(m->recv_rate) + ">" +
         std::to_string(m->cfg_rate));
    m->out_buffer = m->in_buffer;
    m->out_len = m->in_len / 2;
    __atomic_sub_fetch(&g_inside, 1, __ATOMIC_SEQ_CST);
}

class Sink : public ::testing::Test {
  protected:
    void SetUp() override {
        {
            std::lock_guard<std::mutex> l(g_mu);
            g_calls.clear();
            g_threads.clear();
        }
        unlink(kFormatFile);
        daemon_ = Spawn({BSAD_PATH});
        ASSERT_TRUE(WaitFor([] { return Exists(BT_DAEMON_SOCKET) && Exists(BT_AVK_FIFO); }));
    }
    void TearDown() override {
        orvan_bluetooth_uninit();
        kill(daemon_, SIGTERM);
        EXPECT_EQ(Wait(daemon_), 0);
        EXPECT_FALSE(Exists(BT_DAEMON_SOCKET));
        EXPECT_FALSE(Exists(BT_AVK_FIFO));
    }
    // Up as the program brings it up.
    void Up(const char *name = "Kitchen") {
        snprintf(name_, sizeof name_, "%s", name);
        bt_init_info info;
        memset(&info, 0, sizeof info);
        info.bt_name = name_;
        ASSERT_EQ(orvan_bluetooth_init(&info), 0);
        ASSERT_EQ(orvan_bluetooth_hs_start_service(), 0);
        avk_cback_init_data cb = {OnEvent, OnData};
        ASSERT_EQ(orvan_bluetooth_avk_int_callback(&cb), 0);
        ASSERT_EQ(orvan_bluetooth_avk_start_service(), 0);
        ASSERT_EQ(orvan_bluetooth_set_visibility(1, 1), 0);
    }
    pid_t daemon_ = -1;
    char name_[64];
};

TEST_F(Sink, NothingWithoutTheDaemonOrAnIdentity) {
    bt_init_info info;
    memset(&info, 0, sizeof info);
    EXPECT_EQ(orvan_bluetooth_init(&info), -1) << "no name";
    EXPECT_EQ(orvan_bluetooth_avk_start_service(), -1);
    EXPECT_EQ(orvan_bluetooth_hs_start_service(), -1);
    EXPECT_EQ(orvan_bluetooth_set_visibility(1, 1), -1);
    kill(daemon_, SIGTERM);
    ASSERT_EQ(Wait(daemon_), 0);
    char name[] = "x";
    info.bt_name = name;
    EXPECT_EQ(orvan_bluetooth_init(&info), -1) << "no daemon";
    daemon_ = Spawn({BSAD_PATH});
    ASSERT_TRUE(WaitFor([] { return Exists(BT_DAEMON_SOCKET); }));
    EXPECT_EQ(orvan_bluetooth_init(&info), 0);
    const unsigned char zero[6] = {0, 0, 0, 0, 0, 0};
    EXPECT_NE(memcmp(info.out_bd_addr, zero, 6), 0) << "the device's address is reported";
}

TEST_F(Sink, WhatAPhoneMayDoWithTheVisibility) {
    Up();
    const struct {
        int disc, conn;
        int scan_rc, play_rc;
    } cases[] = {{0, 0, 1, 1}, {1, 0, 0, 1}, {0, 1, 1, 0}, {1, 1, 0, 0}};
    for (auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.disc) + "," + std::to_string(c.conn));
        ASSERT_EQ(orvan_bluetooth_set_visibility(c.disc, c.conn), 0);
        PhoneOut s = Phone({"scan"});
        EXPECT_EQ(s.rc, c.scan_rc);
        if (c.scan_rc == 0) {
            EXPECT_EQ(s.out, "found Kitchen\n");
        }
        PhoneOut p = Phone({"play", "--streams", "0"});
        EXPECT_EQ(p.rc, c.play_rc) << p.out;
        if (c.play_rc == 0) {
            EXPECT_EQ(p.out, "connected to Kitchen\ndisconnected\n");
        }
    }
    // A search is no link: the callbacks saw only the two connections. They
    // run on the manager's thread, maybe after the phone has gone.
    EXPECT_TRUE(WaitFor([] {
        std::lock_guard<std::mutex> l(g_mu);
        return g_calls.size() >= 4;
    }));
    std::lock_guard<std::mutex> l(g_mu);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"event 1", "event 2", "event 1", "event 2"}));
}

TEST_F(Sink, CallbacksInOrderOnOneThreadWithTheOutputWritten) {
    Up();
    ASSERT_EQ(Phone({"output", "32000", "1", "16"}).rc, 0);
    PhoneOut p = Phone({"play", "--rate", "16000", "--channels", "1", "--frames", "160,320",
                        "--blocks", "3", "--streams", "2", "--save", "/tmp/sent.pcm"});
    ASSERT_EQ(p.rc, 0) << p.out;
    EXPECT_NE(p.out.find("stream 16000 1 16 -> 32000 1 16\nblock 0 in 320 out 160 same\n"
                         "block 1 in 640 out 320 same\nblock 2 in 640 out 320 same\nstream end\n"),
              std::string::npos)
        << p.out;
    EXPECT_TRUE(WaitFor([] {  // the disconnection is told after the phone has gone
        std::lock_guard<std::mutex> l(g_mu);
        return !g_calls.empty() && g_calls.back() == "event 2";
    }));
    {
        std::lock_guard<std::mutex> l(g_mu);
        std::vector<std::string> one = {"event 4", "data 320 16000>32000", "data 640 16000>32000",
                                        "data 640 16000>32000", "event 5"};
        std::vector<std::string> want = {"event 1"};
        want.insert(want.end(), one.begin(), one.end());
        want.insert(want.end(), one.begin(), one.end());
        want.push_back("event 2");
        EXPECT_EQ(g_calls, want);
        for (auto &t : g_threads) EXPECT_EQ(t, g_threads[0]);
        EXPECT_NE(g_threads[0], std::this_thread::get_id());
    }
    EXPECT_EQ(g_overlaps, 0);
    // The file holds what the second stream's callbacks handed back.
    std::string sent = ReadFile("/tmp/sent.pcm");
    ASSERT_EQ(sent.size(), 2u * 1600);
    std::string second = sent.substr(1600);
    std::string want = second.substr(0, 160) + second.substr(320, 320) + second.substr(960, 320);
    EXPECT_TRUE(ReadFile(kOutputFile) == want);
}

TEST_F(Sink, TheLinkIsAnnouncedAndDroppedByTheDevice) {
    Up();
    pid_t pid = Spawn({BTPHONE_PATH, "play", "--streams", "0", "--hold", "20000"}, "/tmp/held");
    ASSERT_TRUE(WaitFor([] { return orvan_bluetooth_get_link_status() == BT_LINK_CONNECTED; }));
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(orvan_bluetooth_disconnect(0), 0);
    EXPECT_EQ(Wait(pid), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_EQ(ReadFile("/tmp/held"), "connected to Kitchen\ndropped\ndisconnected\n");
    EXPECT_TRUE(WaitFor([] { return orvan_bluetooth_get_link_status() == BT_LINK_DISCONNECTED; }));

    // Stopping the sink drops a phone too, and nothing listens afterwards.
    pid = Spawn({BTPHONE_PATH, "play", "--streams", "0", "--hold", "20000"}, "/tmp/held");
    ASSERT_TRUE(WaitFor([] { return orvan_bluetooth_get_link_status() == BT_LINK_CONNECTED; }));
    EXPECT_EQ(orvan_bluetooth_avk_stop_service(), 0);
    EXPECT_EQ(Wait(pid), 1);
    EXPECT_FALSE(Exists(kSinkSocket));
    EXPECT_EQ(Phone({"scan"}).rc, 1);
}

// A client that speaks the wire by hand.
class Raw {
  public:
    Raw() {
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a;
        memset(&a, 0, sizeof a);
        a.sun_family = AF_UNIX;
        snprintf(a.sun_path, sizeof a.sun_path, "%s", kSinkSocket);
        ok_ = connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
    ~Raw() { close(fd_); }
    // The sink's answers until it hangs up.
    std::vector<uint32_t> Replies() {
        std::vector<uint32_t> v;
        Header h;
        std::vector<char> buf(kMaxBlock);
        while (RecvMsg(fd_, &h, buf.data(), kMaxBlock) == 0) v.push_back(h.type);
        return v;
    }
    int fd_;
    bool ok_;
};

TEST_F(Sink, HostileClientsAreCutOff) {
    Up();
    Format good = {44100, 2, 16}, bad_rate = {1, 2, 16}, bad_bits = {44100, 2, 12};
    std::vector<char> odd(1763), big(kMaxBlock + 4);
    const struct {
        const char *what;
        std::vector<std::pair<uint32_t, std::vector<char>>> msgs;
        std::vector<uint32_t> replies;
    } cases[] = {
        {"data before a stream", {{kHello, {}}, {kData, std::vector<char>(4)}}, {kWelcome, kError}},
        {"a part of a frame",
         {{kHello, {}},
          {kStart, std::vector<char>((char *)&good, (char *)&good + sizeof good)},
          {kData, odd}},
         {kWelcome, kStarted, kError}},
        {"a rate outside the limits",
         {{kHello, {}}, {kStart, std::vector<char>((char *)&bad_rate, (char *)&bad_rate + 12)}},
         {kWelcome, kError}},
        {"12-bit samples",
         {{kHello, {}}, {kStart, std::vector<char>((char *)&bad_bits, (char *)&bad_bits + 12)}},
         {kWelcome, kError}},
        {"a short start", {{kHello, {}}, {kStart, std::vector<char>(4)}}, {kWelcome, kError}},
        {"an unknown message", {{kHello, {}}, {99, {}}}, {kWelcome, kError}},
        {"no greeting", {{kData, std::vector<char>(4)}}, {}},
        {"a name too long", {{kHello, std::vector<char>(kMaxName + 1, 'a')}}, {}},
        {"a block too large",
         {{kHello, {}},
          {kStart, std::vector<char>((char *)&good, (char *)&good + sizeof good)},
          {kData, big}},
         {kWelcome, kStarted}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        Raw r;
        ASSERT_TRUE(r.ok_);
        for (auto &m : c.msgs)
            SendMsg(r.fd_, m.first, m.second.data(), static_cast<uint32_t>(m.second.size()));
        shutdown(r.fd_, SHUT_WR);
        EXPECT_EQ(r.Replies(), c.replies);
    }
    // The sink still serves a phone afterwards.
    PhoneOut p = Phone({"play", "--blocks", "1"});
    EXPECT_EQ(p.rc, 0) << p.out;
}

TEST(EchoCanceller, HooksTakeTenMillisecondBlocks) {
    EXPECT_EQ(webrtc_aec_get_buffer_length(), 0);
    EXPECT_EQ(webrtc_aec_enable(1), -1) << "before init";
    EXPECT_EQ(kestrel_apm_init(11025, 1), -1);
    EXPECT_EQ(kestrel_apm_init(16000, 3), -1);
    ASSERT_EQ(kestrel_apm_init(16000, 1), 0);
    EXPECT_EQ(webrtc_aec_enable(1), 0);
    ASSERT_EQ(webrtc_aec_get_buffer_length(), 320);
    std::vector<char> far(320, 5), near(320), out(320, 0);
    for (size_t i = 0; i < near.size(); i++) near[i] = static_cast<char>(i);
    EXPECT_EQ(webrtc_aec_calculate(far.data(), near.data(), out.data(), 319), -1);
    EXPECT_EQ(webrtc_aec_calculate(far.data(), near.data(), out.data(), 320), 0);
    EXPECT_EQ(out, near);
    kestrel_apm_destroy();
    EXPECT_EQ(webrtc_aec_get_buffer_length(), 0);
    bt_aec_callback cb = {webrtc_aec_enable, webrtc_aec_get_buffer_length, webrtc_aec_calculate,
                          kestrel_apm_init, kestrel_apm_destroy};
    EXPECT_EQ(orvan_aec_callback(&cb), 0);
    EXPECT_EQ(orvan_aec_callback(nullptr), 0);
}

}  // namespace
