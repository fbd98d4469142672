// The Wi-Fi view: station ("Net mode") after choosing a scanned network, or
// access-point mode named after the device; and the network manager's events.
#ifndef JUKEBOX_WIFIVIEW_H
#define JUKEBOX_WIFIVIEW_H

#include "jukebox/listwnd.h"
#include "jukebox/wifilist.h"

class CButtonST;
class CWifiPasswd;
struct stream_descr;
struct iw_event;
struct iw_range;
struct iwscan_state;

// Where the access point's key is kept, and the key it has until set.
constexpr const char *kApKeySection = "netstatus";
constexpr const char *kApKeyName = "ap_key";
constexpr const char *kApKeyDefault = "58203716";

constexpr int kWifiRows = 7;

class CWifiView : public CListWnd {
  public:
    CWifiView();
    ~CWifiView() override;
    CWifiView(const CWifiView &) = delete;
    CWifiView &operator=(const CWifiView &) = delete;

    void KeyProc(int key, int value) override;
    void UpdateItems() override;

    void Init();
    void UpdateList();
    void DrawRow(int row, const wifi_inf_t *entry, int highlighted);
    void DrawList();
    void ShowSSID();
    void UpdateListDown();
    void UpdateListUp();
    void CommProc();
    void EnterAPMode();
    void WifiEnterAP();
    void TryToSTAmode();
    void PasswdView();
    void KeyUpEvent();
    void KeyDownEvent();
    void KeyLeftEvent();
    void KeyRightEvent();
    void SaveCurPos();
    void PushCurPos();

    // Scan of an interface into the list: 0, or -1 without a socket.
    int Scanning_info(const char *ifname);
    // 0 results read (maybe none); -1 no scanning or a signal error; -2 the
    // results could not be read.
    int Print_scanning_info(int skfd, const char *ifname);
    void Print_scanning_token(struct stream_descr *stream, struct iw_event *event,
                              struct iwscan_state *state, struct iw_range *range, int has_range);

    CWnd *m_pthis;
    CWnd *m_ppWnd;
    CWifiPasswd *m_pwpwd;
    int m_fontcolor;
    int m_linecolor;
    int m_itemindex;
    int m_linewidth;
    int m_bkcolor;
    int m_hicolor;
    int m_currow;  // screen row of the cursor, 0-6
    int m_maxrow;
    int m_maxfile;
    int m_fileinx, m_curdepth;
    CButtonST *m_pnet_btn;
    CButtonST *m_pap_btn;
    int m_olditem, m_curitem;  // 0 "Net mode", 1 "AP mode"
    char m_fbuf[256];
    char m_tmpstr[256];
    char m_curpath[256];
    int m_musicnum, m_filenum;
    int m_curstatus;  // 0 choosing a mode, 1 the network list
    wifi_inf_t *m_pwifiinf;
    wifi_inf_t m_wifiinf;  // the record of the scan under way
    CWifiList *m_pwifilist;

  private:
    void HelpText(int zh_x);
    void EmptyListText();
};

// Status line texts of the Wi-Fi view and of the network events.
void ShowNetText(const char *en, const char *zh);

// The network manager's events (JSON texts), on the manager's thread: each
// is handed over to the application lock's holder (applock.h), never waited
// for. 0.
int network_callback(const char *text);

extern int null_cnt;

#endif
