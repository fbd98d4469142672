// The factory-reset question; "No" is preselected. Yes goes to the owner's
// DelFile(), no to its IDCancel().
#ifndef JUKEBOX_COMFIRMDLG_H
#define JUKEBOX_COMFIRMDLG_H

#include "jukebox/buttonst.h"

class CComfirmDlg : public CWnd {
  public:
    CComfirmDlg();
    ~CComfirmDlg() override;
    CComfirmDlg(const CComfirmDlg &) = delete;
    CComfirmDlg &operator=(const CComfirmDlg &) = delete;

    void CreateDlg();
    void ShowDlg();
    void KeyProc(int key, int value) override;
    void ProcessCmd();
    void KeyLeftEvent();
    void KeyRightEvent();
    void KeyUpEvent();
    void KeyDownEvent();
    void KeyNextEvent();
    void KeyPrevEvent();
    void KeyPlayEvent();
    void UpateIcons();
    void UpdateItems() override;
    void UpdateDlg();
    void UpdateRow();

    int m_thisid;
    int m_parentid;  // the view code to return to
    const char *m_pmsgstr;
    CButtonST *m_pyes_btn;
    CButtonST *m_pno_btn;
    int m_selectbtn;  // 0 yes, 1 no
    CWnd *m_pthis;
    CWnd *m_ppWnd;
    int m_bkcolor;
    int m_fontcolor;
    int m_listinx;
};

#endif
