#include "jukebox/wifiview.h"

#include <errno.h>
#include <iwlib.h>
#include <json-c/json.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <unistd.h>

#include <string>

#include "jukebox/applock.h"
#include "jukebox/buttonst.h"
#include "jukebox/lcd.h"
#include "jukebox/main.h"
#include "jukebox/mediaplay.h"
#include "jukebox/scanstream.h"
#include "jukebox/wifipasswd.h"
#include "platform/ini.h"
#include "platform/netmgr.h"
#include "platform/wext.h"

int null_cnt = 0;

namespace {

constexpr int kListX1 = 210, kListX2 = 800;
constexpr int kRowTop = 139, kRowHigh = 43;
constexpr unsigned short kWhite = 0xFFFF, kBlack = 0x0000;
constexpr const char *kSupplicantConf = "/usr/data/wpa_supplicant.conf";
constexpr const char *kScanIf = "wlan0";
// The driver's result length is a 16-bit field.
constexpr int kMaxScanBuffer = 0xFFFF;

int RowY(int row) {
    return kRowTop + kRowHigh * row;
}

int Clamp(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

template <size_t N>
void CopyField(char (&field)[N], const char *text) {
    size_t n = strnlen(text, N - 1);
    memcpy(field, text, n);
    field[n] = '\0';
}

// The name of the joined network, as the probe left it in its 44-byte area.
bool IsJoined(const char *essid) {
    const char *joined = wifiinfo.essid;
    size_t n = strnlen(joined, kWifiNameArea);
    return n > 0 && n < kWifiNameArea && strlen(essid) == n && memcmp(essid, joined, n) == 0;
}

// The access point's key: a setting, with the built-in key until one is set.
template <size_t N>
void ApKey(char (&out)[N]) {
    char buf[ORVAN_INI_VALUE_MAX + 1];
    if (orvan_ini_getkey(kSystemIni, kApKeySection, kApKeyName, buf) != 0 || buf[0] == '\0') {
        printf("no access point key in /usr/data/system.ini, the default is used.\n");
        CopyField(out, kApKeyDefault);
    } else
        CopyField(out, buf);
    explicit_bzero(buf, sizeof buf);
}

}  // namespace

void ShowNetText(const char *en, const char *zh) {
    if (pfblcd)
        pfblcd->DispString32Lim(4, 444, syslange ? en : zh, kWhite, 0, 44);
}

CWifiView::CWifiView()
    : m_pthis(nullptr),
      m_ppWnd(nullptr),
      m_pwpwd(nullptr),
      m_fontcolor(RGB888toRGB565(255, 255, 255)),
      m_linecolor(RGB888toRGB565(118, 98, 153)),
      m_itemindex(0),
      m_linewidth(0),
      m_bkcolor(RGB888toRGB565(16, 16, 255)),
      m_hicolor(RGB888toRGB565(80, 80, 16)),
      m_currow(0),
      m_maxrow(0),
      m_maxfile(0),
      m_fileinx(0),
      m_curdepth(0),
      m_pnet_btn(new CButtonST),
      m_pap_btn(new CButtonST),
      m_olditem(0),
      m_curitem(0),
      m_musicnum(0),
      m_filenum(0),
      m_curstatus(0),
      m_pwifiinf(nullptr),
      m_pwifilist(new CWifiList) {
    m_fbuf[0] = m_tmpstr[0] = m_curpath[0] = '\0';
    memset(&m_wifiinf, 0, sizeof m_wifiinf);
}

CWifiView::~CWifiView() {
    delete m_pap_btn;
    delete m_pnet_btn;
    delete m_pwifilist;
}

void CWifiView::HelpText(int zh_x) {
    const unsigned short c = static_cast<unsigned short>(m_fontcolor);
    if (syslange) {
        static const char *const kLines[5] = {"Conner by router, please ", "select network mode",
                                              "Direct connection between",
                                              "devices, please select AP", "mode"};
        static const int kY[5] = {156, 196, 276, 316, 356};
        for (int i = 0; i < 5; i++) pfblcd->DispString32(280, kY[i], kLines[i], c, 0);
    } else {
        pfblcd->DispString32(zh_x, 206, "通过路由器连接, 请选择网络模式", c, 0);
        pfblcd->DispString32(zh_x, 286, "设备之间直接连接, 请选择AP模式", c, 0);
    }
}

void CWifiView::Init() {
    m_olditem = m_curitem = 0;
    m_curstatus = 0;
    pfblcd->DispMem(bkbmp, 210, 82, 800, 440);
    pfblcd->FillRect(210, 81, 800, 139, kBlack);
    m_pnet_btn->CreateButton(240, 85, 240, 46, syslange ? "Net mode" : "网络模式");
    m_pap_btn->CreateButton(530, 85, 240, 46, syslange ? "AP mode" : "AP 模式");
    m_pnet_btn->ShowWindow(0);
    m_pap_btn->ShowWindow(0);
    pfblcd->DrawLine(210, 137, 800, 139, static_cast<unsigned short>(m_linecolor));
    HelpText(280);
    UpdateItems();
    m_linewidth = 1;
}

void CWifiView::UpdateItems() {
    m_pnet_btn->ShowWindow(m_curitem == 0);
    m_pap_btn->ShowWindow(m_curitem == 1);
    m_olditem = m_curitem;
}

void CWifiView::DrawRow(int row, const wifi_inf_t *e, int highlighted) {
    if (!e || row < 0 || row >= kWifiRows)
        return;
    const int y = RowY(row);
    snprintf(m_tmpstr, sizeof m_tmpstr, "%s", e->essid);
    pfblcd->DrawLine(kListX1, y, kListX2, y + 1, static_cast<unsigned short>(m_linecolor));
    if (highlighted)
        pfblcd->FillRect(kListX1, y + 1, kListX2, y + 42, static_cast<unsigned short>(m_hicolor));
    else
        pfblcd->DispMem(bkbmp, kListX1, y + 1, kListX2, y + 42);
    pfblcd->DispString32Lim(230, y + 6, m_tmpstr, static_cast<unsigned short>(m_fontcolor), 0, 44);
    const int level = Clamp(e->qual - 1, 0, 4);
    const unsigned short *set = e->encrypt == 1 ? wifisignl : wifisigno;
    pfblcd->DispMem2Lcd(set + level * 32 * 32, 764, y + 6, 796, y + 38);
    if (IsJoined(e->essid))
        pfblcd->DispString32(730, y + 6, "C", static_cast<unsigned short>(m_fontcolor), 0);
}

void CWifiView::EmptyListText() {
    pfblcd->DispString48Mid(500, 200, syslange ? "No available" : "没找到网络节点",
                            static_cast<unsigned short>(m_fontcolor), 0);
    pfblcd->DispMem(bkbmp, 210, 440, 680, 480);
    pfblcd->DrawLine(210, 440, 800, 442, static_cast<unsigned short>(m_linecolor));
}

void CWifiView::DrawList() {
    pfblcd->DispMem(bkbmp, 210, 160, 800, 440);
    if (m_pwifilist->IsEmpty()) {
        pfblcd->DispMem(bkbmp, 210, 83, 800, 440);
        EmptyListText();
        return;
    }
    m_pwifilist->ToBegin();
    for (int row = 0; row < kWifiRows; row++) {
        DrawRow(row, m_pwifilist->GetCurWifi(), 0);
        if (!m_pwifilist->Front())
            break;
    }
    pfblcd->DispMem(bkbmp, 0, 440, 680, 480);
    pfblcd->DrawLine(0, 440, 800, 442, static_cast<unsigned short>(m_linecolor));
    m_pwifilist->ToBegin();
    m_currow = 0;
}

void CWifiView::ShowSSID() {
    m_pwifilist->EraseAll();
    Scanning_info(kScanIf);
    m_pwifilist->SortDownQual();
    DrawList();
    m_maxfile = m_maxrow = m_pwifilist->Size();
    if (!m_pwifilist->IsEmpty()) {
        m_pwifilist->Seek(0);
        m_pwifiinf = m_pwifilist->GetCurWifi();
        DrawRow(0, m_pwifiinf, 1);
    }
}

void CWifiView::UpdateListDown() {
    const int i = m_pwifilist->GetCurInx();
    for (int row = kWifiRows - 1; row >= 0; row--) {
        DrawRow(row, m_pwifilist->GetCurWifi(), 0);
        if (!m_pwifilist->Back())
            break;
    }
    m_pwifilist->Seek(i);
    DrawRow(kWifiRows - 1, m_pwifilist->GetCurWifi(), 1);
}

void CWifiView::UpdateListUp() {
    const int i = m_pwifilist->GetCurInx();
    for (int row = 0; row < kWifiRows; row++) {
        DrawRow(row, m_pwifilist->GetCurWifi(), 0);
        if (!m_pwifilist->Front())
            break;
    }
    m_pwifilist->Seek(i);
    DrawRow(0, m_pwifilist->GetCurWifi(), 1);
}

void CWifiView::KeyDownEvent() {
    if (m_pwifilist->IsEmpty()) {
        printf("wifilist is empty????????\n");
        return;
    }
    if (m_pwifilist->Size() < kWifiRows) {
        if (m_currow >= m_maxrow - 1)
            return;
    } else if (m_currow >= kWifiRows - 1) {
        if (m_pwifilist->Front())
            UpdateListDown();
        return;
    }
    DrawRow(m_currow, m_pwifilist->GetCurWifi(), 0);
    m_currow++;
    m_pwifilist->Front();
    DrawRow(m_currow, m_pwifilist->GetCurWifi(), 1);
}

void CWifiView::KeyUpEvent() {
    if (m_pwifilist->IsEmpty()) {
        printf("wifilist is empty????????\n");
        return;
    }
    if (m_currow <= 0) {
        if (m_pwifilist->Size() >= kWifiRows && m_pwifilist->Back())
            UpdateListUp();
        return;
    }
    DrawRow(m_currow, m_pwifilist->GetCurWifi(), 0);
    m_currow--;
    m_pwifilist->Back();
    DrawRow(m_currow, m_pwifilist->GetCurWifi(), 1);
}

void CWifiView::KeyLeftEvent() {}
void CWifiView::KeyRightEvent() {}
void CWifiView::SaveCurPos() {}
void CWifiView::PushCurPos() {}

void CWifiView::UpdateList() {
    const int i = m_pwifilist->GetCurInx();
    if (i > 0) {
        pfblcd->DispMem(bkbmp, 210, 160, 800, 440);
        m_pwifilist->SeekBOffset(m_currow);
        for (int row = 0; row < kWifiRows; row++) {
            DrawRow(row, m_pwifilist->GetCurWifi(), 0);
            if (!m_pwifilist->Front())
                break;
        }
        m_pwifilist->Seek(i);
        DrawRow(m_currow, m_pwifilist->GetCurWifi(), 1);
        pfblcd->DispMem(bkbmp, 0, 443, 680, 480);
        return;
    }
    EmptyListText();
}

void CWifiView::TryToSTAmode() {
    if (access(kSupplicantConf, R_OK) != 0)
        return;
    wifi_ctl_msg_t msg;
    memset(&msg, 0, sizeof msg);
    msg.cmd = SW_STA;
    msg.force = true;
    CopyField(msg.name, machname);
    if (!request_wifi_mode(msg))
        printf("ERROR: Request Network Failed, Please Register First!!!!\n");
}

void CWifiView::WifiEnterAP() {
    if (netreg_status != 0)
        netreg_status = pmplay->RegisterNetwork();
    if (netreg_status != 0)
        return;
    if (get_wifi_mode().wifi_mode == AP) {
        ShowNetText("Had on AP mode!...", "已经是直连模式!...");
        return;
    }
    ShowNetText("Change wifi mode, pleate waiting...", "更新Wifi到直连模式, 请稍候...");
    wifi_ctl_msg_t msg;
    memset(&msg, 0, sizeof msg);
    msg.force = true;
    msg.cmd = SW_AP;
    softap_t &ap = msg.param.switch_softap_cmd_param;
    CopyField(ap.ssid, machname);
    ApKey(ap.psk);
    CopyField(msg.name, myname);
    request_wifi_mode(msg);
    explicit_bzero(&msg, sizeof msg);
}

void CWifiView::EnterAPMode() {
    pfblcd->DispMem(bkbmp, 0, 442, 680, 480);
    m_pwifilist->EraseAll();
    pfblcd->DispMem(bkbmp, 210, 139, 800, 440);
    WifiEnterAP();
}

void CWifiView::CommProc() {
    if (m_curitem == 0) {
        ShowSSID();
        if (get_wifi_mode().wifi_mode == AP)
            TryToSTAmode();
        m_curstatus = 1;
    } else {
        EnterAPMode();
    }
}

void CWifiView::PasswdView() {
    m_pwifiinf = m_pwifilist->GetCurWifi();
    if (!m_pwifiinf) {
        printf("m_pwifilist is NULL.............\n");
        return;
    }
    pmplay->CreateWifiPwd(m_pwifiinf->essid);
}

void CWifiView::KeyProc(int key, int value) {
    if (curmsg.mid != MSG_WIFIVIEW || value != 1)
        return;
    if (m_curstatus == 0) {
        switch (key) {
            case 108:
            case 103:
                if (m_pwifilist->IsEmpty())
                    printf("wifilist is empty????????\n");
                break;
            case 105:
                m_curitem--;
                if (m_curitem < 0) {
                    pfblcd->DispMem(bkbmp, 210, 83, 800, 440);
                    curmsg = {MSG_SYSLIST, 0};
                    m_curitem = 0;
                    m_pwifilist->EraseAll();
                } else {
                    UpdateItems();
                }
                break;
            case 106:
                m_curitem = m_curitem + 1 > 1 ? 1 : m_curitem + 1;
                UpdateItems();
                break;
            case 88:
                CommProc();
                break;
            case 1:
                pfblcd->DispMem(bkbmp, 210, 83, 800, 440);
                curmsg = {MSG_SYSLIST, 0};
                m_pwifilist->EraseAll();
                break;
            default:  // 59 (play): nothing
                break;
        }
        return;
    }
    switch (key) {
        case 108:
            KeyDownEvent();
            break;
        case 103:
            KeyUpEvent();
            break;
        case 105:
            m_curstatus = 0;
            m_pwifilist->EraseAll();
            pfblcd->DispMem(bkbmp, 210, 139, 800, 440);
            HelpText(240);
            break;
        case 88:
            PasswdView();
            break;
        case 1:
            m_curstatus = 0;
            m_pwifilist->EraseAll();
            pfblcd->DispMem(bkbmp, 210, 139, 800, 440);
            break;
        default:  // 59 and 106: nothing
            break;
    }
}

// ---- scan ----

int CWifiView::Scanning_info(const char *ifname) {
    int skfd = iw_sockets_open();
    if (skfd < 0) {
        perror("socket");
        return -1;
    }
    Print_scanning_info(skfd, ifname);
    iw_sockets_close(skfd);
    m_pwifilist->SortDownQual();
    return 0;
}

int CWifiView::Print_scanning_info(int skfd, const char *ifname) {
    struct iw_range range;
    int has_range = iw_get_range_info(skfd, ifname, &range) >= 0;
    if (!has_range || range.we_version_compiled < 14) {
        fprintf(stderr, "%-8.16s Interface doesn't support scanning.\n\n", ifname);
        return -1;
    }
    if (!ScanVersionReadable(range.we_version_compiled)) {
        fprintf(stderr, "%-8.16s Wireless extensions %d of the driver cannot be read safely.\n\n",
                ifname, range.we_version_compiled);
        return -1;
    }
    struct timeval tv = {0, 250000};
    int timeout = 15000000;
    struct iwreq wrq;
    memset(&wrq, 0, sizeof wrq);
    snprintf(wrq.ifr_name, sizeof wrq.ifr_name, "%s", ifname);
    wrq.u.data.pointer = nullptr;
    wrq.u.data.flags = 0;
    wrq.u.data.length = 0;
    if (orvan_wext_ioctl(skfd, SIOCSIWSCAN, &wrq) < 0) {
        int err = errno;
        if (err != EPERM) {
            fprintf(stderr, "%-8.16s  Interface doesn't support scanning : %s\n\n", ifname,
                    strerror(err));
            return -1;
        }
        tv.tv_usec = 0;  // not allowed to scan: read what an earlier scan left
    }
    timeout -= static_cast<int>(tv.tv_usec);

    unsigned char *buffer = nullptr;
    int buflen = IW_SCAN_MAX_DATA;
    for (;;) {
        if (select(0, nullptr, nullptr, nullptr, &tv) < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            fprintf(stderr, "Unhandled signal - exiting...\n");
            free(buffer);
            return -1;
        }
        bool done = false;
        for (;;) {
            unsigned char *grown = static_cast<unsigned char *>(realloc(buffer, buflen));
            if (!grown) {
                free(buffer);
                fprintf(stderr, "%s: Allocation failed\n", "Print_scanning_info");
                return -1;
            }
            buffer = grown;
            wrq.u.data.pointer = buffer;
            wrq.u.data.flags = 0;
            wrq.u.data.length = static_cast<__u16>(buflen);
            if (orvan_wext_ioctl(skfd, SIOCGIWSCAN, &wrq) >= 0) {
                done = true;
                break;
            }
            int err = errno;
            if (err == E2BIG && range.we_version_compiled > 16 && buflen < kMaxScanBuffer) {
                int want = wrq.u.data.length > buflen ? wrq.u.data.length : buflen * 2;
                buflen = want > kMaxScanBuffer ? kMaxScanBuffer : want;
                continue;
            }
            if (err == EAGAIN) {
                tv.tv_sec = 0;
                tv.tv_usec = 100000;
                timeout -= 100000;
                if (timeout > 0)
                    break;  // not ready yet: wait again
            }
            free(buffer);
            fprintf(stderr, "%-8.16s  Failed to read scan data : %s\n\n", ifname, strerror(err));
            return -2;
        }
        if (done)
            break;
    }

    // The driver's length is trusted no further than the buffer it filled.
    int len = wrq.u.data.length > buflen ? buflen : wrq.u.data.length;
    if (len == 0) {
        printf("%-8.16s  No scan results\n\n", ifname);
        free(buffer);
        return 0;
    }
    ReadScanStream(reinterpret_cast<const char *>(buffer), len, range.we_version_compiled,
                   &m_wifiinf, m_pwifilist);
    printf("\n");
    free(buffer);
    return 0;
}

void CWifiView::Print_scanning_token(struct stream_descr *stream, struct iw_event *event,
                                     struct iwscan_state *, struct iw_range *, int) {
    ScanEvent(stream, event, &m_wifiinf, m_pwifilist);
}

// ---- network manager events ----

namespace {

// Copies a string member, cut to its field; false when absent.
template <size_t N>
bool Member(json_object *obj, const char *key, char (&field)[N]) {
    json_object *v = nullptr;
    if (!obj || !json_object_object_get_ex(obj, key, &v) || !v)
        return false;
    const char *s = json_object_get_string(v);
    CopyField(field, s ? s : "");
    return true;
}

bool TypeIs(const char *type, EVENT e) {
    const char *text = event_type_str[e];
    return strncmp(type, text, strlen(text)) == 0;
}

bool Starts(const char *s, const char *prefix) {
    return strncmp(s, prefix, strlen(prefix)) == 0;
}

void StatusText(const char *en, const char *zh) {
    if (!pfblcd)
        return;
    pfblcd->DispMem(bkbmp, 0, 442, 680, 480);
    ShowNetText(en, zh);
}

void NetIcon(const unsigned short *icon) {
    if (!pfblcd)
        return;
    pfblcd->DispMem(bkbmp, 764, 445, 796, 477);
    pfblcd->DispMem2Lcd(icon, 764, 445, 796, 477);
}

// The probe leaves level -1 for a link quality of 0; the nearest symbol.
const unsigned short *SignalIcon() {
    return wifisigno + Clamp(wifiinfo.qual, 0, 4) * 32 * 32;
}

void WifiModeEvent() {
    wifi_info_t mode = get_wifi_mode();
    switch (mode.wifi_mode) {
        case AP:
            null_cnt = 0;
            NetIcon(netstatus + 1 * 32 * 32);
            StatusText("Network change to ap Mode ...", "Wifi更改为AP模式");
            if (pmplay)
                pmplay->SaveNetMode(0);
            break;
        case STA:
            if (pmplay)
                pmplay->GetQual();
            NetIcon(SignalIcon());
            StatusText("Network connect sucessfull...", "Wifi连接成功");
            null_cnt = 0;
            if (pmplay)
                pmplay->SaveNetMode(1);
            if (curmsg.mid == MSG_WIFIPWD && pmplay) {
                if (pfblcd)
                    pfblcd->DispMem(bkbmp, 210, 80, 800, 440);
                curmsg = {MSG_WIFIVIEW, 0};
                pmplay->FreeWifiPwd();
                if (CWifiView *view = pmplay->m_pwifiview) {
                    view->Init();
                    view->UpdateList();
                    view->m_curstatus = 1;
                }
            }
            break;
        case WIFI_NULL:
            if (pmplay)
                pmplay->GetQual();
            NetIcon(SignalIcon());
            null_cnt++;
            StatusText("Network connect Null network...", "空网络...");
            break;
        default:
            printf("[ERROR]: Unknown event type!!!!!!\n");
            break;
    }
}

void NetworkEvent(const char *text) {
    event_info_t ev;
    memset(&ev, 0, sizeof ev);
    json_object *obj = text ? json_tokener_parse(text) : nullptr;
    if (obj && !json_object_is_type(obj, json_type_object)) {
        json_object_put(obj);
        obj = nullptr;
    }
    if (Member(obj, "name", ev.name))
        printf("network_callback name:%s...\n", ev.name);
    if (Member(obj, "type", ev.type))
        printf("network_callback type:%s...\n", ev.type);
    if (Member(obj, "content", ev.content))
        printf("network_callback content:%s...\n", ev.content);

    if (TypeIs(ev.type, STA_STATUS)) {
        null_cnt = 0;
        if (Starts(ev.content, "STA_CONNECT_STARTING")) {
            StatusText("Try to connecting to network...", "网络努力连接中...");
        } else if (Starts(ev.content, "STA_CONNECT_FAILED")) {
            StatusText("Network connect error Please try again...", "网络连接错误,请再试一次!");
            char reason[64];
            if (Member(obj, "reason", reason))
                printf("STA_CONNECT_FAILED REASON:%s\n", reason);
            wifiinfo.essid[0] = '\0';
        } else if (Starts(ev.content, "STA_SCAN_OVER")) {
            printf("STA_SCAN_OVER............................\n");
        }
    } else if (TypeIs(ev.type, NETWORK_CONFIGURE)) {
        // nothing to show
    } else if (TypeIs(ev.type, WIFI_MODE)) {
        char last[64];
        Member(obj, "last", last);
        WifiModeEvent();
    } else if (TypeIs(ev.type, AP_STATUS)) {
        if (Starts(ev.content, "AP-STA-CONNECTED"))
            printf("\nThe client has the connection is successful.\n");
        else if (Starts(ev.content, "AP-STA-DISCONNECTED"))
            printf("\nThe client has been disconnected.\n");
    } else if (TypeIs(ev.type, STA_IP_CHANGE)) {
        printf("[WARNING] STA IP ADDR HAS CHANGED!!\n");
    } else {
        printf("Unknown Network Events-[%s]: %s\n", ev.type, ev.content);
    }
    if (obj)
        json_object_put(obj);
}

}  // namespace

// On the manager's thread: the event is handled under the application lock,
// by whichever thread gets it first.
int network_callback(const char *text) {
    if (text == nullptr) {
        app_post([] { NetworkEvent(nullptr); });
        return 0;
    }
    app_post([copy = std::string(text)] { NetworkEvent(copy.c_str()); });
    return 0;
}
