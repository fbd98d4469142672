#include "jukebox/mmcdlg.h"

#include <iterator>

#include "jukebox/main.h"

namespace {
const CQuestionDlg::Answer kAnswers[] = {CQuestionDlg::kDelFile, CQuestionDlg::kCancel};
}  // namespace

CMmcDlg::CMmcDlg()
    : CQuestionDlg(kAnswers, (int)std::size(kAnswers), true),
      m_pmsgstr(nullptr),
      m_pyes_btn(Button(0)),
      m_pno_btn(Button(1)) {}

void CMmcDlg::CreateDlg() {
    m_pyes_btn->CreateButton(250, 325, 100, 50, syslange ? "Remove" : "移除");
    m_pno_btn->CreateButton(500, 325, 100, 50, syslange ? "No" : "否");
    SelectNo();
}

void CMmcDlg::ShowDlg() {
    static const Line en[] = {
        {360, 104, "Delete it?"},
        {244, 174, "Do you want to delete"},
        {244, 234, "this file ?"},
    };
    static const Line zh[] = {
        {360, 106, "删除文件?"},
        {268, 204, "确认要删除此文件吗?"},
    };
    if (syslange)
        ShowQuestion(180, 680, 380, en, std::size(en));
    else
        ShowQuestion(180, 680, 380, zh, std::size(zh));
}
