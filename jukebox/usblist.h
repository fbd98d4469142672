// The USB disk browser: one directory level of /mnt/usb at a time.
#ifndef JUKEBOX_USBLIST_H
#define JUKEBOX_USBLIST_H

#include "jukebox/listwnd.h"

class CUsbPlayer;

class CUsbList : public CListWnd {
  public:
    CUsbList();
    ~CUsbList() override;
    void KeyProc(int key, int value) override;
    void Init();
    void CurToPlay();
    void ShowPlayTime();
    void PlayNext();
    void UpdatePlayStatus();

    CUsbPlayer *m_pPlayer;
    CWnd *m_pthis;
    int m_status;
};

#endif
