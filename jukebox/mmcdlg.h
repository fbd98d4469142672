// The delete question of the card and USB players: "Remove" (the owner's
// DelFile()) or "No" (its IDCancel()), "No" preselected. Shown while the
// screen's sub-id is 1; the owner forwards its keys. Escape is a "No" too.
#ifndef JUKEBOX_MMCDLG_H
#define JUKEBOX_MMCDLG_H

#include "jukebox/questiondlg.h"

class CMmcDlg : public CQuestionDlg {
  public:
    CMmcDlg();

    // Captions in the current language.
    void CreateDlg();
    void ShowDlg();

    char *m_pmsgstr;
    CButtonST *m_pyes_btn;
    CButtonST *m_pno_btn;  // m_selectbtn: 0 left, 1 right
};

#endif
