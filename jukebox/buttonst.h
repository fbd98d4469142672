// A flat push button with a grey border; focused, a white-to-blue gradient.
#ifndef JUKEBOX_BUTTONST_H
#define JUKEBOX_BUTTONST_H

#include "jukebox/wnd.h"

struct Rect {
    int x;
    int y;
    int high;
    int width;
};

class CButtonST : public CWnd {
  public:
    CButtonST();
    ~CButtonST() override;
    using CWnd::ShowWindow;

    // The caption is copied and cut to the 32-byte field.
    void CreateButton(int x, int y, int width, int height, const char *caption);
    void SetCaptions(const char *caption);
    // Moves the button so that its centre is at (cx, cy).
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

// Copies text into a field of size bytes, cut to fit and always terminated.
void CopyCaption(char *field, int size, const char *text);

#endif
