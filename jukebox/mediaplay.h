// The application object: owns every view, draws the frame of the screen
// (title bar, volume gauge, status bar), routes keys and keeps the settings.
// It, its views and the globals below are the application lock's
// (applock.h); so are the playback wrappers' calls.
#ifndef JUKEBOX_MEDIAPLAY_H
#define JUKEBOX_MEDIAPLAY_H

#include <stddef.h>

#include "jukebox/wnd.h"
#include "platform/netmgr.h"
#include "platform/player.h"

class CFavList;
class CMmcList;
class CUsbList;
class CSysList;
class CFavPlayer;
class CMmcPlayer;
class CUsbPlayer;
class CBtView;
class CNetView;
class CWifiPasswd;
class CWifiView;
class CMachName;
class CFavEdit;
class CAboutView;
class CUpdateView;
class CSetupView;
struct wireless_info;

// The Wi-Fi link as last read. The network name starts at essid and may run
// on into bssid: the two form one 44-byte area.
struct WifiInfo {
    int qual;
    int max_qual;
    int has_range;
    int encrypt;
    char essid[22];
    char bssid[22];
};
static_assert(offsetof(WifiInfo, bssid) == offsetof(WifiInfo, essid) + 22, "name area");
constexpr size_t kWifiNameArea = 44;

extern WifiInfo wifiinfo;
extern int mplayer_status;  // 1 playing, 0 paused, 2 stopped
extern int source_bt;
extern int bt_status;
extern int netreg_status;
extern char machname[32];
extern char m_mmcstorefile[512];
extern char m_usbstorefile[512];
extern char m_favstorefile[512];
// Texts of the player pages.
extern char stitle[4096];
extern char artist[80];
extern char next_name[4096];
extern char fileext[12];
extern char ptstr[32];
extern char ttstr[32];

constexpr const char *kSystemIni = "/usr/data/system.ini";
constexpr const char *kSongIni = "/usr/data/storesong.ini";
constexpr const char *kAmpDevice = "/dev/tas5711";

// Playback wrappers: they keep mplayer_status.
void mplayer_playurl(player_handler_t *handle, const char *filename);
void mplayer_resume(player_handler_t *handle);
void mplayer_pause(player_handler_t *handle);
void mplayer_stop(player_handler_t *handle);
void mplayer_seek(player_handler_t *handle, int pos);
int mplayer_getpos(player_handler_t *handle);
int mplayer_getsonglen(player_handler_t *handle);

class CMediaPlay : public CWnd {
  public:
    CMediaPlay();
    ~CMediaPlay() override;
    CMediaPlay(const CMediaPlay &) = delete;
    CMediaPlay &operator=(const CMediaPlay &) = delete;

    void Init();
    void ReInit();
    void AppReInit();
    void StdbyDown();
    void SysIdle();

    // Keys.
    void KeyProc(int key, int value) override;
    void EncKeyProc(int key, int value);

    // Player service notices, handed over from the player's thread.
    void PlayCBProc(const player_snapshot_t *snapshot, player_handler_t *handler, void *param);

    // Frame of the screen.
    int LoadPng(unsigned short *buffer, const char *path, size_t capacity);
    void LoadPictures();
    void LoadFonts();
    void ShowTitles(int arg);
    void DisTitles(int arg);
    void UpdateTitles(int arg);
    void ShowTips();
    void ShowStatus();
    void ClrClientView();
    void ClsRect(int x1, int y1, int x2, int y2, int w);
    void UpdateBTStatus();
    void UpdateBTDevice(bool connected);

    // Views.
    void ShowClients();
    void ShowFavPlay();
    void ShowMmcPlay();
    void ShowUsbPlay();
    void CreateWifiPwd(const char *ssid);
    void FreeWifiPwd();
    void CreateWifiSetup();
    void FreeWifiSetup();
    void CreateFavEdit();
    void FreeFavEdit();
    void CreateMachName();
    void FreeMachName();
    void CreateUpdate();
    void FreeUpdate();
    void CreateSetup();
    void FreeSetup();
    void CreateAbout();
    void FreeAbout();
    void DeleteObj(int code);
    void OpenSysList();

    // Network manager.
    int RegisterNetwork();
    void UnRegisterWifi();

    // Settings.
    void SaveSong();
    void LoadSong();
    void GetNames();
    void PutNames();
    int SaveNetMode(int mode);
    void SaveBtVolume(int vol);

    // Volume and gauge.
    void VolAddProc();
    void VolDecProc();
    void DefaultVol();
    void ShowVolume(int vol);
    void UpdateVolume(int vol);

    // Amplifier.
    int OpenVolume();
    int GetVolume();
    int SetVolume(int vol);
    int SetSubBoost(int level);
    int MaskVolume(int value);
    int CloseVolume();

    // Status bar.
    void ShowNetStatus();
    int GetQual();
    int GetWifiStatus(int skfd, const char *ifname);
    int Get_info(int skfd, const char *ifname, struct wireless_info *info);

    CWnd *m_pthis;
    CFavList *m_pfavlist;
    CMmcList *m_pmmclist;
    CUsbList *m_pusblist;
    CSysList *m_psyslist;
    CFavPlayer *m_pfavplay;
    CMmcPlayer *m_pmmcplay;
    CUsbPlayer *m_pusbplay;
    CBtView *m_pbtview;
    CNetView *m_pnetview;
    CWifiPasswd *m_pwifipwd;
    CWifiView *m_pwifiview;
    CMachName *m_pmachname;
    CFavEdit *m_pfavedit;
    CAboutView *m_paboutview;
    CUpdateView *m_pupdateview;
    CSetupView *m_psetupview;
    int fpvol;
    wifi_info_t info;
    wifi_ctl_msg_t switch_ap;
    int visual_lock;
    int m_menu1on, m_menu2on, m_menu3on, m_menu4on, m_menu5on;
    int m_menu1inx;
    int m_menu2inx, m_menu3inx, m_menu4inx, m_menu5inx, m_speed;
    int m_curselect;
    int m_scrsize;
    int m_vol;
    char m_tmpstr[256];
    wifi_ctl_msg_t switch_sta;
    wifi_client_register register_info;
    char *m_pt, *m_pstr, *m_pcstr;
    int m_filenum, m_musicnum;
    int m_fontcolor, m_linecolor, m_textbkcolor, m_hicolor, m_discolor;

  private:
    void DrawHomeIcon(int index, bool opaque);
    void AfterPowerUp();
};

#endif
