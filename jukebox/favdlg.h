// The delete question of the favourites player: "Delete" (entry and file,
// the owner's DelFile()), "Remove" (entry only, DelList()) or "No"
// (IDCancel()), "No" preselected.
#ifndef JUKEBOX_FAVDLG_H
#define JUKEBOX_FAVDLG_H

#include "jukebox/questiondlg.h"

class CFavDlg : public CQuestionDlg {
  public:
    CFavDlg();

    void CreateDlg();
    void ShowDlg();

    char *m_pmsgstr;
    // m_selectbtn: 0 delete, 1 remove, 2 no
    CButtonST *m_pdelete_btn;
    CButtonST *m_premove_btn;
    CButtonST *m_pno_btn;
};

#endif
