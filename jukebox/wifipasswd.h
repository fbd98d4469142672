// The password entry of a chosen Wi-Fi network.
#ifndef JUKEBOX_WIFIPASSWD_H
#define JUKEBOX_WIFIPASSWD_H

#include "jukebox/wnd.h"

class CWifiPasswd : public CWnd {
  public:
    CWifiPasswd();
    ~CWifiPasswd() override;
    void KeyProc(int key, int value) override;
    void Init();
    void UpdateCursor();

    CWnd *m_pthis;
    CWnd *m_ppWnd;
    char m_ssid[128];
};

#endif
