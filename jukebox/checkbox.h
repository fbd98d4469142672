// A check box with its caption to the right; the owner sets checked.
#ifndef JUKEBOX_CHECKBOX_H
#define JUKEBOX_CHECKBOX_H

#include "jukebox/buttonst.h"

class CCheckBox : public CWnd {
  public:
    CCheckBox();
    ~CCheckBox() override;
    using CWnd::ShowWindow;

    // The caption is not copied: it must outlive the box.
    void CreateBox(int x, int y, int width, int height, const char *caption);
    void ShowWindow(int focused);

    int m_linecolor;
    int m_fontcolor;
    int m_bkcolor;
    int m_hicolor;
    int m_thisid;
    int m_parentid;
    const char *pcaptions;
    bool checked;
    int linewidth;
    Rect m_rect;
};

#endif
