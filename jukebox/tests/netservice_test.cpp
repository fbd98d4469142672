// The network audio services and their view, in the sandbox's private network:
// the real renderer found by SSDP, the receiver stand-in started and shut down
// over its control port, and the screen of the file-backed panel.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "jukebox/lcd.h"
#include "jukebox/main.h"
#include "jukebox/mediaplay.h"
#include "jukebox/netservice.h"
#include "jukebox/netview.h"
#include "jukebox/tests/app.h"
#include "jukebox/tests/reference.h"
#include "jukebox/tests/wait.h"
#include "libs/statusmem/statusmem.h"
#include "platform/ini.h"

namespace {

constexpr const char *kWlanIp = "192.168.50.2";
constexpr const char *kRendererType = "urn:schemas-upnp-org:device:MediaRenderer:1";
constexpr const char *kArgvFile = "/var/run/shairport.argv";
constexpr const char *kPidFile = "/var/run/shairport.pid";
constexpr const char *kArbiterIni = "/usr/data/arbiter.ini";
constexpr const char *kTone = "/tmp/netservice-tone.wav";

using Clock = std::chrono::steady_clock;

// ---- a small control point: SSDP search, description, one SOAP call ----

std::string Header(const std::string &msg, const std::string &name) {
    std::istringstream in(msg);
    std::string line;
    while (std::getline(in, line)) {
        size_t colon = line.find(':');
        if (colon == std::string::npos || colon != name.size())
            continue;
        if (strncasecmp(line.c_str(), name.c_str(), name.size()) != 0)
            continue;
        std::string v = line.substr(colon + 1);
        while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.erase(0, 1);
        while (!v.empty() && (v.back() == '\r' || v.back() == ' ')) v.pop_back();
        return v;
    }
    return "";
}

// Description locations of the renderers answering an M-SEARCH within the
// window, one per unique service name.
std::vector<std::string> Search(double seconds) {
    std::vector<std::string> found, usns;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return found;
    in_addr ifaddr;
    inet_pton(AF_INET, kWlanIp, &ifaddr);
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &ifaddr, sizeof ifaddr);
    sockaddr_in to;
    memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = htons(1900);
    inet_pton(AF_INET, "239.255.255.250", &to.sin_addr);
    std::string req = std::string("M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n") +
                      "MAN: \"ssdp:discover\"\r\nMX: 1\r\nST: " + kRendererType + "\r\n\r\n";
    auto end = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    auto next_send = Clock::now();
    while (Clock::now() < end) {
        // A datagram may be lost: ask again now and then within the window.
        if (Clock::now() >= next_send) {
            sendto(fd, req.data(), req.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
            next_send = Clock::now() + std::chrono::milliseconds(700);
        }
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buf[2048];
        ssize_t n = recv(fd, buf, sizeof buf - 1, 0);
        if (n <= 0)
            continue;
        std::string msg(buf, static_cast<size_t>(n));
        if (msg.compare(0, 12, "HTTP/1.1 200") != 0 || Header(msg, "ST") != kRendererType)
            continue;
        std::string usn = Header(msg, "USN"), loc = Header(msg, "LOCATION");
        bool seen = false;
        for (auto &u : usns) seen = seen || u == usn;
        if (!seen && !loc.empty()) {
            usns.push_back(usn);
            found.push_back(loc);
        }
    }
    close(fd);
    return found;
}

// One HTTP exchange with host:port of an "http://host:port/..." address.
std::string Http(const std::string &url, const std::string &request) {
    std::string rest = url.substr(strlen("http://"));
    std::string hostport = rest.substr(0, rest.find('/'));
    std::string host = hostport.substr(0, hostport.find(':'));
    int port = atoi(hostport.substr(hostport.find(':') + 1).c_str());
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<unsigned short>(port));
    inet_pton(AF_INET, host.c_str(), &a.sin_addr);
    timeval tv = {5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string out;
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) == (ssize_t)request.size()) {
        char buf[4096];
        ssize_t n;
        while (out.size() < (1 << 20) && (n = recv(fd, buf, sizeof buf, 0)) > 0)
            out.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return out;
}

std::string PathOf(const std::string &url) {
    size_t p = url.find('/', strlen("http://"));
    return p == std::string::npos ? "/" : url.substr(p);
}

std::string Element(const std::string &xml, const std::string &name) {
    size_t b = xml.find("<" + name + ">");
    size_t e = xml.find("</" + name + ">");
    if (b == std::string::npos || e == std::string::npos)
        return "";
    b += name.size() + 2;
    return xml.substr(b, e - b);
}

struct Renderer {
    std::string location, friendly, udn;
};

std::vector<Renderer> Renderers(double seconds = 6.0) {
    std::vector<Renderer> out;
    for (auto &loc : Search(seconds)) {
        std::string body = Http(loc, "GET " + PathOf(loc) + " HTTP/1.1\r\nHost: " + kWlanIp +
                                         "\r\nConnection: close\r\n\r\n");
        out.push_back({loc, Element(body, "friendlyName"), Element(body, "UDN")});
    }
    return out;
}

// An action of the AVTransport service, args the elements after InstanceID:
// the whole HTTP answer.
std::string Soap(const Renderer &r, const std::string &action, const std::string &args = "") {
    const std::string type = "urn:schemas-upnp-org:service:AVTransport:1";
    std::string body =
        "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:" +
        action + " xmlns:u=\"" + type + "\"><InstanceID>0</InstanceID>" + args + "</u:" + action +
        "></s:Body></s:Envelope>";
    std::string path = "/MediaRenderer/AVTransport/Control";
    return Http(r.location, "POST " + path + " HTTP/1.1\r\nHost: " + kWlanIp +
                                "\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nSOAPACTION: \"" +
                                type + "#" + action +
                                "\"\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\nConnection: close\r\n\r\n" + body);
}

// ---- the receiver stand-in ----

std::vector<std::string> ReceiverArgv() {
    std::string raw = ReadFile(kArgvFile);
    std::vector<std::string> out;
    size_t b = 0;
    for (size_t i = 0; i < raw.size(); i++) {
        if (raw[i] == '\0') {
            out.push_back(raw.substr(b, i - b));
            b = i + 1;
        }
    }
    return out;
}

int ReceiverPid() {
    return atoi(ReadFile(kPidFile).c_str());
}

bool Alive(int pid) {
    if (pid <= 0)
        return false;
    std::string stat = ReadFile(("/proc/" + std::to_string(pid) + "/stat").c_str());
    size_t p = stat.rfind(") ");
    return p != std::string::npos && stat[p + 2] != 'Z';
}

bool ReceiverListens() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(13578);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// Stands on the control port in the receiver's place and copies the screen
// at the moment the command byte arrives, before it answers.
class ScreenAtCommand {
  public:
    ScreenAtCommand() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a;
        memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_port = htons(13578);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok_ = bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && listen(fd_, 1) == 0;
        if (ok_)
            thread_ = std::thread([this] { Serve(); });
    }
    ~ScreenAtCommand() {
        shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        close(fd_);
    }
    bool ok_ = false;
    char cmd_ = 0;
    std::vector<unsigned short> screen_;

  private:
    void Serve() {
        int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            return;
        if (recv(c, &cmd_, 1, 0) == 1) {
            screen_.assign(pfblcd->m_pfbmem, pfblcd->m_pfbmem + kLcdPixels);
            char reply = 'x';
            send(c, &reply, 1, MSG_NOSIGNAL);
        }
        close(c);
    }
    int fd_ = -1;
    std::thread thread_;
};

// A mono 8-bit tone of the given length, as a WAV file.
void WriteTone(const char *path, int seconds) {
    const uint32_t rate = 8000, n = rate * static_cast<uint32_t>(seconds);
    std::string w = "RIFF";
    auto u32 = [&](uint32_t v) { w.append(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&](uint16_t v) { w.append(reinterpret_cast<const char *>(&v), 2); };
    u32(36 + n);
    w += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate);
    u16(1);
    u16(8);
    w += "data";
    u32(n);
    for (uint32_t i = 0; i < n; i++) w += static_cast<char>(128 + 50 * ((i / 10) % 2 ? 1 : -1));
    std::ofstream(path, std::ios::binary).write(w.data(), static_cast<std::streamsize>(w.size()));
}

// ---- the sandbox's network ----

int Ip(std::vector<std::string> args) {
    const char *tool = access("/usr/sbin/ip", X_OK) == 0 ? "/usr/sbin/ip" : "/sbin/ip";
    args.insert(args.begin(), tool);
    return RunProgram(args);
}

void DropAddress() {
    ASSERT_EQ(Ip({"-4", "addr", "flush", "dev", "wlan0"}), 0);
}

void RestoreAddress() {
    Ip({"addr", "add", "192.168.50.2/24", "broadcast", "192.168.50.255", "dev", "wlan0"});
    Ip({"route", "replace", "default", "via", "192.168.50.1", "dev", "wlan0", "onlink"});
    Ip({"route", "replace", "224.0.0.0/4", "dev", "wlan0"});
}

// ---- the screen ----

// Bounds of the white pixels of a band: the text as it stands on the screen.
struct Box {
    int x1 = kLcdWidth, y1 = kLcdHeight, x2 = -1, y2 = -1;
};
Box WhiteBox(const unsigned short *screen, int y1, int y2) {
    Box b;
    for (int y = y1; y < y2; y++)
        for (int x = 0; x < kLcdWidth; x++)
            if (screen[y * kLcdWidth + x] == 0xFFFF && bkbmp[y * kLcdWidth + x] != 0xFFFF) {
                b.x1 = std::min(b.x1, x);
                b.x2 = std::max(b.x2, x + 1);
                b.y1 = std::min(b.y1, y);
                b.y2 = std::max(b.y2, y + 1);
            }
    return b;
}

// Saves the panel as a picture when NETVIEW_SHOTS names a folder for them.
void Shot(const char *name) {
    const char *dir = getenv("NETVIEW_SHOTS");
    if (dir)
        RunProgram({"fbshot", std::string(dir) + "/" + name + ".png"});
}

// The same for a frame copied from the panel.
void Shot(const char *name, const std::vector<unsigned short> &frame) {
    const char *dir = getenv("NETVIEW_SHOTS");
    if (!dir)
        return;
    std::string raw = std::string(dir) + "/" + name + ".raw";
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char *>(frame.data()),
               static_cast<std::streamsize>(frame.size() * sizeof frame[0]));
    RunProgram({"fbshot", "-i", raw, std::string(dir) + "/" + name + ".png"});
    unlink(raw.c_str());
}

class NetService : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { SetUpProcess(); }
    void SetUp() override {
        ASSERT_NE(pmplay, nullptr);
        ClearSettings();
        pm_status = 1;
        curmsg = {0, 0};
        syslange = 1;
        // Nothing of an earlier case stays: no receiver, renderer down.
        if (ReceiverListens())
            orvan_airplay_shutdown();
        ASSERT_TRUE(WaitFor([] { return !ReceiverListens(); }));
        unlink(kArgvFile);
        if (dmr_started) {
            orvan_render_terminate();
            dmr_started = false;
        }
        tdlna_started = tair_started = false;
        net_service_status = 0;
        pfblcd->DispMem(bkbmp, 0, 0, kLcdWidth, kLcdHeight);
    }
    void TearDown() override { syslange = 0; }
    void Press(int code) { mEventCallback(KeyEvent(code, 1), nullptr); }
    void OpenNetView() {
        pmplay->m_curselect = pmplay->m_menu1inx = 4;
        Press(88);
        ASSERT_EQ(curmsg.mid, 0x5100);
    }
    // The receiver started by the view: its pid once it has written it.
    int StartedReceiver() {
        int pid = 0;
        WaitFor([&] { return Alive(pid = ReceiverPid()); });
        return pid;
    }
};

// ---- the view ----

TEST_F(NetService, OpeningTwiceStartsOnceAndRefreshesOnce) {
    SetIni("machname", "names", "Living room");
    OpenNetView();
    Shot("netview-open");
    EXPECT_TRUE(dmr_started);
    EXPECT_TRUE(tdlna_started);
    EXPECT_TRUE(tair_started);
    EXPECT_EQ(net_service_status, 1);
    auto found = Renderers();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].friendly, "Living room");
    const std::string udn = found[0].udn;
    EXPECT_EQ(udn.compare(0, 5, "uuid:"), 0) << udn;
    int pid = StartedReceiver();
    EXPECT_TRUE(Alive(pid));

    // A start marks the renderer's slot running; a refresh leaves it alone.
    EXPECT_EQ(share_mem_statusget(RENDER_DOMAIN), STATUS_RUNNING);
    share_mem_set(RENDER_DOMAIN, STATUS_SHUTDOWN);
    Press(105);
    ASSERT_EQ(curmsg.mid, 0);
    OpenNetView();
    EXPECT_EQ(share_mem_statusget(RENDER_DOMAIN), STATUS_SHUTDOWN);
    EXPECT_TRUE(tdlna_started);
    found = Renderers();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].udn, udn) << "the same device again";
    EXPECT_EQ(found[0].friendly, "Living room");
    EXPECT_FALSE(Alive(pid)) << "the first receiver was shut down on leaving";
    EXPECT_TRUE(Alive(StartedReceiver()));
}

TEST_F(NetService, TheViewOnThePanel) {
    const struct {
        int lang;
        const char *text;
    } cases[] = {{1, "Network audio service enable"}, {0, "网络服务已开启"}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        syslange = c.lang;
        curmsg = {0, 0};
        std::vector<unsigned short> before(pfblcd->m_pfbmem, pfblcd->m_pfbmem + kLcdPixels);
        OpenNetView();
        Shot(c.lang ? "netview-en" : "netview-zh");
        Reference ref;
        ASSERT_TRUE(ref.ok_);
        ref.lcd_.DispString48Mid(400, 200, c.text, 0xFFFF, 0);
        const unsigned short *now = pfblcd->m_pfbmem;
        // Client area: the background with the one text.
        EXPECT_TRUE(SameRegion(now, ref, 0, 83, kLcdWidth, 440));
        Box b = WhiteBox(now, 83, 440);
        EXPECT_NEAR((b.x1 + b.x2) / 2.0, 400, 12);
        EXPECT_GE(b.y1, 200);
        EXPECT_LE(b.y2, 248);
        EXPECT_GT(b.x2 - b.x1, 200);
        // The status bar is not the view's.
        for (int y = 440; y < kLcdHeight; y++)
            for (int x = 0; x < kLcdWidth; x++)
                ASSERT_EQ(now[y * kLcdWidth + x], before[y * kLcdWidth + x]) << x << "," << y;
        // The open view's mark around its icon in the title row.
        EXPECT_EQ(Screen(4 * 80 + 2, 2), pmplay->m_discolor);

        // Play, right and enter do nothing; up and down keep within 0..2.
        pmplay->m_pnetview->m_curitem = 0;
        std::vector<unsigned short> open(now, now + kLcdPixels);
        const struct {
            int key, item;
        } keys[] = {{59, 0},  {106, 0}, {88, 0},  {103, 0}, {108, 1},
                    {108, 2}, {108, 2}, {103, 1}, {103, 0}, {103, 0}};
        for (auto &k : keys) {
            Press(k.key);
            EXPECT_EQ(pmplay->m_pnetview->m_curitem, k.item) << "key " << k.key;
            EXPECT_EQ(curmsg.mid, 0x5100) << "key " << k.key;
        }
        EXPECT_TRUE(std::equal(open.begin(), open.end(), now));
        EXPECT_EQ(net_service_status, 1);
        Press(105);
    }
}

TEST_F(NetService, LeavingShowsTheClosingTextAndStopsBoth) {
    const struct {
        int lang;
        std::vector<std::pair<int, const char *>> lines;
    } cases[] = {{1, {{180, "Net service closing..."}, {260, "please wait!"}}},
                 {0, {{200, "网络服务关闭中..., 请稍候!"}}}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.lines[0].second);
        syslange = c.lang;
        curmsg = {0, 0};
        // In the receiver's place a peer that sees the screen when '7' comes;
        // the receiver cannot be run, so the view flags it started anyway.
        std::string path = getenv("PATH");
        setenv("PATH", "/nonexistent", 1);
        OpenNetView();
        setenv("PATH", path.c_str(), 1);
        EXPECT_TRUE(tair_started);
        ASSERT_EQ(Renderers().size(), 1u);
        ScreenAtCommand peer;
        ASSERT_TRUE(peer.ok_);
        Press(105);
        EXPECT_EQ(curmsg.mid, 0);
        EXPECT_EQ(curmsg.sid, 0);
        ASSERT_EQ(peer.cmd_, '7');
        ASSERT_EQ(peer.screen_.size(), (size_t)kLcdPixels);
        Shot(c.lang ? "netview-closing-en" : "netview-closing-zh", peer.screen_);
        Reference ref;
        for (auto &l : c.lines) ref.lcd_.DispString48Mid(400, l.first, l.second, 0xFFFF, 0);
        EXPECT_TRUE(SameRegion(peer.screen_.data(), ref, 0, 82, kLcdWidth, 440));
        // Afterwards: home titles, an empty client area, both services off.
        EXPECT_TRUE(RegionIsBackground(0, 82, kLcdWidth, 440));
        EXPECT_FALSE(tdlna_started);
        EXPECT_FALSE(tair_started);
        EXPECT_EQ(net_service_status, 0);
        EXPECT_TRUE(dmr_started) << "the next opening refreshes";
        EXPECT_TRUE(Renderers(2.5).empty());
    }
}

TEST_F(NetService, OpeningTheCardListStopsTheServices) {
    OpenNetView();
    int pid = StartedReceiver();
    ASSERT_TRUE(Alive(pid));
    ASSERT_EQ(Renderers().size(), 1u);
    // Back on the home screen with the services still on, the card list opens.
    curmsg = {0, 0};
    pmplay->m_curselect = pmplay->m_menu1inx = 1;
    Press(88);
    EXPECT_EQ(curmsg.mid, 0x2100);
    EXPECT_EQ(net_service_status, 0);
    EXPECT_FALSE(tdlna_started);
    EXPECT_FALSE(tair_started);
    EXPECT_TRUE(WaitFor([&] { return !Alive(pid); })) << "receiver still running";
    EXPECT_TRUE(Renderers(2.5).empty());
}

TEST_F(NetService, StandbyShutsTheServicesDown) {
    std::string path = getenv("PATH");
    setenv("PATH", "/nonexistent", 1);
    OpenNetView();
    setenv("PATH", path.c_str(), 1);
    std::vector<unsigned short> open(pfblcd->m_pfbmem, pfblcd->m_pfbmem + kLcdPixels);
    ScreenAtCommand peer;
    ASSERT_TRUE(peer.ok_);
    Press(116);  // power: standby
    EXPECT_EQ(pm_status, 0);
    ASSERT_EQ(peer.cmd_, '7');
    Shot("netview-standby-during", peer.screen_);
    Shot("netview-standby");
    Reference during, after;
    during.lcd_.DispString32Mid(400, 300, "Service shutdown ..., Please wait!", 0xFFFF, 0);
    after.lcd_.DispString32Mid(400, 300, "Service is close!", 0xFFFF, 0);
    EXPECT_TRUE(SameRegion(peer.screen_.data(), during, 0, 300, kLcdWidth, 350));
    EXPECT_TRUE(SameRegion(pfblcd->m_pfbmem, after, 0, 300, kLcdWidth, 350));
    // Only the band changes.
    for (int y = 0; y < kLcdHeight; y++)
        for (int x = 0; x < kLcdWidth; x++)
            if (y < 300 || y >= 350) {
                ASSERT_EQ(pfblcd->m_pfbmem[y * kLcdWidth + x], open[y * kLcdWidth + x])
                    << x << "," << y;
            }
    EXPECT_EQ(net_service_status, 0);
    EXPECT_FALSE(tdlna_started);
    EXPECT_FALSE(tair_started);
    EXPECT_TRUE(Renderers(2.5).empty());

    // In standby again with the services off, nothing is drawn or sent.
    std::vector<unsigned short> off(pfblcd->m_pfbmem, pfblcd->m_pfbmem + kLcdPixels);
    pmplay->m_pnetview->StdbyDown();
    EXPECT_TRUE(std::equal(off.begin(), off.end(), pfblcd->m_pfbmem));
    pm_status = 1;
}

// ---- the renderer ----

TEST_F(NetService, RendererStartTriesOnceMoreASecondLater) {
    // No address on the interface for either try: DLNA stays off.
    DropAddress();
    testing::internal::CaptureStdout();
    dmr_service_start();
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(dmr_started);
    EXPECT_FALSE(tdlna_started);
    EXPECT_NE(out.find("start render service failed.........................\n"), std::string::npos)
        << out;
    // The address comes while the first try has failed.
    std::thread later([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        RestoreAddress();
    });
    testing::internal::CaptureStdout();
    dmr_start();
    later.join();
    fflush(stdout);
    out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(dmr_started);
    EXPECT_EQ(out.find("start render service failed"), std::string::npos) << out;
    auto found = Renderers();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].friendly, "QX-R58") << "no name stored";
}

TEST_F(NetService, UnknownActionsReachTheProgramsHandler) {
    SetIni("machname", "names", "Kitchen");
    dmr_start();
    ASSERT_TRUE(dmr_started);
    auto found = Renderers();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].friendly, "Kitchen");
    testing::internal::CaptureStdout();
    std::string answer = Soap(found[0], "Frobnicate");
    std::string known = Soap(found[0], "GetTransportInfo");
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Not support AVTransportAction: Frobnicate\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Not support AVTransportAction: GetTransportInfo"), std::string::npos);
    EXPECT_NE(answer.find("401"), std::string::npos) << answer;
    EXPECT_NE(known.find("CurrentTransportState"), std::string::npos) << known;
}

// The answer of the sandbox's audio arbiter to the next play request.
void SetArbiter(const char *policy) {
    std::ofstream(kArbiterIni) << "[arbiter]\npolicy=" << policy << "\n";
}

// Whether the renderer has the player playing or opening an address.
bool RendererPlays() {
    char *owner = orvan_player_getuuid(pPlayHandler);
    bool ours = owner && strcmp(owner, "dlna-render") == 0;
    free(owner);
    int s = orvan_player_getstatus(pPlayHandler);
    return ours && (s == PLAYER_TRANSPORT || s == PLAYER_PLAYING);
}

// A control point has asked to play while the arbiter keeps quiet, refuses,
// or answers only after the view was left: leaving answers at once, and
// nothing of the renderer plays afterwards.
TEST_F(NetService, LeavingWhileAPlayRequestWaitsPlaysNothing) {
    WriteTone(kTone, 20);
    const struct {
        const char *policy;
        int slot;   // the renderer's slot once the arbiter has had the request
        bool late;  // the arbiter grants it after the view was left
    } cases[] = {{"silent", WAIT_RESPONSE, false},
                 {"cancel", RESPONSE_CANCEL, false},
                 {"silent", WAIT_RESPONSE, true}};
    std::string path = getenv("PATH");
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.policy) + (c.late ? ", answered late" : ""));
        curmsg = {0, 0};
        SetArbiter(c.policy);
        setenv("PATH", "/nonexistent", 1);  // no receiver to wait for
        OpenNetView();
        setenv("PATH", path.c_str(), 1);
        auto found = Renderers();
        ASSERT_EQ(found.size(), 1u);
        std::string set = Soap(found[0], "SetAVTransportURI",
                               std::string("<CurrentURI>file://") + kTone +
                                   "</CurrentURI><CurrentURIMetaData></CurrentURIMetaData>");
        ASSERT_NE(set.find(" 200 "), std::string::npos) << set;
        // The control point does not wait for its answer before the user acts.
        std::string play;
        std::thread control_point([&] { play = Soap(found[0], "Play", "<Speed>1</Speed>"); });
        bool asked = WaitFor([&] { return share_mem_statusget(RENDER_DOMAIN) == c.slot; });
        if (!asked) {
            control_point.join();
            FAIL() << "no play request";
        }

        auto t0 = Clock::now();
        Press(105);
        double took = std::chrono::duration<double>(Clock::now() - t0).count();
        EXPECT_LT(took, 1.0) << "the panel froze";
        EXPECT_EQ(curmsg.mid, 0);
        EXPECT_FALSE(tdlna_started);
        control_point.join();
        EXPECT_NE(play.find(" 200 "), std::string::npos) << play;
        if (c.late) {
            ASSERT_EQ(share_mem_set(RENDER_DOMAIN, RESPONSE_DONE), 0);
        }
        // Whatever was asked or answered, nothing starts now.
        EXPECT_FALSE(WaitFor(RendererPlays, 1.5)) << "the renderer plays after it was withdrawn";
    }
    SetArbiter("done");
}

// ---- the receiver ----

TEST_F(NetService, TheReceiverGetsTheNameAsOneArgument) {
    const struct {
        const char *type;  // audio/type, null: unset
        const char *dev;   // audio/dev_playback, null: unset
        const char *name;  // machname/names, null: unset
        const char *ao, *apname;
    } cases[] = {
        {"alsa", nullptr, "Living room", "alsa", "Living room"},
        {"oss", "/dev/dsp1", "a;touch /tmp/pwned", "oss:/dev/dsp1", "a;touch /tmp/pwned"},
        {"oss", nullptr, "$(touch /tmp/pwned) `id` | & 'q' \"dq\"", "oss:/dev/dsp",
         "$(touch /tmp/pwned) `id` | & 'q' \"dq\""},
        {nullptr, nullptr, nullptr, "alsa", "QX-R58"},
        {"alsa", nullptr, "", "alsa", "QX-R58"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.apname);
        ClearSettings();
        if (c.type)
            SetIni("audio", "type", c.type);
        if (c.dev)
            SetIni("audio", "dev_playback", c.dev);
        if (c.name)
            SetIni("machname", "names", c.name);
        unlink(kArgvFile);
        unlink(kPidFile);
        airplay_service_start();
        EXPECT_TRUE(tair_started);
        EXPECT_EQ(ReceiverArgv(),
                  (std::vector<std::string>{"shairport", "-o", c.ao, "-a", c.apname, "-d"}));
        EXPECT_NE(access("/tmp/pwned", F_OK), 0) << "a shell ran the name";
        int pid = StartedReceiver();
        ASSERT_TRUE(Alive(pid));
        airplay_service_stop();
        EXPECT_FALSE(tair_started);
        EXPECT_TRUE(WaitFor([&] { return !Alive(pid); })) << "still running after '7'";
    }
}

TEST_F(NetService, ControlWithoutReceiverFails) {
    testing::internal::CaptureStdout();
    int r = orvan_airplay_shutdown();
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, -1);
    EXPECT_EQ(out,
              "connect() error for connect to shairport failed: Connection refused.\n"
              "connect to airplay error.\n");
    // Any reply byte counts; a peer that closes without one does not, nor
    // one that keeps silent: the caller waits a second for it, not for ever.
    enum Peer { kAnswers, kCloses, kSilent };
    for (Peer kind : {kAnswers, kCloses, kSilent}) {
        const bool answer = kind == kAnswers;
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a;
        memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_port = htons(13578);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        ASSERT_EQ(listen(fd, 1), 0);
        char got = 0;
        std::atomic<bool> done{false};
        std::thread peer([&] {
            int c = accept(fd, nullptr, nullptr);
            recv(c, &got, 1, 0);
            if (answer)
                send(c, "\xff", 1, MSG_NOSIGNAL);
            for (int i = 0; kind == kSilent && !done && i < 500; i++) usleep(10 * 1000);
            close(c);
        });
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(orvan_airplay_control('3'), answer ? 0 : -1) << kind;
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - t0)
                      .count();
        done = true;
        peer.join();
        close(fd);
        EXPECT_EQ(got, '3');
        EXPECT_LT(ms, 3000) << kind << ": the caller waited on";
    }
}

}  // namespace
