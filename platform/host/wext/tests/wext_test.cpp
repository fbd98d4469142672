/* The simulated Wi-Fi driver of wlan0 in the device sandbox, with netmgrd's
 * radio behind it: scan results walked with libiw's event-stream parser,
 * buffer growth, and the link answers through libiw's own helpers. */
#include <gtest/gtest.h>
#include <iwlib.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/netmgr.h"
#include "platform/wext.h"

namespace {

struct Cell {
    std::string bssid, essid;
    int qual = -1, level = 0;
    bool encrypted = false, has_encode = false;
    int essid_events = 0;
};

std::string Mac(const unsigned char *b) {
    char s[18];
    snprintf(s, sizeof s, "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
    return s;
}

iwreq Request(const char *ifname = "wlan0") {
    iwreq w = {};
    snprintf(w.ifr_name, IFNAMSIZ, "%s", ifname);
    return w;
}

int WeVersion(int fd) {
    iw_range range;
    EXPECT_GE(iw_get_range_info(fd, "wlan0", &range), 0);
    return range.we_version_compiled;
}

/* Starts a scan and reads it as a program does: a small buffer grown on
 * E2BIG, waiting on EAGAIN. */
std::vector<char> ScanResult(int fd, int *e2big, int *eagain) {
    iwreq w = Request();
    EXPECT_EQ(orvan_wext_ioctl(fd, SIOCSIWSCAN, &w), 0) << strerror(errno);
    std::vector<char> buf(64);
    *e2big = *eagain = 0;
    for (int tries = 0; tries < 50; tries++) {
        w = Request();
        w.u.data.pointer = buf.data();
        w.u.data.length = static_cast<uint16_t>(buf.size());
        if (orvan_wext_ioctl(fd, SIOCGIWSCAN, &w) == 0) {
            buf.resize(w.u.data.length);
            return buf;
        }
        if (errno == E2BIG) {
            (*e2big)++;
            EXPECT_GT(w.u.data.length, buf.size()) << "the size needed is reported";
            buf.resize(w.u.data.length);
        } else if (errno == EAGAIN) {
            (*eagain)++;
            usleep(100000);
        } else {
            ADD_FAILURE() << strerror(errno);
            break;
        }
    }
    return {};
}

std::vector<Cell> Parse(std::vector<char> &buf, int we_version) {
    std::vector<Cell> cells;
    stream_descr stream;
    iw_event ev;
    iw_init_event_stream(&stream, buf.data(), static_cast<int>(buf.size()));
    int r;
    while ((r = iw_extract_event_stream(&stream, &ev, we_version)) > 0) {
        if (ev.cmd == SIOCGIWAP) {
            cells.emplace_back();
            cells.back().bssid = Mac(reinterpret_cast<unsigned char *>(ev.u.ap_addr.sa_data));
            continue;
        }
        if (cells.empty()) {
            ADD_FAILURE() << "event " << std::hex << ev.cmd << " before the first cell";
            continue;
        }
        Cell &c = cells.back();
        if (ev.cmd == SIOCGIWESSID) {
            c.essid_events++;
            if (ev.u.essid.pointer && ev.u.essid.length) {
                c.essid.assign(static_cast<char *>(ev.u.essid.pointer), ev.u.essid.length);
            }
        } else if (ev.cmd == IWEVQUAL) {
            c.qual = ev.u.qual.qual;
            c.level = static_cast<int8_t>(ev.u.qual.level);
        } else if (ev.cmd == SIOCGIWENCODE) {
            c.has_encode = true;
            c.encrypted = !(ev.u.data.flags & IW_ENCODE_DISABLED);
        }
    }
    EXPECT_EQ(r, 0) << "the stream ends cleanly";
    return cells;
}

/* The staged networks of the simulated device, as a scan reports them. */
TEST(WextScan, StagedNetworksInOrderWithNameQualityAndEncryption) {
    int fd = iw_sockets_open();
    ASSERT_GE(fd, 0);
    const int we = WeVersion(fd);
    EXPECT_EQ(we, WIRELESS_EXT);
    int e2big, eagain;
    std::vector<char> buf = ScanResult(fd, &e2big, &eagain);
    EXPECT_EQ(eagain, 1) << "one EAGAIN right after the scan started";
    EXPECT_GE(e2big, 1);
    /* The kernel's layout for this word size: the header padded to
     * IW_EV_LCP_LEN, a name's bytes after IW_EV_POINT_LEN. */
    ASSERT_GT(buf.size(), 64u);
    uint16_t len, cmd;
    memcpy(&len, &buf[0], 2);
    memcpy(&cmd, &buf[2], 2);
    EXPECT_EQ(cmd, SIOCGIWAP);
    EXPECT_EQ(len, IW_EV_LCP_LEN + sizeof(sockaddr));
    memcpy(&cmd, &buf[len + 2], 2);
    EXPECT_EQ(cmd, SIOCGIWESSID);
    EXPECT_EQ(memcmp(&buf[len + IW_EV_POINT_LEN], "Orvan-Home", 10), 0);
    std::vector<Cell> cells = Parse(buf, we);
    struct Want {
        const char *essid, *bssid;
        int qual, level;
        bool encrypted;
    } const want[] = {
        {"Orvan-Home", "02:4f:52:00:00:01", 5, -42, true},
        {"Orvan-Office", "02:4f:52:00:00:02", 3, -61, true},
        {"Cafe-Guest", "02:4f:52:00:00:03", 2, -70, false},
        {"Neighbour-WiFi", "02:4f:52:00:00:04", 1, -83, true},
        {"Orvan-Office", "02:4f:52:00:00:05", 2, -74, true},
        {"Family Room TV", "02:4f:52:00:00:06", 4, -55, true},
        {"老王的网络", "02:4f:52:00:00:07", 3, -66, true},
        {"Free Airport Wi-Fi", "02:4f:52:00:00:08", 1, -88, false},
        {"Orvan Thirty-Two Byte Name 12345", "02:4f:52:00:00:09", 4, -58, true},
        {"", "02:4f:52:00:00:0a", 5, -50, true},
    };
    ASSERT_EQ(cells.size(), sizeof want / sizeof want[0]);
    for (size_t i = 0; i < cells.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cells[i].essid, want[i].essid);
        EXPECT_EQ(cells[i].essid_events, 1);
        EXPECT_EQ(cells[i].bssid, want[i].bssid);
        EXPECT_EQ(cells[i].qual, want[i].qual);
        EXPECT_EQ(cells[i].level, want[i].level);
        EXPECT_TRUE(cells[i].has_encode);
        EXPECT_EQ(cells[i].encrypted, want[i].encrypted);
    }
    EXPECT_EQ(cells[8].essid.size(), 32u);
    iw_sockets_close(fd);
}

TEST(WextScan, BufferGrowthAndRereading) {
    int fd = iw_sockets_open();
    ASSERT_GE(fd, 0);
    /* Reading again, without a new scan: the last result at once. */
    iwreq w = Request();
    std::vector<char> buf(8);
    w.u.data.pointer = buf.data();
    w.u.data.length = static_cast<uint16_t>(buf.size());
    ASSERT_EQ(orvan_wext_ioctl(fd, SIOCGIWSCAN, &w), -1);
    ASSERT_EQ(errno, E2BIG);
    const size_t need = w.u.data.length;
    ASSERT_GT(need, 1000u);
    /* One byte short is still too small; the exact size fits. */
    for (size_t size : {need - 1, need, need + 100}) {
        SCOPED_TRACE(size);
        buf.assign(size, 0x77);
        w = Request();
        w.u.data.pointer = buf.data();
        w.u.data.length = static_cast<uint16_t>(size);
        int r = orvan_wext_ioctl(fd, SIOCGIWSCAN, &w);
        if (size < need) {
            EXPECT_EQ(r, -1);
            EXPECT_EQ(errno, E2BIG);
            EXPECT_EQ(w.u.data.length, need);
        } else {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(w.u.data.length, need);
            if (size > need) {
                EXPECT_EQ(buf[need], 0x77) << "nothing written past the result";
            }
        }
    }
    /* A scan request with more options than a scan takes is refused. */
    iw_scan_req req[2] = {};
    w = Request();
    w.u.data.pointer = req;
    w.u.data.length = sizeof req;
    EXPECT_EQ(orvan_wext_ioctl(fd, SIOCSIWSCAN, &w), -1);
    EXPECT_EQ(errno, E2BIG);
    iw_sockets_close(fd);
}

/* Requests that are not the driver's, or not for wlan0, reach the kernel:
 * through plain ioctl() too, which this library also answers. */
TEST(WextScan, OtherRequestsReachTheKernel) {
    int fd = iw_sockets_open();
    ASSERT_GE(fd, 0);
    ifreq ifr = {};
    snprintf(ifr.ifr_name, IFNAMSIZ, "wlan0");
    ASSERT_EQ(ioctl(fd, SIOCGIFHWADDR, &ifr), 0) << strerror(errno);
    EXPECT_EQ(Mac(reinterpret_cast<unsigned char *>(ifr.ifr_hwaddr.sa_data)), "02:00:c0:a8:32:02");
    iwreq w = Request("lo");
    EXPECT_EQ(orvan_wext_ioctl(fd, SIOCGIWNAME, &w), -1);
    w = Request("lo");
    EXPECT_EQ(ioctl(fd, SIOCGIWNAME, &w), -1);
    w = Request();
    ASSERT_EQ(ioctl(fd, SIOCGIWNAME, &w), 0);
    EXPECT_STREQ(w.u.name, "IEEE 802.11bgn");
    /* Not a request of this driver: the kernel's answer for a wired link. */
    w = Request();
    EXPECT_EQ(orvan_wext_ioctl(fd, SIOCGIWNWID, &w), -1);
    w = Request("nosuch0");
    EXPECT_EQ(orvan_wext_ioctl(fd, SIOCGIWNAME, &w), -1);
    iw_sockets_close(fd);
}

int NoEvents(const char *) {
    return 0;
}

bool WaitMode(wifi_mode_t mode) {
    for (int i = 0; i < 500; i++) {
        if (get_wifi_mode().wifi_mode == mode) {
            return true;
        }
        usleep(20000);
    }
    return false;
}

wifi_ctl_msg_t Station(const char *ssid, const char *psk) {
    wifi_ctl_msg_t m = {};
    m.cmd = SW_STA;
    m.force = true;
    snprintf(m.name, sizeof m.name, "wext_test");
    snprintf(m.param.switch_station_cmd_param.ssid, NETMGR_SSID_LEN, "%s", ssid);
    snprintf(m.param.switch_station_cmd_param.psk, NETMGR_PSK_LEN, "%s", psk);
    return m;
}

struct Probe {
    int basic, range, stats;
    wireless_info info;
};

/* The link probe of the front-panel program, on libiw's helpers. */
Probe ProbeLink(int fd) {
    Probe p = {};
    p.basic = iw_get_basic_config(fd, "wlan0", &p.info.b);
    p.range = iw_get_range_info(fd, "wlan0", &p.info.range);
    p.stats = iw_get_stats(fd, "wlan0", &p.info.stats, &p.info.range, p.range >= 0);
    return p;
}

TEST(WextLink, QualityNameAndAccessPointOfTheJoinedNetwork) {
    int fd = iw_sockets_open();
    ASSERT_GE(fd, 0);
    Probe idle = ProbeLink(fd);
    ASSERT_EQ(idle.basic, 0);
    EXPECT_EQ(idle.range, 0);
    EXPECT_EQ(idle.info.range.max_qual.qual, 5);
    EXPECT_EQ(idle.info.b.has_essid, 1);
    EXPECT_STREQ(idle.info.b.essid, "");
    EXPECT_EQ(idle.info.b.essid_on, 0);
    EXPECT_EQ(idle.stats, -1) << "no statistics without a link";

    wifi_client_register me = {};
    me.pid = getpid();
    me.reset = 1;
    snprintf(me.name, sizeof me.name, "wext_test");
    ASSERT_EQ(register_to_networkmanager(me, NoEvents), 0);
    ASSERT_TRUE(request_wifi_mode(Station("Orvan-Home", "orvan-home-2024")));
    ASSERT_TRUE(WaitMode(STA));

    Probe joined = ProbeLink(fd);
    ASSERT_EQ(joined.basic, 0);
    EXPECT_STREQ(joined.info.b.essid, "Orvan-Home");
    EXPECT_EQ(joined.info.b.essid_on, 1);
    EXPECT_EQ(joined.info.b.mode, IW_MODE_INFRA);
    EXPECT_EQ(joined.info.b.has_freq, 1);
    EXPECT_DOUBLE_EQ(joined.info.b.freq, 2.437e9);
    EXPECT_EQ(joined.info.b.has_key, 1);
    EXPECT_FALSE(joined.info.b.key_flags & IW_ENCODE_DISABLED);
    ASSERT_EQ(joined.stats, 0);
    EXPECT_EQ(joined.info.stats.qual.qual, 4) << "the link quality of the network settings";
    EXPECT_EQ(static_cast<int8_t>(joined.info.stats.qual.level), -42);
    iwreq w = Request();
    ASSERT_EQ(orvan_wext_ioctl(fd, SIOCGIWAP, &w), 0);
    EXPECT_EQ(Mac(reinterpret_cast<unsigned char *>(w.u.ap_addr.sa_data)), "02:4f:52:00:00:01");
    /* The name does not fit a buffer too small for it. */
    char small[4];
    w = Request();
    w.u.essid.pointer = small;
    w.u.essid.length = sizeof small;
    EXPECT_EQ(orvan_wext_ioctl(fd, SIOCGIWESSID, &w), -1);
    EXPECT_EQ(errno, E2BIG);
    EXPECT_EQ(w.u.essid.length, strlen("Orvan-Home"));

    /* The access point of the device: its own address, no statistics. */
    wifi_ctl_msg_t ap = {};
    ap.cmd = SW_AP;
    snprintf(ap.name, sizeof ap.name, "wext_test");
    snprintf(ap.param.switch_softap_cmd_param.ssid, NETMGR_SSID_LEN, "QX-R58");
    snprintf(ap.param.switch_softap_cmd_param.psk, 64, "58203716");
    ASSERT_TRUE(request_wifi_mode(ap));
    ASSERT_TRUE(WaitMode(AP));
    Probe master = ProbeLink(fd);
    EXPECT_STREQ(master.info.b.essid, "QX-R58");
    EXPECT_EQ(master.info.b.mode, IW_MODE_MASTER);
    EXPECT_EQ(master.stats, -1);
    w = Request();
    ASSERT_EQ(orvan_wext_ioctl(fd, SIOCGIWAP, &w), 0);
    EXPECT_EQ(Mac(reinterpret_cast<unsigned char *>(w.u.ap_addr.sa_data)), "02:00:c0:a8:32:02");
    EXPECT_EQ(unregister_from_networkmanager(), 0);
    iw_sockets_close(fd);
}

/* A radio of its own: networks file settings, the strongest of two access
 * points joined, a hidden network joined by name, and no radio at all. */
class PrivateRadio : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/wext_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        sock_ = dir_ + "/netmgr.sock";
        std::ofstream(dir_ + "/netmgr_networks.ini")
            << "[Twin]\npsk=twin-pass-1\nbssid=02:00:00:00:01:01\nsignal=-80\n"
               "[Twin]\npsk=twin-pass-1\nbssid=02:00:00:00:01:02\nsignal=-45\nlink_quality=2\n"
               "[ Spaced  Name ]\nsignal=-200\nquality=9\n"
               "[Secret]\npsk=secret-pass\nhidden=1\nquality=3\nchannel=11\n"
               "[This name is longer than 32 bytes!]\n";
        setenv("ORVAN_NETMGR_SOCKET", sock_.c_str(), 1);
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            execl(NETMGRD_PATH, "netmgrd", "--socket", sock_.c_str(), "--data-dir", dir_.c_str(),
                  "--switch-delay-ms", "20", static_cast<char *>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 500 && access(sock_.c_str(), F_OK) != 0; i++) {
            usleep(10000);
        }
        ASSERT_EQ(access(sock_.c_str(), F_OK), 0);
        fd_ = iw_sockets_open();
        ASSERT_GE(fd_, 0);
    }

    void TearDown() override {
        unregister_from_networkmanager();
        if (fd_ >= 0) {
            iw_sockets_close(fd_);
        }
        StopRadio();
        unsetenv("ORVAN_NETMGR_SOCKET");
        std::string cmd = "rm -rf " + dir_;
        EXPECT_EQ(system(cmd.c_str()), 0);
    }

    void StopRadio() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    std::string dir_, sock_;
    pid_t pid_ = -1;
    int fd_ = -1;
};

TEST_F(PrivateRadio, SettingsOfTheNetworksFile) {
    int e2big, eagain;
    std::vector<char> buf = ScanResult(fd_, &e2big, &eagain);
    std::vector<Cell> cells = Parse(buf, WIRELESS_EXT);
    ASSERT_EQ(cells.size(), 4u) << "a name over 32 bytes is not on the air";
    EXPECT_EQ(cells[0].essid, "Twin");
    EXPECT_EQ(cells[0].qual, 2) << "from the signal";
    EXPECT_EQ(cells[1].essid, "Twin");
    EXPECT_EQ(cells[1].qual, 5);
    EXPECT_NE(cells[0].bssid, cells[1].bssid);
    EXPECT_EQ(cells[2].essid, " Spaced  Name ");
    EXPECT_EQ(cells[2].qual, 4) << "out-of-range settings fall back to the defaults";
    EXPECT_FALSE(cells[2].encrypted);
    EXPECT_EQ(cells[3].essid, "");
    EXPECT_EQ(cells[3].qual, 3);

    wifi_client_register me = {};
    me.pid = getpid();
    me.reset = 1;
    snprintf(me.name, sizeof me.name, "wext_test");
    ASSERT_EQ(register_to_networkmanager(me, NoEvents), 0);
    ASSERT_TRUE(request_wifi_mode(Station("Twin", "twin-pass-1")));
    ASSERT_TRUE(WaitMode(STA));
    Probe p = ProbeLink(fd_);
    EXPECT_STREQ(p.info.b.essid, "Twin");
    ASSERT_EQ(p.stats, 0);
    EXPECT_EQ(p.info.stats.qual.qual, 2);
    iwreq w = Request();
    ASSERT_EQ(orvan_wext_ioctl(fd_, SIOCGIWAP, &w), 0);
    EXPECT_EQ(Mac(reinterpret_cast<unsigned char *>(w.u.ap_addr.sa_data)), "02:00:00:00:01:02");

    ASSERT_TRUE(request_wifi_mode(Station("Secret", "secret-pass")));
    for (int i = 0; i < 500 && strcmp(get_wifi_mode().ssid, "Secret") != 0; i++) {
        usleep(20000);
    }
    p = ProbeLink(fd_);
    EXPECT_STREQ(p.info.b.essid, "Secret") << "a hidden network is joined by its name";
    EXPECT_DOUBLE_EQ(p.info.b.freq, 2.462e9);
    ASSERT_EQ(p.stats, 0);
    EXPECT_EQ(p.info.stats.qual.qual, 3);
    unregister_from_networkmanager();

    /* No radio: the driver is down, though the interface is there. */
    StopRadio();
    iw_range range;
    EXPECT_EQ(iw_get_range_info(fd_, "wlan0", &range), 0);
    EXPECT_EQ(iw_get_stats(fd_, "wlan0", &p.info.stats, &range, 1), -1);
    w = Request();
    EXPECT_EQ(orvan_wext_ioctl(fd_, SIOCSIWSCAN, &w), -1);
    EXPECT_EQ(errno, ENETDOWN);
    w = Request();
    EXPECT_EQ(orvan_wext_ioctl(fd_, SIOCGIWNAME, &w), 0);
}

}  // namespace
