// The real program in the device sandbox, walked through the settings
// screens by keys sent through the event service (as the front panel sends
// them): settings page, factory reset, device name, about page and the update
// view down to the restart. Each screen is kept as a picture.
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

#include "jukebox/lcd.h"
#include "jukebox/tests/program.h"
#include "platform/ini.h"

namespace {

const char *const kIni = "/usr/data/system.ini";

std::string Ini(const char *section, const char *key) {
    char buf[ORVAN_INI_VALUE_MAX + 1];
    return orvan_ini_getkey(kIni, section, key, buf) == 0 ? buf : "<missing>";
}

// The screen as a picture beside the build, named in the test's output.
std::string Shot(const char *name) {
    mkdir(SCREENS_DIR, 0755);
    std::string path = std::string(SCREENS_DIR) + "/" + name + ".png";
    EXPECT_EQ(RunTool({"fbshot", path}), 0);
    printf("screen %s: %s\n", name, path.c_str());
    return path;
}

unsigned short g_bk[kLcdPixels];

int Differs(int x1, int y1, int x2, int y2) {
    int n = 0;
    for (int y = y1; y < y2; y++)
        for (int x = x1; x < x2; x++) n += g_shot[y * kLcdWidth + x] != g_bk[y * kLcdWidth + x];
    return n;
}

TEST(SetupWalk, EverySettingsScreenDownToTheRestart) {
    ASSERT_EQ(orvan_ini_setkey(kIni, "system", "language", "1"), 0);
    ASSERT_EQ(orvan_ini_setkey(kIni, "machname", "names", "Walkman"), 0);
    mkdir("/mnt/usb/rootfs", 0755);
    std::ofstream("/mnt/usb/rootfs/zt.ver") << "[VERSION]\nMID=3\nSID=12\n";
    std::ofstream("/usr/data/fav.lst") << "/mnt/sdcard/a.mp3\n";
    ASSERT_EQ(LoadPng(g_bk, "/usr/icons/mpbk.png"), 0);

    pid_t pid = StartProgram();
    ASSERT_TRUE(WaitFor([&] { return Ready(pid); })) << ReadFile(kOut);

    Press(37);  // the settings key
    ASSERT_EQ(LoadPng(g_shot, Shot("syslist").c_str()), 0);
    EXPECT_GT(Differs(0, 80, 210, 440), 10000) << "the six entries";

    // Settings page: boost up three half steps, then the factory reset.
    Press(108, 4);
    Press(88);
    ASSERT_EQ(LoadPng(g_shot, Shot("setup").c_str()), 0);
    EXPECT_GT(Differs(240, 120, 800, 390), 5000);
    Press(108, 2);
    Press(67, 3);
    ASSERT_EQ(LoadPng(g_shot, Shot("setup-boost").c_str()), 0);
    // The field shows 1.5; the amplifier takes level 1, which is then stored.
    EXPECT_EQ(Ini("volume", "sub_boost"), "1");
    EXPECT_EQ(ReadFile("/dev/tas5711"), "volume 0\nboost 1\nmask 0\n");
    EXPECT_GT(Count(533, 273, 707, 315, RGB888toRGB565(224, 208, 80)), 5000) << "field focused";
    Press(108);
    Press(88);
    ASSERT_EQ(LoadPng(g_shot, Shot("setup-reset").c_str()), 0);
    EXPECT_GT(Count(272, 102, 768, 150, RGB888toRGB565(95, 111, 31)), 15000) << "the question";
    Press(105);
    Press(88);
    ASSERT_EQ(LoadPng(g_shot, Shot("setup-after-reset").c_str()), 0);
    EXPECT_EQ(Count(272, 102, 768, 150, RGB888toRGB565(95, 111, 31)), 0);
    EXPECT_NE(access("/usr/data/fav.lst", F_OK), 0);
    EXPECT_EQ(Ini("machname", "names"), "QX-R58");
    EXPECT_EQ(Ini("volume", "sub_boost"), "0");
    EXPECT_EQ(ReadFile("/dev/tas5711"), "volume 0\nboost 0\nmask 0\n");
    EXPECT_EQ(Ini("volume", "bt_music"), "38");

    // Device name: "g" typed on the keypad, stored through the OK button.
    Press(105);
    Press(103, 2);
    Press(88);
    ASSERT_EQ(LoadPng(g_shot, Shot("name").c_str()), 0);
    EXPECT_GT(Count(282, 122, 718, 158, 0xFFFF), 100) << "the name in the box";
    EXPECT_GT(Differs(210, 223, 800, 440), 30000) << "the keypad";
    Press(88);
    Press(103, 2);
    Press(106);
    ASSERT_EQ(LoadPng(g_shot, Shot("name-ok").c_str()), 0);
    Press(88);
    EXPECT_EQ(Ini("machname", "names"), "QX-R58g");

    // About page, then back.
    Press(108, 3);
    Press(88);
    ASSERT_EQ(LoadPng(g_shot, Shot("about").c_str()), 0);
    EXPECT_EQ(Count(240, 380, 780, 388, RGB888toRGB565(127, 127, 127)), 540 * 8);
    EXPECT_GT(Count(210, 128, 800, 320, 0xFFFF), 1000);
    Press(105);

    // Update view: the version on the stick, then 21 presses of delete.
    Press(103, 2);
    Press(88);
    ASSERT_EQ(LoadPng(g_shot, Shot("update").c_str()), 0);
    EXPECT_GT(Count(210, 88, 800, 320, 0xFFFF), 3000);
    Press(88);
    ASSERT_EQ(LoadPng(g_shot, Shot("update-found").c_str()), 0);
    EXPECT_GT(Count(210, 88, 800, 120, 0xFFFF), 300) << "the version line";
    Press(25, 20);
    EXPECT_EQ(ReadFile("/var/run/reboot.log"), "");
    // The last press ends the program: eventsend cannot wait for it.
    ASSERT_EQ(RunTool({"eventsend", "key", "25"}), 0);
    int st = 0;
    ASSERT_TRUE(WaitFor([&] { return waitpid(pid, &st, WNOHANG) == pid; }));
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 255) << st;
    EXPECT_EQ(ReadFile("/var/run/reboot.log"), "reboot jukebox\n");
}

TEST(SetupWalk, ChineseScreensAndBackToEnglish) {
    ASSERT_EQ(orvan_ini_setkey(kIni, "system", "language", "0"), 0);
    mkdir("/mnt/sdcard/rootfs", 0755);
    std::ofstream("/mnt/sdcard/rootfs/zt.ver") << "[VERSION]\nMID=4\nSID=1\n";
    unlink("/mnt/usb/rootfs/zt.ver");
    ASSERT_EQ(LoadPng(g_bk, "/usr/icons/mpbk.png"), 0);
    pid_t pid = StartProgram();
    ASSERT_TRUE(WaitFor([&] { return Ready(pid); })) << ReadFile(kOut);

    Press(37);
    Press(108, 2);
    Press(88);
    ASSERT_EQ(LoadPng(g_shot, Shot("name-zh").c_str()), 0);
    EXPECT_GT(Count(280, 86, 480, 118, 0xFFFF), 100) << "the label";
    Press(1);
    Press(108);
    Press(88);
    ASSERT_EQ(LoadPng(g_shot, Shot("update-zh").c_str()), 0);
    EXPECT_GT(Count(210, 88, 800, 240, 0xFFFF), 3000);
    Press(88);
    ASSERT_EQ(LoadPng(g_shot, Shot("update-found-zh").c_str()), 0);
    EXPECT_GT(Count(210, 88, 800, 120, 0xFFFF), 300) << "the version line";
    Press(1);
    Press(108, 2);
    Press(88);
    ASSERT_EQ(LoadPng(g_shot, Shot("about-zh").c_str()), 0);
    EXPECT_GT(Count(210, 168, 800, 200, 0xFFFF), 500);
    EXPECT_GT(Count(210, 268, 800, 300, 0xFFFF), 300);
    EXPECT_EQ(Count(210, 120, 800, 160, 0xFFFF), 0);
    Press(105);
    Press(103);
    Press(88);
    ASSERT_EQ(LoadPng(g_shot, Shot("setup-zh").c_str()), 0);
    // The English box, then enter: the page and the list turn English.
    Press(108);
    Press(88);
    ASSERT_EQ(LoadPng(g_shot, Shot("setup-default").c_str()), 0);
    EXPECT_EQ(Ini("system", "language"), "1");
    kill(pid, SIGTERM);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 255) << st;
}

}  // namespace
