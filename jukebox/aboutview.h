// The about page: product name, version and who holds the rights.
#ifndef JUKEBOX_ABOUTVIEW_H
#define JUKEBOX_ABOUTVIEW_H

#include "jukebox/wnd.h"

// The firmware version the about page shows.
constexpr const char *kFirmwareVersion = "V2.2";

class CAboutView : public CWnd {
  public:
    CAboutView();
    ~CAboutView() override;
    void KeyProc(int key, int value) override;
    void Init();

    CWnd *m_pthis;
    CWnd *m_ppWnd;
    int m_fontcolor;
    int m_linecolor;
    char m_tmpbuf[256];
};

#endif
