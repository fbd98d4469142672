// The about page: product name, version and who holds the rights.
#ifndef JUKEBOX_ABOUTVIEW_H
#define JUKEBOX_ABOUTVIEW_H

#include <stddef.h>

#include "jukebox/wnd.h"

// The firmware version the about page shows when the NV block (the
// installed version, which an update rewrites) cannot be read.
constexpr const char *kFirmwareVersion = "V2.2";

class CAboutView : public CWnd {
  public:
    CAboutView();
    ~CAboutView() override;
    void KeyProc(int key, int value) override;
    void Init();
    // "V" and the installed version of the NV block, else kFirmwareVersion.
    static void InstalledVersion(char *buf, size_t size);

    CWnd *m_pthis;
    CWnd *m_ppWnd;
    int m_fontcolor;
    int m_linecolor;
    char m_tmpbuf[256];
};

#endif
