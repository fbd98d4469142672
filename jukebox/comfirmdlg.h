// The factory-reset question; "No" is preselected. Yes goes to the owner's
// DelFile(), no to its IDCancel().
#ifndef JUKEBOX_COMFIRMDLG_H
#define JUKEBOX_COMFIRMDLG_H

#include "jukebox/questiondlg.h"

class CComfirmDlg : public CQuestionDlg {
  public:
    CComfirmDlg();

    void CreateDlg();
    void ShowDlg();
    void ProcessCmd();
    void KeyLeftEvent();
    void KeyRightEvent();
    void KeyUpEvent();
    void KeyDownEvent();
    void KeyNextEvent();
    void KeyPrevEvent();
    void KeyPlayEvent();
    void UpateIcons();
    void UpdateDlg();
    void UpdateRow();

    const char *m_pmsgstr;
    CButtonST *m_pyes_btn;
    CButtonST *m_pno_btn;  // m_selectbtn: 0 yes, 1 no
};

#endif
