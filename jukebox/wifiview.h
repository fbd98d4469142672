// The Wi-Fi view: station or access-point mode, and the scan list.
#ifndef JUKEBOX_WIFIVIEW_H
#define JUKEBOX_WIFIVIEW_H

#include "jukebox/listwnd.h"

class CWifiView : public CListWnd {
  public:
    CWifiView();
    ~CWifiView() override;
    void KeyProc(int key, int value) override;
    void Init();

    CWnd *m_pthis;
};

// The network manager's events (JSON texts), on the manager's thread. 0.
int network_callback(const char *text);

#endif
