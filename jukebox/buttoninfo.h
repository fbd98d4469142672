// A bevelled push button of the menus and the yes/no question box.
#ifndef JUKEBOX_BUTTONINFO_H
#define JUKEBOX_BUTTONINFO_H

#include "jukebox/buttonst.h"

class CButtonInfo : public CWnd {
  public:
    CButtonInfo();
    ~CButtonInfo() override;
    using CWnd::ShowWindow;

    void CreateButton(int x, int y, int width, int height, const char *caption);
    void SetCaptions(const char *caption);
    void SetPos(int cx, int cy);
    void ShowWindow(int focused);

    int m_linecolor;
    int m_fontcolor;
    int m_bkcolor;
    int m_hicolor;
    int m_thisid;
    int m_parentid;
    char *pcaptions;
    char m_captions[32];
    int showflag;
    int linewidth;
    Rect m_rect;
};

#endif
