#include "jukebox/updateview.h"

#include <errno.h>
#include <limits.h>
#include <linux/input-event-codes.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "jukebox/buttonst.h"
#include "jukebox/lcd.h"
#include "jukebox/main.h"
#include "jukebox/syslist.h"
#include "platform/ini.h"

extern char **environ;

namespace {
constexpr int kTextX = 220;
constexpr int kLine[6] = {88, 128, 168, 208, 248, 288};

const char *const kPage1En[] = {
    "Extract the upgrade files to the",  "/rootfs directory in the TF card",
    "or USB disk, Insert the TF card",   "or USB disk to the unit, press ",
    "'Next' for upgrade. Press'Cancel'", "for abort upgrade",
};
const char *const kPage1Zh[] = {
    "把升级文件解压放在TF卡或USB卡的",
    "/rootfs目录, 插入机器, 然后按",
    "'下一步'进入下一步, 按'放弃'放",
    "弃升级",
};
const char *const kPage2En[] = {
    "If you want to update the firmware,", "please hold the 'Delete' key on ",
    "the front panel till the display ",   "become dimming. Otherwise, please ",
    "press 'Cancel' for abort upgrade.",
};
const char *const kPage2Zh[] = {
    "如果要升级固件, 按住面板'Delete'",
    "键直到屏幕变暗, 否则, 按'放弃'放",
    "弃升级",
};

template <size_t N>
void ShowLines(const char *const (&lines)[N], int first, int colour) {
    for (size_t i = 0; i < N && first + (int)i < 6; i++)
        pfblcd->DispString32(kTextX, kLine[first + i], lines[i], colour, 0);
}

// A version number as atoi reads it, kept within int.
int ParseNumber(const char *text) {
    long v = strtol(text, nullptr, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return (int)v;
}
}  // namespace

CUpdateView::CUpdateView()
    : m_pthis(nullptr),
      m_ppWnd(nullptr),
      m_fontcolor(RGB888toRGB565(255, 255, 255)),
      m_linecolor(RGB888toRGB565(127, 127, 127)),
      m_pcancel_btn(new CButtonST),
      m_pnext_btn(new CButtonST),
      key_delay(0),
      m_step(0),
      m_selectbtn(1),
      m_fileexist(0),
      m_mid(0),
      m_sid(0) {
    m_tmpbuf[0] = '\0';
}

CUpdateView::~CUpdateView() {
    delete m_pcancel_btn;
    delete m_pnext_btn;
}

void CUpdateView::Init() {
    Page1Init();
    m_fileexist = 0;
}

void CUpdateView::Page1Init() {
    m_fontcolor = RGB888toRGB565(255, 255, 255);
    m_linecolor = RGB888toRGB565(127, 127, 127);
    if (pfblcd) {
        if (syslange)
            ShowLines(kPage1En, 0, m_fontcolor);
        else
            ShowLines(kPage1Zh, 0, m_fontcolor);
    }
    m_pcancel_btn->CreateButton(260, 385, 200, 46, syslange ? "Cancel" : "放弃");
    m_pnext_btn->CreateButton(550, 385, 200, 46, syslange ? "Next" : "下一步");
    m_pcancel_btn->ShowWindow(0);
    m_pnext_btn->ShowWindow(1);
    if (pfblcd)
        pfblcd->FillRect(240, 370, 780, 375, m_linecolor);
    key_delay = 0;
    m_selectbtn = 1;
    m_step = 0;
}

// MID and SID of a version file; false (with the message) when one is missing.
bool CUpdateView::ReadVersion(const char *path) {
    char buf[ORVAN_INI_VALUE_MAX + 1];
    if (orvan_ini_getkey(path, "VERSION", "MID", buf) != 0) {
        printf("Could not get %s's mid value below %s in %s.\n", "MID", "VERSION", path);
        return false;
    }
    m_mid = ParseNumber(buf);
    if (orvan_ini_getkey(path, "VERSION", "SID", buf) != 0) {
        printf("Could not get %s's sid value below %s in %s.\n", "SID", "VERSION", path);
        return false;
    }
    m_sid = ParseNumber(buf);
    return true;
}

void CUpdateView::Page2Init() {
    if (pfblcd)
        pfblcd->DispMem(bkbmp, 210, 80, kLcdWidth, 440);
    m_fontcolor = RGB888toRGB565(255, 255, 255);
    m_linecolor = RGB888toRGB565(127, 127, 127);
    // The USB stick is looked at first.
    const char *path = nullptr;
    const char *en = nullptr, *zh = nullptr;
    if (access(kUsbVersionFile, F_OK) == 0) {
        path = kUsbVersionFile;
        en = "Firmware %d.%d is found in the USB\n";
        zh = "在USB盘发现固件%d.%d \n";
    } else if (access(kCardVersionFile, F_OK) == 0) {
        path = kCardVersionFile;
        en = "Firmware %d.%d is found in the TF\n";
        zh = "在TF卡发现固件%d.%d \n";
    }
    if (path) {
        // Without both numbers the area stays empty and the first page's
        // state is kept: enter tries again.
        if (!ReadVersion(path))
            return;
        m_fileexist = 1;
        snprintf(m_tmpbuf, sizeof m_tmpbuf, syslange ? en : zh, m_mid, m_sid);
        if (pfblcd) {
            // The line ends in a line break, which is not drawn.
            char line[sizeof m_tmpbuf];
            snprintf(line, sizeof line, "%.*s", (int)strcspn(m_tmpbuf, "\n"), m_tmpbuf);
            pfblcd->DispString32(kTextX, kLine[0], line, m_fontcolor, 0);
            if (syslange)
                ShowLines(kPage2En, 1, m_fontcolor);
            else
                ShowLines(kPage2Zh, 1, m_fontcolor);
        }
    } else {
        m_fileexist = 0;
        if (pfblcd)
            pfblcd->DispString32(kTextX, kLine[2],
                                 syslange ? "       No find firmware! " : "         没有发现固件! ",
                                 m_fontcolor, 0);
    }
    if (pfblcd)
        pfblcd->FillRect(240, 370, 780, 375, m_linecolor);
    key_delay = 0;
    m_pcancel_btn->SetPos(500, 408);
    m_pcancel_btn->ShowWindow(1);
    m_selectbtn = 0;
    m_step = 1;
}

void CUpdateView::UpdateItems() {
    m_pcancel_btn->ShowWindow(m_selectbtn == 0);
    m_pnext_btn->ShowWindow(m_selectbtn == 1);
}

void CUpdateView::KeyLeftEvent() {
    if (m_step != 0) {
        m_selectbtn = 0;
        return;
    }
    if (m_selectbtn > 0)
        m_selectbtn--;
    UpdateItems();
}

void CUpdateView::KeyRightEvent() {
    if (m_step != 0) {
        m_selectbtn = 0;
        return;
    }
    if (m_selectbtn < 1)
        m_selectbtn++;
    UpdateItems();
}

void CUpdateView::ButtonEvent() {
    if (m_step == 0 && m_selectbtn == 1)
        Page2Init();
    else
        Leave();
}

void CUpdateView::Leave() {
    BackToSysList();
}

// The restart into the update: the device goes down and this program with it.
void CUpdateView::Reboot() {
    char name[] = "reboot";
    char *argv[] = {name, nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, name, nullptr, nullptr, argv, environ) != 0) {
        printf("reboot: %s\n", strerror(errno));
        return;
    }
    int st;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
}

void CUpdateView::KeyProc(int key, int value) {
    // The page asks the user to hold Delete: its repeats count as presses.
    const bool held_delete = key == KEY_P && value == 2;
    if (value != 1 && !held_delete)
        return;
    switch (key) {
        case KEY_LEFT:
            KeyLeftEvent();
            break;
        case KEY_RIGHT:
            KeyRightEvent();
            break;
        case KEY_F12:
            ButtonEvent();
            break;
        case 24:
            key_delay = 0;
            break;
        case KEY_P:  // 25, the front panel's delete key
            if (m_step == 1 && m_fileexist == 1 && ++key_delay == kRebootPresses)
                Reboot();
            break;
        case KEY_ESC:
            Leave();
            break;
        default:
            break;
    }
}
