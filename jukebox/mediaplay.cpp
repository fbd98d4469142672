#include "jukebox/mediaplay.h"

#include <fcntl.h>
#include <iwlib.h>
#include <net/if.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <initializer_list>

#include "jukebox/aboutview.h"
#include "jukebox/applock.h"
#include "jukebox/btview.h"
#include "jukebox/favedit.h"
#include "jukebox/favlist.h"
#include "jukebox/favplayer.h"
#include "jukebox/filelist.h"
#include "jukebox/lcd.h"
#include "jukebox/machname.h"
#include "jukebox/main.h"
#include "jukebox/mmclist.h"
#include "jukebox/mmcplayer.h"
#include "jukebox/netservice.h"
#include "jukebox/netview.h"
#include "jukebox/setupview.h"
#include "jukebox/syslist.h"
#include "jukebox/updateview.h"
#include "jukebox/usblist.h"
#include "jukebox/usbplayer.h"
#include "jukebox/wifipasswd.h"
#include "jukebox/wifiview.h"
#include "platform/ini.h"
#include "platform/volume.h"

WifiInfo wifiinfo;
int mplayer_status = 0;
int source_bt = 0;
int bt_status = 0;
int netreg_status = -1;
char machname[32];
char m_mmcstorefile[512];
char m_usbstorefile[512];
char m_favstorefile[512];
char stitle[4096];
char artist[80];
char next_name[4096];
char fileext[12];
char ptstr[32] = "00:00";
char ttstr[32] = "00:00";

namespace {

const char *const kSaveError = "save volume to /usr/data/system.ini error.";
const char *const kParseError =
    "failed to parse /usr/data/system.ini, set main music volume to 36.";

const char *const kTips[6][2] = {
    {"我的歌集", "My favorite"},     {"mmc/sd 卡", "mmc/sd card"},     {"usb 盘", "usb disk"},
    {"蓝牙音乐", "Bluetooth audio"}, {"DLNA & AIRPLAY", "Wifi audio"}, {"设置", "Options"},
};
const int kViewCodes[6] = {MSG_FAVLIST, MSG_MMCLIST, MSG_USBLIST,
                           MSG_BTVIEW,  MSG_NETVIEW, MSG_SYSLIST};

constexpr int kIcon = 64 * 64;
constexpr int kMaxVol = 80;

// Left edge of a home entry's title cell.
int CellX(int index) {
    return index == 5 ? 720 : index * 80;
}

int ClampIndex(int index) {
    return index < 0 ? 0 : (index > 5 ? 5 : index);
}

bool ReadInt(const char *file, const char *section, const char *key, int *out) {
    char buf[ORVAN_INI_VALUE_MAX + 1];
    if (orvan_ini_getkey(file, section, key, buf) != 0)
        return false;
    char *end;
    long v = strtol(buf, &end, 10);
    if (end == buf)
        return false;
    if (v > 1000000)
        v = 1000000;
    if (v < -1000000)
        v = -1000000;
    *out = static_cast<int>(v);
    return true;
}

bool WriteInt(const char *file, const char *section, const char *key, int value) {
    char buf[16];
    snprintf(buf, sizeof buf, "%d", value);
    return orvan_ini_setkey(file, section, key, buf) == 0;
}

void ReadString(const char *section, const char *key, char *dst, size_t cap) {
    char buf[ORVAN_INI_VALUE_MAX + 1];
    if (orvan_ini_getkey(kSongIni, section, key, buf) != 0) {
        printf("%s\n", kParseError);
        return;
    }
    snprintf(dst, cap, "%s", buf);
}

// The player stopped the song a player view plays. Powered off, the view
// shows it stopped; else, when the song is over, the song again or the next
// one, as the repeat mode says, if the view was playing it.
void SongEnded(CPlayerView *view, bool on, bool over) {
    if (on && !over)
        return;
    mplayer_status = 2;
    if (!on) {
        view->m_status = 2;
        view->UpdatePlayIcons();
    } else if (view->m_status == 1) {
        view->m_repeat == 1 ? view->RePlay() : view->SysNextEvent();
    }
}

// The same for the song a list plays: powered off, its play row is drawn
// again; else, when the song is over, the next song.
void SongEnded(CMediaList *list, bool on, bool over) {
    if (on && !over)
        return;
    mplayer_status = 2;
    if (!on) {
        list->m_status = 1;
        list->UpdatePlayStatus();
    } else if (list->m_status == 1) {
        list->SysPlayNext();
    }
}

// A song is over by itself only: played to its end, or failed. A stop the
// program asked for is none (the view that asked has moved on), and neither
// is an end the program has played past since (the player is busy again:
// another song was started before the notice was handled).
bool SongIsOver(const player_snapshot_t *snapshot, player_handler_t *handler) {
    return (snapshot->st_code == PLAYER_ST_END || snapshot->st_code == PLAYER_ST_ERROR) &&
           orvan_player_getstatus(handler) == PLAYER_STOPPED;
}

// A new view, m_pthis set to itself: the window its dialogs answer.
template <class View>
View *NewLinked() {
    View *view = new View;
    view->m_pthis = view;
    return view;
}

// A second of idle time for an open list: back to the playing song once the
// keys have rested, and its time while it plays.
void IdleStep(CMediaList *list) {
    if (sys_idle == 1 && mplayer_status == 1)
        list->CurToPlay();
    if (list->m_status == 1)
        list->ShowPlayTime();
}

// The same for an open player view: its focus back at rest once the keys have
// rested, and its status while it plays.
void IdleStep(CPlayerView *view) {
    view->IdleCtl();
    if (view->m_status == 1)
        view->UpdateStatus();
}

}  // namespace

// ---- playback wrappers ----

void mplayer_playurl(player_handler_t *handle, const char *filename) {
    orvan_player_playurl(handle, filename);
    usleep(500000);
    mplayer_status = 1;
}

void mplayer_resume(player_handler_t *handle) {
    orvan_player_resume(handle);
    mplayer_status = 1;
}

void mplayer_pause(player_handler_t *handle) {
    orvan_player_pause(handle);
    mplayer_status = 0;
}

void mplayer_stop(player_handler_t *handle) {
    if (mplayer_status != 2)
        orvan_player_stop(handle);
    mplayer_status = 2;
}

void mplayer_seek(player_handler_t *handle, int pos) {
    orvan_player_seek(handle, pos);
    mplayer_status = 1;
}

int mplayer_getpos(player_handler_t *handle) {
    return orvan_player_getpos(handle);
}

int mplayer_getsonglen(player_handler_t *handle) {
    return orvan_player_getduration(handle);
}

// ---- construction ----

CMediaPlay::CMediaPlay()
    : m_pthis(nullptr),
      m_pwifipwd(nullptr),
      m_pwifiview(nullptr),
      m_pmachname(nullptr),
      m_pfavedit(nullptr),
      m_paboutview(nullptr),
      m_pupdateview(nullptr),
      m_psetupview(nullptr),
      fpvol(-1),
      visual_lock(0),
      m_menu1on(0),
      m_menu2on(0),
      m_menu3on(0),
      m_menu4on(0),
      m_menu5on(0),
      m_menu1inx(0),
      m_menu2inx(0),
      m_menu3inx(0),
      m_menu4inx(0),
      m_menu5inx(0),
      m_speed(0),
      m_curselect(0),
      m_scrsize(kLcdPixels * 2),
      m_vol(0),
      m_pt(nullptr),
      m_pstr(nullptr),
      m_pcstr(nullptr),
      m_filenum(0),
      m_musicnum(0),
      m_fontcolor(0xFFFF),
      m_linecolor(0),
      m_textbkcolor(0),
      m_hicolor(0),
      m_discolor(0) {
    memset(&info, 0, sizeof info);
    memset(&switch_ap, 0, sizeof switch_ap);
    memset(&switch_sta, 0, sizeof switch_sta);
    memset(&register_info, 0, sizeof register_info);
    m_tmpstr[0] = '\0';
    netreg_status = -1;
    m_pfavlist = NewLinked<CFavList>();
    m_pmmclist = NewLinked<CMmcList>();
    m_pusblist = NewLinked<CUsbList>();
    m_psyslist = NewLinked<CSysList>();
    m_pfavplay = NewLinked<CFavPlayer>();
    m_pmmcplay = NewLinked<CMmcPlayer>();
    m_pusbplay = NewLinked<CUsbPlayer>();
    m_pbtview = NewLinked<CBtView>();
    m_pnetview = NewLinked<CNetView>();
    GetNames();
    OpenVolume();
}

CMediaPlay::~CMediaPlay() {
    delete m_pusblist;
    delete m_pmmclist;
    delete m_pfavlist;
    delete m_psyslist;
    delete m_pusbplay;
    delete m_pmmcplay;
    delete m_pfavplay;
    delete m_pnetview;
    delete m_pbtview;
    FreeWifiPwd();
    for (int code : {MSG_WIFIVIEW, MSG_MACHNAME, MSG_FAVEDIT, MSG_ABOUT, MSG_SETUP, MSG_UPDATE})
        DeleteObj(code);
    CloseVolume();
}

int CMediaPlay::LoadPng(unsigned short *buffer, const char *path, size_t capacity) {
    return ::LoadPng(buffer, path, capacity);
}

void CMediaPlay::LoadPictures() {
    char path[128];
    for (const StartupPicture &p : StartupPictures()) {
        snprintf(path, sizeof path, "/usr/icons/%s.png", p.name.c_str());
        LoadPng(p.buf, path, p.cap);
        if (p.home >= 0) {
            int x = CellX(p.home) + 8;
            pfblcd->DispMem2Mem(p.buf, x, 8, x + 64, 72, bkbmp);
        }
    }
}

void CMediaPlay::LoadFonts() {
    LoadHZ48Fonts();
    LoadASC48Fonts();
    LoadASC64Fonts();
    LoadHZ32Fonts();
    LoadASC32Fonts();
}

void CMediaPlay::Init() {
    bt_status = 0;
    m_fontcolor = RGB888toRGB565(255, 255, 255);
    m_linecolor = RGB888toRGB565(127, 127, 127);
    m_textbkcolor = RGB888toRGB565(0, 0, 0);
    m_hicolor = RGB888toRGB565(128, 208, 50);
    m_discolor = RGB888toRGB565(112, 112, 130);
    source_bt = 0;

    m_pfavlist->m_pPlayer = m_pfavplay;
    m_pfavplay->m_pflist = m_pfavlist;
    m_pmmclist->m_pPlayer = m_pmmcplay;
    m_pmmcplay->m_pmmclist = m_pmmclist;
    m_pusblist->m_pPlayer = m_pusbplay;
    m_pusbplay->m_pusblist = m_pusblist;

    memset(&wifiinfo, 0, sizeof wifiinfo);

    LoadPictures();
    LoadFonts();
    pfblcd->DispMem(bkbmp, 0, 80, kLcdWidth, kLcdHeight);

    RegisterNetwork();

    m_curselect = 0;
    m_menu1inx = 0;
    curmsg = {0, 0};

    if (!ReadInt(kSystemIni, "system", "language", &syslange)) {
        printf("%s\n", kParseError);
        syslange = 0;
    }

    m_vol = orvan_volume_get(MUSIC_VOLUME);
    if (m_vol > 38)
        m_vol = 38;
    if (m_vol < 0)
        m_vol = 0;
    orvan_volume_set(m_vol, MUSIC_VOLUME);

    int boost = 0;
    if (!ReadInt(kSystemIni, "volume", "sub_boost", &boost)) {
        printf("failed to parse /usr/data/system.ini, set sub boost volume to 0.\n");
        boost = 0;
    }
    if (boost > 6)
        boost = 6;
    if (boost < -6)
        boost = -6;
    SetSubBoost(boost);

    ShowTitles(0);
    ShowTips();
    ShowVolume(m_vol);
    ShowStatus();
    mplayer_status = 2;
    ShowNetStatus();
    LoadSong();
}

void CMediaPlay::AfterPowerUp() {
    for (int i = 0; i < 3; i++) sleep(1);
    LoadPictures();
    // The logo covered the whole screen: the status bar comes back with the rest.
    pfblcd->DispMem(bkbmp, 0, 80, kLcdWidth, kLcdHeight);
    m_curselect = m_menu1inx = 0;
    curmsg = {0, 0};
    ShowTitles(0);
    ShowVolume(m_vol);
    ShowTips();
    ShowStatus();
    ShowNetStatus();
}

void CMediaPlay::ReInit() {
    LoadPng(bkbmp, "/usr/icons/bootlogo.png", kLcdPixels);
    pfblcd->DispMem(bkbmp, 0, 0, kLcdWidth, kLcdHeight);
    AfterPowerUp();
}

void CMediaPlay::AppReInit() {
    LoadPng(bkbmp, "/usr/icons/bootlogo.png", kLcdPixels);
    pfblcd->DispMem(bkbmp, 0, 0, kLcdWidth, kLcdHeight);
    power_ctl(1);
    AfterPowerUp();
}

void CMediaPlay::StdbyDown() {
    if (curmsg.mid != MSG_CHANGING) {
        if (curmsg.mid == MSG_NETVIEW)
            m_pnetview->StdbyDown();
        if (curmsg.mid == MSG_BTVIEW)
            m_pbtview->StdbyDown();
    }
    SaveSong();
}

void CMediaPlay::SysIdle() {
    AppLock hold;
    if (pm_status == 0)
        return;
    sys_times++;
    if (curmsg.mid == MSG_CHANGING || visual_lock == 1)
        return;
    sys_idle = sys_times >= 16 ? 1 : 0;
    switch (curmsg.mid) {
        case MSG_FAVLIST:
            IdleStep(m_pfavlist);
            break;
        case MSG_MMCLIST:
            IdleStep(m_pmmclist);
            break;
        case MSG_USBLIST:
            IdleStep(m_pusblist);
            break;
        case MSG_FAVPLAY:
            IdleStep(m_pfavplay);
            break;
        case MSG_MMCPLAY:
            IdleStep(m_pmmcplay);
            break;
        case MSG_USBPLAY:
            IdleStep(m_pusbplay);
            break;
        case MSG_WIFIPWD:
            if (m_pwifipwd)
                m_pwifipwd->UpdateCursor();
            break;
        case MSG_MACHNAME:
            if (m_pmachname)
                m_pmachname->UpdateCursor();
            break;
        default:
            break;
    }
}

// ---- keys ----

void CMediaPlay::OpenSysList() {
    m_psyslist->Init();
    DisTitles(0);
}

void CMediaPlay::KeyProc(int key, int value) {
    const int open = curmsg.mid;
    sys_times = 0;
    const bool press = value == 1;
    if (press && key == KEY_F2) {
        if (open != MSG_HOME) {
            if (open == MSG_NETVIEW)
                m_pnetview->StdbyDown();
            if (open == MSG_BTVIEW)
                m_pbtview->StdbyDown();
            curmsg = {0, 0};
            pfblcd->DispMem(bkbmp, 0, 82, kLcdWidth, 440);
            mplayer_stop(pPlayHandler);
            pfilelist->EraseAll();
            DeleteObj(open);
            UpdateTitles(0);
            ShowTips();
            return;
        }
        m_curselect = m_curselect + 1 > 5 ? 0 : m_curselect + 1;
    } else if (press && key == KEY_K) {
        if (open == MSG_HOME) {
            m_curselect = 5;
            UpdateTitles(0);
            m_menu1inx = 5;
            OpenSysList();
            curmsg = {MSG_SYSLIST, 0};
            return;
        }
        if (open == MSG_NETVIEW)
            m_pnetview->StdbyDown();
        if (open == MSG_BTVIEW)
            m_pbtview->StdbyDown();
        curmsg = {MSG_CHANGING, 0};
        mplayer_stop(pPlayHandler);
        DeleteObj(open);
        m_curselect = 5;
        UpdateTitles(0);
        m_menu1inx = 5;
        OpenSysList();
        curmsg = {MSG_SYSLIST, 0};
        ShowTips();
        return;
    } else if (press && (key == KEY_F9 || key == KEY_F10)) {
        EncKeyProc(key, value);
        return;
    } else if (open != MSG_HOME) {
        CWnd *view = nullptr;
        switch (open) {
            case MSG_FAVLIST:
                view = m_pfavlist;
                break;
            case MSG_MMCLIST:
                view = m_pmmclist;
                break;
            case MSG_USBLIST:
                view = m_pusblist;
                break;
            case MSG_BTVIEW:
                view = m_pbtview;
                break;
            case MSG_NETVIEW:
                view = m_pnetview;
                break;
            case MSG_SETUP:
                view = m_psetupview;
                break;
            case MSG_SYSLIST:
                view = m_psyslist;
                break;
            case MSG_FAVPLAY:
                view = m_pfavplay;
                break;
            case MSG_MMCPLAY:
                view = m_pmmcplay;
                break;
            case MSG_USBPLAY:
                view = m_pusbplay;
                break;
            case MSG_WIFIPWD:
                view = m_pwifipwd;
                break;
            case MSG_WIFIVIEW:
                view = m_pwifiview;
                break;
            case MSG_FAVEDIT:
                view = m_pfavedit;
                break;
            case MSG_MACHNAME:
                view = m_pmachname;
                break;
            case MSG_ABOUT:
                view = m_paboutview;
                break;
            case MSG_UPDATE:
                view = m_pupdateview;
                break;
            default:
                break;
        }
        // A transient view that is not there (yet or any more) gets nothing.
        if (view)
            view->KeyProc(key, value);
        return;
    } else if (press && key == KEY_RIGHT) {
        if (m_curselect < 5)
            m_curselect++;
    } else if (press && key == KEY_LEFT) {
        if (m_curselect > 0)
            m_curselect--;
    } else if (press && key == KEY_F12) {
        m_menu1inx = m_curselect;
        ShowClients();
        return;
    } else {
        return;
    }
    UpdateTitles(0);
    ShowTips();
    m_menu1inx = m_curselect;
}

void CMediaPlay::EncKeyProc(int key, int value) {
    // The lists move their cursor with the encoder while nothing plays.
    bool list = true;
    CWnd *view = nullptr;
    switch (curmsg.mid) {
        case MSG_FAVLIST:
            view = m_pfavlist;
            break;
        case MSG_MMCLIST:
            view = m_pmmclist;
            break;
        case MSG_USBLIST:
            view = m_pusblist;
            break;
        case MSG_FAVEDIT:
            view = m_pfavedit;
            break;
        case MSG_SETUP:
            view = m_psetupview;
            break;
        case MSG_SYSLIST:
            view = m_psyslist;
            break;
        default:
            list = false;
            break;
    }
    if (list && mplayer_status != 1) {
        if (view)
            view->KeyProc(key, value);
        return;
    }
    if (value == 1 && key == KEY_F9)
        VolAddProc();
    else if (value == 1 && key == KEY_F10)
        VolDecProc();
}

// ---- player notices ----

void CMediaPlay::PlayCBProc(const player_snapshot_t *snapshot, player_handler_t *handler, void *) {
    if (curmsg.mid == MSG_CHANGING || snapshot == nullptr || handler == nullptr)
        return;
    if (snapshot->status != PLAYER_STOPPED ||
        strncmp(snapshot->uuid, handler->uuid, PLAYER_UUID_LEN) != 0)
        return;
    const bool on = pm_status == 1;
    const bool over = on && SongIsOver(snapshot, handler);
    switch (curmsg.mid) {
        case MSG_FAVPLAY:
            SongEnded(m_pfavplay, on, over);
            break;
        case MSG_MMCPLAY:
            SongEnded(m_pmmcplay, on, over);
            break;
        case MSG_USBPLAY:
            SongEnded(m_pusbplay, on, over);
            break;
        case MSG_MMCLIST:
            SongEnded(m_pmmclist, on, over);
            break;
        case MSG_FAVLIST:
            SongEnded(m_pfavlist, on, over);
            break;
        case MSG_USBLIST:
            SongEnded(m_pusblist, on, over);
            break;
        default:
            break;
    }
}

// ---- frame of the screen ----

void CMediaPlay::DrawHomeIcon(int index, bool opaque) {
    index = ClampIndex(index);
    int x = CellX(index) + 8;
    const unsigned short *img = pngicons64_n + index * kIcon;
    if (opaque)
        pfblcd->DispBmp(img, x, 8, x + 64, 72);
    else
        pfblcd->DispMem2Lcd(img, x, 8, x + 64, 72);
}

void CMediaPlay::ShowTitles(int) {
    pfblcd->DispMem(bkbmp, 0, 0, 400, 78);
    pfblcd->DispMem(bkbmp, 720, 0, 800, 78);
    ClrClientView();
    DrawHomeIcon(m_menu1inx, false);
    pfblcd->FillRect(680, 440, 683, 480, m_linecolor);
    pfblcd->DrawLine(0, 78, 800, 80, m_linecolor);
    pfblcd->DrawLine(0, 440, 800, 442, m_linecolor);
}

void CMediaPlay::DisTitles(int) {
    int sel = ClampIndex(m_curselect);
    int x1 = sel == 5 ? 722 : sel * 80 + 2;
    int x2 = sel == 5 ? 798 : sel * 80 + 78;
    pfblcd->FillRect(x1, 2, x2, 78, m_discolor);
    DrawHomeIcon(m_menu1inx, false);
}

void CMediaPlay::UpdateTitles(int) {
    int old = ClampIndex(m_menu1inx);
    if (old == 5)
        pfblcd->DispMem(bkbmp, 720, 0, 800, 78);
    else
        pfblcd->DispMem(bkbmp, old * 80, 0, (old + 1) * 80, 78);
    DrawHomeIcon(m_curselect, true);
    pfblcd->DrawLine(0, 78, 800, 80, m_linecolor);
}

void CMediaPlay::ShowTips() {
    snprintf(m_tmpstr, sizeof m_tmpstr, "%s", kTips[ClampIndex(m_curselect)][syslange ? 1 : 0]);
    pfblcd->DrawLine(0, 440, 800, 442, m_linecolor);
    pfblcd->DispMem(bkbmp, 0, 442, 680, 480);
    pfblcd->DispString32(4, 444, m_tmpstr, m_fontcolor, 0);
}

void CMediaPlay::ShowStatus() {}

void CMediaPlay::ClrClientView() {
    pfblcd->DispMem(bkbmp, 0, 80, 800, 440);
}

void CMediaPlay::ClsRect(int x1, int y1, int x2, int y2, int w) {
    pfblcd->DispMem(bkbmp, x1, y1, x2, y1 + w);
    pfblcd->DispMem(bkbmp, x1, y1, x1 + w, y2);
    pfblcd->DispMem(bkbmp, x1, y2 - w, x2, y2);
    pfblcd->DispMem(bkbmp, x2 - w, y1, x2, y2);
}

void CMediaPlay::UpdateBTStatus() {
    pfblcd->DispMem(bkbmp, 724, 445, 756, 477);
    if (!tbt_started)
        return;
    if (bt_link_state == 1)
        pfblcd->DispMem2Lcd(netstatus + 3 * 32 * 32, 724, 445, 756, 477);
    else if (bt_link_state == 3)
        pfblcd->DispMem2Lcd(netstatus + 2 * 32 * 32, 724, 445, 756, 477);
}

void CMediaPlay::UpdateBTDevice(bool connected) {
    if (curmsg.mid != MSG_BTVIEW)
        return;
    pfblcd->DispMem(bkbmp, 0, 300, 800, 332);
    const char *text;
    if (syslange != 0)
        text = connected ? "device have been connected in" : "no device connect in";
    else
        text = connected ? "设备已经连接进来" : "蓝牙尚未连接";
    pfblcd->DispString32Mid(400, 300, text, 0xFFFF, 0);
}

// ---- views ----

void CMediaPlay::ShowClients() {
    int sel = ClampIndex(m_curselect);
    curmsg = {kViewCodes[sel], 0};
    if (mplayer_status == 1)
        mplayer_stop(pPlayHandler);
    switch (sel) {
        case 0:
            m_pfavlist->Init();
            net_server_stop();
            break;
        case 1:
            m_pmmclist->Init();
            net_server_stop();
            break;
        case 2:
            m_pusblist->Init();
            net_server_stop();
            break;
        case 3:
            m_pbtview->Init();
            break;
        case 4:
            m_pnetview->Init();
            break;
        default:
            m_psyslist->Init();
            break;
    }
    DisTitles(0);
}

void CMediaPlay::ShowFavPlay() {
    curmsg = {MSG_FAVPLAY, 0};
}
void CMediaPlay::ShowMmcPlay() {
    curmsg = {MSG_MMCPLAY, 0};
}
void CMediaPlay::ShowUsbPlay() {
    curmsg = {MSG_USBPLAY, 0};
}

void CMediaPlay::CreateWifiPwd(const char *ssid) {
    FreeWifiPwd();
    m_pwifipwd = new CWifiPasswd;
    m_pwifipwd->m_pthis = m_pwifipwd;
    snprintf(m_pwifipwd->m_ssid, sizeof m_pwifipwd->m_ssid, "%s", ssid ? ssid : "");
    m_pwifipwd->Init();
    curmsg = {MSG_WIFIPWD, 1};
}

void CMediaPlay::FreeWifiPwd() {
    delete m_pwifipwd;
    m_pwifipwd = nullptr;
}

// A second create before the free replaces the view instead of leaking it.
#define TRANSIENT_PAIR(Create, Free, Field, Class, Mid, Sid) \
    void CMediaPlay::Create() {                              \
        Free();                                              \
        Field = new Class;                                   \
        Field->m_pthis = Field;                              \
        Field->Init();                                       \
        curmsg = {Mid, Sid};                                 \
    }                                                        \
    void CMediaPlay::Free() {                                \
        delete Field;                                        \
        Field = nullptr;                                     \
    }

TRANSIENT_PAIR(CreateWifiSetup, FreeWifiSetup, m_pwifiview, CWifiView, MSG_WIFIVIEW, 0)
TRANSIENT_PAIR(CreateFavEdit, FreeFavEdit, m_pfavedit, CFavEdit, MSG_FAVEDIT, 0)
TRANSIENT_PAIR(CreateMachName, FreeMachName, m_pmachname, CMachName, MSG_MACHNAME, 1)
TRANSIENT_PAIR(CreateUpdate, FreeUpdate, m_pupdateview, CUpdateView, MSG_UPDATE, 0)
TRANSIENT_PAIR(CreateSetup, FreeSetup, m_psetupview, CSetupView, MSG_SETUP, 0)
TRANSIENT_PAIR(CreateAbout, FreeAbout, m_paboutview, CAboutView, MSG_ABOUT, 0)
#undef TRANSIENT_PAIR

void CMediaPlay::DeleteObj(int code) {
    switch (code) {
        case MSG_WIFIVIEW:
            FreeWifiSetup();
            break;
        case MSG_MACHNAME:
            FreeMachName();
            break;
        case MSG_FAVEDIT:
            FreeFavEdit();
            break;
        case MSG_ABOUT:
            FreeAbout();
            break;
        case MSG_SETUP:
            FreeSetup();
            break;
        case MSG_UPDATE:
            FreeUpdate();
            break;
        default:
            break;
    }
}

// ---- network manager ----

int CMediaPlay::RegisterNetwork() {
    memset(&register_info, 0, sizeof register_info);
    register_info.pid = getpid();
    register_info.reset = 1;
    register_info.priority = 3;
    // The manager's names are shorter than ours: cut to fit.
    memcpy(register_info.name, myname, sizeof register_info.name - 1);
    int r = register_to_networkmanager(register_info, network_callback);
    netreg_status = r;
    GetQual();
    return r;
}

void CMediaPlay::UnRegisterWifi() {
    if (netreg_status == 0)
        unregister_from_networkmanager();
}

// ---- settings ----

// Each key is written even when an earlier one failed.
void CMediaPlay::SaveSong() {
    const struct {
        const char *key;
        const char *value;
    } songs[] = {
        {"mmc_song", m_mmcstorefile}, {"usb_song", m_usbstorefile}, {"fav_song", m_favstorefile}};
    for (const auto &s : songs) {
        if (orvan_ini_setkey(kSongIni, "cur_song", s.key, s.value) != 0)
            printf("%s\n", kSaveError);
    }
}

void CMediaPlay::LoadSong() {
    ReadString("cur_song", "usb_song", m_usbstorefile, sizeof m_usbstorefile);
    ReadString("cur_song", "mmc_song", m_mmcstorefile, sizeof m_mmcstorefile);
    ReadString("cur_song", "fav_song", m_favstorefile, sizeof m_favstorefile);
}

void CMediaPlay::GetNames() {
    memset(machname, 0, sizeof machname);
    char buf[ORVAN_INI_VALUE_MAX + 1];
    if (orvan_ini_getkey(kSystemIni, "machname", "names", buf) != 0) {
        printf("%s\n", kParseError);
        buf[0] = '\0';
    }
    snprintf(machname, sizeof machname, "%s", buf[0] ? buf : "QX-R58");
}

void CMediaPlay::PutNames() {
    if (orvan_ini_setkey(kSystemIni, "machname", "names", machname) != 0)
        printf("%s\n", kSaveError);
}

int CMediaPlay::SaveNetMode(int mode) {
    if (!WriteInt(kSystemIni, "netstatus", "netmode", mode)) {
        printf("save netmode to /usr/data/system.ini error.\n");
        return -1;
    }
    return mode;
}

void CMediaPlay::SaveBtVolume(int vol) {
    if (!WriteInt(kSystemIni, "volume", "bt_music", vol > kMaxVol ? kMaxVol : vol))
        printf("%s\n", kSaveError);
}

// ---- volume ----

void CMediaPlay::VolAddProc() {
    m_vol = m_vol + 1 > kMaxVol ? kMaxVol : m_vol + 1;
    UpdateVolume(m_vol);
    orvan_volume_set(m_vol, MUSIC_VOLUME);
    SaveBtVolume(m_vol);
}

void CMediaPlay::VolDecProc() {
    m_vol = m_vol - 1 < 0 ? 0 : m_vol - 1;
    UpdateVolume(m_vol);
    orvan_volume_set(m_vol, MUSIC_VOLUME);
    SaveBtVolume(m_vol);
}

void CMediaPlay::DefaultVol() {
    m_vol = 38;
    UpdateVolume(m_vol);
    orvan_volume_set(m_vol, MUSIC_VOLUME);
    SaveBtVolume(m_vol);
}

namespace {
constexpr unsigned short kGaugeGreen = 0x07E0;
// The gauge: a 1-pixel frame whose inside, 240 x 23 pixels from (411, 29),
// is filled 3 pixels per volume step.
constexpr int kBarX = 411, kBarY1 = 29, kBarY2 = 52, kBarEnd = 651;
int BarEnd(int vol) {
    return kBarX + 3 * vol;
}
int ClampVol(int vol) {
    return vol > kMaxVol ? kMaxVol : (vol < 0 ? 0 : vol);
}
}  // namespace

void CMediaPlay::ShowVolume(int vol) {
    vol = ClampVol(vol);
    pfblcd->DispMem(bkbmp, 400, 0, 720, 78);
    char num[16];
    snprintf(num, sizeof num, "% 3d", vol);
    pfblcd->DispString32Mid(685, 22, num, m_fontcolor, 0);
    pfblcd->DrawRect(410, 28, kBarEnd + 1, kBarY2 + 1, 1, RGB888toRGB565(128, 128, 128));
    pfblcd->FillRect(kBarX, kBarY1, BarEnd(vol), kBarY2, kGaugeGreen);
}

void CMediaPlay::UpdateVolume(int vol) {
    vol = ClampVol(vol);
    char num[16];
    snprintf(num, sizeof num, "% 3d", vol);
    pfblcd->DispString32Mid(685, 22, num, m_fontcolor, 3);
    pfblcd->FillRect(kBarX, kBarY1, BarEnd(vol), kBarY2, kGaugeGreen);
    pfblcd->DispMem(bkbmp, BarEnd(vol), kBarY1, kBarEnd, kBarY2);
}

// ---- amplifier ----

int CMediaPlay::OpenVolume() {
    fpvol = open(kAmpDevice, O_RDWR | O_CLOEXEC);
    if (fpvol < 0) {
        printf("Error: cannot open tas5711 %s.\n", kAmpDevice);
        return -1;
    }
    return 0;
}

namespace {
int AmpRequest(int fd, unsigned long request, int *arg) {
    if (fd < 0)
        return -1;
    if (ioctl(fd, request, arg) < 0) {
        printf("Error reading fixed information.\n");
        return -2;
    }
    return 0;
}

// Gives the amplifier the value and keeps it under [volume] key of the
// settings: the value, or below 0 what failed.
int AmpSetAndSave(int fd, unsigned long request, const char *key, int value) {
    int v = value;
    int r = AmpRequest(fd, request, &v);
    if (r < 0)
        return r;
    if (!WriteInt(kSystemIni, "volume", key, value)) {
        printf("%s\n", kSaveError);
        return -3;
    }
    return value;
}
}  // namespace

int CMediaPlay::GetVolume() {
    int v = 0;
    int r = AmpRequest(fpvol, 13, &v);
    return r < 0 ? r : v;
}

int CMediaPlay::SetVolume(int vol) {
    return AmpSetAndSave(fpvol, 11, "music", vol);
}

int CMediaPlay::SetSubBoost(int level) {
    return AmpSetAndSave(fpvol, 15, "sub_boost", level);
}

int CMediaPlay::MaskVolume(int value) {
    source_bt = value;
    int v = value;
    int r = AmpRequest(fpvol, 19, &v);
    return r < 0 ? r : v;
}

int CMediaPlay::CloseVolume() {
    if (fpvol >= 1) {
        close(fpvol);
        fpvol = -1;
        return 0;
    }
    return -1;
}

// ---- status bar ----

void CMediaPlay::ShowNetStatus() {
    wifi_info_t mode = get_wifi_mode();
    switch (mode.wifi_mode) {
        case AP:
            pfblcd->DispMem(bkbmp, 764, 445, 796, 477);
            pfblcd->DispMem2Lcd(netstatus + 1 * 32 * 32, 764, 445, 796, 477);
            pfblcd->DispMem(bkbmp, 0, 442, 680, 480);
            break;
        case STA: {
            GetQual();
            // A link quality of 0 gives level -1, which has no symbol: show level 0.
            int level = wifiinfo.qual < 0 ? 0 : (wifiinfo.qual > 4 ? 4 : wifiinfo.qual);
            pfblcd->DispMem(bkbmp, 764, 445, 796, 477);
            pfblcd->DispMem2Lcd(wifisigno + level * 32 * 32, 764, 445, 796, 477);
            pfblcd->DispMem(bkbmp, 0, 442, 680, 480);
            break;
        }
        case WIFI_NULL:
            pfblcd->DispMem(bkbmp, 0, 442, 680, 480);
            pfblcd->DispString32Lim(
                4, 444, syslange ? "Network connect Null network..." : "空网络...", 0xFFFF, 0, 44);
            break;
        default:
            printf("[ERROR]: Unknown event type!!!!!!\n");
            break;
    }
}

int CMediaPlay::GetQual() {
    int skfd = iw_sockets_open();
    if (skfd < 0) {
        perror("socket");
        exit(-1);
    }
    GetWifiStatus(skfd, "wlan0");
    iw_sockets_close(skfd);
    return 0;
}

int CMediaPlay::Get_info(int skfd, const char *ifname, struct wireless_info *info) {
    memset(info, 0, sizeof *info);
    char name[IFNAMSIZ];
    snprintf(name, sizeof name, "%s", ifname);
    if (iw_get_basic_config(skfd, name, &info->b) < 0) {
        struct ifreq ifr;
        memset(&ifr, 0, sizeof ifr);
        snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", name);
        if (ioctl(skfd, SIOCGIFFLAGS, &ifr) < 0)
            return -19;
        return -122;
    }
    if (iw_get_range_info(skfd, name, &info->range) >= 0)
        info->has_range = 1;
    if (iw_get_stats(skfd, name, &info->stats, &info->range, info->has_range) >= 0)
        info->has_stats = 1;
    return 0;
}

int CMediaPlay::GetWifiStatus(int skfd, const char *ifname) {
    struct wireless_info winfo;
    int r = Get_info(skfd, ifname, &winfo);
    if (r == -122) {
        fprintf(stderr, "%-8.16s  no wireless extensions.\n\n", ifname);
        return r;
    }
    if (r != 0) {
        fprintf(stderr, "%-8.16s  %s\n\n", ifname, strerror(-r));
        return r;
    }
    char *name = wifiinfo.essid;
    if (!winfo.b.has_essid) {
        wifiinfo.qual = wifiinfo.max_qual = wifiinfo.has_range = 0;
        name[0] = '\0';
        return r;
    }
    if (winfo.has_stats) {
        wifiinfo.qual = winfo.stats.qual.qual - 1;
        wifiinfo.max_qual = winfo.range.max_qual.qual - 1;
        wifiinfo.has_range = winfo.has_range - 1;
        // The name area holds 32 bytes and the terminator, across essid and bssid.
        char *area = reinterpret_cast<char *>(&wifiinfo) + offsetof(WifiInfo, essid);
        size_t n = strnlen(winfo.b.essid, 32);
        memcpy(area, winfo.b.essid, n);
        area[n] = '\0';
        static_assert(32 < kWifiNameArea, "name fits");
        if (wifiinfo.qual > 4)
            wifiinfo.qual = 4;
        if (wifiinfo.max_qual > 4)
            wifiinfo.max_qual = 4;
        if (wifiinfo.has_range > 4)
            wifiinfo.has_range = 4;
    }
    return r;
}
