// The application core against the sandbox's services: key dispatch, the
// idle step, the player notices, the messages and the settings.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "jukebox/aboutview.h"
#include "jukebox/applock.h"
#include "jukebox/filelist.h"
#include "jukebox/lcd.h"
#include "jukebox/main.h"
#include "jukebox/mediaplay.h"
#include "jukebox/mmclist.h"
#include "jukebox/mmcplayer.h"
#include "jukebox/netservice.h"
#include "platform/netmgr.h"
#include "jukebox/tests/app.h"
#include "jukebox/tests/devices.h"
#include "platform/bluetooth.h"
#include "platform/ini.h"
#include "platform/volume.h"

namespace {

using Keys = std::vector<std::pair<int, int>>;

struct RecMmcList : CMmcList {
    Keys keys;
    void KeyProc(int key, int value) override { keys.push_back({key, value}); }
};

int g_about_gone_mid = -1;
struct RecAbout : CAboutView {
    ~RecAbout() override { g_about_gone_mid = curmsg.mid; }
};

class App : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { SetUpProcess(); }
    void SetUp() override {
        ASSERT_NE(pmplay, nullptr);
        AppLock hold;
        pm_status = 1;
        curmsg = {0, 0};
        mplayer_status = 2;
        pmplay->m_curselect = pmplay->m_menu1inx = 0;
        delete pmplay->m_pmmclist;
        list = new RecMmcList;
        list->m_pthis = list;
        list->m_pPlayer = pmplay->m_pmmcplay;
        pmplay->m_pmmclist = list;
        pmplay->m_pmmcplay->m_pmmclist = list;
        pfilelist->EraseAll();
    }
    void Key(int code, int value) { mEventCallback(KeyEvent(code, value), nullptr); }
    void Press(int code) { Key(code, 1); }
    static void AddFiles(int n) {
        for (int i = 0; i < n; i++) {
            file_info f;
            memset(&f, 0, sizeof f);
            f.filetype = 1;
            snprintf(f.filename, sizeof f.filename, "/mnt/sdcard/%d.mp3", i);
            pfilelist->Add(&f);
        }
    }
    // The highlighted icon of entry i is drawn whole in its cell.
    static bool CellHighlighted(int i) {
        int x0 = (i == 5 ? 720 : i * 80) + 8;
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++)
                if (Screen(x0 + x, 8 + y) != pngicons64_n[i * 4096 + y * 64 + x])
                    return false;
        return true;
    }
    RecMmcList *list = nullptr;
};

// ---- keys ----

TEST_F(App, HomeScreenHighlightMoves) {
    const struct {
        int from, key, to;
    } cases[] = {{0, 60, 1},  {4, 60, 5},  {5, 60, 0},  {0, 106, 1}, {4, 106, 5},
                 {5, 106, 5}, {5, 105, 4}, {1, 105, 0}, {0, 105, 0}};
    for (auto &c : cases) {
        pmplay->m_curselect = pmplay->m_menu1inx = c.from;
        pmplay->UpdateTitles(0);
        Press(c.key);
        EXPECT_EQ(pmplay->m_curselect, c.to) << c.from << " key " << c.key;
        EXPECT_EQ(pmplay->m_menu1inx, c.to) << c.from << " key " << c.key;
        EXPECT_EQ(curmsg.mid, 0);
        EXPECT_TRUE(CellHighlighted(c.to)) << c.from << " key " << c.key;
        if (c.from != c.to) {
            int ox = c.from == 5 ? 720 : c.from * 80;
            EXPECT_TRUE(RegionIsBackground(ox, 0, ox + 80, 78)) << "old cell " << c.from;
        }
    }
}

TEST_F(App, TipFollowsTheHighlightInTheLanguage) {
    const char *zh[] = {"我的歌集", "mmc/sd 卡", "usb 盘", "蓝牙音乐", "DLNA & AIRPLAY", "设置"};
    const char *en[] = {"My favorite",     "mmc/sd card", "usb disk",
                        "Bluetooth audio", "Wifi audio",  "Options"};
    for (int lang = 0; lang < 2; lang++) {
        syslange = lang;
        for (int i = 0; i < 6; i++) {
            pmplay->m_curselect = pmplay->m_menu1inx = (i + 5) % 6;
            Press(60);
            EXPECT_STREQ(pmplay->m_tmpstr, lang ? en[i] : zh[i]);
        }
    }
    syslange = 0;
}

TEST_F(App, StandbyDropsEveryKeyButThePowerKeys) {
    pm_status = 0;
    pmplay->m_curselect = pmplay->m_menu1inx = 2;
    int vol = pmplay->m_vol;
    for (int code : {60, 37, 67, 68, 105, 106, 88, 59, 103, 108}) {
        for (int value : {1, 0, 2}) {
            Key(code, value);
            EXPECT_EQ(pmplay->m_curselect, 2) << code;
            EXPECT_EQ(curmsg.mid, 0) << code;
            EXPECT_EQ(pmplay->m_vol, vol) << code;
        }
    }
    // Releases and repeats of the power keys do nothing either.
    Key(116, 0);
    Key(116, 2);
    Key(48, 0);
    EXPECT_EQ(pm_status, 0);
}

TEST_F(App, PowerKeyBringsBackTheHomeScreen) {
    curmsg = {0x2100, 0};
    pmplay->m_curselect = pmplay->m_menu1inx = 3;
    Press(116);  // to standby
    EXPECT_EQ(pm_status, 0);
    Press(116);  // back on: boot logo, then the home screen
    EXPECT_EQ(pm_status, 1);
    EXPECT_EQ(pmplay->m_curselect, 0);
    EXPECT_EQ(pmplay->m_menu1inx, 0);
    EXPECT_EQ(curmsg.mid, 0);
    EXPECT_EQ(curmsg.sid, 0);
    EXPECT_TRUE(RegionIsBackground(0, 80, 800, 440));
    EXPECT_TRUE(RegionIsBackground(724, 445, 756, 477));
}

TEST_F(App, PowerManagementKeySwitchesThePowerLine) {
    g_power.requests.clear();
    curmsg = {0x2100, 0};
    Press(48);
    EXPECT_EQ(pm_status, 0);
    EXPECT_EQ(curmsg.mid, 0);
    ASSERT_EQ(g_power.requests.size(), 1u);
    EXPECT_EQ(g_power.requests[0].request, 11u);
    Press(48);
    EXPECT_EQ(pm_status, 1);
    ASSERT_EQ(g_power.requests.size(), 2u);
    EXPECT_EQ(g_power.requests[1].request, 22u);
    // A failing line request leaves the state alone and is said so.
    g_power.fail = true;
    testing::internal::CaptureStdout();
    power_ctl(0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Error reading fixed information."),
              std::string::npos);
    g_power.fail = false;
}

TEST_F(App, ReleasesDoNothingAtHomeButReachAnOpenView) {
    const int codes[] = {60, 37, 67, 68, 105, 106, 88};
    pmplay->m_curselect = pmplay->m_menu1inx = 2;
    for (int code : codes) {
        Key(code, 0);
        EXPECT_EQ(pmplay->m_curselect, 2) << code;
        EXPECT_EQ(curmsg.mid, 0) << code;
    }
    curmsg = {0x2100, 0};
    Keys want;
    for (int code : codes) {
        Key(code, 0);
        Key(code, 2);
        want.push_back({code, 0});
        want.push_back({code, 2});
    }
    Press(108);
    want.push_back({108, 1});
    EXPECT_EQ(list->keys, want);
    EXPECT_EQ(curmsg.mid, 0x2100);
}

TEST_F(App, HomeKeyClosesTheOpenView) {
    AddFiles(3);
    curmsg = {0x2100, 0};
    pmplay->m_curselect = pmplay->m_menu1inx = 1;
    pmplay->DisTitles(0);  // the mark of the open view
    Press(60);
    EXPECT_EQ(curmsg.mid, 0);
    EXPECT_EQ(pmplay->m_curselect, 1);
    // The mark is gone with the view, down to the line under the title bar.
    EXPECT_TRUE(RegionIsBackground(80, 0, 88, 78));
    EXPECT_TRUE(RegionIsBackground(80, 72, 160, 78));
    EXPECT_TRUE(pfilelist->IsEmpty());
    EXPECT_TRUE(list->keys.empty());
    EXPECT_TRUE(CellHighlighted(1));
}

TEST_F(App, SettingsKeyFromAViewPassesThroughAChange) {
    pmplay->m_curselect = pmplay->m_menu1inx = 1;
    pmplay->CreateAbout();
    EXPECT_EQ(curmsg.mid, 0x8600);
    delete pmplay->m_paboutview;
    pmplay->m_paboutview = new RecAbout;
    g_about_gone_mid = -1;
    Press(37);
    EXPECT_EQ(g_about_gone_mid, 0xF000);
    EXPECT_EQ(pmplay->m_paboutview, nullptr);
    EXPECT_EQ(curmsg.mid, 0x7100);
    EXPECT_EQ(curmsg.sid, 0);
    EXPECT_EQ(pmplay->m_curselect, 5);
    EXPECT_EQ(pmplay->m_menu1inx, 5);
    // From the home screen it opens the settings list straight away.
    Press(60);
    EXPECT_EQ(curmsg.mid, 0);
    pmplay->m_curselect = pmplay->m_menu1inx = 2;
    Press(37);
    EXPECT_EQ(curmsg.mid, 0x7100);
    EXPECT_EQ(pmplay->m_menu1inx, 5);
}

TEST_F(App, EnterOpensTheHighlightedEntry) {
    const int codes[] = {0x1100, 0x2100, 0x3100, 0x4100, 0x5100, 0x7100};
    for (int i = 0; i < 6; i++) {
        curmsg = {0, 0};
        pmplay->m_curselect = pmplay->m_menu1inx = i;
        Press(88);
        EXPECT_EQ(curmsg.mid, codes[i]);
        EXPECT_EQ(curmsg.sid, 0);
        // The mark of the open view: the selection box around the icon.
        int x1 = i == 5 ? 722 : i * 80 + 2;
        EXPECT_EQ(Screen(x1, 2), pmplay->m_discolor) << i;
    }
}

TEST_F(App, EncoderMovesTheListWhileNothingPlaysElseTheVolume) {
    curmsg = {0x2100, 0};
    pmplay->m_vol = 30;
    mplayer_status = 2;
    Press(67);
    Press(68);
    EXPECT_EQ(list->keys, (Keys{{67, 1}, {68, 1}}));
    EXPECT_EQ(pmplay->m_vol, 30);
    mplayer_status = 1;
    Press(67);
    Press(67);
    Press(68);
    EXPECT_EQ(list->keys.size(), 2u);
    EXPECT_EQ(pmplay->m_vol, 31);
    EXPECT_EQ(orvan_volume_get(MUSIC_VOLUME), 31);
    EXPECT_EQ(GetIni(kSystemIni, "volume", "bt_music"), "31");
    mplayer_status = 2;
}

TEST_F(App, VolumeStopsAtItsEndsAndIsStillStored) {
    pmplay->m_vol = 80;
    unlink(kSystemIni);
    Press(67);
    EXPECT_EQ(pmplay->m_vol, 80);
    EXPECT_EQ(orvan_volume_get(MUSIC_VOLUME), 80);
    EXPECT_EQ(GetIni(kSystemIni, "volume", "bt_music"), "80");
    pmplay->m_vol = 0;
    Press(68);
    EXPECT_EQ(pmplay->m_vol, 0);
    EXPECT_EQ(orvan_volume_get(MUSIC_VOLUME), 0);
    EXPECT_EQ(GetIni(kSystemIni, "volume", "bt_music"), "0");
    // The gauge: frame, green bar for the volume, background behind the rest.
    pmplay->ShowVolume(36);
    unsigned short grey = RGB888toRGB565(128, 128, 128);
    EXPECT_EQ(Screen(410, 28), grey);
    EXPECT_EQ(Screen(651, 52), grey);
    EXPECT_EQ(Screen(411, 29), 0x07E0);
    EXPECT_EQ(Screen(411 + 3 * 36 - 1, 51), 0x07E0);
    EXPECT_TRUE(RegionIsBackground(411 + 3 * 36, 29, 651, 52));
    pmplay->UpdateVolume(80);
    EXPECT_EQ(Screen(650, 40), 0x07E0);
    pmplay->UpdateVolume(200);  // clamped: nothing beyond the frame
    EXPECT_EQ(Screen(651, 40), grey);
    EXPECT_TRUE(RegionIsBackground(652, 29, 660, 52));
}

// ---- idle step ----

TEST_F(App, IdleAfterSixteenQuietSeconds) {
    Key(59, 1);
    for (int i = 1; i <= 15; i++) {
        pmplay->SysIdle();
        EXPECT_EQ(sys_idle, 0) << i;
    }
    pmplay->SysIdle();
    EXPECT_EQ(sys_idle, 1);
    pmplay->SysIdle();
    EXPECT_EQ(sys_idle, 1);
    Key(59, 0);  // any key event, a release too
    pmplay->SysIdle();
    EXPECT_EQ(sys_idle, 0);
}

TEST_F(App, StandbyNeitherCountsNorRedraws) {
    Key(59, 1);
    pm_status = 0;
    for (int i = 0; i < 20; i++) pmplay->SysIdle();
    EXPECT_EQ(sys_times, 0);
    EXPECT_EQ(sys_idle, 0);
    pm_status = 1;
    // A view change under way counts but does not decide.
    curmsg = {0xF000, 0};
    for (int i = 0; i < 20; i++) pmplay->SysIdle();
    EXPECT_EQ(sys_times, 20);
    EXPECT_EQ(sys_idle, 0);
}

// ---- player notices ----

TEST_F(App, StopNoticesAdvanceOnlyForTheEndOfOwnPlaybackWhenOn) {
    const struct {
        const char *what;
        int mid;
        int pm;
        bool own;
        player_status_t status;
        int st_code;
        int mplayer_after;
        int view_status_after;
    } cases[] = {
        {"own song ended, list", 0x2100, 1, true, PLAYER_STOPPED, PLAYER_ST_END, 2, 1},
        {"own song failed, list", 0x2100, 1, true, PLAYER_STOPPED, PLAYER_ST_ERROR, 2, 1},
        {"own stop asked for", 0x2100, 1, true, PLAYER_STOPPED, PLAYER_ST_OK, 1, 1},
        {"own stop asked for, player view", 0x2110, 1, true, PLAYER_STOPPED, PLAYER_ST_OK, 1, 1},
        {"another controller", 0x2100, 1, false, PLAYER_STOPPED, PLAYER_ST_END, 1, 1},
        {"view change under way", 0xF000, 1, true, PLAYER_STOPPED, PLAYER_ST_END, 1, 1},
        {"not a stop", 0x2100, 1, true, PLAYER_PAUSED, PLAYER_ST_END, 1, 1},
        {"standby, list", 0x2100, 0, true, PLAYER_STOPPED, PLAYER_ST_OK, 2, 1},
        {"standby, player view", 0x2110, 0, true, PLAYER_STOPPED, PLAYER_ST_OK, 2, 2},
        {"other view", 0x4100, 1, true, PLAYER_STOPPED, PLAYER_ST_END, 1, 1},
    };
    for (auto &c : cases) {
        mplayer_status = 1;
        pm_status = c.pm;
        curmsg = {c.mid, 0};
        list->m_status = c.mid == 0x2100 && c.pm == 0 ? 0 : 1;
        pmplay->m_pmmcplay->m_status = 1;
        player_snapshot_t s;
        memset(&s, 0, sizeof s);
        snprintf(s.uuid, sizeof s.uuid, "%s", c.own ? pPlayHandler->uuid : "dlna-render");
        s.status = c.status;
        s.st_code = c.st_code;
        EXPECT_EQ(mPlayCallback(&s, pPlayHandler, nullptr), 0);
        EXPECT_EQ(mplayer_status, c.mplayer_after) << c.what;
        int view = c.mid == 0x2110 ? pmplay->m_pmmcplay->m_status : list->m_status;
        EXPECT_EQ(view, c.view_status_after) << c.what;
    }
    AppLock hold;
    pm_status = 1;
}

}  // namespace

namespace {

class Frame : public App {};

TEST_F(Frame, KeyThroughTheEventService) {
    pmplay->m_curselect = pmplay->m_menu1inx = 0;
    ASSERT_EQ(RunProgram({"eventsend", "--wait", "key", "106"}), 0);
    EXPECT_EQ(pmplay->m_curselect, 1);
    EXPECT_TRUE(CellHighlighted(1));
    ASSERT_EQ(RunProgram({"eventsend", "--wait", "key", "105"}), 0);
    EXPECT_EQ(pmplay->m_curselect, 0);
    EXPECT_TRUE(CellHighlighted(0));
}

bool CellShows(int x0, int y0, const unsigned short *sprite) {
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            unsigned short s = sprite[y * 32 + x];
            unsigned short want =
                (s == 0 || s == 0x00FF) ? bkbmp[(y0 + y) * kLcdWidth + x0 + x] : s;
            if (Screen(x0 + x, y0 + y) != want)
                return false;
        }
    return true;
}

TEST_F(Frame, BluetoothSymbolFollowsTheLinkWhileTheServiceRuns) {
    const struct {
        bool started;
        int link;
        int slot;  // -1: the cell stays empty
    } cases[] = {{true, 1, 3}, {true, 3, 2}, {true, 2, -1}, {false, 3, -1}};
    for (auto &c : cases) {
        tbt_started = c.started;
        bt_link_state = c.link;
        pmplay->UpdateBTStatus();
        if (c.slot < 0)
            EXPECT_TRUE(RegionIsBackground(724, 445, 756, 477)) << c.started << c.link;
        else
            EXPECT_TRUE(CellShows(724, 445, netstatus + c.slot * 1024)) << c.started << c.link;
    }
    tbt_started = false;
    bt_link_state = 1;
}

TEST_F(Frame, WifiLevelIsDrawnWithinTheSymbols) {
    wifi_ctl_msg_t msg;
    memset(&msg, 0, sizeof msg);
    msg.pid = getpid();
    snprintf(msg.name, sizeof msg.name, "jukebox");
    msg.cmd = SW_STA;
    snprintf(msg.param.switch_station_cmd_param.ssid, NETMGR_SSID_LEN, "Orvan-Home");
    snprintf(msg.param.switch_station_cmd_param.psk, NETMGR_PSK_LEN, "orvan-home-2024");
    ASSERT_EQ(netreg_status, 0);
    ASSERT_TRUE(request_wifi_mode(msg));
    bool sta = false;
    for (int i = 0; i < 500 && !sta; i++) {
        sta = get_wifi_mode().wifi_mode == STA;
        usleep(10000);
    }
    ASSERT_TRUE(sta);
    // No wireless interface here: the probe fails and the level stays as set.
    const struct { int qual, level; } cases[] = {{-1, 0}, {0, 0}, {3, 3}, {4, 4}, {9, 4}};
    for (auto &c : cases) {
        AppLock hold;
        wifiinfo.qual = c.qual;
        pmplay->ShowNetStatus();
        EXPECT_TRUE(CellShows(764, 445, wifisigno + c.level * 1024)) << c.qual;
        EXPECT_TRUE(RegionIsBackground(0, 442, 680, 480));
    }
}

}  // namespace
