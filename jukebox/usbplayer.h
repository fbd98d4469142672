// The now-playing page of the USB disk.
#ifndef JUKEBOX_USBPLAYER_H
#define JUKEBOX_USBPLAYER_H

#include "jukebox/playwnd.h"

class CUsbList;

class CUsbPlayer : public CPlayWnd {
  public:
    CUsbPlayer();
    ~CUsbPlayer() override;
    void KeyProc(int key, int value) override;
    void ShowPlay();
    void SysNextEvent();
    void RePlay();
    void UpdatePlayIcons();
    void IdleCtl();
    void UpdateStatus();

    CWnd *m_pthis;
    CUsbList *m_pusblist;
    int m_repeat;
    int m_status;
};

#endif
