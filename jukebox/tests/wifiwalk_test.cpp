// The real program in the device sandbox with its own network, walked
// through the Wi-Fi screens by keys sent through the event service (as the
// front panel sends them), against the sandbox's netmgrd and its simulated
// radio: the scan list, a password typed on the keypad, the join, and the
// switch to access-point mode. Each screen is kept as a picture.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "jukebox/lcd.h"
#include "jukebox/tests/program.h"
#include "platform/ini.h"

namespace {

const char *const kIni = "/usr/data/system.ini";
const int kUp = 103, kDown = 108, kLeft = 105, kRight = 106, kEnter = 88, kReturn = 1;

// The screen now, kept as a picture beside the build and named in the output.
void Shot(const char *name) {
    std::string dir = SCREENS_DIR;
    mkdir(dir.substr(0, dir.rfind('/')).c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    std::string path = std::string(SCREENS_DIR) + "/" + name + ".png";
    ASSERT_EQ(RunTool({"fbshot", path}), 0);
    printf("screen %s: %s\n", name, path.c_str());
    ASSERT_EQ(LoadPng(g_shot, path.c_str()), 0);
}

unsigned short C(int r, int g, int b) {
    return RGB888toRGB565((unsigned char)r, (unsigned char)g, (unsigned char)b);
}

int RowY(int row) {
    return 139 + 43 * row;
}
bool RowHighlighted(int row) {
    return Count(210, RowY(row) + 1, 230, RowY(row) + 42, C(80, 80, 16)) == 20 * 41;
}
int RowInk(int row) {
    return Count(230, RowY(row) + 6, 720, RowY(row) + 38, 0xFFFF);
}
bool RowMarked(int row) {
    return Count(730, RowY(row) + 6, 746, RowY(row) + 38, 0xFFFF) > 10;
}

// The keypad's selection as the keys move it, for typing by left and right.
struct Keypad {
    int cur = 14;  // g, where the entry starts
    void Tap(int index) {
        for (; cur < index; cur++) Press(kRight);
        for (; cur > index; cur--) Press(kLeft);
        Press(kEnter);
    }
};

TEST(WifiWalk, ScanJoinAndAccessPoint) {
    ASSERT_EQ(orvan_ini_setkey(kIni, "system", "language", "1"), 0);
    ASSERT_EQ(orvan_ini_setkey(kIni, "machname", "names", "Walkman"), 0);
    pid_t pid = StartProgram();
    ASSERT_TRUE(WaitFor([&] { return Ready(pid); })) << ReadFile(kOut);

    Press(37);      // the settings key: the system list
    Press(kEnter);  // its first entry, Wi-Fi
    Shot("wifi-mode");
    EXPECT_EQ(g_shot[86 * kLcdWidth + 240 + 90], C(67, 67, 255)) << "Net mode focused";
    EXPECT_GT(Count(280, 156, 700, 188, 0xFFFF), 100) << "help text";

    Press(kEnter);  // Net mode: the scan
    Shot("wifi-list");
    EXPECT_TRUE(RowHighlighted(0));
    for (int r = 0; r < 7; r++) EXPECT_GT(RowInk(r), 50) << "row " << r;
    for (int r = 1; r < 7; r++) EXPECT_FALSE(RowHighlighted(r)) << r;
    Press(kDown, 7);  // past row 6: the list scrolls
    Shot("wifi-list-scrolled");
    EXPECT_TRUE(RowHighlighted(6));
    EXPECT_FALSE(RowHighlighted(5));
    Press(kUp, 7);  // back to the first entry on row 0
    Shot("wifi-list-top");
    EXPECT_TRUE(RowHighlighted(0));

    // The strongest network (Orvan-Home), its password on the keypad.
    Press(kEnter);
    Shot("wifi-passwd");
    EXPECT_EQ(g_shot[281 * kLcdWidth + 485], C(224, 208, 80)) << "g selected";
    EXPECT_GT(Count(300, 80, 700, 125, 0xFFFF), 100) << "the network's name";
    Keypad k;
    for (int i : {8, 3, 23, 10, 25, 32, 15, 8, 26, 2, 32}) k.Tap(i);  // "orvan-home-"
    k.Tap(29);                                                        // the digits
    k.cur = 14;
    for (int i : {4, 2, 4, 6}) k.Tap(i);  // "2024"
    Shot("wifi-passwd-typed");
    EXPECT_GT(Count(266, 128, 266 + 15 * 16, 160, 0xFFFF), 15 * 20) << "fifteen stars";
    EXPECT_EQ(Count(266 + 15 * 16 + 4, 128, 628, 160, 0xFFFF), 0);
    k.Tap(20);  // ok: the station request, the join, the list again
    ASSERT_TRUE(WaitFor([] {
        Shot("wifi-joined");
        return RowHighlighted(0) && RowMarked(0);
    })) << ReadFile(kOut);
    EXPECT_FALSE(RowMarked(1));
    std::vector<unsigned short> sta_cell;
    for (int y = 445; y < 477; y++)
        for (int x = 764; x < 796; x++) sta_cell.push_back(g_shot[y * kLcdWidth + x]);
    EXPECT_EQ(ReadFile(kOut).find("orvan-home-2024"), std::string::npos) << "password printed";

    // Back to the mode screen, then access-point mode.
    Press(kReturn);
    Press(kRight);
    Press(kEnter);
    ASSERT_TRUE(WaitFor([] {
        char buf[ORVAN_INI_VALUE_MAX + 1];
        return orvan_ini_getkey(kIni, "netstatus", "netmode", buf) == 0 && strcmp(buf, "0") == 0;
    })) << ReadFile(kOut);
    Shot("wifi-ap");
    EXPECT_EQ(g_shot[86 * kLcdWidth + 530 + 90], C(67, 67, 255)) << "AP mode focused";
    std::vector<unsigned short> ap_cell;
    for (int y = 445; y < 477; y++)
        for (int x = 764; x < 796; x++) ap_cell.push_back(g_shot[y * kLcdWidth + x]);
    EXPECT_NE(ap_cell, sta_cell) << "the access-point symbol";
    EXPECT_GT(Count(0, 442, 680, 480, 0xFFFF), 100) << "the status text";

    kill(pid, SIGTERM);
    int st = 0;
    waitpid(pid, &st, 0);
}

}  // namespace
