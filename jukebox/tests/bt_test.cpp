// The Bluetooth sink and its view in the sandbox: the daemon script started
// and stopped, the host manager's services, a simulated phone that connects
// and streams PCM blocks, what the data callback hands back (the manager
// writes it to a file), and the screen of the file-backed panel.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <math.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "jukebox/applock.h"
#include "jukebox/btview.h"
#include "jukebox/lcd.h"
#include "jukebox/main.h"
#include "jukebox/mediaplay.h"
#include "jukebox/netservice.h"
#include "jukebox/orvan_module_bt.h"
#include "jukebox/tests/app.h"
#include "jukebox/tests/reference.h"
#include "jukebox/tests/wait.h"

extern char **environ;

namespace {

constexpr const char *kScript = "/usr/fs/etc/init.d/S04bsa.sh";
constexpr const char *kSinkSocket = "/var/run/orvan/bt_avk.sock";
constexpr const char *kSinkOutput = "/var/run/orvan/bt_avk.pcm";
constexpr const char *kLinkFile = "/var/run/orvan/bt_link";
constexpr const char *kFbAtStop = "/tmp/fb-at-stop";

using Clock = std::chrono::steady_clock;

void WriteFile(const char *path, const std::string &text, mode_t mode = 0644) {
    FILE *f = fopen(path, "w");
    ASSERT_NE(f, nullptr) << path;
    fputs(text.c_str(), f);
    fclose(f);
    chmod(path, mode);
}

bool Exists(const char *path) {
    return access(path, F_OK) == 0;
}

int Count(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
    return n;
}

// ---- the simulated phone ----

struct PhoneRun {
    pid_t pid = -1;
    std::string out_path;
};

PhoneRun StartPhone(std::vector<std::string> args) {
    static int seq = 0;
    PhoneRun r;
    r.out_path = "/tmp/btphone-" + std::to_string(seq++) + ".out";
    args.insert(args.begin(), "btphone");
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, r.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    if (posix_spawnp(&r.pid, "btphone", &fa, nullptr, argv.data(), environ) != 0)
        r.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return r;
}

struct PhoneResult {
    int rc = -1;
    std::string out;
    std::vector<std::string> lines;
};

PhoneResult WaitPhone(const PhoneRun &r) {
    PhoneResult res;
    int st = 0;
    if (r.pid > 0 && waitpid(r.pid, &st, 0) == r.pid && WIFEXITED(st))
        res.rc = WEXITSTATUS(st);
    res.out = ReadFile(r.out_path.c_str());
    std::istringstream in(res.out);
    std::string line;
    while (std::getline(in, line)) res.lines.push_back(line);
    unlink(r.out_path.c_str());
    return res;
}

PhoneResult Phone(std::vector<std::string> args) {
    return WaitPhone(StartPhone(std::move(args)));
}

// Block lines of a play: {in, out, disposition}.
struct BlockLine {
    unsigned in = 0, out = 0;
    std::string how;
};
std::vector<BlockLine> Blocks(const PhoneResult &r) {
    std::vector<BlockLine> v;
    for (auto &l : r.lines) {
        unsigned i, in, out;
        char how[16];
        if (sscanf(l.c_str(), "block %u in %u out %u %15s", &i, &in, &out, how) == 4)
            v.push_back({in, out, how});
    }
    return v;
}

// Once the start-up thread has brought the sink up, a search finds the
// device: its name as the phone saw it, or "" when it never came up.
std::string WaitSinkUp() {
    std::string name;
    WaitFor(
        [&] {
            PhoneResult r = Phone({"scan"});
            if (r.rc == 0 && !r.lines.empty() && r.lines[0].compare(0, 6, "found ") == 0)
                name = r.lines[0].substr(6);
            return r.rc == 0;
        },
        6.0);
    return name;
}

void SetOutput(const std::string &rate, const std::string &ch, const std::string &bits) {
    ASSERT_EQ(Phone({"output", rate, ch, bits}).rc, 0);
}

// ---- the screen ----

// The Bluetooth symbol of the status bar is icon (drawn see-through over
// the background).
bool SymbolIs(const unsigned short *icon) {
    Reference ref;
    ref.lcd_.DispMem2Lcd(icon, 724, 445, 756, 477);
    AppLock hold;
    return SameRegion(pfblcd->m_pfbmem, ref.lcd_.m_pfbmem, 724, 445, 756, 477);
}

void Shot(const char *name) {
    const char *dir = getenv("BTVIEW_SHOTS");
    if (dir)
        RunProgram({"fbshot", std::string(dir) + "/" + name + ".png"});
}

class BtSink : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        SetUpProcess();
        real_script_ = ReadFile(kScript);
    }
    void SetUp() override {
        ASSERT_NE(pmplay, nullptr);
        ASSERT_FALSE(real_script_.empty());
        AppLock hold;
        ClearSettings();
        pm_status = 1;
        curmsg = {0, 0};
        syslange = 1;
        unlink("/var/run/orvan/bt_output");
        unlink(kFbAtStop);
        pfblcd->DispMem(bkbmp, 0, 0, kLcdWidth, kLcdHeight);
    }
    void TearDown() override {
        AppLock hold;
        if (tbt_started)
            bt_service_stop();
        curmsg = {0, 0};
        WriteFile(kScript, real_script_, 0755);
        syslange = 0;
    }
    void Press(int code) { mEventCallback(KeyEvent(code, 1), nullptr); }
    void OpenBtView() {
        pmplay->m_curselect = pmplay->m_menu1inx = 3;
        Press(88);
        ASSERT_EQ(curmsg.mid, 0x4100);
    }
    // The daemon script, as the device runs it, with the screen taken as it
    // stands when the stop begins.
    void ScriptTakesTheScreenAtStop() {
        WriteFile("/tmp/S04bsa.real", real_script_, 0755);
        WriteFile(kScript,
                  "#!/bin/sh\n"
                  "[ \"$1\" = stop ] && cat /dev/fb0 > /tmp/fb-at-stop\n"
                  "exec /tmp/S04bsa.real \"$@\"\n",
                  0755);
    }
    // One stream of the phone with the sink's output set; stdout of this
    // process (the callbacks' messages) in messages.
    PhoneResult Stream(const std::vector<std::string> &out_fmt, std::vector<std::string> play,
                       std::string *messages) {
        SetOutput(out_fmt[0], out_fmt[1], out_fmt[2]);
        play.insert(play.begin(), "play");
        fflush(stdout);
        ::testing::internal::CaptureStdout();
        PhoneResult r = Phone(play);
        // The sink has seen the phone leave (stop and close events run).
        WaitFor([] { return orvan_bluetooth_get_link_status() == BT_LINK_DISCONNECTED; });
        fflush(stdout);
        *messages = ::testing::internal::GetCapturedStdout();
        return r;
    }
    // The sink came up with the view and the conversion state is empty.
    void SinkUp() {
        OpenBtView();
        ASSERT_NE(WaitSinkUp(), "");
    }
    static std::string real_script_;
};
std::string BtSink::real_script_;

void ExpectNoConversionState() {
    EXPECT_EQ(avk_resample_t, nullptr);
    EXPECT_EQ(avk_channel_t, nullptr);
    EXPECT_EQ(avk_resample_outbuf, nullptr);
    EXPECT_EQ(avk_channel_outbuf, nullptr);
    EXPECT_EQ(avk_resample_outlen, 0);
    EXPECT_EQ(avk_channel_outlen, 0);
    EXPECT_EQ(avk_resample_max_outlen, 0);
    EXPECT_EQ(avk_channel_max_outlen, 0);
}

// ---- start, name, stop ----

TEST_F(BtSink, TheNameFromTheSettingsOrTheDefault) {
    const struct {
        bool set;
        const char *value;
        const char *name;
        bool parse_message;
    } cases[] = {{false, "", "qx-r58", true},
                 {true, "", "qx-r58", false},
                 {true, "Living room", "Living room", false},
                 {true, "客厅音箱", "客厅音箱", false}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        ClearSettings();
        if (c.set)
            SetIni("machname", "names", c.value);
        curmsg = {0, 0};
        fflush(stdout);
        ::testing::internal::CaptureStdout();
        OpenBtView();
        std::string seen = WaitSinkUp();
        fflush(stdout);
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(seen, c.name);
        EXPECT_EQ(Count(out, std::string("Bluetooth name is: ") + c.name + "\n"), 1) << out;
        EXPECT_EQ(Count(out, "failed to parse /usr/data/system.ini, get machname on bt error."),
                  c.parse_message ? 1 : 0)
            << out;
        EXPECT_TRUE(tbt_started);
        EXPECT_TRUE(Exists(BT_DAEMON_SOCKET));
        EXPECT_TRUE(Exists(BT_AVK_FIFO));
        Press(105);
        EXPECT_FALSE(tbt_started);
        // Everything started is gone: sink, daemon and its endpoints.
        EXPECT_FALSE(Exists(kSinkSocket));
        EXPECT_FALSE(Exists(BT_DAEMON_SOCKET));
        EXPECT_FALSE(Exists(BT_AVK_FIFO));
        EXPECT_FALSE(Exists("/var/run/bsad.pid"));
        EXPECT_EQ(Phone({"scan"}).rc, 1);
    }
}

TEST_F(BtSink, ThePhonesLinkReachesTheView) {
    SinkUp();
    const unsigned short *disconnected = netstatus + 3 * 32 * 32;
    const unsigned short *connected = netstatus + 2 * 32 * 32;
    EXPECT_TRUE(SymbolIs(disconnected));
    PhoneRun run = StartPhone({"play", "--streams", "0", "--hold", "1500"});
    ASSERT_TRUE(WaitFor([] { return bt_link_state == 3; }));
    EXPECT_EQ(orvan_bluetooth_get_link_status(), BT_LINK_CONNECTED);
    EXPECT_EQ(ReadFile(kLinkFile), "connected\n");
    ASSERT_TRUE(WaitFor([] { return SymbolIs(netstatus + 2 * 32 * 32); }, 1.0));
    {
        Reference ref;
        ref.lcd_.DispString32Mid(400, 300, "device have been connected in", 0xFFFF, 0);
        AppLock hold;
        EXPECT_TRUE(SameRegion(pfblcd->m_pfbmem, ref.lcd_.m_pfbmem, 0, 300, kLcdWidth, 332));
    }
    Shot("btview-connected");
    PhoneResult r = WaitPhone(run);
    EXPECT_EQ(r.rc, 0) << r.out;
    ASSERT_TRUE(WaitFor([] { return bt_link_state == 1; }));
    ASSERT_TRUE(WaitFor([&] { return SymbolIs(disconnected); }, 1.0));
    EXPECT_FALSE(SymbolIs(connected));

    // Leaving the view drops a phone that is still connected.
    run = StartPhone({"play", "--streams", "0", "--hold", "20000"});
    ASSERT_TRUE(WaitFor([] { return bt_link_state == 3; }));
    auto t0 = Clock::now();
    Press(105);
    r = WaitPhone(run);
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.out.find("dropped\n"), std::string::npos) << r.out;
    EXPECT_EQ(orvan_bluetooth_get_link_status(), BT_LINK_DISCONNECTED);
}

// ---- what the data callback makes of the blocks ----

TEST_F(BtSink, EachFormatIsHandledAsConfigured) {
    SinkUp();
    const struct {
        const char *what;
        std::vector<std::string> in, out;
        unsigned frames, out_len;
        const char *how;
        std::vector<std::pair<std::string, int>> messages;  // and how often in 4 blocks
    } cases[] = {
        {"same format", {"44100", "2", "16"}, {"44100", "2", "16"}, 441, 1764, "same", {}},
        {"mono to stereo",
         {"44100", "1", "16"},
         {"44100", "2", "16"},
         441,
         1764,
         "own",
         {{"avk_channel_outbuf == NULL !\n", 1}, {"realloc !\n", 0}}},
        {"stereo to mono",
         {"48000", "2", "16"},
         {"48000", "1", "16"},
         480,
         960,
         "own",
         {{"avk_channel_outbuf == NULL !\n", 1}}},
        {"44.1 to 48 kHz",
         {"44100", "2", "16"},
         {"48000", "2", "16"},
         441,
         1920,
         "own",
         {{"malloc avk_resample_outbuf!\n", 1},
          {"realloc avk_resample_outbuf!\n", 0},
          {"avk_channel_outbuf", 0}}},
        {"48 to 44.1 kHz",
         {"48000", "2", "16"},
         {"44100", "2", "16"},
         480,
         1764,
         "own",
         {{"malloc avk_resample_outbuf!\n", 1}}},
        {"44.1 kHz mono to 48 kHz stereo",
         {"44100", "1", "16"},
         {"48000", "2", "16"},
         441,
         1920,
         "own",
         {{"malloc avk_resample_outbuf!\n", 1}, {"malloc avk_channel_outbuf!\n", 1}}},
        {"only the depth differs",
         {"44100", "2", "16"},
         {"44100", "2", "32"},
         441,
         0,
         "unset",
         {{"Resample format: recv_format: 16, cfg_format: 32\n", 4},
          {"Error: not handle format !!\n", 4}}},
        {"rate and depth differ: resampled at the received depth",
         {"44100", "2", "16"},
         {"48000", "2", "32"},
         441,
         1920,
         "own",
         {{"malloc avk_resample_outbuf!\n", 1},
          {"Resample format: recv_format: 16, cfg_format: 32\n", 4}}},
        {"no converter for 24-bit: tried again each block",
         {"44100", "2", "24"},
         {"48000", "2", "24"},
         441,
         0,
         "unset",
         {{"Error: orvan resample init rate failed\n", 4}, {"malloc avk_resample_outbuf!", 0}}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string messages;
        PhoneResult r = Stream(c.out,
                               {"--rate", c.in[0], "--channels", c.in[1], "--bits", c.in[2],
                                "--frames", std::to_string(c.frames), "--blocks", "4"},
                               &messages);
        ASSERT_EQ(r.rc, 0) << r.out;
        EXPECT_EQ(r.lines[1], "stream " + c.in[0] + " " + c.in[1] + " " + c.in[2] + " -> " +
                                  c.out[0] + " " + c.out[1] + " " + c.out[2]);
        auto blocks = Blocks(r);
        ASSERT_EQ(blocks.size(), 4u) << r.out;
        for (auto &b : blocks) {
            EXPECT_EQ(b.in, c.frames * std::stoi(c.in[1]) * std::stoi(c.in[2]) / 8);
            EXPECT_EQ(b.out, c.out_len);
            EXPECT_EQ(b.how, c.how);
        }
        for (auto &m : c.messages) EXPECT_EQ(Count(messages, m.first), m.second) << m.first;
        // Open, start, stop (which releases), close.
        const std::string other = "[AVK] orvan_avk_event_cback Not handle this event: ";
        EXPECT_EQ(Count(messages, other + "1\n"), 1) << messages;
        EXPECT_EQ(Count(messages, other + "4\n"), 1) << messages;
        EXPECT_EQ(Count(messages, other + "2\n"), 1) << messages;
        EXPECT_EQ(Count(messages, other + "5\n"), 0) << messages;
        ExpectNoConversionState();
        EXPECT_EQ(ReadFile(kSinkOutput).size(), 4u * c.out_len);
    }
}

TEST_F(BtSink, PassThroughAndChannelConversionKeepTheSamples) {
    SinkUp();
    std::string messages;
    PhoneResult r =
        Stream({"44100", "2", "16"}, {"--blocks", "6", "--save", "/tmp/sent.pcm"}, &messages);
    ASSERT_EQ(r.rc, 0) << r.out;
    std::string sent = ReadFile("/tmp/sent.pcm");
    ASSERT_EQ(sent.size(), 6u * 1764);
    EXPECT_TRUE(ReadFile(kSinkOutput) == sent) << "handed through unchanged";
    EXPECT_EQ(messages.find("outbuf"), std::string::npos) << messages;

    // Mono to stereo: every sample on both channels.
    r = Stream({"44100", "2", "16"},
               {"--channels", "1", "--blocks", "5", "--save", "/tmp/sent.pcm"}, &messages);
    ASSERT_EQ(r.rc, 0) << r.out;
    sent = ReadFile("/tmp/sent.pcm");
    std::string got = ReadFile(kSinkOutput);
    ASSERT_EQ(got.size(), 2 * sent.size());
    const int16_t *m = reinterpret_cast<const int16_t *>(sent.data());
    const int16_t *s = reinterpret_cast<const int16_t *>(got.data());
    size_t bad = 0;
    for (size_t i = 0; i < sent.size() / 2; i++)
        if (s[2 * i] != m[i] || s[2 * i + 1] != m[i])
            bad++;
    EXPECT_EQ(bad, 0u);
    EXPECT_EQ(messages.find("avk_resample_outbuf"), std::string::npos) << messages;
}

TEST_F(BtSink, ResamplingGrowsItsBufferForALargerBlockOnly) {
    SinkUp();
    // 10 ms blocks, two of 20 ms, then 10 ms again: 0.44 s in all.
    std::string frames;
    std::vector<unsigned> plan;
    for (int i = 0; i < 40; i++) plan.push_back(i == 20 || i == 21 ? 882 : 441);
    for (unsigned f : plan) frames += (frames.empty() ? "" : ",") + std::to_string(f);
    std::string messages;
    PhoneResult r =
        Stream({"48000", "2", "16"}, {"--frames", frames, "--blocks", std::to_string(plan.size())},
               &messages);
    ASSERT_EQ(r.rc, 0) << r.out;
    auto blocks = Blocks(r);
    ASSERT_EQ(blocks.size(), plan.size());
    size_t total = 0;
    for (size_t i = 0; i < plan.size(); i++) {
        EXPECT_EQ(blocks[i].out, plan[i] * 48000 / 44100 * 4) << "block " << i;
        EXPECT_EQ(blocks[i].how, "own");
        total += blocks[i].out;
    }
    // One allocation, one growth (at the first 20 ms block), nothing else.
    EXPECT_EQ(Count(messages, "malloc avk_resample_outbuf!\n"), 1) << messages;
    EXPECT_EQ(Count(messages, "realloc avk_resample_outbuf!\n"), 1) << messages;
    size_t grow = messages.find("realloc avk_resample_outbuf!");
    EXPECT_EQ(Count(messages.substr(0, grow), "Not handle this event: 4"), 1);
    std::string got = ReadFile(kSinkOutput);
    ASSERT_EQ(got.size(), total);

    // Still the tones at 48 kHz: 440 Hz on the left, 880 Hz on the right,
    // counted by zero crossings past the converter's start-up.
    const int16_t *s = reinterpret_cast<const int16_t *>(got.data());
    const size_t frames_out = got.size() / 4, skip = 4800;
    ASSERT_GT(frames_out, skip + 9600);
    for (int ch = 0; ch < 2; ch++) {
        int crossings = 0;
        for (size_t i = skip + 1; i < frames_out; i++)
            if ((s[2 * (i - 1) + ch] < 0) != (s[2 * i + ch] < 0))
                crossings++;
        double hz = crossings / 2.0 / ((frames_out - skip - 1) / 48000.0);
        EXPECT_NEAR(hz, 440.0 * (ch + 1), 15) << "channel " << ch;
    }
}

TEST_F(BtSink, TheStopEventReleasesAndTheNextStreamAllocatesAnew) {
    SinkUp();
    std::string messages;
    PhoneResult r = Stream({"48000", "2", "16"},
                           {"--channels", "1", "--blocks", "3", "--streams", "2"}, &messages);
    ASSERT_EQ(r.rc, 0) << r.out;
    EXPECT_EQ(Count(r.out, "stream end\n"), 2);
    auto blocks = Blocks(r);
    ASSERT_EQ(blocks.size(), 6u);
    for (auto &b : blocks) EXPECT_EQ(b.out, 1920u);
    // Per stream: each buffer allocated once; the second stream anew.
    EXPECT_EQ(Count(messages, "malloc avk_resample_outbuf!\n"), 2) << messages;
    EXPECT_EQ(Count(messages, "malloc avk_channel_outbuf!\n"), 2) << messages;
    EXPECT_EQ(Count(messages, "realloc"), 0) << messages;
    size_t second = messages.find("Not handle this event: 4", messages.find("event: 4") + 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(Count(messages.substr(second), "malloc avk_resample_outbuf!\n"), 1);
    ExpectNoConversionState();
}

// ---- failures of the start-up ----

TEST_F(BtSink, ADaemonThatNeverComesUpIsReported) {
    WriteFile(kScript, "#!/bin/sh\nexit 0\n", 0755);
    fflush(stdout);
    ::testing::internal::CaptureStdout();
    OpenBtView();
    EXPECT_TRUE(tbt_started);
    std::this_thread::sleep_for(std::chrono::milliseconds(5600));
    fflush(stdout);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(Count(out,
                    "/var/run/bt-avk-fifo or /var/run/bt-daemon-socket not exists, please "
                    "check !!\n"),
              1)
        << out;
    EXPECT_EQ(out.find("Bluetooth name is"), std::string::npos);
    EXPECT_FALSE(Exists(kSinkSocket));
    Press(105);
    EXPECT_FALSE(tbt_started);
    EXPECT_EQ(curmsg.mid, 0);
}

TEST_F(BtSink, LeavingBeforeTheDaemonIsUpStartsNothingLater) {
    // A daemon that takes half a second to come up, and a stop that only
    // ends it.
    WriteFile(
        kScript,
        "#!/bin/sh\n"
        "case \"$1\" in\n"
        "start) (sleep 0.5; exec bsad) </dev/null >/dev/null 2>&1 & echo $! >/tmp/slow.pid ;;\n"
        "stop) ;;\n"
        "esac\n",
        0755);
    fflush(stdout);
    ::testing::internal::CaptureStdout();
    OpenBtView();
    Press(105);
    EXPECT_FALSE(tbt_started);
    EXPECT_TRUE(WaitFor([] { return Exists(BT_DAEMON_SOCKET) && Exists(BT_AVK_FIFO); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    fflush(stdout);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Bluetooth name is"), std::string::npos) << out;
    EXPECT_FALSE(Exists(kSinkSocket));
    EXPECT_EQ(Phone({"scan"}).rc, 1);
    pid_t pid = atoi(ReadFile("/tmp/slow.pid").c_str());
    ASSERT_GT(pid, 0);
    kill(pid, SIGTERM);
    EXPECT_TRUE(WaitFor([] { return !Exists(BT_DAEMON_SOCKET); }));
}

// ---- the view ----

TEST_F(BtSink, TheViewOnThePanel) {
    const struct {
        int lang;
        const char *text;
    } cases[] = {{1, "BT audio service enable"}, {0, "蓝牙音频服务已开启"}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        syslange = c.lang;
        curmsg = {0, 0};
        std::vector<unsigned short> before(pfblcd->m_pfbmem, pfblcd->m_pfbmem + kLcdPixels);
        OpenBtView();
        ASSERT_NE(WaitSinkUp(), "");
        Shot(c.lang ? "btview-en" : "btview-zh");
        Reference ref;
        ASSERT_TRUE(ref.ok_);
        ref.lcd_.DispString48Mid(400, 200, c.text, 0xFFFF, 0);
        const unsigned short *now = pfblcd->m_pfbmem;
        // Client area: the background with the one text, centred at 400.
        EXPECT_TRUE(SameRegion(now, ref.lcd_.m_pfbmem, 0, 83, kLcdWidth, 440));
        int x1 = kLcdWidth, x2 = -1;
        for (int y = 200; y < 248; y++)
            for (int x = 0; x < kLcdWidth; x++)
                if (now[y * kLcdWidth + x] == 0xFFFF && bkbmp[y * kLcdWidth + x] != 0xFFFF) {
                    x1 = std::min(x1, x);
                    x2 = std::max(x2, x + 1);
                }
        EXPECT_NEAR((x1 + x2) / 2.0, 400, 12);
        EXPECT_GT(x2 - x1, 200);
        // Status bar: only the Bluetooth symbol changed, to "on, no phone".
        EXPECT_TRUE(SymbolIs(netstatus + 3 * 32 * 32));
        for (int y = 440; y < kLcdHeight; y++)
            for (int x = 0; x < kLcdWidth; x++)
                if (x < 724 || x >= 756 || y < 445 || y >= 477) {
                    ASSERT_EQ(now[y * kLcdWidth + x], before[y * kLcdWidth + x]) << x << "," << y;
                }
        // The open view's mark around its icon in the title row.
        EXPECT_EQ(Screen(3 * 80 + 2, 2), pmplay->m_discolor);

        // Play, down, right and enter do nothing; up goes no lower than 0.
        CBtView *v = pmplay->m_pbtview;
        std::vector<unsigned short> open(now, now + kLcdPixels);
        const struct {
            int key, start, item;
        } keys[] = {{59, 1, 1},  {108, 1, 1}, {106, 1, 1}, {88, 1, 1},
                    {103, 2, 1}, {103, 1, 0}, {103, 0, 0}};
        for (auto &k : keys) {
            v->m_curitem = k.start;
            Press(k.key);
            EXPECT_EQ(v->m_curitem, k.item) << "key " << k.key;
            EXPECT_EQ(v->m_olditem, k.key == 103 ? k.item : 0) << "key " << k.key;
            EXPECT_EQ(curmsg.mid, 0x4100) << "key " << k.key;
            v->m_olditem = 0;
        }
        v->m_curitem = 0;
        v->KeyDownEvent();
        v->KeyDownEvent();
        v->KeyDownEvent();
        EXPECT_EQ(v->m_curitem, 2);
        EXPECT_TRUE(std::equal(open.begin(), open.end(), now));
        EXPECT_TRUE(tbt_started);
        Press(105);
    }
}

TEST_F(BtSink, LeavingShowsTheClosingTextAndStopsTheSink) {
    const struct {
        int lang;
        const char *text;
    } cases[] = {{1, "BT service closing...!"}, {0, "蓝牙音频服务关闭中...请稍候!"}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        syslange = c.lang;
        curmsg = {0, 0};
        ScriptTakesTheScreenAtStop();
        unlink(kFbAtStop);
        OpenBtView();
        ASSERT_NE(WaitSinkUp(), "");
        Press(105);
        EXPECT_EQ(curmsg.mid, 0);
        EXPECT_EQ(curmsg.sid, 0);
        std::string shot = ReadFile(kFbAtStop);
        ASSERT_EQ(shot.size(), kLcdPixels * 2u);
        Reference ref;
        ref.lcd_.DispString48Mid(400, 200, c.text, 0xFFFF, 0);
        EXPECT_TRUE(SameRegion(reinterpret_cast<const unsigned short *>(shot.data()),
                               ref.lcd_.m_pfbmem, 0, 82, kLcdWidth, 440));
        // Afterwards: an empty client area, the symbol gone, the sink off.
        EXPECT_TRUE(RegionIsBackground(0, 82, kLcdWidth, 440));
        EXPECT_TRUE(RegionIsBackground(724, 445, 756, 477));
        EXPECT_FALSE(tbt_started);
        EXPECT_FALSE(Exists(kSinkSocket));
        EXPECT_FALSE(Exists(BT_DAEMON_SOCKET));
    }
    // With the sink already off, leaving draws no closing text.
    ScriptTakesTheScreenAtStop();
    unlink(kFbAtStop);
    curmsg = {0x4100, 0};
    tbt_started = false;
    Press(105);
    EXPECT_FALSE(Exists(kFbAtStop));
    EXPECT_TRUE(RegionIsBackground(0, 82, kLcdWidth, 440));
}

TEST_F(BtSink, StandbyStopsTheSink) {
    ScriptTakesTheScreenAtStop();
    OpenBtView();
    ASSERT_NE(WaitSinkUp(), "");
    std::vector<unsigned short> open(pfblcd->m_pfbmem, pfblcd->m_pfbmem + kLcdPixels);
    Press(116);  // power: standby
    EXPECT_EQ(pm_status, 0);
    std::string shot = ReadFile(kFbAtStop);
    ASSERT_EQ(shot.size(), kLcdPixels * 2u);
    Reference ref;
    ref.lcd_.DispString48Mid(400, 200, "BT service closing...!", 0xFFFF, 0);
    const unsigned short *at_stop = reinterpret_cast<const unsigned short *>(shot.data());
    EXPECT_TRUE(SameRegion(at_stop, ref.lcd_.m_pfbmem, 0, 200, kLcdWidth, 250));
    EXPECT_FALSE(tbt_started);
    EXPECT_FALSE(Exists(kSinkSocket));
    EXPECT_FALSE(Exists(BT_DAEMON_SOCKET));
    Press(116);  // and back
    EXPECT_EQ(pm_status, 1);
}

}  // namespace
