#include "jukebox/favedit.h"

#include <stdio.h>
#include <string.h>

#include "jukebox/favlist.h"
#include "jukebox/lcd.h"
#include "jukebox/main.h"
#include "jukebox/mediaplay.h"
#include "jukebox/msgdlg.h"
#include "jukebox/syslist.h"

namespace {

constexpr int kLeft = 210;

int RowY(int row) {
    return kRowTop + kRowHeight * row;
}

}  // namespace

CFavEdit::CFavEdit()
    : m_pthis(nullptr),
      m_ppWnd(nullptr),
      m_pmsgdlg(nullptr),
      m_fontcolor(0xFFFF),
      m_linecolor(0),
      m_itemindex(0),
      m_fileinx(0),
      m_curdepth(0),
      m_musicnum(0),
      m_filenum(0),
      m_linewidth(0),
      m_bkcolor(0),
      m_hicolor(0),
      m_status(0),
      m_currow(0),
      m_maxrow(0),
      m_maxfile(0),
      m_fpos{0, 0},
      m_pfinfo(nullptr),
      m_pdone(nullptr) {
    m_fbuf[0] = m_tmpstr[0] = m_curpath[0] = m_showpath[0] = '\0';
    memset(&m_tfileinfo, 0, sizeof m_tfileinfo);
}

CFavEdit::~CFavEdit() {
    delete m_pmsgdlg;
    delete m_pdone;
}

void CFavEdit::Init() {
    m_status = 0;
    m_fontcolor = RGB888toRGB565(255, 255, 255);
    m_linecolor = RGB888toRGB565(150, 146, 185);
    m_bkcolor = RGB888toRGB565(16, 18, 24);
    m_hicolor = RGB888toRGB565(16, 16, 255);
    pfblcd->DispMem(bkbmp, kLeft, 83, 800, 440);
    pfavlist->EraseAll();
    // Every entry, the ones on a medium that is not there included.
    pfavlist->ImportFile(kFavFile);
    pfavlist->SortTitle(0);
    m_currow = 0;
    pfavlist->Seek(0);
    DrawList();
    m_maxfile = m_maxrow = pfavlist->Size();
    m_linewidth = 1;
    if (!pfavlist->IsEmpty())
        pfblcd->DispMem(bkbmp, 560, 442, 680, 480);
}

void CFavEdit::DrawRow(file_info_t *info, int row, bool cursor) {
    if (row < 0 || row >= kListRows)
        return;
    int y = RowY(row);
    if (cursor)
        pfblcd->FillRect(kLeft, y + 1, 800, y + 40, m_hicolor);
    else
        pfblcd->DispMem(bkbmp, kLeft, y + 1, 800, y + 40);
    pfblcd->DrawLine(kLeft, y + 40, 800, y + 41, m_linecolor);
    if (!info)
        return;
    const char *slash = strrchr(info->filename, '/');
    snprintf(m_tmpstr, sizeof m_tmpstr, "%s", slash ? slash + 1 : info->filename);
    char *dot = strrchr(m_tmpstr, '.');
    if (dot)
        *dot = '\0';
    unsigned short colour = cursor && m_status == 1 ? RGB888toRGB565(255, 127, 32) : m_fontcolor;
    pfblcd->DispString32Lim(214, y + 4, m_tmpstr, colour, 0, 36);
}

void CFavEdit::DrawPage(file_info_t *top) {
    file_info_t *cur = pfavlist->GetCurFile();
    file_info_t *f = top;
    for (int row = 0; row < kListRows; row++) {
        if (f && f != pfavlist->m_ptail) {
            DrawRow(f, row, f == cur);
            f = f->next;
        } else {
            // Nothing below the last entry.
            pfblcd->DispMem(bkbmp, kLeft, RowY(row), 800, 440);
            break;
        }
    }
}

void CFavEdit::DrawList() {
    if (pfavlist->IsEmpty()) {
        pfblcd->DispMem(bkbmp, kLeft, 83, 800, 440);
        pfblcd->DispString48Mid(500, 100, syslange ? "Empty favorite!" : "空的歌集!", m_fontcolor,
                                0);
        pfblcd->DispMem(bkbmp, 0, 442, 680, 480);
        pfblcd->DrawLine(0, 440, 800, 442, m_linecolor);
        pfblcd->DispString32Mid(620, 444, "0/0", m_fontcolor, 0);
        return;
    }
    UpdateList();
}

void CFavEdit::UpdateList() {
    file_info_t *cur = pfavlist->GetCurFile();
    if (!cur) {
        DrawList();
        return;
    }
    file_info_t *top = cur;
    int above = 0;
    while (above < m_currow && top->prev && top->prev != pfavlist->m_phead) {
        top = top->prev;
        above++;
    }
    m_currow = above;
    DrawPage(top);
    ShowPath();
}

void CFavEdit::ShowPath() {
    pfblcd->DrawLine(0, 440, 800, 442, m_linecolor);
    pfblcd->DispMem(bkbmp, 0, 442, 680, 480);
    file_info_t *cur = pfavlist->GetCurFile();
    if (!cur) {
        printf("GetCurFile is NULL ???????????\n");
        return;
    }
    if (FavDirText(cur->filename, m_showpath, sizeof m_showpath) == 0)
        pfblcd->DispString32Lim(4, 444, m_showpath, m_fontcolor, 0, 36);
}

void CFavEdit::KeyDownEvent() {
    file_info_t *cur = pfavlist->GetCurFile();
    if (!cur || pfavlist->IsEnd())
        return;
    if (m_status == 1) {
        // The entry moves one place down and the cursor with it.
        pfavlist->FrontSwap();
        if (m_currow < kListRows - 1) {
            DrawRow(cur->prev, m_currow, false);
            m_currow++;
            DrawRow(cur, m_currow, true);
        } else {
            UpdateList();
        }
    } else if (m_currow < kListRows - 1) {
        DrawRow(cur, m_currow, false);
        m_currow++;
        pfavlist->Front();
        DrawRow(pfavlist->GetCurFile(), m_currow, true);
    } else {
        // On the last row the page scrolls by one entry.
        pfavlist->Front();
        UpdateList();
    }
    ShowPath();
}

void CFavEdit::KeyUpEvent() {
    file_info_t *cur = pfavlist->GetCurFile();
    if (!cur || pfavlist->IsBegin())
        return;
    if (m_status == 1) {
        pfavlist->BackSwap();
        if (m_currow > 0) {
            DrawRow(cur->next, m_currow, false);
            m_currow--;
            DrawRow(cur, m_currow, true);
        } else {
            UpdateList();
        }
    } else if (m_currow > 0) {
        DrawRow(cur, m_currow, false);
        m_currow--;
        pfavlist->Back();
        DrawRow(pfavlist->GetCurFile(), m_currow, true);
    } else {
        pfavlist->Back();
        UpdateList();
    }
    ShowPath();
}

void CFavEdit::KeyProc(int key, int value) {
    delete m_pdone;
    m_pdone = nullptr;
    if (curmsg.sid == 1) {
        if (m_pmsgdlg)
            m_pmsgdlg->KeyProc(key, value);
        return;
    }
    if (value != 1)
        return;
    switch (key) {
        case 108:
        case 67:
        case 103:
        case 68:
            if (pfavlist->IsEmpty()) {
                printf("favlist is empty????????\n");
                break;
            }
            if (key == 108 || key == 67)
                KeyDownEvent();
            else
                KeyUpEvent();
            break;
        case 88:
            if (pfavlist->IsEmpty())
                break;
            m_status = m_status == 0 ? 1 : 0;
            DrawRow(pfavlist->GetCurFile(), m_currow, true);
            if (m_status == 0)
                pfavlist->ExportFile(kFavFile);
            break;
        case 1:
            if (pfavlist->IsEmpty() || m_pmsgdlg)
                break;
            m_pmsgdlg = new CMsgDlg;
            m_pmsgdlg->m_ppWnd = m_pthis ? m_pthis : this;
            m_pmsgdlg->CreateDlg(630, kRowTop + kRowHeight * m_currow, syslange ? 130 : 120, 140,
                                 syslange ? "remove?" : "移除?");
            curmsg = {MSG_FAVEDIT, 1};
            break;
        case 105:
            pfblcd->DispMem(bkbmp, kLeft, 80, 800, 440);
            curmsg = {MSG_SYSLIST, 0};
            // The system screen's tip comes back in the status bar.
            if (pmplay && pmplay->m_psyslist && pmplay->m_psyslist->m_pwifibtn)
                pmplay->m_psyslist->Reflash();
            break;
        default:
            break;
    }
}

void CFavEdit::CloseDialog() {
    m_pdone = m_pmsgdlg;
    m_pmsgdlg = nullptr;
    curmsg = {MSG_FAVEDIT, 0};
}

void CFavEdit::IDYes() {
    CloseDialog();
    pfavlist->EraseCur();
    m_maxrow = m_maxrow - 1 < 0 ? 0 : m_maxrow - 1;
    if (m_currow > m_maxrow - 1)
        m_currow = m_maxrow - 1 < 0 ? 0 : m_maxrow - 1;
    m_status = 0;
    pfavlist->ExportFile(kFavFile);
    pfblcd->DispMem(bkbmp, kLeft, 80, 800, 440);
    DrawList();
}

void CFavEdit::IDNo() {
    CloseDialog();
    pfblcd->DispMem(bkbmp, kLeft, 80, 800, 440);
    DrawList();
}
