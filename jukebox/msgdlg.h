// A yes/no question box of the favourites editor; "No" is preselected.
// The answer goes to the owner's IDYes() or IDNo().
#ifndef JUKEBOX_MSGDLG_H
#define JUKEBOX_MSGDLG_H

#include "jukebox/buttoninfo.h"

class CMsgDlg : public CWnd {
  public:
    CMsgDlg();
    ~CMsgDlg() override;
    CMsgDlg(const CMsgDlg &) = delete;
    CMsgDlg &operator=(const CMsgDlg &) = delete;

    // Draws the box at once. Asked for below y 300, it opens upwards.
    void CreateDlg(int x, int y, int width, int height, const char *question);
    void KeyProc(int key, int value) override;
    void ProcessCmd();
    void KeyUpEvent();
    void KeyDownEvent();
    void ShowDlg();
    void UpdateDlg();
    void UpdateRow();

    int m_thisid;
    int m_parentid;
    const char *pcaptions;
    Rect m_rect;
    CWnd *m_pthis;
    CWnd *m_ppWnd;
    CButtonInfo *m_pyes_btn;
    CButtonInfo *m_pno_btn;
    int m_linecolor;
    int m_fontcolor;
    int m_bkcolor;
    int m_hicolor;
    int m_listinx;  // 0 yes, 1 no
};

#endif
