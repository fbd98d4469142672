// Messages of the other programs, sent through the sandbox's event service
// (eventsend --wait returns once the application has handled them), the
// player bridge against playerd, and the settings read at start.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "jukebox/applock.h"
#include "jukebox/filelist.h"
#include "jukebox/lcd.h"
#include "jukebox/main.h"
#include "jukebox/mediaplay.h"
#include "jukebox/mmclist.h"
#include "jukebox/tests/app.h"
#include "jukebox/tests/devices.h"
#include "platform/ini.h"
#include "platform/player.h"
#include "platform/volume.h"

namespace {

int Send(std::vector<std::string> words) {
    std::vector<std::string> argv = {"eventsend", "--wait", "misc"};
    argv.insert(argv.end(), words.begin(), words.end());
    return RunProgram(argv);
}

// Polls the program's state under its lock.
template <typename F>
bool WaitFor(F done, int ms = 3000) {
    auto ask = [&done] {
        AppLock hold;
        return done();
    };
    for (int i = 0; i < ms / 10; i++) {
        if (ask())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ask();
}

class Messages : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { SetUpProcess(); }
    void SetUp() override {
        AppLock hold;
        pm_status = 1;
        curmsg = {0, 0};
        mplayer_status = 2;
        pfilelist->EraseAll();
    }
};

TEST_F(Messages, MediumRemovedClosesItsScreenOnlyWhenHighlighted) {
    const struct {
        const char *name, *type;
        int highlighted;
        bool closes;
    } cases[] = {{"tfcard", "plugout", 1, true}, {"tfcard", "plugout", 2, false},
                 {"udisk", "plugout", 2, true},  {"udisk", "plugout", 1, false},
                 {"TFCard", "PlugOut", 1, true}, {"UDISK", "PLUGOUT", 2, true}};
    for (auto &c : cases) {
        const int open = c.highlighted == 1 ? 0x2100 : 0x3100;
        {
            AppLock hold;
            tfcard_status = usb_status = 1;
            pmplay->m_curselect = pmplay->m_menu1inx = c.highlighted;
            curmsg = {open, 0};
            file_info f;
            memset(&f, 0, sizeof f);
            pfilelist->Add(&f);
            pfblcd->FillRect(100, 100, 200, 200, 0x1234);
        }
        ASSERT_EQ(Send({c.name, c.type}), 0);
        AppLock hold;  // what the event service's thread did, seen whole
        bool card = strcasecmp(c.name, "tfcard") == 0;
        EXPECT_EQ(card ? tfcard_status : usb_status, 0) << c.name;
        EXPECT_EQ(card ? usb_status : tfcard_status, 1) << c.name;
        EXPECT_EQ(pfilelist->IsEmpty(), c.closes) << c.name << " at " << c.highlighted;
        EXPECT_EQ(curmsg.mid, c.closes ? 0 : open) << c.name << " at " << c.highlighted;
        EXPECT_EQ(RegionIsBackground(100, 100, 200, 200), c.closes) << c.name;
    }
    ASSERT_EQ(Send({"tfcard", "plugin"}), 0);
    ASSERT_EQ(Send({"udisk", "plugin"}), 0);
    AppLock hold;
    EXPECT_EQ(tfcard_status, 1);
    EXPECT_EQ(usb_status, 1);
}

TEST_F(Messages, PhoneVolumeMapsToTheLocalSteps) {
    ClearSettings();  // no audio type: ALSA
    const struct {
        int phone, local;
    } cases[] = {{63, 60}, {200, 80}, {80, 80}, {0, 0}, {4, 0}, {5, 5}, {79, 75}};
    for (auto &c : cases) {
        ASSERT_EQ(orvan_volume_set(33, BT_MUSIC_VOLUME), 0);
        ASSERT_EQ(Send({"bt_avk", "set_abs_vol", std::to_string(c.phone), "0"}), 0);
        EXPECT_EQ(orvan_volume_get(BT_MUSIC_VOLUME), c.local) << c.phone;
    }
    // Below every step: said so, nothing set.
    ASSERT_EQ(orvan_volume_set(33, BT_MUSIC_VOLUME), 0);
    testing::internal::CaptureStdout();
    ASSERT_EQ(Send({"bt_avk", "set_abs_vol", "-3", "0"}), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("failed to get music volume -3 from avk_volume_set_dsp"), std::string::npos);
    EXPECT_EQ(orvan_volume_get(BT_MUSIC_VOLUME), 33);
}

TEST_F(Messages, PhoneVolumeOnOssIsStoredWhenFlaggedElseSet) {
    ClearSettings();
    SetIni("audio", "type", "oss");
    ASSERT_EQ(orvan_volume_set(33, BT_MUSIC_VOLUME), 0);
    ASSERT_EQ(Send({"bt_avk", "set_abs_vol", "63", "-1"}), 0);
    EXPECT_EQ(GetIni(kSystemIni, "volume", "bt_music"), "60");
    EXPECT_EQ(orvan_volume_get(BT_MUSIC_VOLUME), 33);
    ASSERT_EQ(Send({"bt_avk", "set_abs_vol", "42", "1"}), 0);
    EXPECT_EQ(orvan_volume_get(BT_MUSIC_VOLUME), 40);
    EXPECT_EQ(GetIni(kSystemIni, "volume", "bt_music"), "60");
    ClearSettings();
}

TEST_F(Messages, VolumeMessageTakesTheServiceVolumeUpTo80) {
    const struct { int service, shown; } cases[] = {{95, 80}, {80, 80}, {50, 50}, {0, 0}};
    for (auto &c : cases) {
        ASSERT_EQ(orvan_volume_set(c.service, MUSIC_VOLUME), 0);
        ASSERT_EQ(Send({"volume", "changed"}), 0);
        EXPECT_EQ(pmplay->m_vol, c.shown) << c.service;
        EXPECT_EQ(Screen(411, 40) == 0x07E0, c.shown > 0) << c.service;
        EXPECT_TRUE(RegionIsBackground(411 + 3 * c.shown, 29, 651, 52)) << c.service;
    }
}

TEST_F(Messages, BluetoothLinkStatesFollowTheManager) {
    bt_link_state = 1;
    // A connected notice that the manager does not confirm changes nothing.
    ASSERT_EQ(RunProgram({"btlink", "--quiet", "connecting"}), 0);
    ASSERT_EQ(Send({"bt_hs", "connected"}), 0);
    EXPECT_EQ(bt_link_state, 1);
    // The manager's own notice, and the screen line of the open Bluetooth view.
    curmsg = {0x4100, 0};
    pmplay->ClrClientView();
    ASSERT_EQ(RunProgram({"btlink", "connected"}), 0);
    EXPECT_TRUE(WaitFor([] { return bt_link_state == 3; }));
    EXPECT_TRUE(WaitFor([] { return !RegionIsBackground(0, 300, 800, 332); }));
    ASSERT_EQ(Send({"bt_avk", "disconnected"}), 0);  // link still up: ignored
    EXPECT_EQ(bt_link_state, 3);
    curmsg = {0, 0};
    pmplay->ClrClientView();
    ASSERT_EQ(RunProgram({"btlink", "disconnected"}), 0);
    EXPECT_TRUE(WaitFor([] { return bt_link_state == 1; }));
    ASSERT_EQ(Send({"bt_hs", "ring"}), 0);  // handled by waiting only
    EXPECT_TRUE(RegionIsBackground(0, 300, 800, 332));
}

TEST_F(Messages, DataGatewayStates) {
    const struct {
        const char *type;
        int v0;
        int flag;
    } cases[] = {{"open", 0, DG_CONNECTED},
                 {"open", 1, DG_CONNECT_FAILED},
                 {"disconnected", 0, DG_DISCONNECTED},
                 {"find_service", 0, DG_DISCONNECTED}};
    bt_dg_flag = DG_IDLE;
    for (auto &c : cases) {
        ASSERT_EQ(Send({"bt_dg", c.type, std::to_string(c.v0)}), 0);
        EXPECT_EQ(bt_dg_flag, c.flag) << c.type << " " << c.v0;
    }
}

TEST_F(Messages, UnknownEventKindIsSaidSo) {
    orvan_event ev = MiscEvent("x", "y");
    ev.type = static_cast<EventType>(7);
    testing::internal::CaptureStdout();
    mEventCallback(ev, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unknown protocol event arrived.\n");
}

// ---- player bridge ----

// Three seconds of silence as 16-bit mono WAV.
std::string SilentWav() {
    std::string path = "/tmp/silence.wav";
    const uint32_t rate = 8000, n = rate * 3;
    struct {
        char riff[4];
        uint32_t size;
        char wave[4], fmt[4];
        uint32_t fmtsize;
        uint16_t format, channels;
        uint32_t rate, byterate;
        uint16_t align, bits;
        char data[4];
        uint32_t datasize;
    } h = {{'R', 'I', 'F', 'F'},
           36 + n * 2,
           {'W', 'A', 'V', 'E'},
           {'f', 'm', 't', ' '},
           16,
           1,
           1,
           rate,
           rate * 2,
           2,
           16,
           {'d', 'a', 't', 'a'},
           n * 2};
    std::vector<char> body(n * 2, 0);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, &h, sizeof h), static_cast<ssize_t>(sizeof h));
    EXPECT_EQ(write(fd, body.data(), body.size()), static_cast<ssize_t>(body.size()));
    close(fd);
    return path;
}

std::atomic<int> g_stops{0};
std::atomic<int> g_playing{0};
int Observer(const player_snapshot_t *s, player_handler_t *, void *) {
    if (strcmp(s->uuid, "jukebox") != 0)
        return 0;
    if (s->status == PLAYER_STOPPED)
        g_stops++;
    if (s->status == PLAYER_PLAYING)
        g_playing++;
    return 0;
}

TEST_F(Messages, StopTwiceSendsOneStopToThePlayer) {
    std::string wav = SilentWav();
    player_handler_t *obs = orvan_player_handler_get("observer", Observer, nullptr);
    ASSERT_NE(obs, nullptr);
    mplayer_playurl(pPlayHandler, wav.c_str());
    EXPECT_EQ(mplayer_status, 1);
    ASSERT_TRUE(WaitFor([] { return g_playing.load() >= 1; }));
    mplayer_stop(pPlayHandler);
    EXPECT_EQ(mplayer_status, 2);
    ASSERT_TRUE(WaitFor([] { return g_stops.load() == 1; }));
    // Playing again behind the wrappers' back: a second wrapper stop must not
    // reach the player.
    int playing = g_playing.load();
    ASSERT_EQ(orvan_player_playurl(pPlayHandler, wav.c_str()), 0);
    ASSERT_TRUE(WaitFor([&] { return g_playing.load() > playing; }));
    mplayer_stop(pPlayHandler);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(orvan_player_getstatus(pPlayHandler), PLAYER_PLAYING);
    EXPECT_EQ(g_stops.load(), 1);
    orvan_player_stop(pPlayHandler);
    EXPECT_TRUE(WaitFor([] { return g_stops.load() == 2; }));
    orvan_player_handler_put(obs);
}

TEST_F(Messages, WrappersKeepThePlayState) {
    std::string wav = SilentWav();
    mplayer_playurl(pPlayHandler, wav.c_str());
    EXPECT_EQ(mplayer_status, 1);
    mplayer_pause(pPlayHandler);
    EXPECT_EQ(mplayer_status, 0);
    EXPECT_TRUE(WaitFor([] { return orvan_player_getstatus(pPlayHandler) == PLAYER_PAUSED; }));
    mplayer_seek(pPlayHandler, 1);
    EXPECT_EQ(mplayer_status, 1);
    EXPECT_EQ(mplayer_getsonglen(pPlayHandler), 3);
    mplayer_resume(pPlayHandler);
    EXPECT_EQ(mplayer_status, 1);
    EXPECT_TRUE(WaitFor([] { return mplayer_getpos(pPlayHandler) >= 1; }));
    // A song that ends on its own reaches the open list as a stop of ours.
    {
        AppLock hold;
        curmsg = {0x2100, 0};
        pmplay->m_pmmclist->m_status = 2;
    }
    EXPECT_TRUE(WaitFor([] { return mplayer_status == 2; }, 6000));
    AppLock hold;
    curmsg = {0, 0};
}

// ---- settings read at start ----

class Settings : public Messages {};

TEST_F(Settings, LanguageDefaultsToChinese) {
    const struct {
        const char *value;
        int lang;
        const char *tip;
    } cases[] = {{nullptr, 0, "我的歌集"}, {"1", 1, "My favorite"}, {"0", 0, "我的歌集"}};
    for (auto &c : cases) {
        ClearSettings();
        if (c.value)
            SetIni("system", "language", c.value);
        testing::internal::CaptureStdout();
        NewApp();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(syslange, c.lang);
        EXPECT_STREQ(pmplay->m_tmpstr, c.tip);
        EXPECT_EQ(out.find("failed to parse /usr/data/system.ini, set main music volume to 36.") !=
                      std::string::npos,
                  true);
    }
}

TEST_F(Settings, StartVolumeIsAtMost38) {
    const struct {
        int service, start;
    } cases[] = {{39, 38}, {100, 38}, {38, 38}, {20, 20}, {0, 0}};
    for (auto &c : cases) {
        ASSERT_EQ(orvan_volume_set(c.service, MUSIC_VOLUME), 0);
        NewApp();
        EXPECT_EQ(pmplay->m_vol, c.start) << c.service;
        EXPECT_EQ(orvan_volume_get(MUSIC_VOLUME), c.start) << c.service;
    }
}

TEST_F(Settings, SubBoostIsClampedAppliedAndStored) {
    const struct {
        const char *value;
        int applied;
    } cases[] = {{"9", 6}, {"-9", -6}, {"3", 3}, {"6", 6}, {nullptr, 0}};
    for (auto &c : cases) {
        ClearSettings();
        if (c.value)
            SetIni("volume", "sub_boost", c.value);
        g_amp.requests.clear();
        NewApp();
        ASSERT_FALSE(g_amp.requests.empty()) << "no amplifier request";
        EXPECT_EQ(g_amp.requests.back().request, 15u);
        EXPECT_EQ(g_amp.requests.back().arg, c.applied);
        EXPECT_EQ(GetIni(kSystemIni, "volume", "sub_boost"), std::to_string(c.applied));
    }
}

TEST_F(Settings, AmplifierResults) {
    g_amp.fail = false;
    g_amp.answer = 57;
    EXPECT_EQ(pmplay->GetVolume(), 57);
    EXPECT_EQ(pmplay->SetVolume(44), 44);
    EXPECT_EQ(GetIni(kSystemIni, "volume", "music"), "44");
    EXPECT_EQ(pmplay->MaskVolume(1), 1);
    EXPECT_EQ(source_bt, 1);
    g_amp.fail = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(pmplay->SetVolume(20), -2);
    EXPECT_EQ(pmplay->SetSubBoost(2), -2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error reading fixed information.\nError reading fixed information.\n");
    EXPECT_EQ(GetIni(kSystemIni, "volume", "music"), "44");
    g_amp.fail = false;
    EXPECT_EQ(pmplay->CloseVolume(), 0);
    EXPECT_EQ(pmplay->CloseVolume(), -1);
    EXPECT_EQ(pmplay->GetVolume(), -1);
    EXPECT_EQ(pmplay->MaskVolume(0), -1);
    EXPECT_EQ(source_bt, 0);
    EXPECT_EQ(pmplay->OpenVolume(), 0);
}

TEST_F(Settings, DeviceName) {
    const struct {
        const char *value;
        const char *name;
    } cases[] = {{nullptr, "QX-R58"},
                 {"", "QX-R58"},
                 {"Kitchen", "Kitchen"},
                 {"0123456789012345678901234567890123456789", "0123456789012345678901234567890"}};
    for (auto &c : cases) {
        ClearSettings();
        if (c.value)
            SetIni("machname", "names", c.value);
        NewApp();
        EXPECT_STREQ(machname, c.name);
    }
    snprintf(machname, sizeof machname, "Hall");
    pmplay->PutNames();
    EXPECT_EQ(GetIni(kSystemIni, "machname", "names"), "Hall");
}

TEST_F(Settings, LastSongsRoundTrip) {
    ClearSettings();
    snprintf(m_mmcstorefile, sizeof m_mmcstorefile, "/mnt/sdcard/A/x.mp3");
    snprintf(m_usbstorefile, sizeof m_usbstorefile, "/mnt/usb/%s", "歌.flac");
    snprintf(m_favstorefile, sizeof m_favstorefile, "/mnt/sdcard/f.wav");
    pmplay->SaveSong();
    m_mmcstorefile[0] = m_usbstorefile[0] = m_favstorefile[0] = '\0';
    NewApp();
    EXPECT_STREQ(m_mmcstorefile, "/mnt/sdcard/A/x.mp3");
    EXPECT_STREQ(m_usbstorefile, "/mnt/usb/歌.flac");
    EXPECT_STREQ(m_favstorefile, "/mnt/sdcard/f.wav");
    EXPECT_EQ(pmplay->SaveNetMode(3), 3);
    EXPECT_EQ(GetIni(kSystemIni, "netstatus", "netmode"), "3");
}

TEST_F(Settings, ALastSongThatCannotBeSavedDoesNotStopTheOthers) {
    ClearSettings();
    snprintf(m_mmcstorefile, sizeof m_mmcstorefile, "/mnt/sdcard/a\nb.mp3");  // refused
    snprintf(m_usbstorefile, sizeof m_usbstorefile, "/mnt/usb/u.mp3");
    snprintf(m_favstorefile, sizeof m_favstorefile, "/mnt/sdcard/f.wav");
    testing::internal::CaptureStdout();
    pmplay->SaveSong();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "save volume to /usr/data/system.ini error.\n");
    EXPECT_EQ(GetIni(kSongIni, "cur_song", "usb_song"), "/mnt/usb/u.mp3");
    EXPECT_EQ(GetIni(kSongIni, "cur_song", "fav_song"), "/mnt/sdcard/f.wav");
}

TEST_F(Settings, AfterReInitEverythingIsOnTheFirstEntry) {
    pmplay->m_curselect = pmplay->m_menu1inx = 4;
    curmsg = {0x5100, 0};
    pmplay->ReInit();
    EXPECT_EQ(pmplay->m_curselect, 0);
    EXPECT_EQ(pmplay->m_menu1inx, 0);
    EXPECT_EQ(curmsg.mid, 0);
    EXPECT_EQ(curmsg.sid, 0);
}

}  // namespace
