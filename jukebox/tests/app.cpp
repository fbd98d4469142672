#include "jukebox/tests/app.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "jukebox/applock.h"
#include "jukebox/filelist.h"
#include "jukebox/lcd.h"
#include "jukebox/main.h"
#include "jukebox/mediaplay.h"
#include "jukebox/tests/devices.h"
#include "platform/host/player/delays.h"
#include "platform/ini.h"
#include "platform/player.h"

extern char **environ;

void SetUpProcess() {
    static bool done = false;
    if (done)
        return;
    done = true;
    CreateDeviceNodes();
    snprintf(myname, sizeof myname, "jukebox");
    pfilelist = new CFileList;
    pfavlist = new CFileList;
    pfblcd = new CFBdevLcd;
    ASSERT_EQ(pfblcd->Init(), 1);
    pfblcd->BindFonts();
    NewApp();
    pPlayHandler = orvan_player_handler_get(myname, mPlayCallback, nullptr);
    ASSERT_NE(pPlayHandler, nullptr);
    miscevent_handler = orvan_event_handler_get(mEventCallback, myname);
    ASSERT_NE(miscevent_handler, nullptr);
}

void NewApp() {
    AppLock hold;
    CMediaPlay *old = pmplay;
    pmplay = nullptr;
    if (old) {
        old->UnRegisterWifi();
        delete old;
    }
    pmplay = new CMediaPlay;
    pmplay->Init();
    pm_status = 1;
    curmsg = {0, 0};
}

void ClearSettings() {
    unlink(kSystemIni);
    unlink(kSongIni);
}

void SetIni(const char *section, const char *key, const char *value) {
    ASSERT_EQ(orvan_ini_setkey(kSystemIni, section, key, value), 0) << section << "/" << key;
}

std::string GetIni(const char *file, const char *section, const char *key) {
    char buf[ORVAN_INI_VALUE_MAX + 1];
    if (orvan_ini_getkey(file, section, key, buf) != 0)
        return "<missing>";
    return buf;
}

orvan_event KeyEvent(int code, int value) {
    orvan_event ev;
    memset(&ev, 0, sizeof ev);
    ev.type = EVENT_KEY;
    ev.event.key.type = EVENT_KEY;
    gettimeofday(&ev.event.key.key.time, nullptr);
    ev.event.key.key.type = EV_KEY;
    ev.event.key.key.code = static_cast<unsigned short>(code);
    ev.event.key.key.value = value;
    return ev;
}

orvan_event MiscEvent(const char *name, const char *type, int v0, int v1) {
    orvan_event ev;
    memset(&ev, 0, sizeof ev);
    ev.type = EVENT_MISC;
    snprintf(ev.event.misc.name, sizeof ev.event.misc.name, "%s", name);
    snprintf(ev.event.misc.type, sizeof ev.event.misc.type, "%s", type);
    ev.event.misc.value[0] = v0;
    ev.event.misc.value[1] = v1;
    return ev;
}

int RunProgram(const std::vector<std::string> &args) {
    // The program may act on what it starts (eventsend), on its own threads:
    // what this thread set before is theirs to see, what they did is this
    // thread's to see after, both through the application lock.
    { AppLock sync; }
    struct Resync {
        ~Resync() { AppLock sync; }
    } resync;
    std::vector<std::string> copy = args;
    std::vector<char *> argv;
    for (auto &a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int st = 0;
    if (waitpid(pid, &st, 0) != pid)
        return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

HeldStops::HeldStops(int ms) {
    EXPECT_EQ(orvan_ini_setkey(playerdelay::kDefaultSettings, "delay", "reply.stop",
                               std::to_string(ms).c_str()),
              0);
    EXPECT_EQ(orvan_ini_setkey(playerdelay::kDefaultSettings, "delay", "controller", myname), 0);
}

HeldStops::~HeldStops() {
    unlink(playerdelay::kDefaultSettings);
}

int PlayerStatus() {
    static player_handler_t *watcher = orvan_player_handler_get("watcher", nullptr, nullptr);
    return watcher ? orvan_player_getstatus(watcher) : -1;
}

unsigned short Screen(int x, int y) {
    // The screen is the application lock's: read as its threads draw.
    AppLock hold;
    return pfblcd->m_pfbmem[y * kLcdWidth + x];
}

bool RegionIsBackground(int x1, int y1, int x2, int y2) {
    for (int y = y1; y < y2; y++)
        for (int x = x1; x < x2; x++)
            if (Screen(x, y) != bkbmp[y * kLcdWidth + x])
                return false;
    return true;
}
