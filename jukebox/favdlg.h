// The delete question of the favourites player: "Delete" (entry and file,
// the owner's DelFile()), "Remove" (entry only, DelList()) or "No"
// (IDCancel()), "No" preselected.
#ifndef JUKEBOX_FAVDLG_H
#define JUKEBOX_FAVDLG_H

#include "jukebox/buttonst.h"

class CFavDlg : public CWnd {
  public:
    CFavDlg();
    ~CFavDlg() override;
    CFavDlg(const CFavDlg &) = delete;
    CFavDlg &operator=(const CFavDlg &) = delete;

    void CreateDlg();
    void ShowDlg();
    void KeyProc(int key, int value) override;
    void UpdateItems() override;

    int m_thisid;
    int m_parentid;
    char *m_pmsgstr;
    int m_selectbtn;  // 0 delete, 1 remove, 2 no
    CWnd *m_pthis;
    CWnd *m_ppWnd;
    CButtonST *m_pdelete_btn;
    CButtonST *m_premove_btn;
    CButtonST *m_pno_btn;
    int m_bkcolor;
    int m_fontcolor;
    int m_listinx;
};

#endif
