#include "jukebox/comfirmdlg.h"

#include <iterator>

#include "jukebox/main.h"

namespace {
const CQuestionDlg::Answer kAnswers[] = {CQuestionDlg::kDelFile, CQuestionDlg::kCancel};
}  // namespace

CComfirmDlg::CComfirmDlg()
    : CQuestionDlg(kAnswers, (int)std::size(kAnswers), false),
      m_pmsgstr(nullptr),
      m_pyes_btn(Button(0)),
      m_pno_btn(Button(1)) {
    m_pthis = this;
}

void CComfirmDlg::CreateDlg() {
    m_pyes_btn->CreateButton(340, 325, 100, 50, syslange ? "Yes" : "是");
    m_pno_btn->CreateButton(590, 325, 100, 50, syslange ? "No" : "否");
    SelectNo();
}

void CComfirmDlg::ShowDlg() {
    static const Line en[] = {
        {330, 104, "Restore factory settings?"},
        {334, 174, "All data should be loss"},
        {334, 234, "do you sure ?"},
    };
    static const Line zh[] = {
        {420, 106, "恢复出厂设置?"},
        {328, 184, "所以设置(包括歌集)都将丢失"},
        {328, 244, "确认要继续操作吗?"},
    };
    if (syslange)
        ShowQuestion(270, 770, 380, en, std::size(en));
    else
        ShowQuestion(270, 770, 380, zh, std::size(zh));
}

void CComfirmDlg::ProcessCmd() {
    Reply();
}

void CComfirmDlg::KeyLeftEvent() {
    SelectLeft();
}

void CComfirmDlg::KeyRightEvent() {
    SelectRight();
}

void CComfirmDlg::KeyPlayEvent() {
    UpateIcons();
}

void CComfirmDlg::UpateIcons() {}
void CComfirmDlg::KeyUpEvent() {}
void CComfirmDlg::KeyDownEvent() {}
void CComfirmDlg::KeyNextEvent() {}
void CComfirmDlg::KeyPrevEvent() {}
void CComfirmDlg::UpdateDlg() {}
void CComfirmDlg::UpdateRow() {}
