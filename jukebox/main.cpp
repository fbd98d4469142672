// Start-up of the front-panel program, its signal and power handling and the
// entry points of the event and player services.
#include "jukebox/main.h"

#include <execinfo.h>
#include <pthread.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "jukebox/applock.h"
#include "jukebox/filelist.h"
#include "jukebox/lcd.h"
#include "jukebox/mediaplay.h"
#include "libs/statusmem/statusmem.h"
#include "platform/bluetooth.h"
#include "platform/ini.h"
#include "platform/netmgr.h"
#include "platform/util.h"
#include "platform/volume.h"

CMediaPlay *pmplay = nullptr;
CFileList *pfilelist = nullptr;
CFileList *pfavlist = nullptr;
CFBdevLcd *pfblcd = nullptr;
player_handler_t *pPlayHandler = nullptr;
event_handler *miscevent_handler = nullptr;
char myname[128];
// On until the power device says otherwise.
int pm_status = 1;
CurMsg curmsg = {0, 0};
int sys_times = 0;
int sys_idle = 0;
int tfcard_status = 0;
int usb_status = 0;
int bt_link_state = 1;
int bt_dg_flag = DG_IDLE;
int syslange = 0;

const int avk_volume_set_phone[17] = {0,  5,  10, 15, 20, 25, 30, 35, 40,
                                      45, 50, 55, 60, 65, 70, 75, 80};
const int avk_volume_set_dsp[17] = {0,  5,  10, 15, 20, 25, 30, 35, 40,
                                    45, 50, 55, 60, 65, 70, 75, 80};

namespace {

constexpr const char *kPowerDevice = "/dev/gpio_pm";

// Writes a fixed value into a kernel tunable; a tunable that cannot be
// written (a read-only /proc) is left as it is.
void SetTunable(const char *path, const char *value) {
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ssize_t n = write(fd, value, strlen(value));
    (void)n;
    close(fd);
}

void RecordMedium(const char *path, int *status, int domain) {
    if (orvan_path_is_mount(path)) {
        *status = 1;
        share_mem_set(domain, STATUS_INSERT);
    } else {
        share_mem_set(domain, STATUS_EXTRACT);
    }
}

bool Is(const char *field, size_t cap, const char *want) {
    return strnlen(field, cap) < cap && strcasecmp(field, want) == 0;
}

void PhoneVolume(const misc_event &m) {
    int phone = m.value[0];
    int step = -1;
    for (int i = 16; i >= 0; i--) {
        if (avk_volume_set_phone[i] <= phone) {
            step = i;
            break;
        }
    }
    if (step < 0) {
        printf("failed to get music volume %d from avk_volume_set_dsp\n", phone);
        return;
    }
    int vol = avk_volume_set_dsp[step];
    int type = get_audio_type();
    if (type == AUDIO_OSS) {
        if (m.value[1] == -1) {
            char buf[16];
            snprintf(buf, sizeof buf, "%d", vol);
            if (orvan_ini_setkey(kSystemIni, "volume", "bt_music", buf) != 0)
                printf("save volume to /usr/data/system.ini error.\n");
        } else {
            orvan_volume_set(vol, BT_MUSIC_VOLUME);
        }
    } else if (type == AUDIO_ALSA) {
        orvan_volume_set(vol, BT_MUSIC_VOLUME);
    } else {
        printf("Not support audio type: %d!!\n", type);
    }
}

// The stop signals are taken by a thread of their own, which tears down as
// sig_handler does but outside a signal handler, where printing and freeing
// are safe. They are blocked in every thread from the start, so none of the
// service threads is ended by one; the crash signals keep a real handler.
const int kStopSignals[] = {SIGINT, SIGUSR1, SIGUSR2, SIGTERM};

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kStopSignals) sigaddset(&set, s);
    return set;
}

void *StopSignalThread(void *) {
    sigset_t set = StopSignals();
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) == 0)
            sig_handler(sig);
    }
    return nullptr;
}

// The browsing list of a removed medium goes, with its screen, if that is
// the one the highlight is on.
void MediumOut(int entry, bool titles) {
    if (pmplay->m_curselect != entry)
        return;
    pfilelist->EraseAll();
    pmplay->ClrClientView();
    if (titles)
        pmplay->UpdateTitles(0);
    orvan_player_stop(pPlayHandler);
    curmsg = {0, 0};
}

}  // namespace

void sys_init() {
    if (share_mem_init() != 0)
        printf("share_mem_init failure.\n");
    if (share_mem_clear() != 0)
        printf("share_mem_clear failure.\n");
    RecordMedium("/mnt/sdcard", &tfcard_status, SDCARD_DOMAIN);
    RecordMedium("/mnt/usb", &usb_status, UDISK_DOMAIN);
}

void sig_handler(int signo) {
    void *frames[10];
    int n = backtrace(frames, 10);
    char **syms = backtrace_symbols(frames, n);
    if (syms) {
        for (int i = 0; i < n; i++) printf("  %s\n", syms[i]);
        free(syms);
    } else {
        printf("Not Found\n");
    }
    if (signo == SIGSEGV || signo == SIGBUS || signo == SIGTRAP || signo == SIGABRT) {
        printf("Process maps:\n");
        fflush(stdout);
        char cmd[64];
        snprintf(cmd, sizeof cmd, "cat /proc/%d/maps", static_cast<int>(getpid()));
        orvan_system(cmd);
    }
    app_lock_abandon();
    orvan_event_handler_put(miscevent_handler);
    miscevent_handler = nullptr;
    unregister_from_networkmanager();
    share_mem_clear();
    share_mem_destory();
    exit(-1);
}

void mp_power_init() {
    int fd = open(kPowerDevice, O_RDWR | O_CLOEXEC);
    if (fd > 0) {
        int v = 0;
        if (ioctl(fd, 33, &v) < 0)
            printf("Error on pm ioctl......\n");
        else
            pm_status = v;
        close(fd);
    }
}

void power_ctl(int pm) {
    int fd = open(kPowerDevice, O_RDWR | O_CLOEXEC);
    if (fd > 0) {
        int v = pm;
        if (ioctl(fd, pm == 1 ? 22 : 11, &v) < 0)
            printf("Error reading fixed information.\n");
        close(fd);
    }
}

void mp_power_down() {
    if (pm_status != 1) {
        pm_status = 1;
        pmplay->ReInit();
    } else {
        pm_status = 0;
        pmplay->StdbyDown();
        orvan_player_stop(pPlayHandler);
    }
}

void mp_power_pm() {
    if (pm_status != 1) {
        pmplay->AppReInit();
        pm_status = 1;
    } else {
        pm_status = 0;
        power_ctl(0);
        pmplay->StdbyDown();
        orvan_player_stop(pPlayHandler);
        curmsg = {0, 0};
    }
}

int mPlayCallback(const player_snapshot_t *snapshot, player_handler_t *handler, void *param) {
    if (snapshot == nullptr)
        return 0;
    player_snapshot_t copy = *snapshot;
    app_post([copy, handler, param] {
        if (pmplay)
            pmplay->PlayCBProc(&copy, handler, param);
    });
    return 0;
}

void mEventCallback(orvan_event event, void *param) {
    AppLock hold;
    if (event.type == EVENT_KEY) {
        int code = event.event.key.key.code;
        int value = event.event.key.key.value;
        if (value == 1 && code == KEY_POWER) {
            mp_power_down();
        } else if (value == 1 && code == KEY_B) {
            mp_power_pm();
        } else if (pm_status != 0) {
            pmplay->KeyProc(code, value);
        }
    } else if (event.type == EVENT_MISC) {
        miscevent_callback(event, param);
    } else {
        printf("Unknown protocol event arrived.\n");
    }
}

void miscevent_callback(orvan_event event, void *) {
    if (event.type != EVENT_MISC)
        return;
    const misc_event &m = event.event.misc;
    auto name = [&](const char *n) { return Is(m.name, sizeof m.name, n); };
    auto type = [&](const char *t) { return Is(m.type, sizeof m.type, t); };
    if (name("tfcard")) {
        if (type("plugin")) {
            tfcard_status = 1;
        } else if (type("plugout")) {
            if (tfcard_status == 1)
                tfcard_status = 0;
            MediumOut(1, true);
        }
    } else if (name("udisk")) {
        if (type("plugin")) {
            usb_status = 1;
        } else if (type("plugout")) {
            if (usb_status == 1)
                usb_status = 0;
            MediumOut(2, false);
        }
    } else if (name("bt_hs") || name("bt_avk")) {
        if (type("connected")) {
            if (orvan_bluetooth_get_link_status() == BT_LINK_CONNECTED) {
                if (bt_link_state == 1)
                    bt_link_state = 3;
                pmplay->UpdateBTStatus();
                pmplay->UpdateBTDevice(true);
            }
        } else if (type("disconnected")) {
            if (orvan_bluetooth_get_link_status() == BT_LINK_DISCONNECTED && bt_link_state == 3) {
                bt_link_state = 1;
                pmplay->UpdateBTStatus();
                pmplay->UpdateBTDevice(false);
            }
        } else if (name("bt_avk") && type("set_abs_vol")) {
            PhoneVolume(m);
        }
    } else if (name("bt_dg")) {
        if (type("open")) {
            if (m.value[0] == 0)
                bt_dg_flag = DG_CONNECTED;
            else if (m.value[0] == 1)
                bt_dg_flag = DG_CONNECT_FAILED;
        } else if (type("disconnected")) {
            bt_dg_flag = DG_DISCONNECTED;
        }
    } else if (name("volume")) {
        int v = orvan_volume_get(MUSIC_VOLUME);
        pmplay->m_vol = v > 80 ? 80 : (v < 0 ? 0 : v);
        pmplay->UpdateVolume(pmplay->m_vol);
    }
    // Every other message (line-in, the other Bluetooth profiles, the
    // renderer's and the local players' notices) needs nothing here.
}

int jukebox_start(int argc, char **argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    sigset_t stops = StopSignals();
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    // Services that call back start on the way: what they bring waits until
    // the program is built.
    AppLock hold;
    pmplay = new CMediaPlay;
    pfilelist = new CFileList;
    pfavlist = new CFileList;
    pfblcd = new CFBdevLcd;

    snprintf(myname, sizeof myname, "%s", argc > 0 && argv[0] ? argv[0] : "jukebox");
    bt_link_state = 1;

    sys_init();

    pfblcd->Init();
    pfblcd->BindFonts();

    pmplay->Init();

    mp_power_init();

    miscevent_handler = orvan_event_handler_get(mEventCallback, myname);

    pPlayHandler = orvan_player_handler_get(myname, mPlayCallback, nullptr);
    if (pPlayHandler == nullptr) {
        printf("get player handler failed, do nothing, exit...\n");
        return -2;
    }

    sys_idle = 0;
    sys_times = 0;

    pthread_t stopper;
    if (pthread_create(&stopper, nullptr, StopSignalThread, nullptr) == 0) {
        pthread_detach(stopper);
    } else {
        for (int s : kStopSignals) signal(s, sig_handler);
        pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
    }
    const int crashes[] = {SIGBUS, SIGSEGV, SIGABRT};
    for (int s : crashes) signal(s, sig_handler);
    signal(SIGPIPE, SIG_IGN);

    SetTunable("/proc/sys/vm/overcommit_memory", "1\n");
    return 0;
}

int jukebox_main(int argc, char **argv) {
    int r = jukebox_start(argc, argv);
    if (r != 0)
        return r;
    for (;;) {
        pmplay->SysIdle();
        usleep(1000000);
        SetTunable("/proc/sys/vm/drop_caches", "3\n");
    }
}
