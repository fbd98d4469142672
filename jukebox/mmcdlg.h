// The delete question of the card and USB players: "Remove" (the owner's
// DelFile()) or "No" (its IDCancel()), "No" preselected. Shown while the
// screen's sub-id is 1; the owner forwards its keys.
#ifndef JUKEBOX_MMCDLG_H
#define JUKEBOX_MMCDLG_H

#include "jukebox/buttonst.h"

class CMmcDlg : public CWnd {
  public:
    CMmcDlg();
    ~CMmcDlg() override;
    CMmcDlg(const CMmcDlg &) = delete;
    CMmcDlg &operator=(const CMmcDlg &) = delete;

    // Captions in the current language.
    void CreateDlg();
    void ShowDlg();
    void KeyProc(int key, int value) override;
    void UpdateItems() override;

    int m_thisid;
    int m_parentid;  // screen id to return to, set by the owner
    char *m_pmsgstr;
    CButtonST *m_pyes_btn;
    CButtonST *m_pno_btn;
    int m_selectbtn;  // 0 left, 1 right
    CWnd *m_pthis;
    CWnd *m_ppWnd;
    int m_bkcolor;
    int m_fontcolor;
    int m_listinx;
};

#endif
