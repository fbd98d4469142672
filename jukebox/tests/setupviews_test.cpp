// The settings page, the device-name entry, the about page and the update
// view in the application, against the sandbox's services and files: opened
// and driven by keys through the event callback, checked on the screen region
// by region, in the settings files and at the reboot stand-in.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "jukebox/aboutview.h"
#include "libs/nvstore/nvstore.h"
#include "jukebox/buttoninfo.h"
#include "jukebox/buttonst.h"
#include "jukebox/checkbox.h"
#include "jukebox/edit.h"
#include "jukebox/lcd.h"
#include "jukebox/machname.h"
#include "jukebox/main.h"
#include "jukebox/mediaplay.h"
#include "jukebox/setupview.h"
#include "jukebox/softkeypad.h"
#include "jukebox/syslist.h"
#include "jukebox/tests/app.h"
#include "jukebox/tests/screen.h"
#include "jukebox/tests/devices.h"
#include "jukebox/updateview.h"
#include "platform/ini.h"
#include "platform/volume.h"

namespace {

enum {
    kEsc = 1,
    kResetCount = 24,
    kDelete = 25,
    kSettingsKey = 37,
    kEncUp = 67,
    kEncDown = 68,
    kEnter = 88,
    kUp = 103,
    kLeft = 105,
    kRight = 106,
    kDown = 108,
};

const unsigned short kWhite = 0xFFFF;

void Key(int code, int value) {
    mEventCallback(KeyEvent(code, value), nullptr);
}
void Press(int code, int times = 1) {
    for (int i = 0; i < times; i++) {
        Key(code, 1);
        Key(code, 0);
    }
}

std::string ReadFile(const char *path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void WriteFile(const std::string &path, const std::string &text) {
    std::ofstream f(path);
    f << text;
}

// What a region shows when draw() runs over the background picture there;
// the screen is left as it was.
std::vector<unsigned short> Render(int x1, int y1, int x2, int y2,
                                   const std::function<void()> &draw) {
    std::vector<unsigned short> saved(kLcdPixels), out;
    memcpy(saved.data(), pfblcd->m_pfbmem, kLcdPixels * 2);
    pfblcd->DispMem(bkbmp, x1, y1, x2, y2);
    draw();
    for (int y = y1; y < y2; y++)
        for (int x = x1; x < x2; x++) out.push_back(Screen(x, y));
    memcpy(pfblcd->m_pfbmem, saved.data(), kLcdPixels * 2);
    return out;
}

::testing::AssertionResult RegionIs(int x1, int y1, int x2, int y2,
                                    const std::vector<unsigned short> &want) {
    size_t i = 0;
    int bad = 0, fx = -1, fy = -1;
    for (int y = y1; y < y2; y++)
        for (int x = x1; x < x2; x++, i++)
            if (Screen(x, y) != want[i]) {
                if (bad++ == 0)
                    fx = x, fy = y;
            }
    if (bad == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << bad << " pixels differ, first at (" << fx << ", " << fy << ")";
}

// The region shows exactly the 32-pixel text at (x, y) over the background.
::testing::AssertionResult ShowsText(int x1, int y1, int x2, int y2, int x, int y,
                                     const char *text) {
    return RegionIs(x1, y1, x2, y2,
                    Render(x1, y1, x2, y2, [&] { pfblcd->DispString32(x, y, text, kWhite, 0); }))
           << " for \"" << text << "\"";
}

// Columns with white pixels in rows [y1, y2) of the client area.
void WhiteSpan(int y1, int y2, int *left, int *right) {
    *left = kLcdWidth, *right = -1;
    for (int y = y1; y < y2; y++)
        for (int x = 210; x < kLcdWidth; x++)
            if (Screen(x, y) == kWhite) {
                *left = std::min(*left, x);
                *right = std::max(*right, x);
            }
}

// A control's rectangle shows the control as drawn alone in that state.
::testing::AssertionResult BoxIs(int x, int y, bool checked, bool focused) {
    return RegionIs(x, y, x + 34, y + 34,
                    Render(x, y, x + 34, y + 34,
                           [&] {
                               CCheckBox b;
                               b.CreateBox(x, y, 34, 34, nullptr);
                               b.checked = checked;
                               b.ShowWindow(focused);
                           }))
           << " box at " << x << "," << y;
}
::testing::AssertionResult FieldIs(const char *text, bool focused) {
    return RegionIs(530, 270, 710, 318,
                    Render(530, 270, 710, 318,
                           [&] {
                               CEdit e;
                               e.CreateEdit(530, 270, 180, 48, text);
                               e.ShowWindow(focused);
                           }))
           << " field " << text;
}
::testing::AssertionResult ButtonIs(int x, int y, int w, int h, const char *caption, bool focused) {
    return RegionIs(x, y, x + w, y + h,
                    Render(x, y, x + w, y + h,
                           [&] {
                               CButtonST b;
                               b.CreateButton(x, y, w, h, caption);
                               b.ShowWindow(focused);
                           }))
           << " button " << caption;
}

class Views : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { SetUpProcess(); }
    void SetUp() override {
        ClearSettings();
        g_amp.fail = false;
        g_amp.requests.clear();
    }
    // A fresh application over the settings, language as given.
    void Start(int language) {
        SetIni("system", "language", language ? "1" : "0");
        NewApp();
        mplayer_status = 2;
        ASSERT_EQ(syslange, language);
    }
    // From the home screen to a system-list entry, opened with enter.
    void Open(int entry) {
        Press(kSettingsKey);
        ASSERT_EQ(curmsg.mid, MSG_SYSLIST);
        for (int i = 0; i < 5; i++) Press(kUp);
        Press(kDown, entry);
        Press(kEnter);
    }
};

// ---- the settings page ----

class Setup : public Views {
  protected:
    CSetupView *View() { return pmplay->m_psetupview; }
    void OpenSetup() {
        Open(4);
        ASSERT_NE(View(), nullptr);
        ASSERT_EQ(curmsg.mid, MSG_SETUP);
        ASSERT_EQ(curmsg.sid, 0);
    }
    std::string Field() { return View()->m_pedit_subvol->buftext; }
};

TEST_F(Setup, OpensWithLabelsBoxesAndTheStoredBoost) {
    SetIni("volume", "sub_boost", "9");
    Start(1);
    OpenSetup();
    EXPECT_TRUE(ShowsText(240, 132, 480, 164, 246, 132, "Language:"));
    EXPECT_TRUE(ShowsText(240, 272, 480, 304, 246, 272, "Sub boost:"));
    EXPECT_TRUE(ShowsText(240, 342, 480, 374, 246, 342, "Settings:"));
    // English ticked and focused, Chinese plain; the field and the button plain.
    EXPECT_TRUE(View()->m_pcheck_en->checked);
    EXPECT_FALSE(View()->m_pcheck_cn->checked);
    EXPECT_TRUE(BoxIs(600, 130, false, false));
    EXPECT_TRUE(BoxIs(600, 200, true, true));
    EXPECT_EQ(Field(), "6.0");  // 9 is past the limit
    EXPECT_TRUE(FieldIs("6.0", false));
    EXPECT_TRUE(ButtonIs(480, 340, 280, 46, "Factory settings", false));
    // Client area left of the labels untouched.
    EXPECT_TRUE(RegionIsBackground(210, 80, 240, 440));
}

TEST_F(Setup, FocusMovesWithinTheFourControls) {
    Start(1);
    OpenSetup();
    Press(kUp);
    EXPECT_EQ(View()->m_selectbtn, 0);
    Press(kDown, 5);
    EXPECT_EQ(View()->m_selectbtn, 3);
    // Only the factory button focused.
    EXPECT_TRUE(BoxIs(600, 130, false, false));
    EXPECT_TRUE(BoxIs(600, 200, true, false));
    EXPECT_TRUE(FieldIs("0.0", false));
    EXPECT_TRUE(ButtonIs(480, 340, 280, 46, "Factory settings", true));
    Press(kUp, 2);
    EXPECT_EQ(View()->m_selectbtn, 1);
    EXPECT_TRUE(BoxIs(600, 200, true, true));
    EXPECT_TRUE(FieldIs("0.0", false));
    Press(kUp);
    EXPECT_TRUE(BoxIs(600, 130, false, true));
    EXPECT_TRUE(BoxIs(600, 200, true, false));
}

TEST_F(Setup, BoostStepsByHalvesWithinSixAndIsStoredAsShown) {
    // The amplifier refuses, so the stored text is the field's own.
    const struct {
        const char *stored;
        int steps;  // + up, - down
        const char *shown;
        int level;  // handed to the amplifier
    } cases[] = {
        {"6", +1, "6.0", 6},    {"5", +3, "6.0", 6},    {"-5", -1, "-5.5", -5},
        {"-5", -2, "-6.0", -6}, {"-6", -1, "-6.0", -6}, {"0", -5, "-2.5", -2},
        {"2.5", +1, "2.5", 2},  // read as 2
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " " + std::to_string(c.steps));
        SetUp();
        SetIni("volume", "sub_boost", c.stored);
        g_amp.fail = true;
        Start(1);
        g_amp.requests.clear();
        OpenSetup();
        // Not while another control has the focus.
        Press(kEncUp);
        EXPECT_EQ(GetIni(kSystemIni, "volume", "sub_boost"), c.stored);
        Press(kDown, 2);
        for (int i = 0; i < std::abs(c.steps); i++) Press(c.steps > 0 ? kEncUp : kEncDown);
        EXPECT_EQ(Field(), c.shown);
        EXPECT_EQ(GetIni(kSystemIni, "volume", "sub_boost"), c.shown);
        ASSERT_FALSE(g_amp.requests.empty());
        EXPECT_EQ(g_amp.requests.back().request, 15u);
        EXPECT_EQ(g_amp.requests.back().arg, c.level);
        EXPECT_TRUE(FieldIs(c.shown, true));
    }
}

TEST_F(Setup, StoredHalfStepIsReadAsItsWholePart) {
    Start(1);
    g_amp.fail = true;
    OpenSetup();
    Press(kDown, 2);
    Press(kEncDown, 5);
    ASSERT_EQ(GetIni(kSystemIni, "volume", "sub_boost"), "-2.5");
    Press(kLeft);
    EXPECT_EQ(curmsg.mid, MSG_SYSLIST);
    EXPECT_TRUE(RegionIsBackground(210, 80, 800, 440));
    Press(kEnter);  // the system list still has the setup entry selected
    ASSERT_EQ(curmsg.mid, MSG_SETUP);
    EXPECT_EQ(Field(), "-2.0");
}

TEST_F(Setup, EncoderChangesTheVolumeWhileThisProgramPlays) {
    Start(1);
    OpenSetup();
    Press(kDown, 2);
    mplayer_status = 1;
    const int vol = pmplay->m_vol;
    Press(kEncUp);
    EXPECT_EQ(Field(), "0.0");
    EXPECT_EQ(pmplay->m_vol, vol + 1);
    mplayer_status = 2;
}

TEST_F(Setup, LanguageSwitchesTheViewAndTheSystemList) {
    Start(1);
    OpenSetup();
    Press(kEnter);  // on the Chinese box
    EXPECT_EQ(syslange, 0);
    EXPECT_EQ(GetIni(kSystemIni, "system", "language"), "0");
    EXPECT_TRUE(View()->m_pcheck_cn->checked);
    EXPECT_FALSE(View()->m_pcheck_en->checked);
    EXPECT_EQ(std::string(View()->m_pdefault_btn->m_captions), "出厂设置");
    EXPECT_EQ(std::string(pmplay->m_psyslist->m_psetupbtn->m_captions), "系统设置");
    EXPECT_EQ(std::string(pmplay->m_psyslist->m_tmpstr), "语言, 低音音量等 设置");
    EXPECT_TRUE(ShowsText(240, 132, 480, 164, 246, 132, "语言:"));
    EXPECT_TRUE(ShowsText(240, 272, 480, 304, 246, 272, "低音强度:"));
    EXPECT_TRUE(ShowsText(240, 342, 480, 374, 246, 342, "设置:"));

    Press(kDown);
    Press(kEnter);  // back to English
    EXPECT_EQ(syslange, 1);
    EXPECT_EQ(GetIni(kSystemIni, "system", "language"), "1");
    EXPECT_TRUE(ShowsText(240, 132, 480, 164, 246, 132, "Language:"));
    EXPECT_TRUE(ShowsText(240, 272, 480, 304, 246, 272, "Sub boost:"));
    EXPECT_TRUE(ShowsText(240, 342, 480, 374, 246, 342, "Default:"));
    EXPECT_EQ(std::string(pmplay->m_psyslist->m_psetupbtn->m_captions), "Setup");
    EXPECT_EQ(std::string(View()->m_pdefault_btn->m_captions), "Factory settings");
}

TEST_F(Setup, LanguageThatCannotBeStoredChangesNothing) {
    Start(1);
    OpenSetup();
    // The settings file cannot be replaced by a directory in its place.
    ASSERT_EQ(unlink(kSystemIni), 0);
    ASSERT_EQ(mkdir(kSystemIni, 0755), 0);
    testing::internal::CaptureStdout();
    Press(kEnter);
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    rmdir(kSystemIni);
    EXPECT_NE(out.find("save volume to /usr/data/system.ini error.\n"), std::string::npos) << out;
    EXPECT_EQ(syslange, 1);
    EXPECT_TRUE(View()->m_pcheck_en->checked);
    EXPECT_FALSE(View()->m_pcheck_cn->checked);
    EXPECT_EQ(std::string(pmplay->m_psyslist->m_psetupbtn->m_captions), "Setup");
    EXPECT_TRUE(ShowsText(240, 342, 480, 374, 246, 342, "Settings:"));
}

// The settings files of /usr/data removed or replaced, in the order the
// kernel saw it (the volume service's own file aside).
class DataWatch {
  public:
    DataWatch() {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        inotify_add_watch(fd_, "/usr/data", IN_DELETE | IN_MOVED_TO);
    }
    ~DataWatch() { close(fd_); }
    std::vector<std::string> Events() {
        std::vector<std::string> out;
        alignas(inotify_event) char buf[8192];
        for (ssize_t n; (n = read(fd_, buf, sizeof buf)) > 0;) {
            for (char *p = buf; p < buf + n;) {
                auto *e = reinterpret_cast<inotify_event *>(p);
                std::string name = e->len ? e->name : "";
                if (name == "wpa_supplicant.conf" || name == "fav.lst" || name == "storesong.ini" ||
                    name == "system.ini")
                    out.push_back(std::string(e->mask & IN_DELETE ? "rm " : "mv ") + name);
                p += sizeof *e + e->len;
            }
        }
        return out;
    }

  private:
    int fd_;
};

class FactoryReset : public Setup {
  protected:
    void SetUp() override {
        Setup::SetUp();
        WriteFile("/usr/data/wpa_supplicant.conf", "network={\n\tssid=\"home\"\n}\n");
        WriteFile("/usr/data/fav.lst", "/mnt/sdcard/a.mp3\n");
        ASSERT_EQ(orvan_ini_setkey(kSongIni, "cur_song", "mmc_song", "/mnt/sdcard/a.mp3"), 0);
        ASSERT_EQ(orvan_ini_setkey(kSongIni, "cur_song", "usb_song", "/mnt/usb/b.mp3"), 0);
        ASSERT_EQ(orvan_ini_setkey(kSongIni, "cur_song", "fav_song", "/mnt/sdcard/a.mp3"), 0);
        SetIni("machname", "names", "Kitchen");
        SetIni("volume", "sub_boost", "3");
        SetIni("volume", "bt_music", "12");
        Start(1);
        ASSERT_EQ(std::string(m_usbstorefile), "/mnt/usb/b.mp3");
        OpenSetup();
        Press(kDown, 3);
        Press(kEnter);
    }
    static bool Kept() {
        return access("/usr/data/wpa_supplicant.conf", F_OK) == 0 &&
               access("/usr/data/fav.lst", F_OK) == 0 && access(kSongIni, F_OK) == 0 &&
               GetIni(kSystemIni, "machname", "names") == "Kitchen" &&
               GetIni(kSystemIni, "volume", "sub_boost") == "3";
    }
    static int DialogPixels() { return Count(272, 102, 768, 150, RGB888toRGB565(95, 111, 31)); }
};

TEST_F(FactoryReset, QuestionOpensWithNoPreselected) {
    EXPECT_EQ(curmsg.mid, MSG_SETUP);
    EXPECT_EQ(curmsg.sid, 1);
    EXPECT_TRUE(RegionIs(272, 102, 768, 150, Render(272, 102, 768, 150, [&] {
                             pfblcd->FillRect(272, 102, 768, 150, RGB888toRGB565(95, 111, 31));
                             pfblcd->DispString32(330, 104, "Restore factory settings?", kWhite, 0);
                         })));
    EXPECT_TRUE(ButtonIs(340, 325, 100, 50, "Yes", false));
    EXPECT_TRUE(ButtonIs(590, 325, 100, 50, "No", true));
    // Keys meant for the page go to the question.
    Press(kDown);
    EXPECT_EQ(View()->m_selectbtn, 3);
}

TEST_F(FactoryReset, EnterAnswersNoAndKeepsEverything) {
    Press(kEnter);
    EXPECT_EQ(curmsg.mid, MSG_SETUP);
    EXPECT_EQ(curmsg.sid, 0);
    EXPECT_TRUE(Kept());
    EXPECT_EQ(DialogPixels(), 0);
    EXPECT_TRUE(ShowsText(240, 342, 480, 374, 246, 342, "settings:"));
    EXPECT_TRUE(ButtonIs(480, 340, 280, 46, "Factory settings", true));  // focus stays
    EXPECT_EQ(std::string(machname), "Kitchen");
}

TEST_F(FactoryReset, ReturnLeavesTheQuestionWithoutAnAnswer) {
    Press(kEsc);
    EXPECT_EQ(curmsg.mid, MSG_SETUP);
    EXPECT_EQ(curmsg.sid, 0);
    EXPECT_TRUE(Kept());
    Press(kUp);
    EXPECT_EQ(View()->m_selectbtn, 2);
}

TEST_F(FactoryReset, YesRemovesTheFilesInOrderAndRestoresTheDefaults) {
    g_amp.requests.clear();
    DataWatch watch;
    Press(kLeft);
    Press(kEnter);
    EXPECT_EQ(curmsg.mid, MSG_SETUP);
    EXPECT_EQ(curmsg.sid, 0);
    std::vector<std::string> ev = watch.Events();
    ASSERT_GE(ev.size(), 4u);
    EXPECT_EQ(ev[0], "rm wpa_supplicant.conf");
    EXPECT_EQ(ev[1], "rm fav.lst");
    EXPECT_EQ(ev[2], "rm storesong.ini");
    for (size_t i = 3; i < ev.size(); i++) EXPECT_EQ(ev[i], "mv system.ini");
    for (const char *f : {"/usr/data/wpa_supplicant.conf", "/usr/data/fav.lst", kSongIni})
        EXPECT_NE(access(f, F_OK), 0) << f;
    EXPECT_EQ(std::string(m_mmcstorefile) + m_usbstorefile + m_favstorefile, "");
    EXPECT_EQ(std::string(machname), "QX-R58");
    EXPECT_EQ(GetIni(kSystemIni, "machname", "names"), "QX-R58");
    EXPECT_EQ(pmplay->m_vol, 38);
    EXPECT_EQ(orvan_volume_get(), 38);
    EXPECT_EQ(GetIni(kSystemIni, "volume", "bt_music"), "38");
    // The amplifier took boost 0 and stored it.
    EXPECT_EQ(Field(), "0.0");
    ASSERT_FALSE(g_amp.requests.empty());
    EXPECT_EQ(g_amp.requests.back().request, 15u);
    EXPECT_EQ(g_amp.requests.back().arg, 0);
    EXPECT_EQ(GetIni(kSystemIni, "volume", "sub_boost"), "0");
    EXPECT_EQ(DialogPixels(), 0);
    EXPECT_TRUE(FieldIs("0.0", false));
    EXPECT_TRUE(ShowsText(240, 342, 480, 374, 246, 342, "settings:"));
}

TEST_F(FactoryReset, BoostTextStoredWhenTheAmplifierRefuses) {
    g_amp.fail = true;
    Press(kLeft);
    Press(kEnter);
    EXPECT_EQ(GetIni(kSystemIni, "volume", "sub_boost"), "0.0");
}

// ---- the device-name entry ----

class MachName : public Views {
  protected:
    CMachName *View() { return pmplay->m_pmachname; }
    CSoftKeypad *Pad() { return View()->m_psoftkey; }
    void OpenName(const char *stored) {
        SetIni("machname", "names", stored);
        Start(1);
        Open(2);
        ASSERT_NE(View(), nullptr);
        ASSERT_EQ(curmsg.mid, MSG_MACHNAME);
        ASSERT_EQ(curmsg.sid, 1);
    }
    // The keypad's selected key moved to index, by the arrow keys.
    void Select(int index) {
        while (Pad()->m_curkinx < index) Press(kRight);
        while (Pad()->m_curkinx > index) Press(kLeft);
    }
    ::testing::AssertionResult BoxShows(const char *text) {
        return RegionIs(282, 122, 718, 158, Render(282, 122, 718, 158, [&] {
                            pfblcd->FillRect(282, 122, 718, 158, 0);
                            pfblcd->DispString32(286, 123, text, kWhite, 0);
                        }));
    }
};

TEST_F(MachName, OpensWithTheNameTheKeypadAndBothButtons) {
    OpenName("Den");
    EXPECT_EQ(View()->m_instr, "Den");
    EXPECT_EQ(View()->m_charinx, 3);
    EXPECT_EQ(View()->m_focusctl, 2);
    EXPECT_EQ(Pad()->m_curpage, 0);
    EXPECT_EQ(Pad()->m_curkinx, 14);
    EXPECT_TRUE(BoxShows("Den"));
    EXPECT_EQ(Count(280, 120, 720, 122, RGB888toRGB565(127, 127, 127)), 440 * 2);
    EXPECT_TRUE(ShowsText(280, 86, 480, 118, 280, 86, "Name"));
    // Both buttons plain, the keypad's key 14 highlighted.
    EXPECT_TRUE(ButtonIs(240, 168, 240, 48, "Cancel", false));
    EXPECT_TRUE(ButtonIs(530, 168, 240, 48, "Ok", false));
    const KeyInfo &g = Pad()->m_keyinf[0][14];
    EXPECT_EQ(Screen(g.x + 4, g.y + 4), RGB888toRGB565(224, 208, 80));
}

TEST_F(MachName, CursorBlinksWithTheIdleStepAtTheEndOfTheName) {
    OpenName("Den");
    const int x = 284 + 16 * 3;
    pmplay->SysIdle();
    EXPECT_EQ(Count(x, 127, x + 2, 159, kWhite), 2 * 32);
    pmplay->SysIdle();
    EXPECT_EQ(Count(x, 127, x + 2, 159, 0), 2 * 32);
    // Moved left by the keypad's cursor key: the bar follows.
    View()->InputChar(KC_LEFT);
    EXPECT_EQ(View()->m_charinx, 2);
    EXPECT_EQ(Count(x - 16, 127, x - 14, 159, kWhite), 2 * 32);
}

TEST_F(MachName, SixteenCharactersAcceptNoMore) {
    OpenName("ABCDEFGHIJKLMNOP");
    Press(kEnter);  // "g" on the keypad
    EXPECT_EQ(View()->m_instr, "ABCDEFGHIJKLMNOP");
    View()->InputChar(KC_DEL);
    Press(kEnter);
    EXPECT_EQ(View()->m_instr, "ABCDEFGHIJKLMNOg");
    Press(kEnter);
    EXPECT_EQ(View()->m_instr, "ABCDEFGHIJKLMNOg");
    EXPECT_TRUE(BoxShows("ABCDEFGHIJKLMNOg"));
    // Up twice leaves the keypad for the cancel button; right, OK; enter stores.
    Press(kUp, 2);
    EXPECT_EQ(curmsg.sid, 0);
    EXPECT_EQ(View()->m_focusctl, 0);
    Press(kRight);
    EXPECT_EQ(View()->m_focusctl, 1);
    Press(kEnter);
    EXPECT_EQ(GetIni(kSystemIni, "machname", "names"), "ABCDEFGHIJKLMNOg");
    EXPECT_EQ(std::string(machname), "ABCDEFGHIJKLMNOg");
    EXPECT_EQ(curmsg.mid, MSG_SYSLIST);
    EXPECT_EQ(curmsg.sid, 0);
    EXPECT_TRUE(RegionIsBackground(210, 80, 800, 440));
}

TEST_F(MachName, EmptyNameIsStoredEmpty) {
    OpenName("Ab");
    Press(kDown);  // g -> key 23 (z) ... to delete, key 27
    Select(27);
    ASSERT_EQ(Pad()->m_keyinf[0][27].kcode, KC_DEL);
    Press(kEnter, 3);  // the third finds nothing to delete
    EXPECT_EQ(View()->m_instr, "");
    EXPECT_EQ(View()->m_charinx, 0);
    EXPECT_TRUE(BoxShows(""));
    Press(kDown);  // onto "ok"
    ASSERT_EQ(Pad()->m_keyinf[0][Pad()->m_curkinx].kcode, KC_OK);
    Press(kEnter);
    EXPECT_EQ(GetIni(kSystemIni, "machname", "names"), "");
    EXPECT_EQ(std::string(machname), "");
    EXPECT_EQ(curmsg.mid, MSG_SYSLIST);
}

TEST_F(MachName, CancelAndReturnKeepTheStoredName) {
    const struct {
        const char *how;
        std::vector<int> keys;
    } cases[] = {
        {"cancel button", {kUp, kUp, kEnter}},
        {"return on the keypad", {kEsc}},
        {"return on a button", {kUp, kUp, kRight, kEsc}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        SetUp();
        OpenName("Ab");
        Press(kEnter);  // types "g"
        ASSERT_EQ(View()->m_instr, "Abg");
        for (int k : c.keys) Press(k);
        EXPECT_EQ(curmsg.mid, MSG_SYSLIST);
        EXPECT_EQ(curmsg.sid, 0);
        EXPECT_EQ(GetIni(kSystemIni, "machname", "names"), "Ab");
        EXPECT_EQ(std::string(machname), "Ab");
        EXPECT_TRUE(RegionIsBackground(210, 80, 800, 440));
    }
}

TEST_F(MachName, DownFromTheButtonsReturnsToTheKeypadBelowThem) {
    const struct {
        bool digits;
        int button;  // 0 cancel, 1 OK
        int key;
    } cases[] = {{false, 0, 2}, {false, 1, 7}, {true, 0, 1}, {true, 1, 5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.digits) + " " + std::to_string(c.button));
        SetUp();
        OpenName("Ab");
        if (c.digits) {
            Press(kDown, 2);
            Select(29);  // "123"
            Press(kEnter);
            ASSERT_EQ(Pad()->m_curpage, 3);
            Select(0);
        } else {
            Select(0);
        }
        Press(kUp);
        ASSERT_EQ(curmsg.sid, 0);
        if (c.button == 1)
            Press(kRight);
        ASSERT_EQ(View()->m_focusctl, c.button);
        EXPECT_TRUE(ButtonIs(240, 168, 240, 48, "Cancel", c.button == 0));
        EXPECT_TRUE(ButtonIs(530, 168, 240, 48, "Ok", c.button == 1));
        Press(kDown);
        EXPECT_EQ(curmsg.sid, 1);
        EXPECT_EQ(View()->m_focusctl, 2);
        EXPECT_EQ(Pad()->m_curkinx, c.key);
        const KeyInfo &k = Pad()->m_keyinf[Pad()->m_curpage][c.key];
        EXPECT_EQ(Screen(k.x + 4, k.y + 4), RGB888toRGB565(224, 208, 80));
        EXPECT_TRUE(ButtonIs(240, 168, 240, 48, "Cancel", false));
        EXPECT_TRUE(ButtonIs(530, 168, 240, 48, "Ok", false));
    }
}

TEST_F(MachName, EditingStepsOverWholeCharacters) {
    OpenName("Zo\xe5\xae\xa4");  // "Zo" and one Chinese character
    EXPECT_EQ(View()->m_charinx, 5);
    View()->InputChar(KC_LEFT);
    EXPECT_EQ(View()->m_charinx, 2);
    View()->InputChar('x');
    EXPECT_EQ(View()->m_instr, "Zox\xe5\xae\xa4");
    View()->InputChar(KC_RIGHT);
    View()->InputChar(KC_DEL);
    EXPECT_EQ(View()->m_instr, "Zox");
}

// ---- the about page ----

TEST_F(Views, AboutPageInBothLanguages) {
    const struct {
        int language;
        std::vector<int> rows;  // lines of text
    } cases[] = {{1, {128, 208, 288}}, {0, {168, 268}}};
    const unsigned short grey = RGB888toRGB565(127, 127, 127);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        SetUp();
        Start(c.language);
        Open(5);
        ASSERT_EQ(curmsg.mid, MSG_ABOUT);
        int covered = 0;
        for (int y : c.rows) {
            int l, r;
            WhiteSpan(y, y + 32, &l, &r);
            ASSERT_LT(l, r) << "row " << y;
            EXPECT_NEAR((l + r + 1) / 2.0, 500, 16) << "row " << y;
            covered += Count(210, y, 800, y + 32, kWhite);
        }
        // No text outside the lines.
        EXPECT_EQ(Count(210, 80, 800, 440, kWhite), covered);
        EXPECT_EQ(Count(240, 380, 780, 388, grey), 540 * 8);
        Press(kRight);
        Press(kEnter);
        EXPECT_EQ(curmsg.mid, MSG_ABOUT);
        Press(c.language ? kLeft : kEsc);
        EXPECT_EQ(curmsg.mid, MSG_SYSLIST);
        EXPECT_TRUE(RegionIsBackground(210, 80, 800, 440));
    }
}

// The version shown is the installed one, which an update rewrites in the NV
// block; without a block, the built-in one.
TEST_F(Views, AboutPageShowsTheInstalledVersion) {
    const char kPart[] = "/dev/mmcblk0p9";  // eMMC: no erase size to look up
    Start(1);
    Open(5);
    ASSERT_NE(pmplay->m_paboutview, nullptr);
    EXPECT_STREQ(pmplay->m_paboutview->m_tmpbuf, "QX-R58 Music Player V2.2");

    FILE *f = fopen(kPart, "w");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(ftruncate(fileno(f), 0x10000), 0);
    fclose(f);
    nv_info b = {};
    memcpy(b.head, NV_MARK, sizeof NV_MARK);
    memcpy(b.tail, NV_MARK, sizeof NV_MARK);
    snprintf(b.current_version, sizeof b.current_version, "1.10.3");
    for (int language : {1, 0}) {
        SetUp();
        SetIni("nv", "blkname", kPart);
        ASSERT_EQ(orvan_nv_set_nvinfo(&b), 0);
        Start(language);
        Open(5);
        ASSERT_NE(pmplay->m_paboutview, nullptr);
        EXPECT_STREQ(pmplay->m_paboutview->m_tmpbuf,
                     language ? "QX-R58 Music Player V1.10.3" : "QX-R58 网络音乐播放器 V1.10.3");
    }
    unlink(kPart);
}

// ---- the update view ----

std::atomic<int> g_terms{0};
void OnTerm(int) {
    g_terms++;
}

int Reboots() {
    std::string log = ReadFile("/var/run/reboot.log");
    int n = 0;
    for (size_t p = log.find("reboot "); p != std::string::npos; p = log.find("reboot ", p + 1))
        n++;
    return n;
}

class Update : public Views {
  protected:
    void SetUp() override {
        Views::SetUp();
        for (const char *m : {"/mnt/usb", "/mnt/sdcard"}) {
            std::string dir = std::string(m) + "/rootfs";
            unlink((dir + "/zt.ver").c_str());
            rmdir(dir.c_str());
        }
    }
    static void Version(const char *medium, const char *text) {
        std::string dir = std::string(medium) + "/rootfs";
        mkdir(dir.c_str(), 0755);
        WriteFile(dir + "/zt.ver", text);
    }
    CUpdateView *View() { return pmplay->m_pupdateview; }
    void OpenUpdate(int language = 1) {
        Start(language);
        Open(3);
        ASSERT_NE(View(), nullptr);
        ASSERT_EQ(curmsg.mid, MSG_UPDATE);
    }
};

TEST_F(Update, FirstPageExplainsAndOffersNext) {
    OpenUpdate();
    const char *lines[] = {"Extract the upgrade files to the",  "/rootfs directory in the TF card",
                           "or USB disk, Insert the TF card",   "or USB disk to the unit, press ",
                           "'Next' for upgrade. Press'Cancel'", "for abort upgrade"};
    for (int i = 0; i < 6; i++)
        EXPECT_TRUE(ShowsText(210, 88 + 40 * i, 800, 120 + 40 * i, 220, 88 + 40 * i, lines[i]));
    EXPECT_TRUE(RegionIsBackground(210, 328, 800, 370));
    EXPECT_EQ(Count(240, 370, 780, 375, RGB888toRGB565(127, 127, 127)), 540 * 5);
    EXPECT_TRUE(ButtonIs(550, 385, 200, 46, "Next", true));
    EXPECT_TRUE(ButtonIs(260, 385, 200, 46, "Cancel", false));
    Press(kLeft, 2);
    EXPECT_EQ(View()->m_selectbtn, 0);
    EXPECT_TRUE(ButtonIs(550, 385, 200, 46, "Next", false));
    EXPECT_TRUE(ButtonIs(260, 385, 200, 46, "Cancel", true));
    Press(kRight, 2);
    EXPECT_EQ(View()->m_selectbtn, 1);
    Press(kLeft);
    Press(kEnter);  // cancel
    EXPECT_EQ(curmsg.mid, MSG_SYSLIST);
    EXPECT_TRUE(RegionIsBackground(210, 80, 800, 440));
}

TEST_F(Update, SecondPageShowsTheVersionOfTheMediumLookedAtFirst) {
    const struct {
        const char *usb, *card;
        int language;
        const char *line;  // the first line, or the no-file text on its line
        int fileexist;
    } cases[] = {
        {"[VERSION]\nMID=3\nSID=12\n", "[VERSION]\nMID=4\nSID=1\n", 1,
         "Firmware 3.12 is found in the USB\n", 1},
        {nullptr, "[VERSION]\nMID=4\nSID=1\n", 1, "Firmware 4.1 is found in the TF\n", 1},
        {"[VERSION]\nMID=3\nSID=12\n", nullptr, 0, "在USB盘发现固件3.12 \n", 1},
        {nullptr, "[VERSION]\nMID=4\nSID=1\n", 0, "在TF卡发现固件4.1 \n", 1},
        {nullptr, nullptr, 1, "       No find firmware! ", 0},
        {nullptr, nullptr, 0, "         没有发现固件! ", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        SetUp();
        if (c.usb)
            Version("/mnt/usb", c.usb);
        if (c.card)
            Version("/mnt/sdcard", c.card);
        OpenUpdate(c.language);
        Press(kEnter);
        EXPECT_EQ(View()->m_step, 1);
        EXPECT_EQ(View()->m_fileexist, c.fileexist);
        std::string shown = c.line;
        if (!shown.empty() && shown.back() == '\n')
            shown.pop_back();
        if (c.fileexist) {
            EXPECT_EQ(std::string(View()->m_tmpbuf), c.line);
            EXPECT_TRUE(ShowsText(210, 88, 800, 120, 220, 88, shown.c_str()));
            int l, r;
            WhiteSpan(128, 160, &l, &r);
            EXPECT_LT(l, r) << "instructions below the version";
        } else {
            EXPECT_TRUE(ShowsText(210, 168, 800, 200, 220, 168, shown.c_str()));
            EXPECT_TRUE(RegionIsBackground(210, 80, 800, 168));
            EXPECT_TRUE(RegionIsBackground(210, 200, 800, 370));
        }
        // Cancel alone, centred at (500, 408) and focused.
        EXPECT_EQ(View()->m_pcancel_btn->m_rect.x, 400);
        EXPECT_EQ(View()->m_pcancel_btn->m_rect.y, 385);
        EXPECT_TRUE(ButtonIs(400, 385, 200, 46, c.language ? "Cancel" : "放弃", true));
        EXPECT_TRUE(RegionIsBackground(600, 376, 800, 440));
        Press(kRight);
        EXPECT_EQ(View()->m_selectbtn, 0);
        Press(kEnter);
        EXPECT_EQ(curmsg.mid, MSG_SYSLIST);
        EXPECT_TRUE(RegionIsBackground(210, 80, 800, 440));
    }
}

TEST_F(Update, VersionFileWithoutANumberKeepsTheFirstPage) {
    const struct {
        const char *text, *message;
    } cases[] = {
        {"[VERSION]\nSID=12\n",
         "Could not get MID's mid value below VERSION in "
         "/mnt/usb/rootfs/zt.ver.\n"},
        {"[VERSION]\nMID=3\n",
         "Could not get SID's sid value below VERSION in "
         "/mnt/usb/rootfs/zt.ver.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        SetUp();
        Version("/mnt/usb", c.text);
        Version("/mnt/sdcard", "[VERSION]\nMID=4\nSID=1\n");  // not looked at
        OpenUpdate();
        testing::internal::CaptureStdout();
        Press(kEnter);
        fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_EQ(View()->m_step, 0);
        EXPECT_EQ(View()->m_fileexist, 0);
        EXPECT_TRUE(RegionIsBackground(210, 80, 800, 440));
        // The delete key does nothing there; enter tries again.
        Press(kDelete, kRebootPresses);
        EXPECT_EQ(View()->key_delay, 0);
        Version("/mnt/usb", "[VERSION]\nMID=3\nSID=12\n");
        Press(kEnter);
        EXPECT_EQ(View()->m_step, 1);
        EXPECT_EQ(std::string(View()->m_tmpbuf), "Firmware 3.12 is found in the USB\n");
    }
}

TEST_F(Update, TwentyOneDeleteEventsRestartTheDevice) {
    struct sigaction sa {
    }, old{};
    sa.sa_handler = OnTerm;
    sigaction(SIGTERM, &sa, &old);
    // Pressed 21 times, or held: the press and its repeats count alike.
    for (int held : {0, 1}) {
        SCOPED_TRACE(held ? "held" : "pressed");
        SetUp();
        Version("/mnt/usb", "[VERSION]\nMID=3\nSID=12\n");
        OpenUpdate();
        Press(kDelete, 5);  // the first page counts neither presses nor repeats
        Key(kDelete, 1);
        for (int i = 0; i < kRebootPresses; i++) Key(kDelete, 2);
        Key(kDelete, 0);
        Press(kEnter);
        ASSERT_EQ(View()->m_fileexist, 1);
        const int before = Reboots();
        g_terms = 0;
        Press(kDelete, kRebootPresses - 1);
        EXPECT_EQ(View()->key_delay, 20);
        Press(kResetCount);
        EXPECT_EQ(View()->key_delay, 0);
        if (held) {
            Key(kDelete, 1);
            for (int i = 0; i < kRebootPresses - 2; i++) Key(kDelete, 2);
        } else {
            Press(kDelete, kRebootPresses - 1);
        }
        EXPECT_EQ(View()->key_delay, 20);
        EXPECT_EQ(Reboots(), before);
        EXPECT_EQ(g_terms, 0);
        Key(kDelete, held ? 2 : 1);
        EXPECT_EQ(Reboots(), before + 1);
        Key(kDelete, 0);
        for (int i = 0; i < 200 && g_terms == 0; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(g_terms, 1) << "the program that asked is ended";
    }
    sigaction(SIGTERM, &old, nullptr);
}

TEST_F(Update, NoVersionFileNoRestart) {
    OpenUpdate();
    Press(kEnter);
    ASSERT_EQ(View()->m_fileexist, 0);
    const int before = Reboots();
    Press(kDelete, kRebootPresses + 1);
    Key(kDelete, 1);
    for (int i = 0; i < kRebootPresses; i++) Key(kDelete, 2);
    EXPECT_EQ(View()->key_delay, 0);
    EXPECT_EQ(Reboots(), before);
}

}  // namespace
