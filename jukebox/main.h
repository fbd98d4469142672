// Process-wide state of the front-panel program and its start-up, signal,
// power and event-service entry points. All of the state is owned by the
// application lock (applock.h): the event callback and start-up hold it, the
// player callback hands its snapshot over to whoever does.
#ifndef JUKEBOX_MAIN_H
#define JUKEBOX_MAIN_H

#include "platform/event.h"
#include "platform/player.h"

class CMediaPlay;
class CFileList;
class CFBdevLcd;

struct CurMsg {
    int mid;  // the view that has the keys; 0 home screen, 0xF000 during a change
    int sid;  // 1 while a keypad or dialog of the view has them
};

// View codes (mid of curmsg).
enum {
    MSG_HOME = 0,
    MSG_FAVLIST = 0x1100,
    MSG_FAVPLAY = 0x1110,
    MSG_MMCLIST = 0x2100,
    MSG_MMCPLAY = 0x2110,
    MSG_USBLIST = 0x3100,
    MSG_USBPLAY = 0x3110,
    MSG_BTVIEW = 0x4100,
    MSG_NETVIEW = 0x5100,
    MSG_SYSLIST = 0x7100,
    MSG_WIFIPWD = 0x8000,
    MSG_WIFIVIEW = 0x8100,
    MSG_FAVEDIT = 0x8200,
    MSG_MACHNAME = 0x8300,
    MSG_UPDATE = 0x8400,
    MSG_SETUP = 0x8500,
    MSG_ABOUT = 0x8600,
    MSG_CHANGING = 0xF000,
};

// Bluetooth data-gateway profile states (bt_dg_flag).
enum { DG_IDLE = 0, DG_CONNECTED = 1, DG_CONNECT_FAILED = 2, DG_DISCONNECTED = 3 };

extern CMediaPlay *pmplay;
extern CFileList *pfilelist;
extern CFileList *pfavlist;
extern CFBdevLcd *pfblcd;
extern player_handler_t *pPlayHandler;
extern event_handler *miscevent_handler;
extern char myname[128];
extern int pm_status;
extern CurMsg curmsg;
extern int sys_times;
extern int sys_idle;
extern int tfcard_status;
extern int usb_status;
extern int bt_link_state;
extern int bt_dg_flag;
extern int syslange;

// Phone volume steps and the local volume of each.
extern const int avk_volume_set_phone[17];
extern const int avk_volume_set_dsp[17];

// Start-up as far as the idle loop: 0, or -2 without a player handle.
int jukebox_start(int argc, char **argv);
// Start-up, then the one-second idle loop for ever.
int jukebox_main(int argc, char **argv);

void sys_init();
// The crash signals' handler; the stop signals (SIGINT, SIGUSR1, SIGUSR2,
// SIGTERM) reach it on a thread of their own. Tears down and exits with -1.
void sig_handler(int signo);
void mp_power_init();
void mp_power_down();
void mp_power_pm();
void power_ctl(int pm);
// On the player service's thread: the snapshot is handed over (app_post).
int mPlayCallback(const player_snapshot_t *snapshot, player_handler_t *handler, void *param);
// On the event service's thread, under the application lock.
void mEventCallback(orvan_event event, void *param);
void miscevent_callback(orvan_event event, void *param);

#endif
