// A value field: a short text centred in a white box.
#ifndef JUKEBOX_EDIT_H
#define JUKEBOX_EDIT_H

#include "jukebox/buttonst.h"

class CEdit : public CWnd {
  public:
    CEdit();
    ~CEdit() override;
    using CWnd::ShowWindow;

    void CreateEdit(int x, int y, int width, int height, const char *text);
    // The text is copied and cut to the 32-byte field.
    void SetText(const char *text);
    void SetPos(int cx, int cy);
    void ShowWindow(int focused);

    int m_linecolor;
    int m_fontcolor;
    int m_bkcolor;
    int m_hicolor;
    int m_thisid;
    int m_parentid;
    char *pcaptions;
    int showflag;
    int linewidth;
    Rect m_rect;
    char buftext[32];
};

#endif
