// The Wi-Fi view, the soft keypad and the password entry in the application
// of the test process, on the sandbox's panel, against a real netmgrd whose
// simulated radio answers the scans and the link probe.
#include <gtest/gtest.h>
#include <iwlib.h>
#include <linux/input-event-codes.h>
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
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "jukebox/applock.h"
#include "jukebox/buttonst.h"
#include "jukebox/checkbox.h"
#include "jukebox/lcd.h"
#include "jukebox/main.h"
#include "jukebox/mediaplay.h"
#include "jukebox/softkeypad.h"
#include "jukebox/syslist.h"
#include "jukebox/tests/app.h"
#include "jukebox/tests/screen.h"
#include "jukebox/wifilist.h"
#include "jukebox/wifipasswd.h"
#include "jukebox/wifiview.h"
#include "platform/netmgr.h"
#include "platform/player.h"

extern char **environ;

namespace {

constexpr const char *kSocket = "/var/run/orvan/netmgr-wifitest.sock";
constexpr const char *kNetworks = "/usr/data/netmgr_networks.ini";
constexpr const char *kSupplicant = "/usr/data/wpa_supplicant.conf";

const unsigned short kWhite = 0xFFFF;

// Polls the program's state under its lock.
bool WaitFor(const std::function<bool()> &done, int ms = 8000) {
    auto ask = [&done] {
        AppLock hold;
        return done();
    };
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (ask())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ask();
}

// With JUKEBOX_SHOT_DIR set, the panel is kept there as a PNG (fbshot).
void Shot(const char *name) {
    const char *dir = getenv("JUKEBOX_SHOT_DIR");
    if (!dir)
        return;
    RunProgram({"fbshot", std::string(dir) + "/wifi_" + name + ".png"});
}

// One simulated access point of the networks file.
struct Net {
    std::string ssid, psk;
    int quality;
    bool hidden = false;
};

std::string NetworksFile(const std::vector<Net> &nets) {
    std::string text;
    int i = 0;
    for (const Net &n : nets) {
        char bssid[32];
        snprintf(bssid, sizeof bssid, "02:4f:52:00:01:%02x", ++i);
        text += "[" + n.ssid + "]\npsk=" + n.psk + "\nbssid=" + bssid +
                "\nsignal=-50\nquality=" + std::to_string(n.quality) +
                "\nlink_quality=" + std::to_string(n.quality) + (n.hidden ? "\nhidden=1\n" : "\n") +
                "\n";
    }
    return text;
}

// The manager of these tests: netmgrd on a socket of its own over /usr/data,
// restarted with the networks each test wants.
class Manager {
  public:
    void Start(const std::vector<Net> &nets) {
        Stop();
        FILE *f = fopen(kNetworks, "w");
        ASSERT_NE(f, nullptr);
        std::string text = NetworksFile(nets);
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        unlink(kSocket);
        std::vector<std::string> args = {"netmgrd",   "--socket",          kSocket, "--data-dir",
                                         "/usr/data", "--switch-delay-ms", "100"};
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(posix_spawnp(&pid_, "netmgrd", nullptr, nullptr, argv.data(), environ), 0);
        struct stat st;
        ASSERT_TRUE(WaitFor([] {
            struct stat s;
            return stat(kSocket, &s) == 0;
        })) << "netmgrd did not come up";
        (void)st;
    }
    void Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    ~Manager() { Stop(); }

  private:
    pid_t pid_ = -1;
};

Manager g_manager;

// A request made in this process's name (it is the registered client).
bool Ask(wifi_cmd_t cmd, const char *ssid, const char *psk) {
    wifi_ctl_msg_t msg;
    memset(&msg, 0, sizeof msg);
    msg.cmd = cmd;
    msg.force = true;
    memcpy(msg.name, myname, strnlen(myname, sizeof msg.name - 1));
    if (cmd == SW_AP) {
        snprintf(msg.param.switch_softap_cmd_param.ssid, 64, "%s", ssid);
        snprintf(msg.param.switch_softap_cmd_param.psk, 128, "%s", psk);
    } else {
        snprintf(msg.param.switch_station_cmd_param.ssid, 64, "%s", ssid);
        snprintf(msg.param.switch_station_cmd_param.psk, 128, "%s", psk);
    }
    return request_wifi_mode(msg);
}

bool ModeIs(wifi_mode_t m) {
    return WaitFor([m] { return get_wifi_mode().wifi_mode == m; });
}

const std::vector<Net> kThree = {
    {"Orvan Home", "orvan-home-2024", 5},
    {"Cafe Guest", "", 2},
    {"咖啡馆", "kafei-2024", 3},
};

std::vector<Net> Ten() {
    std::vector<Net> v;
    for (int i = 0; i < 10; i++)
        v.push_back({"Net-" + std::to_string(i), "password-" + std::to_string(i), i % 5 + 1});
    return v;
}

class Wifi : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        setenv("ORVAN_NETMGR_SOCKET", kSocket, 1);
        g_manager.Start(kThree);
        SetUpProcess();
    }
    static void TearDownTestSuite() {
        pmplay->UnRegisterWifi();  // joins the registration's event thread
        g_manager.Stop();
    }

    void SetUp() override { Restart(kThree); }

    // A fresh manager and radio with these networks, the application
    // registered with it, on the system list.
    void Restart(const std::vector<Net> &nets) {
        AppLock hold;
        pmplay->FreeWifiPwd();
        pmplay->FreeWifiSetup();
        pmplay->UnRegisterWifi();
        unlink("/usr/data/netmgr.ini");
        unlink(kSupplicant);
        g_manager.Start(nets);
        ASSERT_EQ(pmplay->RegisterNetwork(), 0);
        ASSERT_EQ(netreg_status, 0);
        syslange = 1;
        snprintf(machname, sizeof machname, "%s", "QX-R58");
        pfblcd->DispMem(bkbmp, 0, 0, kLcdWidth, kLcdHeight);
        curmsg = {MSG_SYSLIST, 0};
        pmplay->m_psyslist->Init();
    }

    void Key(int code, int value) { mEventCallback(KeyEvent(code, value), nullptr); }
    void Press(int code) { Key(code, 1); }
    void Presses(int code, int n) {
        for (int i = 0; i < n; i++) Press(code);
    }
    // The program's state, read under its lock: after that, what its
    // threads did before is seen whole.
    CWifiView *view() {
        AppLock hold;
        return pmplay->m_pwifiview;
    }
    CWifiPasswd *pwd() {
        AppLock hold;
        return pmplay->m_pwifipwd;
    }

    // The Wi-Fi view from the system list (its first entry).
    void OpenView() {
        pmplay->m_psyslist->m_currow = 0;
        Press(KEY_F12);
        ASSERT_EQ(curmsg.mid, MSG_WIFIVIEW);
        ASSERT_NE(view(), nullptr);
    }
    // "Net mode": the scan and the list.
    void OpenList() {
        OpenView();
        Press(KEY_F12);
        ASSERT_EQ(view()->m_curstatus, 1);
    }
    void Join(const char *ssid, const char *psk) {
        ASSERT_TRUE(Ask(SW_STA, ssid, psk));
        ASSERT_TRUE(ModeIs(STA));
        ASSERT_TRUE(WaitFor([ssid] { return strcmp(wifiinfo.essid, ssid) == 0; }));
    }

    std::vector<std::string> Names() {
        std::vector<std::string> v;
        CWifiList *l = view()->m_pwifilist;
        for (wifi_inf *e = l->m_phead->next; e != l->m_ptail; e = e->next) v.push_back(e->essid);
        return v;
    }

    // What a list row shows.
    static int RowY(int row) { return 139 + 43 * row; }
    static bool RowHighlighted(int row) {
        int y = RowY(row);
        return Count(210, y + 1, 230, y + 42, C(80, 80, 16)) == 20 * 41;
    }
    static bool RowPlain(int row) {
        int y = RowY(row);
        return RegionIsBackground(210, y + 1, 230, y + 42);
    }
    // The "C" of the joined network at x 730.
    static bool RowMarked(int row) {
        int y = RowY(row);
        return Count(730, y + 6, 746, y + 38, kWhite) > 10;
    }
    // Where a row has white ink (name, mark), row by row.
    static std::vector<bool> Ink(int y) {
        std::vector<bool> v;
        for (unsigned short p : Grab(210, y + 1, 800, y + 42)) v.push_back(p == kWhite);
        return v;
    }
    // Status-line text in white.
    static int StatusInk() { return Count(0, 442, 680, 480, kWhite); }
};

// ---- the view ----

TEST_F(Wifi, ModeScreen) {
    OpenView();
    EXPECT_EQ(view()->m_curstatus, 0);
    EXPECT_EQ(view()->m_curitem, 0);
    // Button band in black, the separator, the net button focused.
    EXPECT_EQ(Screen(215, 84), 0);
    EXPECT_EQ(Screen(500, 137), C(118, 98, 153));
    EXPECT_EQ(Screen(500, 138), C(118, 98, 153));
    EXPECT_EQ(Screen(240 + 90, 86), C(67, 67, 255));              // gradient column 90 of 240: 67
    EXPECT_EQ(Screen(530 + 90, 86), C(95, 95, 95));               // the AP button's border: plain
    EXPECT_EQ(Screen(530 + 20, 100), 0);                          // its face
    EXPECT_GT(Count(280, 156, 700, 188, C(255, 255, 255)), 100);  // help text
    EXPECT_TRUE(RegionIsBackground(210, 390, 800, 440));
    Shot("mode_en");

    // Right on "AP mode" stays there; left on "Net mode" leaves.
    Press(KEY_RIGHT);
    EXPECT_EQ(view()->m_curitem, 1);
    EXPECT_EQ(Screen(530 + 90, 86), C(67, 67, 255));
    EXPECT_EQ(Screen(240 + 20, 100), 0);
    Press(KEY_RIGHT);
    EXPECT_EQ(view()->m_curitem, 1);
    Press(KEY_LEFT);
    EXPECT_EQ(view()->m_curitem, 0);
    EXPECT_EQ(curmsg.mid, MSG_WIFIVIEW);
    Press(KEY_LEFT);
    EXPECT_EQ(curmsg.mid, MSG_SYSLIST);
    EXPECT_EQ(view()->m_curitem, 0);
    EXPECT_TRUE(RegionIsBackground(210, 83, 800, 440));
    Press(KEY_RIGHT);  // the system list's now, not the view's
    EXPECT_EQ(view()->m_curitem, 0);

    syslange = 0;
    view()->Init();
    EXPECT_STREQ(view()->m_pnet_btn->m_captions, "网络模式");
    EXPECT_STREQ(view()->m_pap_btn->m_captions, "AP 模式");
    EXPECT_GT(Count(280, 206, 760, 238, C(255, 255, 255)), 100);
    Shot("mode_zh");
}

TEST_F(Wifi, ReturnFromModeScreenAndFromList) {
    OpenView();
    Press(KEY_ESC);
    EXPECT_EQ(curmsg.mid, MSG_SYSLIST);
    EXPECT_TRUE(RegionIsBackground(210, 83, 800, 440));

    OpenList();
    EXPECT_FALSE(view()->m_pwifilist->IsEmpty());
    Press(KEY_ESC);
    EXPECT_EQ(curmsg.mid, MSG_WIFIVIEW);
    EXPECT_EQ(view()->m_curstatus, 0);
    EXPECT_TRUE(view()->m_pwifilist->IsEmpty());
    EXPECT_TRUE(RegionIsBackground(210, 139, 800, 440));

    Press(KEY_F12);  // the list again, then left: the help text comes back
    EXPECT_EQ(view()->m_curstatus, 1);
    Press(KEY_LEFT);
    EXPECT_EQ(view()->m_curstatus, 0);
    EXPECT_TRUE(view()->m_pwifilist->IsEmpty());
    EXPECT_GT(Count(280, 156, 700, 188, C(255, 255, 255)), 100);
    testing::internal::CaptureStdout();
    Press(KEY_DOWN);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("wifilist is empty????????"),
              std::string::npos);
}

TEST_F(Wifi, ScanListsTheRadiosNetworksByQuality) {
    const std::string name32(32, 'W');
    Restart({{"Orvan Home", "orvan-home-2024", 4},
             {"Hidden Net", "hidden-2024", 5, true},
             {"咖啡馆 二楼", "", 3},
             {name32, "thirty-two-2024", 1},
             {"Orvan Home", "orvan-home-2024", 2}});
    OpenList();
    // The hidden network is not listed; both access points of one network are.
    EXPECT_EQ(Names(),
              (std::vector<std::string>{"Orvan Home", "咖啡馆 二楼", "Orvan Home", name32}));
    CWifiList *l = view()->m_pwifilist;
    EXPECT_EQ(l->GetWifi(1)->qual, 4);
    EXPECT_EQ(l->GetWifi(2)->encrypt, 0);
    EXPECT_EQ(l->GetWifi(4)->encrypt, 1);
    EXPECT_EQ(view()->m_maxrow, 4);
    EXPECT_EQ(l->GetCurInx(), 1);
    EXPECT_TRUE(RowHighlighted(0));
    for (int r = 1; r < 4; r++) EXPECT_TRUE(RowPlain(r)) << r;
    // Signal symbols: quality 4 locked -> lock set level 3; 3 open -> open level 2.
    auto sprite_on = [](const unsigned short *s, int x, int y) {
        for (int j = 0; j < 32; j++)
            for (int i = 0; i < 32; i++) {
                unsigned short p = s[j * 32 + i];
                if (p != 0 && p != 0x00FF && Screen(x + i, y + j) != p)
                    return false;
            }
        return true;
    };
    EXPECT_TRUE(sprite_on(wifisignl + 3 * 1024, 764, RowY(0) + 6));
    EXPECT_TRUE(sprite_on(wifisigno + 2 * 1024, 764, RowY(1) + 6));
    EXPECT_TRUE(sprite_on(wifisignl + 0 * 1024, 764, RowY(3) + 6));
    // The 32-byte name is drawn whole: ink up to its 32nd column.
    EXPECT_GT(Count(230 + 31 * 16, RowY(3) + 6, 230 + 32 * 16, RowY(3) + 38, kWhite), 5);
    // Nothing joined: no mark (the 32-byte name itself runs under the mark).
    for (int r = 0; r < 3; r++) EXPECT_FALSE(RowMarked(r)) << r;
    Shot("list");
}

TEST_F(Wifi, EmptyScan) {
    Restart({});
    OpenList();
    EXPECT_TRUE(view()->m_pwifilist->IsEmpty());
    EXPECT_EQ(view()->m_pwifilist->GetCurInx(), -1);
    EXPECT_EQ(view()->m_curstatus, 1);
    EXPECT_GT(Count(300, 200, 700, 248, kWhite), 100);  // "No available"
    EXPECT_TRUE(RegionIsBackground(210, 83, 800, 190));
    Shot("empty");
    testing::internal::CaptureStdout();
    Press(KEY_DOWN);
    Press(KEY_F12);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("wifilist is empty????????"), std::string::npos);
    EXPECT_NE(out.find("m_pwifilist is NULL............."), std::string::npos);
    EXPECT_EQ(curmsg.mid, MSG_WIFIVIEW);
}

TEST_F(Wifi, ScanResultsLargerThanTheFirstBuffer) {
    // Sixty cells need several times the first 4096 bytes: the buffer grows.
    std::vector<Net> many;
    for (int i = 0; i < 60; i++)
        many.push_back({"Crowded Network Number " + std::to_string(100 + i), "crowded-key", i % 6});
    Restart(many);
    OpenList();
    CWifiList *l = view()->m_pwifilist;
    ASSERT_EQ(l->Size(), 60);
    int prev = 99;
    for (wifi_inf *e = l->m_phead->next; e != l->m_ptail; e = e->next) {
        EXPECT_LE(e->qual, prev);
        prev = e->qual;
    }
    std::vector<std::string> names = Names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
}

TEST_F(Wifi, ScanOfAnInterfaceWithoutADriver) {
    CWifiView v;
    int fd = iw_sockets_open();
    ASSERT_GE(fd, 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(v.Print_scanning_info(fd, "wlan9"), -1);
    std::string err = testing::internal::GetCapturedStderr();
    close(fd);
    EXPECT_EQ(err, "wlan9    Interface doesn't support scanning.\n\n");
    EXPECT_TRUE(v.m_pwifilist->IsEmpty());
    // A scan of nothing says so.
    Restart({});
    fd = iw_sockets_open();
    testing::internal::CaptureStdout();
    EXPECT_EQ(v.Print_scanning_info(fd, "wlan0"), 0);
    std::string out = testing::internal::GetCapturedStdout();
    close(fd);
    EXPECT_NE(out.find("wlan0     No scan results\n\n"), std::string::npos) << out;
}

TEST_F(Wifi, CursorMovesWithThreeNetworks) {
    OpenList();
    ASSERT_EQ(view()->m_pwifilist->Size(), 3);
    Presses(KEY_DOWN, 2);
    EXPECT_EQ(view()->m_currow, 2);
    EXPECT_TRUE(RowHighlighted(2));
    auto before = Grab(210, 139, 800, 440);
    Press(KEY_DOWN);  // on the last row: nothing
    EXPECT_EQ(view()->m_currow, 2);
    EXPECT_EQ(view()->m_pwifilist->GetCurInx(), 3);
    EXPECT_EQ(Grab(210, 139, 800, 440), before);
    Presses(KEY_UP, 2);
    EXPECT_EQ(view()->m_currow, 0);
    EXPECT_TRUE(RowHighlighted(0));
    EXPECT_TRUE(RowPlain(2));
    Press(KEY_UP);
    EXPECT_EQ(view()->m_pwifilist->GetCurInx(), 1);
    Press(KEY_RIGHT);  // nothing on the list
    EXPECT_EQ(view()->m_curstatus, 1);
}

TEST_F(Wifi, TenNetworksScroll) {
    Restart(Ten());
    OpenList();
    CWifiList *l = view()->m_pwifilist;
    ASSERT_EQ(l->Size(), 10);
    std::vector<std::string> names = Names();
    Presses(KEY_DOWN, 6);
    EXPECT_EQ(view()->m_currow, 6);
    EXPECT_EQ(l->GetCurInx(), 7);
    auto row1 = Ink(RowY(1));
    Press(KEY_DOWN);  // scrolls: entry 8 highlighted on row 6, entries 2-7 above
    EXPECT_EQ(view()->m_currow, 6);
    EXPECT_EQ(l->GetCurInx(), 8);
    EXPECT_STREQ(l->GetCurWifi()->essid, names[7].c_str());
    EXPECT_TRUE(RowHighlighted(6));
    for (int r = 0; r < 6; r++) EXPECT_TRUE(RowPlain(r)) << r;
    // Row 0 shows now what row 1 showed before the scroll.
    EXPECT_EQ(Ink(RowY(0)), row1);
    Shot("list_scrolled");
    Presses(KEY_DOWN, 2);
    EXPECT_EQ(l->GetCurInx(), 10);
    Press(KEY_DOWN);
    EXPECT_EQ(l->GetCurInx(), 10);
    // Up from row 0 scrolls back.
    Presses(KEY_UP, 6);
    EXPECT_EQ(view()->m_currow, 0);
    EXPECT_EQ(l->GetCurInx(), 4);
    Press(KEY_UP);
    EXPECT_EQ(view()->m_currow, 0);
    EXPECT_EQ(l->GetCurInx(), 3);
    EXPECT_TRUE(RowHighlighted(0));
    for (int r = 1; r < 7; r++) EXPECT_TRUE(RowPlain(r)) << r;
}

TEST_F(Wifi, NetModeAsStationOnlyScans) {
    Join("Orvan Home", "orvan-home-2024");
    testing::internal::CaptureStdout();
    OpenList();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("STA_CONNECT_STARTING"), std::string::npos) << out;
    EXPECT_EQ(get_wifi_mode().wifi_mode, STA);
    // The joined network is marked.
    ASSERT_EQ(Names().front(), "Orvan Home");
    EXPECT_TRUE(RowMarked(0));
    EXPECT_FALSE(RowMarked(1));
    Shot("list_joined");
}

TEST_F(Wifi, NetModeAsAccessPointAsksForStationOnlyWithSupplicantFile) {
    // Without a saved station: nothing is asked.
    ASSERT_TRUE(Ask(SW_AP, "QX-R58", "58203716"));
    ASSERT_TRUE(ModeIs(AP));
    testing::internal::CaptureStdout();
    OpenList();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("STA_CONNECT_STARTING"), std::string::npos) << out;
    EXPECT_EQ(get_wifi_mode().wifi_mode, AP);
    EXPECT_EQ(view()->m_curstatus, 1);

    // A station saved by an earlier join: the manager rejoins it.
    Press(KEY_ESC);
    Join("Cafe Guest", "");
    ASSERT_EQ(access(kSupplicant, R_OK), 0);
    ASSERT_TRUE(Ask(SW_AP, "QX-R58", "58203716"));
    ASSERT_TRUE(ModeIs(AP));
    Press(KEY_F12);
    EXPECT_EQ(view()->m_curstatus, 1);
    EXPECT_TRUE(ModeIs(STA));
    EXPECT_TRUE(WaitFor([] { return strcmp(wifiinfo.essid, "Cafe Guest") == 0; }));
    EXPECT_TRUE(WaitFor([] { return GetIni(kSystemIni, "netstatus", "netmode") == "1"; }));
}

TEST_F(Wifi, ApModeSwitchesWithTheKeySetting) {
    Join("Orvan Home", "orvan-home-2024");
    OpenView();
    Press(KEY_RIGHT);
    Press(KEY_F12);
    EXPECT_EQ(view()->m_curstatus, 0);
    EXPECT_TRUE(view()->m_pwifilist->IsEmpty());
    ASSERT_TRUE(ModeIs(AP));
    wifi_info_t info = get_wifi_mode();
    EXPECT_STREQ(info.ssid, "QX-R58");  // named after the device
    EXPECT_TRUE(WaitFor([] { return GetIni(kSystemIni, "netstatus", "netmode") == "0"; }));
    EXPECT_TRUE(WaitFor([] { return StatusInk() > 100; }));
    // The access-point symbol in the status bar.
    bool ap_icon = true;
    for (int j = 0; j < 32; j++)
        for (int i = 0; i < 32; i++) {
            unsigned short p = netstatus[1024 + j * 32 + i];
            if (p != 0 && p != 0x00FF && Screen(764 + i, 445 + j) != p)
                ap_icon = false;
        }
    EXPECT_TRUE(ap_icon);
    Shot("ap_mode");

    // Already an access point: a note, and nothing asked.
    testing::internal::CaptureStdout();
    Press(KEY_F12);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("network_callback"), std::string::npos) << out;
    EXPECT_EQ(get_wifi_mode().wifi_mode, AP);
    auto had = Grab(0, 442, 680, 480);
    pfblcd->DispMem(bkbmp, 0, 442, 680, 480);
    ShowNetText("Had on AP mode!...", "");
    EXPECT_EQ(Grab(0, 442, 680, 480), had);

    // The key comes from the settings: one the manager cannot take (too
    // short for a WPA passphrase) leaves the device a station.
    Join("Orvan Home", "orvan-home-2024");
    SetIni("netstatus", "ap_key", "short");
    testing::internal::CaptureStdout();
    Press(KEY_F12);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(get_wifi_mode().wifi_mode, STA);
    EXPECT_EQ(out.find("short"), std::string::npos);  // the key is not printed
    SetIni("netstatus", "ap_key", "another-key-9");
    Press(KEY_F12);
    EXPECT_TRUE(ModeIs(AP));
    SetIni("netstatus", "ap_key", "");
}

TEST_F(Wifi, ApModeWithoutRegistrationSendsNothing) {
    Join("Orvan Home", "orvan-home-2024");
    OpenView();
    pmplay->UnRegisterWifi();
    netreg_status = -1;
    setenv("ORVAN_NETMGR_SOCKET", "/var/run/orvan/nobody.sock", 1);
    Press(KEY_RIGHT);
    Press(KEY_F12);
    setenv("ORVAN_NETMGR_SOCKET", kSocket, 1);
    EXPECT_NE(netreg_status, 0);
    EXPECT_EQ(StatusInk(), 0);  // nothing shown
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(get_wifi_mode().wifi_mode, STA);
    // With the manager back in reach the switch registers first.
    Press(KEY_F12);
    EXPECT_EQ(netreg_status, 0);
    EXPECT_TRUE(ModeIs(AP));
}

// ---- events ----

TEST_F(Wifi, EventTexts) {
    struct Case {
        const char *text;
        const char *printed;  // a line the event prints, or null
        bool status;          // a status-line text
    } cases[] = {
        {R"({"name":"netmgr","type":"STA_STATUS","content":"STA_CONNECT_STARTING"})", nullptr,
         true},
        {R"({"name":"netmgr","type":"STA_STATUS","content":"STA_CONNECT_FAILED","reason":"wrong password"})",
         "STA_CONNECT_FAILED REASON:wrong password\n", true},
        {R"({"name":"netmgr","type":"STA_STATUS","content":"STA_SCAN_OVER"})",
         "STA_SCAN_OVER............................\n", false},
        {R"({"name":"netmgr","type":"AP_STATUS","content":"AP-STA-CONNECTED"})",
         "\nThe client has the connection is successful.", false},
        {R"({"name":"netmgr","type":"AP_STATUS","content":"AP-STA-DISCONNECTED"})",
         "\nThe client has been disconnected.", false},
        {R"({"name":"netmgr","type":"STA_IP_CHANGE","content":"x"})",
         "[WARNING] STA IP ADDR HAS CHANGED!!", false},
        {R"({"name":"netmgr","type":"NETWORK_CONFIGURE","content":"x"})", nullptr, false},
        {R"({"name":"netmgr","type":"ETHER_STATUS","content":"up"})",
         "Unknown Network Events-[ETHER_STATUS]: up\n", false},
        {"not json at all", "Unknown Network Events-[]: \n", false},
        {R"([1,2])", "Unknown Network Events-[]: \n", false},
        {R"({"name":"a-name-much-longer","type":"STA_STATUS_AND_MORE_TEXT_THAN_FITS_IN_32","content":"STA_CONNECT_STARTING_AND_MORE_TEXT_THAN_FITS"})",
         "network_callback name:a-name-...\n", true},
    };
    for (const Case &c : cases) {
        pfblcd->DispMem(bkbmp, 0, 442, 680, 480);
        testing::internal::CaptureStdout();
        EXPECT_EQ(network_callback(c.text), 0);
        std::string out = testing::internal::GetCapturedStdout();
        if (c.printed) {
            EXPECT_NE(out.find(c.printed), std::string::npos) << c.text << "\n" << out;
        }
        EXPECT_EQ(StatusInk() > 50, c.status) << c.text;
    }
    // Members are cut to their fields.
    testing::internal::CaptureStdout();
    network_callback(
        R"({"type":"STA_STATUS_AND_MORE_TEXT_THAN_FITS_IN_32","content":"STA_SCAN_OVER_THEN_SOME_MORE_TEXT_HERE"})");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("network_callback type:STA_STATUS_AND_MORE_TEXT_THAN_F...\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("network_callback content:STA_SCAN_OVER_THEN_SOME_MORE_TE...\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("STA_SCAN_OVER....."), std::string::npos);
}

TEST_F(Wifi, ConnectFailedClearsTheMark) {
    Join("Orvan Home", "orvan-home-2024");
    OpenList();
    ASSERT_TRUE(RowMarked(0));
    network_callback(
        R"({"name":"netmgr","type":"STA_STATUS","content":"STA_CONNECT_FAILED","reason":"x"})");
    EXPECT_STREQ(wifiinfo.essid, "");
    view()->UpdateList();
    for (int r = 0; r < 3; r++) EXPECT_FALSE(RowMarked(r)) << r;
}

// ---- keypad and password ----

class Passwd : public Wifi {
  protected:
    // The password entry of the list's entry `row` (0-based, from the top).
    void OpenPasswd(int row) {
        OpenList();
        Presses(KEY_DOWN, row);
        Press(KEY_F12);
        ASSERT_EQ(curmsg.mid, MSG_WIFIPWD);
        ASSERT_EQ(curmsg.sid, 1);
        ASSERT_NE(pwd(), nullptr);
    }
    CSoftKeypad *kp() { return pwd()->m_psoftkey; }
    // Moves the keypad's selection with left and right to index, then enter.
    void Tap(int index) {
        while (kp()->m_curkinx < index) Press(KEY_RIGHT);
        while (kp()->m_curkinx > index) Press(KEY_LEFT);
        Press(KEY_F12);
    }
    void TapChar(char c) {
        const char *lower = "qwertyuiopasdfghjkl";
        const char *p = strchr(lower, c);
        ASSERT_NE(p, nullptr) << c;
        Tap(static_cast<int>(p - lower));
    }
    static bool KeySelected(const KeyInfo &k) {
        return Screen(k.x + 3, k.y + 3) == C(224, 208, 80);
    }
    static bool KeyPlain(const KeyInfo &k) {
        return Screen(k.x + 3, k.y + 3) == C(31, 31, 31) && Screen(k.x, k.y) == C(95, 95, 95);
    }
    // White ink in each 16-pixel column cell of the text box.
    static std::vector<std::vector<unsigned short>> Cells(int n) {
        std::vector<std::vector<unsigned short>> v;
        for (int i = 0; i < n; i++) v.push_back(Grab(266 + 16 * i, 128, 282 + 16 * i, 160));
        return v;
    }
};

TEST_F(Passwd, LayoutAndKeyGeometry) {
    OpenPasswd(1);
    EXPECT_STREQ(pwd()->m_ssid, "咖啡馆");
    EXPECT_EQ(pwd()->m_focusctl, 3);
    EXPECT_EQ(pwd()->m_psoftkey->m_ppWnd, pwd());
    // Name, box, check box and buttons.
    EXPECT_GT(Count(400, 80, 600, 125, kWhite), 100);
    EXPECT_EQ(Screen(260, 125), C(127, 127, 127));
    EXPECT_EQ(Screen(629, 164), C(127, 127, 127));
    EXPECT_EQ(Count(262, 127, 628, 163, 0), 366 * 36);
    EXPECT_EQ(Screen(640, 130), C(31, 31, 31));  // check box inside, not focused
    EXPECT_EQ(pwd()->m_pshow_btn->checked, false);
    EXPECT_STREQ(pwd()->m_pcancel_btn->m_captions, "Exit");
    EXPECT_STREQ(pwd()->m_pconnect_btn->m_captions, "Connect");
    EXPECT_EQ(Screen(240, 170), C(95, 95, 95));
    EXPECT_EQ(Screen(530, 170), C(95, 95, 95));

    struct Key {
        int page, index, x, y, width, high;
        int kcode;
    } keys[] = {
        {0, 0, 220, 223, 50, 50, 'q'},   {0, 9, 742, 223, 50, 50, 'p'},
        {0, 10, 250, 278, 50, 50, 'a'},  {0, 18, 714, 278, 50, 50, 'l'},
        {0, 19, 220, 333, 70, 50, 135},  {0, 20, 308, 333, 50, 50, 'z'},
        {0, 26, 656, 333, 50, 50, 'm'},  {0, 27, 722, 333, 70, 50, 137},
        {0, 28, 220, 388, 80, 50, 131},  {0, 29, 308, 388, 60, 50, 132},
        {0, 30, 368, 388, 50, 50, '_'},  {0, 31, 426, 388, 104, 50, 32},
        {0, 32, 538, 388, 50, 50, '-'},  {0, 33, 596, 388, 50, 50, 27},
        {0, 34, 654, 388, 50, 50, 26},   {0, 35, 712, 388, 80, 50, 138},
        {1, 0, 220, 223, 50, 50, 'Q'},   {1, 26, 656, 333, 50, 50, 'M'},
        {2, 0, 220, 223, 50, 50, '~'},   {2, 9, 742, 223, 50, 50, ','},
        {2, 10, 250, 278, 50, 50, '('},  {2, 18, 714, 278, 50, 50, '"'},
        {2, 19, 220, 333, 70, 50, '='},  {2, 20, 308, 333, 50, 50, '\''},
        {2, 25, 598, 333, 50, 50, '\\'}, {2, 26, 656, 333, 50, 50, '?'},
        {2, 28, 220, 388, 80, 50, 136},  {2, 30, 368, 388, 50, 50, '`'},
        {2, 32, 538, 388, 50, 50, '.'},  {3, 0, 220, 228, 74, 62, '+'},
        {3, 2, 384, 228, 74, 62, '0'},   {3, 6, 712, 228, 74, 62, '4'},
        {3, 7, 220, 298, 74, 62, '*'},   {3, 13, 712, 298, 74, 62, '9'},
        {3, 14, 220, 368, 80, 62, 136},  {3, 15, 310, 368, 60, 62, 131},
        {3, 16, 380, 368, 60, 62, 27},   {3, 17, 450, 368, 110, 62, 32},
        {3, 18, 570, 368, 60, 62, 26},   {3, 19, 640, 368, 60, 62, 137},
        {3, 20, 710, 368, 80, 62, 138},
    };
    for (const Key &k : keys) {
        const KeyInfo &i = kp()->m_keyinf[k.page][k.index];
        EXPECT_EQ(i.x, k.x) << k.page << "/" << k.index;
        EXPECT_EQ(i.y, k.y) << k.page << "/" << k.index;
        EXPECT_EQ(i.width, k.width) << k.page << "/" << k.index;
        EXPECT_EQ(i.high, k.high) << k.page << "/" << k.index;
        EXPECT_EQ(i.kcode, k.kcode) << k.page << "/" << k.index;
    }
    EXPECT_EQ(kp()->m_keyinf[0][31].scode, 130);
    EXPECT_EQ(kp()->KeyCount(0), 36);
    EXPECT_EQ(kp()->KeyCount(1), 36);
    EXPECT_EQ(kp()->KeyCount(2), 36);
    EXPECT_EQ(kp()->KeyCount(3), 21);
    // Page 0 on the screen: g selected, every other key plain.
    for (int i = 0; i < 36; i++) {
        const KeyInfo &k = kp()->m_keyinf[0][i];
        EXPECT_TRUE(i == 14 ? KeySelected(k) : KeyPlain(k)) << i;
    }
    // The gaps between keys are background.
    EXPECT_TRUE(RegionIsBackground(270, 223, 278, 273));
    EXPECT_TRUE(RegionIsBackground(220, 273, 800, 278));
    Shot("passwd");
    // The digit page.
    Presses(KEY_DOWN, 2);
    Tap(29);
    EXPECT_EQ(kp()->m_curpage, 3);
    EXPECT_EQ(kp()->m_curkinx, 14);
    for (int i = 0; i < 21; i++) {
        const KeyInfo &k = kp()->m_keyinf[3][i];
        EXPECT_TRUE(i == 14 ? KeySelected(k) : KeyPlain(k)) << i;
    }
    EXPECT_TRUE(RegionIsBackground(220, 430, 800, 440));
    Shot("keypad_digits");

    // In Chinese.
    Press(KEY_ESC);
    syslange = 0;
    Press(KEY_F12);
    ASSERT_EQ(curmsg.mid, MSG_WIFIPWD);
    EXPECT_STREQ(pwd()->m_pshow_btn->pcaptions, "显示");
    EXPECT_STREQ(pwd()->m_pcancel_btn->m_captions, "退出");
    EXPECT_STREQ(pwd()->m_pconnect_btn->m_captions, "连接");
    EXPECT_GT(Count(678, 129, 742, 161, kWhite), 50);
    Shot("passwd_zh");
}

TEST_F(Passwd, TypingMovingAndDeleting) {
    OpenPasswd(0);
    testing::internal::CaptureStdout();
    TapChar('a');
    Tap(24);  // b
    Tap(22);  // c
    EXPECT_STREQ(pwd()->m_instr, "abc");
    Tap(33);  // cursor left, twice
    Press(KEY_F12);
    EXPECT_EQ(pwd()->m_charinx, 1);
    Tap(19);  // shift: capitals
    EXPECT_EQ(kp()->m_curpage, 1);
    Tap(21);  // X
    EXPECT_STREQ(pwd()->m_instr, "aXbc");
    EXPECT_EQ(pwd()->m_charinx, 2);
    // Masked: four identical stars, nothing after them.
    auto cells = Cells(5);
    EXPECT_GT(std::count(cells[0].begin(), cells[0].end(), kWhite), 10);
    for (int i = 1; i < 4; i++) EXPECT_EQ(cells[i], cells[0]) << i;
    EXPECT_EQ(std::count(cells[4].begin(), cells[4].end(), kWhite), 0);
    // Cursor blink at x 264 + 16 * 2.
    pwd()->m_curstatus = 0;
    pmplay->SysIdle();
    EXPECT_EQ(Count(296, 129, 298, 161, kWhite), 64);
    pmplay->SysIdle();
    EXPECT_EQ(Count(296, 129, 298, 161, kWhite), 0);

    // Show: the text in clear. Up from X (21) to c (3), then out to exit.
    Presses(KEY_UP, 3);
    EXPECT_EQ(curmsg.sid, 0);
    EXPECT_EQ(pwd()->m_focusctl, 1);
    Press(KEY_RIGHT);
    Press(KEY_UP);
    ASSERT_EQ(pwd()->m_focusctl, 0);
    EXPECT_EQ(Screen(640, 130), C(224, 208, 80));
    Press(KEY_F12);
    EXPECT_EQ(pwd()->m_showflag, 1);
    EXPECT_TRUE(pwd()->m_pshow_btn->checked);
    cells = Cells(4);
    EXPECT_NE(cells[0], cells[1]);
    EXPECT_NE(cells[1], cells[2]);
    EXPECT_NE(cells[0], cells[2]);
    Shot("passwd_shown");
    Press(KEY_F12);
    EXPECT_EQ(pwd()->m_showflag, 0);
    cells = Cells(4);
    EXPECT_EQ(cells[1], cells[0]);

    // Delete before the cursor; at the start nothing.
    Press(KEY_DOWN);  // check box -> connect
    EXPECT_EQ(pwd()->m_focusctl, 2);
    Press(KEY_DOWN);  // connect -> keypad key 7
    EXPECT_EQ(curmsg.sid, 1);
    EXPECT_EQ(kp()->m_curkinx, 7);
    Tap(27);
    EXPECT_STREQ(pwd()->m_instr, "abc");
    EXPECT_EQ(pwd()->m_charinx, 1);
    Tap(33);
    Tap(33);  // already at 0: stays
    EXPECT_EQ(pwd()->m_charinx, 0);
    Tap(27);
    EXPECT_STREQ(pwd()->m_instr, "abc");
    Tap(34);
    Tap(34);
    Tap(34);
    Tap(34);  // beyond the end: stays
    EXPECT_EQ(pwd()->m_charinx, 3);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("aXbc"), std::string::npos) << out;
    EXPECT_EQ(out.find("abc"), std::string::npos) << out;
}

TEST_F(Passwd, SixteenCharacters) {
    OpenPasswd(0);
    for (int i = 0; i < 16; i++) Press(KEY_F12);  // g, sixteen times
    EXPECT_EQ(std::string(pwd()->m_instr), std::string(16, 'g'));
    Press(KEY_F12);  // the 17th is refused
    EXPECT_EQ(strlen(pwd()->m_instr), 16u);
    EXPECT_EQ(pwd()->m_charinx, 16);
    Tap(27);  // delete
    EXPECT_EQ(strlen(pwd()->m_instr), 15u);
    TapChar('h');
    EXPECT_EQ(std::string(pwd()->m_instr), std::string(15, 'g') + "h");
    TapChar('h');
    EXPECT_EQ(strlen(pwd()->m_instr), 16u);
    auto cells = Cells(17);
    EXPECT_EQ(cells[15], cells[0]);
    EXPECT_EQ(std::count(cells[16].begin(), cells[16].end(), kWhite), 0);
}

TEST_F(Passwd, FocusLeavesAndReturns) {
    struct Case {
        int page;  // 0 letters, 3 digits
        int from;  // key on the top row
        int ctl;   // control focused by up
        int back;  // key selected by down from that control
    } cases[] = {
        {0, 4, 1, 2},  // t -> exit -> e
        {0, 8, 2, 7},  // o -> connect -> u
        {0, 0, 1, 2}, {0, 5, 1, 2}, {0, 6, 2, 7},
        {0, 9, 2, 7}, {3, 3, 1, 1},  // 2 -> exit -> hyphen
        {3, 4, 2, 5}, {3, 0, 1, 1}, {3, 6, 2, 5},
    };
    for (const Case &c : cases) {
        OpenPasswd(0);
        if (c.page == 3) {
            Tap(29);
            ASSERT_EQ(kp()->m_curpage, 3);
        }
        Tap(c.from);  // types it; the key stays selected
        Press(KEY_UP);
        EXPECT_EQ(curmsg.sid, 0) << c.from;
        EXPECT_EQ(pwd()->m_focusctl, c.ctl) << c.from;
        EXPECT_TRUE(KeyPlain(kp()->m_keyinf[c.page][c.from])) << c.from;
        CButtonST *b = c.ctl == 1 ? pwd()->m_pcancel_btn : pwd()->m_pconnect_btn;
        CButtonST *o = c.ctl == 1 ? pwd()->m_pconnect_btn : pwd()->m_pcancel_btn;
        EXPECT_EQ(Screen(b->m_rect.x + 120, b->m_rect.y + 1), C(90, 90, 255)) << c.from;
        EXPECT_EQ(Screen(o->m_rect.x + 20, o->m_rect.y + 10), 0) << c.from;
        Press(KEY_DOWN);
        EXPECT_EQ(curmsg.sid, 1) << c.from;
        EXPECT_EQ(kp()->m_curkinx, c.back) << c.from;
        EXPECT_EQ(pwd()->m_focusctl, 4);
        EXPECT_TRUE(KeySelected(kp()->m_keyinf[c.page][c.back])) << c.from;
        EXPECT_EQ(Screen(b->m_rect.x + 20, b->m_rect.y + 10), 0) << c.from;
        Press(KEY_ESC);
        ASSERT_EQ(curmsg.mid, MSG_WIFIVIEW);
        Press(KEY_ESC);
        Press(KEY_ESC);
        ASSERT_EQ(curmsg.mid, MSG_SYSLIST);
        pmplay->FreeWifiSetup();
    }
}

TEST_F(Passwd, OwnControlsMoves) {
    OpenPasswd(0);
    Tap(4);
    Press(KEY_UP);  // exit
    ASSERT_EQ(pwd()->m_focusctl, 1);
    Press(KEY_LEFT);
    EXPECT_EQ(pwd()->m_focusctl, 1);
    Press(KEY_UP);
    EXPECT_EQ(pwd()->m_focusctl, 1);
    Press(KEY_RIGHT);
    EXPECT_EQ(pwd()->m_focusctl, 2);
    Press(KEY_RIGHT);
    EXPECT_EQ(pwd()->m_focusctl, 2);
    Press(KEY_LEFT);
    EXPECT_EQ(pwd()->m_focusctl, 1);
    Press(KEY_RIGHT);
    Press(KEY_UP);
    EXPECT_EQ(pwd()->m_focusctl, 0);
    Press(KEY_DOWN);
    EXPECT_EQ(pwd()->m_focusctl, 2);
    EXPECT_EQ(curmsg.sid, 0);
    // Exit closes: the list again with the same cursor.
    Press(KEY_LEFT);
    Press(KEY_F12);
    EXPECT_EQ(curmsg.mid, MSG_WIFIVIEW);
    EXPECT_EQ(curmsg.sid, 0);
    EXPECT_EQ(pwd(), nullptr);
    EXPECT_EQ(view()->m_curstatus, 1);
    EXPECT_EQ(view()->m_pwifilist->GetCurInx(), 1);
    EXPECT_TRUE(RowHighlighted(0));
}

TEST_F(Passwd, ReturnClosesFromEitherFocus) {
    OpenPasswd(2);
    Press(KEY_ESC);  // the keypad's return
    EXPECT_EQ(curmsg.mid, MSG_WIFIVIEW);
    EXPECT_EQ(pwd(), nullptr);
    EXPECT_EQ(view()->m_pwifilist->GetCurInx(), 3);
    EXPECT_EQ(view()->m_currow, 2);
    EXPECT_TRUE(RowHighlighted(2));
    EXPECT_TRUE(RowPlain(0));
    Press(KEY_F12);
    ASSERT_EQ(curmsg.mid, MSG_WIFIPWD);
    Presses(KEY_UP, 2);  // g, then y on the top row, then out
    ASSERT_EQ(curmsg.sid, 0);
    testing::internal::CaptureStdout();
    Press(KEY_ESC);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("sssssssssssssssssssssssssss"),
              std::string::npos);
    EXPECT_EQ(curmsg.mid, MSG_WIFIVIEW);
    EXPECT_EQ(pwd(), nullptr);
    EXPECT_TRUE(RowHighlighted(2));
}

TEST_F(Passwd, PageSwitches) {
    OpenPasswd(0);
    Tap(19);  // shift
    EXPECT_EQ(kp()->m_curpage, 1);
    EXPECT_EQ(kp()->m_firstatus, 1);
    EXPECT_EQ(kp()->m_curkinx, 19);
    EXPECT_TRUE(KeySelected(kp()->m_keyinf[1][19]));
    Tap(28);  // Sym
    EXPECT_EQ(kp()->m_curpage, 2);
    EXPECT_EQ(kp()->m_secstatus, 0);
    EXPECT_EQ(kp()->m_curkinx, 28);
    Shot("keypad_symbols");
    Press(KEY_F12);  // Ret: back to the capitals
    EXPECT_EQ(kp()->m_curpage, 1);
    EXPECT_EQ(kp()->m_curkinx, 28);
    Tap(29);  // 123
    EXPECT_EQ(kp()->m_curpage, 3);
    EXPECT_EQ(kp()->m_secstatus, 1);
    EXPECT_EQ(kp()->m_curkinx, 14);
    Press(KEY_F12);  // Ret
    EXPECT_EQ(kp()->m_curpage, 1);
    EXPECT_EQ(kp()->m_curkinx, 29);
    Tap(29);
    Tap(15);  // Sym from the digits
    EXPECT_EQ(kp()->m_curpage, 2);
    EXPECT_EQ(kp()->m_curkinx, 28);
    Tap(29);  // 123 from the symbols
    EXPECT_EQ(kp()->m_curpage, 3);
    Press(KEY_F12);
    Tap(19);  // shift on the capitals: lower case
    EXPECT_EQ(kp()->m_curpage, 0);
    EXPECT_EQ(kp()->m_firstatus, 0);
    EXPECT_STREQ(pwd()->m_instr, "");  // no page key typed anything
    Shot("keypad_lower");
}

TEST_F(Passwd, SelectionMoves) {
    OpenPasswd(0);
    struct Move {
        int page, from, key, to;
    } moves[] = {
        {0, 0, KEY_DOWN, 10},   {0, 1, KEY_DOWN, 10},  {0, 22, KEY_DOWN, 31},
        {0, 23, KEY_DOWN, 31},  {0, 27, KEY_DOWN, 35}, {0, 28, KEY_DOWN, 28},
        {0, 35, KEY_DOWN, 35},  {0, 10, KEY_UP, 1},    {0, 30, KEY_UP, 21},
        {0, 31, KEY_UP, 23},    {0, 35, KEY_UP, 27},   {0, 9, KEY_RIGHT, 10},
        {0, 35, KEY_RIGHT, 35}, {0, 0, KEY_LEFT, 0},   {0, 10, KEY_LEFT, 9},
        {3, 0, KEY_DOWN, 7},    {3, 7, KEY_DOWN, 14},  {3, 13, KEY_DOWN, 20},
        {3, 14, KEY_DOWN, 14},  {3, 7, KEY_UP, 0},     {3, 20, KEY_UP, 13},
        {3, 20, KEY_RIGHT, 20},
    };
    for (const Move &m : moves) {
        kp()->DrawPage(m.page);
        kp()->m_curpage = m.page;
        kp()->m_curkinx = m.from;
        kp()->DrawKey(m.page, m.from, 1);
        Press(m.key);
        EXPECT_EQ(kp()->m_curkinx, m.to) << m.page << ": " << m.from << " key " << m.key;
        EXPECT_EQ(curmsg.sid, 1);
        EXPECT_TRUE(KeySelected(kp()->m_keyinf[m.page][m.to])) << m.from;
        if (m.to != m.from) {
            EXPECT_TRUE(KeyPlain(kp()->m_keyinf[m.page][m.from])) << m.from;
        }
    }
}

TEST_F(Passwd, SpaceOnEveryPage) {
    OpenPasswd(0);
    Tap(31);
    Tap(19);  // capitals
    Tap(31);
    Tap(28);  // symbols
    Tap(31);
    Tap(29);  // digits
    Tap(17);
    EXPECT_STREQ(pwd()->m_instr, "    ");
}

TEST_F(Passwd, OkWithoutRegistrationKeepsTheView) {
    OpenPasswd(0);
    TapChar('a');
    pmplay->UnRegisterWifi();
    netreg_status = -1;
    setenv("ORVAN_NETMGR_SOCKET", "/var/run/orvan/nobody.sock", 1);
    Tap(35);
    setenv("ORVAN_NETMGR_SOCKET", kSocket, 1);
    EXPECT_NE(netreg_status, 0);
    EXPECT_EQ(curmsg.mid, MSG_WIFIPWD);
    EXPECT_NE(pwd(), nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(get_wifi_mode().wifi_mode, WIFI_NULL);  // nothing was asked
}

TEST_F(Passwd, WrongPasswordFailsAndTheViewStays) {
    OpenPasswd(0);  // "Orvan Home"
    testing::internal::CaptureStdout();
    for (char c : std::string("wrong")) {
        if (c == 'w')
            Tap(1);
        else if (c == 'n')
            Tap(25);
        else
            TapChar(c);
    }
    Tap(35);
    EXPECT_EQ(curmsg.mid, MSG_WIFIPWD);
    ASSERT_TRUE(WaitFor([] { return StatusInk() > 100; }));
    ASSERT_TRUE(WaitFor([] { return get_wifi_mode().wifi_mode == WIFI_NULL; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("STA_CONNECT_FAILED REASON:wrong password"), std::string::npos) << out;
    EXPECT_EQ(out.find("wrong\n"), std::string::npos);
    EXPECT_EQ(curmsg.mid, MSG_WIFIPWD);
    EXPECT_STREQ(wifiinfo.essid, "");
}

TEST_F(Passwd, StationEventClosesTheViewAndMarksTheNetwork) {
    OpenPasswd(2);  // "Cafe Guest", open: an empty key
    ASSERT_STREQ(pwd()->m_ssid, "Cafe Guest");
    testing::internal::CaptureStdout();
    Tap(35);  // ok
    ASSERT_TRUE(WaitFor([] { return curmsg.mid == MSG_WIFIVIEW; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    AppLock hold;  // the manager's events handled by now, seen whole
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("network_callback content:STA..."), std::string::npos) << out;
    EXPECT_EQ(pwd(), nullptr);
    EXPECT_EQ(view()->m_curstatus, 1);
    EXPECT_STREQ(wifiinfo.essid, "Cafe Guest");
    EXPECT_EQ(view()->m_pwifilist->GetCurInx(), 3);
    EXPECT_TRUE(RowHighlighted(2));
    EXPECT_TRUE(RowMarked(2));
    EXPECT_FALSE(RowMarked(0));
    EXPECT_EQ(GetIni(kSystemIni, "netstatus", "netmode"), "1");
    Shot("joined");
    // The list keeps its keys.
    Press(KEY_UP);
    EXPECT_EQ(view()->m_currow, 1);
}

// A second of silence at 8 kHz, mono, 16 bits, seconds times.
void WriteSilence(const char *path, int seconds) {
    const uint32_t data = 8000 * 2 * static_cast<uint32_t>(seconds);
    std::string h = "RIFF";
    auto u32 = [&h](uint32_t v) { h.append(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&h](uint16_t v) { h.append(reinterpret_cast<const char *>(&v), 2); };
    u32(36 + data);
    h += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(16000);
    u16(2);
    u16(16);
    h += "data";
    u32(data);
    h.append(data, '\0');
    FILE *f = fopen(path, "wb");
    ASSERT_NE(f, nullptr);
    fwrite(h.data(), 1, h.size(), f);
    fclose(f);
}

// A station event that comes while a key is handled takes effect after it:
// the screen is what the key and then the event make of it. Here the key is
// Home, closing the password entry while a song plays; its stop is held back
// by the player, so the event always comes in the middle of the key.
TEST_F(Passwd, AStationEventDuringAKeyTakesEffectAfterIt) {
    const char *song = "/tmp/wifi_test_song.wav";
    WriteSilence(song, 30);
    const char *event = R"({"name":"netmgr","type":"WIFI_MODE","content":"STA"})";
    auto run = [&](bool held) {
        Restart(kThree);
        Join("Cafe Guest", "");
        OpenPasswd(2);
        {
            AppLock hold;
            mplayer_playurl(pPlayHandler, song);
        }
        EXPECT_TRUE(WaitFor([] { return PlayerStatus() == PLAYER_PLAYING; }));
        if (!held) {
            Press(60);
            network_callback(event);
        } else {
            HeldStops stops(800);
            std::thread key([this] { Press(60); });
            // The player has stopped: the key waits for its answer (asked
            // without the program's lock, which the key holds).
            bool stopped = false;
            for (int i = 0; i < 400 && !stopped; i++) {
                stopped = PlayerStatus() == PLAYER_STOPPED;
                usleep(5000);
            }
            EXPECT_TRUE(stopped);
            network_callback(event);
            key.join();
        }
        return Grab(0, 0, kLcdWidth, kLcdHeight);
    };
    std::vector<unsigned short> reference = run(false);
    std::vector<unsigned short> raced = run(true);
    size_t differ = 0;
    for (size_t i = 0; i < reference.size(); i++) differ += reference[i] != raced[i];
    EXPECT_EQ(differ, 0u) << "pixels unlike the reference";
    EXPECT_EQ(curmsg.mid, MSG_HOME);
}

TEST_F(Passwd, RightPasswordJoins) {
    OpenPasswd(0);  // "Orvan Home", key orvan-home-2024
    testing::internal::CaptureStdout();
    for (char c : std::string("orvan")) {
        if (c == 'v')
            Tap(23);
        else if (c == 'n')
            Tap(25);
        else
            TapChar(c);
    }
    Tap(30 + 2);  // hyphen
    for (char c : std::string("home")) {
        if (c == 'm')
            Tap(26);
        else
            TapChar(c);
    }
    Tap(32);
    Tap(29);  // digits: 2 0 2 4
    Tap(4);
    Tap(2);
    Tap(4);
    Tap(6);
    ASSERT_STREQ(pwd()->m_instr, "orvan-home-2024");
    Tap(20);  // ok
    ASSERT_TRUE(WaitFor([] { return curmsg.mid == MSG_WIFIVIEW; }));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("orvan-home"), std::string::npos);
    EXPECT_STREQ(wifiinfo.essid, "Orvan Home");
    // The mark follows the network manager's notice of the link.
    EXPECT_TRUE(WaitFor([] { return RowMarked(0); }));
}

}  // namespace
