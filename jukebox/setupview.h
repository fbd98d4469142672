// The setup view: display language, bass boost and the factory reset.
#ifndef JUKEBOX_SETUPVIEW_H
#define JUKEBOX_SETUPVIEW_H

#include "jukebox/comfirmdlg.h"
#include "jukebox/wnd.h"

class CEdit;
class CCheckBox;
class CButtonST;

class CSetupView : public CWnd {
  public:
    CSetupView();
    ~CSetupView() override;
    CSetupView(const CSetupView &) = delete;
    CSetupView &operator=(const CSetupView &) = delete;

    void KeyProc(int key, int value) override;
    // The factory-reset question answered no.
    void IDCancel() override;
    // The factory-reset question answered yes: the reset itself.
    void DelFile() override;
    void UpdateItems() override;

    void Init();
    void ButtonEvent();
    void EncKeyUp();
    void EncKeyDown();
    void KeyUpEvent();
    void KeyDownEvent();
    void KeyLeftEvent();
    void KeyRightEvent();
    void ProcessComfirm();
    void reflesh();
    void Page1Init();
    void Page2Init();

    CWnd *m_pthis;
    CWnd *m_ppWnd;
    CComfirmDlg m_comdlg;
    float sub_boost;  // -6.0 ... +6.0 in steps of 0.5
    int m_fontcolor;
    int m_linecolor;
    CEdit *m_pedit_subvol;
    CCheckBox *m_pcheck_cn;
    CCheckBox *m_pcheck_en;
    CButtonST *m_pdefault_btn;
    int key_delay;
    int m_step;
    int m_selectbtn;  // 0 Chinese box, 1 English box, 2 boost field, 3 factory button
    int m_fileexist;
    int m_mid;
    int m_sid;
    char m_tmpbuf[32];  // the boost as shown and stored

  private:
    void ShowLabels(const char *third_en);
    void ShowLanguageBoxes();
    void SetBoost(float boost, int focused);
};

#endif
