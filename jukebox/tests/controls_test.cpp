// Controls, question boxes, delete dialogs and the system screen on the
// file-backed panel of the sandbox, with the application's own pictures and
// fonts: their looks region by region, their keys and their answers.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "jukebox/buttoninfo.h"
#include "jukebox/buttonst.h"
#include "jukebox/checkbox.h"
#include "jukebox/comfirmdlg.h"
#include "jukebox/edit.h"
#include "jukebox/favdlg.h"
#include "jukebox/lcd.h"
#include "jukebox/main.h"
#include "jukebox/mediaplay.h"
#include "jukebox/mmcdlg.h"
#include "jukebox/msgdlg.h"
#include "jukebox/syslist.h"
#include "jukebox/tests/app.h"
#include "jukebox/tests/screen.h"

namespace {

// With JUKEBOX_SHOT_DIR set, the frame is kept there for a look with fbshot.
void Shot(const char *name) {
    const char *dir = getenv("JUKEBOX_SHOT_DIR");
    if (dir == nullptr)
        return;
    std::string p = std::string(dir) + "/" + name + ".raw";
    FILE *f = fopen(p.c_str(), "wb");
    if (f) {
        fwrite(pfblcd->m_pfbmem, 2, kLcdPixels, f);
        fclose(f);
    }
}

struct Owner : CWnd {
    void IDYes() override { calls += "yes "; }
    void IDNo() override { calls += "no "; }
    void IDCancel() override { calls += "cancel "; }
    void DelFile() override { calls += "delfile "; }
    void DelList() override { calls += "dellist "; }
    std::string calls;
};

class Controls : public testing::Test {
  protected:
    static void SetUpTestSuite() { SetUpProcess(); }
    void SetUp() override {
        syslange = 1;
        pfblcd->DispMem(bkbmp, 0, 0, kLcdWidth, kLcdHeight);
        curmsg = {0, 0};
    }
};

TEST_F(Controls, ButtonSTLooks) {
    CButtonST b;
    b.CreateButton(100, 100, 180, 50, "OK");
    b.ShowWindow(0);
    const unsigned short line = C(95, 95, 95);
    for (auto [x, y] : {std::pair{100, 100}, {101, 125}, {279, 149}, {278, 120}, {150, 148}})
        EXPECT_EQ(Screen(x, y), line) << x << "," << y;
    EXPECT_EQ(Count(102, 102, 278, 148, 0) + Count(102, 102, 278, 148, C(255, 255, 255)),
              176 * 46);                                         // black face, white caption
    EXPECT_GT(Count(174, 109, 206, 141, C(255, 255, 255)), 20);  // "OK" about x 190, y 109
    EXPECT_EQ(Count(102, 102, 170, 148, C(255, 255, 255)), 0);
    EXPECT_TRUE(RegionIsBackground(280, 100, 300, 150));
    Shot("buttonst_normal");

    b.ShowWindow(1);
    // The gradient runs over the whole rectangle, border included.
    for (int i : {0, 1, 45, 90, 179})
        for (int y : {100, 101, 104, 149})
            EXPECT_EQ(Screen(100 + i, y), C(i, i, 255)) << "column " << i << " row " << y;
    EXPECT_GT(Count(174, 109, 206, 141, 0), 20);  // the caption in black
    EXPECT_TRUE(RegionIsBackground(280, 100, 300, 150));
    Shot("buttonst_focused");

    // Captions are cut to their field; the centre moves the rectangle.
    b.SetCaptions("0123456789012345678901234567890123456789");
    EXPECT_EQ(strlen(b.m_captions), 31u);
    CButtonST c;
    c.CreateButton(0, 0, 100, 50, std::string(32, 'x').c_str());
    EXPECT_EQ(std::string(c.m_captions), std::string(31, 'x'));
    EXPECT_EQ(c.pcaptions, c.m_captions);
    c.SetPos(400, 240);
    EXPECT_EQ(c.m_rect.x, 350);
    EXPECT_EQ(c.m_rect.y, 215);
    EXPECT_EQ(c.m_rect.width, 100);
    EXPECT_EQ(c.m_rect.high, 50);
}

TEST_F(Controls, ButtonInfoLooks) {
    CButtonInfo b;
    b.CreateButton(300, 200, 204, 50, "Setup");
    EXPECT_EQ(b.m_linecolor, C(47, 47, 223));
    b.ShowWindow(0);
    const unsigned short shades[3] = {C(95, 175, 175), C(79, 191, 191), C(63, 207, 207)};
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(Screen(300 + k, 230), shades[k]) << "left edge " << k;
        EXPECT_EQ(Screen(320, 200 + k), shades[k]) << "top edge " << k;
    }
    EXPECT_EQ(Screen(310, 205), C(166, 203, 255));
    EXPECT_EQ(Screen(503, 205), C(166, 203, 255));  // the face reaches the right edge
    EXPECT_EQ(b.m_linecolor, C(47, 79, 79));
    EXPECT_EQ(Screen(320, 249), b.m_linecolor);
    EXPECT_GT(Count(350, 209, 460, 241, 0), 30);
    Shot("buttoninfo_normal");

    b.ShowWindow(1);
    const unsigned short lit[3] = {C(175, 175, 95), C(159, 159, 79), C(143, 143, 63)};
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(Screen(300 + k, 230), lit[k]) << "left edge " << k;
        EXPECT_EQ(Screen(320, 200 + k), lit[k]) << "top edge " << k;
        EXPECT_EQ(Screen(503 - k, 230), C(79, 79, 31)) << "right edge " << k;
        EXPECT_EQ(Screen(320, 249 - k), C(79, 79, 31)) << "bottom edge " << k;
    }
    for (int i : {3, 10, 100, 200})
        EXPECT_EQ(Screen(300 + i, 205), C(i * 180 / 204, i * 180 / 204, 255)) << i;
    EXPECT_GT(Count(350, 209, 460, 241, 0), 30);
    EXPECT_TRUE(RegionIsBackground(504, 200, 520, 250));
    Shot("buttoninfo_focused");
}

TEST_F(Controls, CheckBoxLooks) {
    char caption[] = "Bass boost";
    CCheckBox box;
    box.CreateBox(100, 300, 40, 40, caption);
    EXPECT_EQ(box.pcaptions, caption);  // not copied
    struct Case {
        int focused;
        bool checked;
        unsigned short inside;
    } cases[] = {{0, false, C(31, 31, 31)},
                 {1, false, C(224, 208, 80)},
                 {0, true, C(31, 31, 31)},
                 {1, true, C(224, 208, 80)}};
    const unsigned short *yes = pngicons32 + 3 * 32 * 32;
    for (const Case &c : cases) {
        pfblcd->DispMem(bkbmp, 0, 0, kLcdWidth, kLcdHeight);
        box.checked = c.checked;
        box.ShowWindow(c.focused);
        EXPECT_EQ(Screen(100, 300), C(127, 127, 127));
        EXPECT_EQ(Screen(139, 339), C(127, 127, 127));
        EXPECT_EQ(Screen(137, 337), c.inside);  // outside the 32-pixel icon
        int icon = 0, mismatches = 0;
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 32; x++) {
                const unsigned short p = yes[y * 32 + x];
                const bool see_through = p == 0 || p == 0x00FF;
                const unsigned short want = c.checked && !see_through ? p : c.inside;
                mismatches += Screen(102 + x, 302 + y) != want;
                icon += !see_through;
            }
        EXPECT_EQ(mismatches, 0) << c.focused << c.checked;
        ASSERT_GT(icon, 50);                                         // the picture was loaded
        EXPECT_GT(Count(146, 304, 306, 336, C(255, 255, 255)), 50);  // caption at x + w + 6
        EXPECT_EQ(Count(140, 300, 146, 340, C(255, 255, 255)), 0);
    }
    Shot("checkbox_checked_focused");
}

TEST_F(Controls, EditLooks) {
    CEdit e;
    e.CreateEdit(100, 100, 200, 50, "12");
    e.ShowWindow(0);
    EXPECT_EQ(Screen(100, 100), C(95, 95, 95));
    EXPECT_EQ(Screen(101, 148), C(95, 95, 95));
    EXPECT_EQ(Screen(102, 120), bkbmp[120 * kLcdWidth + 102]);  // the ring between
    EXPECT_EQ(Screen(104, 104), C(255, 255, 255));
    EXPECT_GT(Count(184, 109, 216, 141, 0), 20);
    Shot("edit_normal");
    e.ShowWindow(1);
    EXPECT_EQ(Screen(104, 104), C(224, 208, 80));
    EXPECT_GT(Count(184, 109, 216, 141, 0), 20);
    EXPECT_EQ(Count(103, 103, 297, 147, C(255, 255, 255)), 0);
    e.SetText(std::string(40, '9').c_str());
    EXPECT_EQ(strlen(e.buftext), 31u);
    e.SetPos(400, 300);
    EXPECT_EQ(e.m_rect.x, 300);
    EXPECT_EQ(e.m_rect.y, 275);
}

struct KeyCase {
    std::vector<int> keys;
    const char *calls;
    int mid;  // curmsg afterwards
};

template <class Dlg>
void RunKeys(Dlg &dlg, Owner &owner, const std::vector<int> &keys) {
    owner.calls.clear();
    for (int k : keys) {
        dlg.KeyProc(k, 0);  // releases and repeats do nothing
        dlg.KeyProc(k, 2);
        dlg.KeyProc(k, 1);
    }
}

// Each case from the question shown afresh over screen mid's sub-id 1: what
// the owner was told and the screen id afterwards.
template <class Dlg, size_t N>
void AnswerCases(Dlg &dlg, Owner &owner, int mid, const KeyCase (&cases)[N]) {
    for (const KeyCase &c : cases) {
        dlg.ShowDlg();
        curmsg = {mid + 1, 1};
        RunKeys(dlg, owner, c.keys);
        EXPECT_EQ(owner.calls, c.calls) << c.keys.size() << " keys, first " << c.keys[0];
        EXPECT_EQ(curmsg.mid, c.mid);
    }
}

TEST_F(Controls, MsgDlgOpensUpwardsLowOnTheScreen) {
    struct Case {
        int y, top;
    } cases[] = {{300, 300}, {301, 301 - 140 + 40}, {80, 80}};
    for (const Case &c : cases) {
        pfblcd->DispMem(bkbmp, 0, 0, kLcdWidth, kLcdHeight);
        CMsgDlg dlg;
        dlg.CreateDlg(250, c.y, 300, 140, "Remove it?");
        EXPECT_EQ(dlg.m_rect.y, c.top) << c.y;
        EXPECT_EQ(dlg.m_listinx, 1);
        const int t = c.top;
        EXPECT_EQ(Screen(250, t), C(127, 255, 255));
        EXPECT_EQ(Screen(549, t + 139), C(127, 255, 255));
        EXPECT_EQ(Screen(252, t + 20), C(31, 63, 63));
        EXPECT_EQ(Screen(400, t + 48), C(127, 255, 255));  // separator
        EXPECT_GT(Count(300, t + 4, 500, t + 36, C(255, 255, 255)), 50);
        EXPECT_EQ(Screen(250, t + 60), C(95, 175, 175));   // yes, normal
        EXPECT_EQ(Screen(250, t + 105), C(175, 175, 95));  // no, focused
        EXPECT_TRUE(RegionIsBackground(250, t - 10, 550, t));
    }
    Shot("msgdlg_301");
}

TEST_F(Controls, MsgDlgAnswers) {
    const KeyCase cases[] = {
        {{KEY_F12}, "no ", MSG_FAVEDIT},
        {{KEY_UP, KEY_F12}, "yes ", MSG_FAVEDIT},
        {{KEY_UP, KEY_DOWN, KEY_F1}, "no ", MSG_FAVEDIT},
        {{KEY_UP, KEY_UP, KEY_F1}, "yes ", MSG_FAVEDIT},
        {{KEY_DOWN, KEY_DOWN, KEY_F12}, "no ", MSG_FAVEDIT},
        {{KEY_UP, KEY_LEFT}, "no ", MSG_FAVEDIT},
        {{KEY_UP, KEY_ESC}, "no ", MSG_FAVEDIT},
        {{KEY_UP, KEY_RIGHT, KEY_F12}, "yes ", MSG_FAVEDIT},
        {{KEY_UP, KEY_RIGHT}, "", 0x1234},
    };
    for (const KeyCase &c : cases) {
        Owner owner;
        CMsgDlg dlg;
        dlg.m_ppWnd = &owner;
        dlg.CreateDlg(250, 200, 300, 140, "Remove it?");
        curmsg = {0x1234, 1};
        RunKeys(dlg, owner, c.keys);
        EXPECT_EQ(owner.calls, c.calls) << c.keys.size() << " keys, first " << c.keys[0];
        EXPECT_EQ(curmsg.mid, c.mid);
        if (c.mid == MSG_FAVEDIT) {
            EXPECT_EQ(curmsg.sid, 0);
        }
    }
    // The selection is drawn: up focuses yes.
    Owner owner;
    CMsgDlg dlg;
    dlg.m_ppWnd = &owner;
    dlg.CreateDlg(250, 200, 300, 140, "Remove it?");
    dlg.KeyProc(KEY_UP, 1);
    EXPECT_EQ(Screen(250, 260), C(175, 175, 95));
    EXPECT_EQ(Screen(250, 305), C(95, 175, 175));
    Shot("msgdlg_yes");
}

TEST_F(Controls, ComfirmDlgLooksAndAnswers) {
    Owner owner;
    CComfirmDlg dlg;
    dlg.m_ppWnd = &owner;
    dlg.m_parentid = MSG_SETUP;
    dlg.CreateDlg();
    dlg.ShowDlg();
    EXPECT_EQ(dlg.m_selectbtn, 1);
    EXPECT_EQ(Screen(280, 110), C(95, 111, 31));
    EXPECT_EQ(Screen(280, 300), C(63, 47, 63));
    EXPECT_EQ(Screen(270, 100), C(175, 175, 127));
    EXPECT_EQ(Screen(769, 379), C(175, 175, 127));
    EXPECT_EQ(Screen(600, 151), C(175, 175, 127));
    EXPECT_GT(Count(330, 104, 730, 136, C(255, 255, 255)), 200);
    EXPECT_EQ(Screen(341, 326), C(95, 95, 95));  // yes: normal border
    EXPECT_EQ(Screen(591, 326), C(1, 1, 255));   // no: focused gradient
    Shot("comfirmdlg_en");
    const KeyCase cases[] = {
        {{KEY_F12}, "cancel ", MSG_SETUP + 1},
        {{KEY_LEFT, KEY_F12}, "delfile ", MSG_SETUP + 1},
        {{KEY_LEFT, KEY_LEFT, KEY_F1}, "delfile ", MSG_SETUP + 1},
        {{KEY_LEFT, KEY_RIGHT, KEY_F12}, "cancel ", MSG_SETUP + 1},
        {{KEY_RIGHT, KEY_RIGHT, KEY_F12}, "cancel ", MSG_SETUP + 1},
        {{KEY_LEFT, KEY_UP, KEY_DOWN, KEY_F12}, "delfile ", MSG_SETUP + 1},
        {{KEY_LEFT, KEY_ESC}, "", MSG_SETUP},
    };
    AnswerCases(dlg, owner, MSG_SETUP, cases);
    dlg.ShowDlg();
    dlg.KeyProc(KEY_LEFT, 1);
    EXPECT_EQ(Screen(341, 326), C(1, 1, 255));
    EXPECT_EQ(Screen(591, 326), C(95, 95, 95));
    syslange = 0;
    dlg.CreateDlg();
    dlg.ShowDlg();
    EXPECT_STREQ(dlg.m_pyes_btn->m_captions, "是");
    EXPECT_GT(Count(420, 106, 640, 138, C(255, 255, 255)), 200);
    Shot("comfirmdlg_zh");
}

TEST_F(Controls, MmcDlgLooksAndAnswers) {
    Owner owner;
    CMmcDlg dlg;
    dlg.m_ppWnd = &owner;
    dlg.m_parentid = MSG_MMCPLAY;
    dlg.CreateDlg();
    dlg.ShowDlg();
    EXPECT_EQ(Screen(190, 110), C(95, 111, 31));
    EXPECT_EQ(Screen(190, 300), C(63, 47, 63));
    EXPECT_EQ(Screen(180, 100), C(175, 175, 127));
    EXPECT_EQ(Screen(679, 379), C(175, 175, 127));
    EXPECT_EQ(Screen(400, 151), C(175, 175, 127));
    EXPECT_GT(Count(360, 104, 520, 136, C(255, 255, 255)), 100);  // "Delete it?"
    EXPECT_GT(Count(244, 174, 580, 206, C(255, 255, 255)), 200);
    EXPECT_GT(Count(244, 234, 420, 266, C(255, 255, 255)), 100);
    EXPECT_EQ(Screen(251, 326), C(95, 95, 95));  // "Remove" normal
    EXPECT_EQ(Screen(501, 326), C(1, 1, 255));   // "No" preselected
    EXPECT_TRUE(RegionIsBackground(100, 100, 180, 380));
    Shot("mmcdlg_en");
    const KeyCase cases[] = {
        {{KEY_F12}, "cancel ", MSG_MMCPLAY + 1},
        {{KEY_LEFT, KEY_F12}, "delfile ", MSG_MMCPLAY + 1},
        {{KEY_LEFT, KEY_LEFT, KEY_F1}, "delfile ", MSG_MMCPLAY + 1},
        {{KEY_LEFT, KEY_RIGHT, KEY_F1}, "cancel ", MSG_MMCPLAY + 1},
        {{KEY_LEFT, KEY_UP, KEY_DOWN, KEY_F12}, "delfile ", MSG_MMCPLAY + 1},
        {{KEY_LEFT, KEY_ESC}, "cancel ", MSG_MMCPLAY},
    };
    AnswerCases(dlg, owner, MSG_MMCPLAY, cases);
    syslange = 0;
    pfblcd->DispMem(bkbmp, 0, 0, kLcdWidth, kLcdHeight);
    dlg.CreateDlg();
    dlg.ShowDlg();
    EXPECT_STREQ(dlg.m_pyes_btn->m_captions, "移除");
    EXPECT_GT(Count(268, 204, 588, 236, C(255, 255, 255)), 200);
    EXPECT_EQ(Count(244, 174, 580, 200, C(255, 255, 255)), 0);
    Shot("mmcdlg_zh");
}

TEST_F(Controls, FavDlgLooksAndAnswers) {
    Owner owner;
    CFavDlg dlg;
    dlg.m_ppWnd = &owner;
    dlg.m_parentid = MSG_FAVPLAY;
    dlg.CreateDlg();
    dlg.ShowDlg();
    EXPECT_EQ(dlg.m_selectbtn, 2);
    EXPECT_EQ(Screen(190, 110), C(95, 111, 31));
    EXPECT_EQ(Screen(190, 390), C(63, 47, 63));
    EXPECT_EQ(Screen(679, 399), C(175, 175, 127));
    EXPECT_EQ(Screen(201, 346), C(95, 95, 95));
    EXPECT_EQ(Screen(381, 346), C(95, 95, 95));
    EXPECT_EQ(Screen(561, 346), C(1, 1, 255));
    for (int y : {162, 202, 262, 302}) EXPECT_GT(Count(184, y, 600, y + 32, C(255, 255, 255)), 100);
    Shot("favdlg_en");
    const KeyCase cases[] = {
        {{KEY_F12}, "cancel ", MSG_FAVPLAY + 1},
        {{KEY_LEFT, KEY_F12}, "dellist ", MSG_FAVPLAY + 1},
        {{KEY_LEFT, KEY_LEFT, KEY_F12}, "delfile ", MSG_FAVPLAY + 1},
        {{KEY_LEFT, KEY_LEFT, KEY_LEFT, KEY_F1}, "delfile ", MSG_FAVPLAY + 1},
        {{KEY_RIGHT, KEY_F12}, "cancel ", MSG_FAVPLAY + 1},
        {{KEY_LEFT, KEY_LEFT, KEY_RIGHT, KEY_F1}, "dellist ", MSG_FAVPLAY + 1},
        {{KEY_LEFT, KEY_ESC}, "", MSG_FAVPLAY},
    };
    AnswerCases(dlg, owner, MSG_FAVPLAY, cases);
    dlg.ShowDlg();
    dlg.KeyProc(KEY_LEFT, 1);
    EXPECT_EQ(Screen(381, 346), C(1, 1, 255));
    EXPECT_EQ(Screen(561, 346), C(95, 95, 95));
    syslange = 0;
    pfblcd->DispMem(bkbmp, 0, 0, kLcdWidth, kLcdHeight);
    dlg.CreateDlg();
    dlg.ShowDlg();
    Shot("favdlg_zh");
}

class SysList : public Controls {
  protected:
    void Open() {
        pfblcd->DispMem(bkbmp, 0, 0, kLcdWidth, kLcdHeight);
        pmplay->m_curselect = pmplay->m_menu1inx = 5;
        curmsg = {MSG_SYSLIST, 0};
        pmplay->OpenSysList();
    }
    CSysList *list() { return pmplay->m_psyslist; }
    void Press(int key) {
        pmplay->KeyProc(key, 1);
        pmplay->KeyProc(key, 0);
    }
};

TEST_F(SysList, LooksAndMoves) {
    Open();
    EXPECT_EQ(list()->m_currow, 0);
    EXPECT_EQ(list()->m_linewidth, 1);
    EXPECT_EQ(Screen(2, 90), C(175, 175, 95));  // entry 0 highlighted
    for (int i = 1; i < 6; i++) EXPECT_EQ(Screen(2, 90 + 50 * i), C(95, 175, 175)) << i;
    EXPECT_EQ(Count(206, 80, 210, 440, C(118, 114, 121)), 4 * 360);
    EXPECT_EQ(Count(0, 440, 800, 442, C(118, 114, 121)), 1600);
    EXPECT_STREQ(list()->m_tmpstr, "Wifi setup");
    EXPECT_GT(Count(4, 444, 200, 476, C(255, 255, 255)), 50);
    EXPECT_TRUE(RegionIsBackground(210, 82, 800, 440));
    Shot("syslist_en");

    const auto before = Grab(0, 80, 800, 480);
    Press(KEY_UP);  // the first entry: nothing changes
    EXPECT_EQ(list()->m_currow, 0);
    EXPECT_EQ(Grab(0, 80, 800, 480), before);
    struct Step {
        int key, row;
        const char *tip;
    } steps[] = {
        {KEY_DOWN, 1, "Edit favorite"},  {KEY_F10, 2, "Device name"},
        {KEY_DOWN, 3, "Update system "}, {KEY_DOWN, 4, "System setup"},
        {KEY_DOWN, 5, "About"},          {KEY_DOWN, 5, "About"},
        {KEY_F10, 5, "About"},           {KEY_F9, 4, "System setup"},
        {KEY_UP, 3, "Update system "},   {KEY_F1, 3, "Update system "},
    };
    for (const Step &s : steps) {
        Press(s.key);
        EXPECT_EQ(list()->m_currow, s.row) << s.key;
        EXPECT_STREQ(list()->m_tmpstr, s.tip) << s.key;
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(Screen(2, 90 + 50 * i), i == s.row ? C(175, 175, 95) : C(95, 175, 175));
        EXPECT_EQ(curmsg.mid, MSG_SYSLIST);
    }
    // Keys while a dialog of the screen has them are not the list's.
    curmsg = {MSG_SYSLIST, 1};
    Press(KEY_DOWN);
    EXPECT_EQ(list()->m_currow, 3);
    curmsg = {MSG_SYSLIST, 0};

    syslange = 0;
    list()->UpdateCap();
    EXPECT_STREQ(list()->m_pwifibtn->m_captions, "wifi设置");
    EXPECT_STREQ(list()->m_paboutbtn->m_captions, "关于本机");
    list()->Reflash();
    EXPECT_STREQ(list()->m_tmpstr, "固件更新");
    Shot("syslist_zh");
}

TEST_F(SysList, EntriesOpenTheirViews) {
    struct Case {
        int row, key;
        int mid, sid;
    } cases[] = {
        {0, KEY_F12, MSG_WIFIVIEW, 0}, {1, KEY_RIGHT, MSG_FAVEDIT, 0},
        {2, KEY_F12, MSG_MACHNAME, 1}, {3, KEY_RIGHT, MSG_UPDATE, 0},
        {4, KEY_F12, MSG_SETUP, 0},    {5, KEY_RIGHT, MSG_ABOUT, 0},
    };
    for (const Case &c : cases) {
        Open();
        for (int i = 0; i < c.row; i++) Press(KEY_DOWN);
        Press(c.key);
        EXPECT_EQ(curmsg.mid, c.mid) << c.row;
        EXPECT_EQ(curmsg.sid, c.sid) << c.row;
        EXPECT_EQ(list()->m_menu1inx, c.row);
        pmplay->DeleteObj(c.mid);
        pmplay->FreeWifiSetup();
        pmplay->FreeMachName();
    }
    EXPECT_EQ(pmplay->m_pfavedit, nullptr);
}

TEST_F(SysList, LeftReturnsHome) {
    Open();
    Press(KEY_DOWN);
    Press(KEY_LEFT);
    EXPECT_EQ(curmsg.mid, MSG_HOME);
    EXPECT_EQ(curmsg.sid, 0);
    EXPECT_TRUE(RegionIsBackground(0, 82, 800, 440));
    EXPECT_STREQ(pmplay->m_tmpstr, "Options");
    Shot("syslist_left_home");
    Press(KEY_DOWN);  // no longer the list's
    EXPECT_EQ(list()->m_currow, 1);
}

}  // namespace
