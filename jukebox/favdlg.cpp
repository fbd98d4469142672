#include "jukebox/favdlg.h"

#include <iterator>

#include "jukebox/main.h"

namespace {
const CQuestionDlg::Answer kAnswers[] = {CQuestionDlg::kDelFile, CQuestionDlg::kDelList,
                                         CQuestionDlg::kCancel};
}  // namespace

CFavDlg::CFavDlg()
    // The favourites player handles escape itself before the dialog.
    : CQuestionDlg(kAnswers, (int)std::size(kAnswers), false),
      m_pmsgstr(nullptr),
      m_pdelete_btn(Button(0)),
      m_premove_btn(Button(1)),
      m_pno_btn(Button(2)) {}

void CFavDlg::CreateDlg() {
    m_pdelete_btn->CreateButton(200, 345, 100, 50, syslange ? "Delete" : "删除");
    m_premove_btn->CreateButton(380, 345, 100, 50, syslange ? "Remove" : "移除");
    m_pno_btn->CreateButton(560, 345, 100, 50, syslange ? "No" : "否");
    SelectNo();
}

void CFavDlg::ShowDlg() {
    static const Line en[] = {
        {360, 102, "Delete it?"},
        {184, 162, "Delete: Remove song from "},
        {184, 202, "  favorite, and delete file"},
        {184, 262, "Remove: Remove song from "},
        {184, 302, "  favorite, keep file"},
    };
    static const Line zh[] = {
        {360, 102, "删除文件?"},       {184, 162, "删除:把歌曲从歌集中移除, 并删"},
        {184, 202, "     除歌曲文件"}, {184, 262, "移除:把歌曲从歌集中移除, 保留"},
        {184, 302, "     歌曲文件"},
    };
    if (syslange)
        ShowQuestion(180, 680, 400, en, std::size(en));
    else
        ShowQuestion(180, 680, 400, zh, std::size(zh));
}
