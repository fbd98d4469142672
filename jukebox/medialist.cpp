#include "jukebox/medialist.h"

#include <stdio.h>
#include <string.h>

#include "jukebox/lcd.h"
#include "jukebox/main.h"
#include "jukebox/mediaplay.h"
#include "jukebox/playerview.h"

namespace {

const unsigned short kPlayGreen = 0x07E0;  // (0, 255, 0)

int RowY(int row) {
    return kRowTop + kRowHeight * row;
}

}  // namespace

bool FitCopy(char *dst, size_t cap, const char *src) {
    size_t n = strlen(src);
    if (n >= cap)
        return false;
    memcpy(dst, src, n + 1);
    return true;
}

unsigned short ListGradient(int x) {
    unsigned char c = static_cast<unsigned char>(x * 150 / 800);
    return RGB888toRGB565(c, c, 255);
}

CMediaList::CMediaList()
    : m_pthis(nullptr),
      m_playinf{-1, -1, nullptr},
      m_fontcolor(0xFFFF),
      m_linecolor(0),
      m_listcolor(0),
      m_itemindex(0),
      m_fileinx(0),
      m_linewidth(0),
      m_bkcolor(0),
      m_hicolor(0),
      m_currow(0),
      m_maxrow(0),
      m_maxfile(0),
      m_curdepth(0),
      m_status(2),
      m_playpos(0),
      m_bakpos(0),
      m_musicnum(0),
      m_filenum(0),
      m_pfinfo(nullptr),
      m_songlen(0),
      m_look{} {
    m_curpath[0] = m_showpath[0] = m_fbuf[0] = m_fname[0] = m_fext[0] = '\0';
    m_tmpstr[0] = m_pathstr[0] = m_filename[0] = '\0';
    memset(&m_tfileinfo, 0, sizeof m_tfileinfo);
}

CMediaList::~CMediaList() {}

void CMediaList::ResetPlay() {
    m_playinf = {-1, -1, nullptr};
}

void CMediaList::Gradient(int x1, int x2, int y1, int y2) {
    for (int x = x1; x < x2; x++) pfblcd->FillRect(x, y1, x + 1, y2, ListGradient(x));
}

bool CMediaList::FileToName(const file_info_t *info) {
    m_fext[0] = '\0';
    m_fname[0] = '\0';
    const char *slash = strrchr(info->filename, '/');
    if (!slash) {
        printf(info->filetype != 0 ? "error filename B\n" : "error dirname A\n");
        FitCopy(m_fname, sizeof m_fname, info->filename);
        return false;
    }
    FitCopy(m_fname, sizeof m_fname, slash + 1);
    if (info->filetype == 0)
        return true;
    char *dot = strrchr(m_fname, '.');
    if (!dot) {
        printf("error filename no ext\n");
        return true;
    }
    snprintf(m_fext, 6, "%s", dot);
    *dot = '\0';
    return true;
}

void CMediaList::DrawTime(int row, int seconds, bool cursor) {
    if (!RowShown(row))
        return;
    int y = RowY(row);
    if (cursor)
        Gradient(m_look.timegrad1, m_look.timegrad2 + 1, y + 1, y + kRowHeight);
    else
        pfblcd->DispMem(bkbmp, m_look.timex, y + 4, m_look.timex + 80, y + 39);
    if (seconds < 0)
        seconds = 0;
    char text[32];
    snprintf(text, sizeof text, "%02d:%02d", seconds / 60, seconds % 60);
    pfblcd->DispString32(m_look.timex, y + 4, text, RGB888toRGB565(32, 208, 200), 0);
}

void CMediaList::DrawRow(file_info_t *info, int row, bool cursor) {
    if (!RowShown(row))
        return;
    int y = RowY(row);
    if (m_look.lineabove)
        pfblcd->DrawLine(0, y, 800, y + 1, m_listcolor);
    if (cursor)
        Gradient(0, 800, y + 1, y + kRowHeight);
    else
        pfblcd->DispMem(bkbmp, 0, y + 1, 800, y + kRowHeight);
    if (!m_look.lineabove)
        pfblcd->DrawLine(0, y + kRowHeight, 800, y + kRowHeight + 1, m_listcolor);
    if (!info)
        return;
    if (m_look.typeicon)
        pfblcd->DispMem2Lcd(pngicons32 + (info->filetype == 0 ? 5 : 6) * 32 * 32, 4, y + 4, 36,
                            y + 36);
    FileToName(info);
    bool playing = info == m_playinf.pplyfinf;
    unsigned short colour = playing ? kPlayGreen : m_fontcolor;
    int cells = pfblcd->DispString32Lim(m_look.namex, y + 4, m_fname, colour, 0,
                                        playing ? m_look.playcells : m_look.namecells);
    if (m_fext[0])
        pfblcd->DispString32Lim(m_look.namex + 16 * cells, y + 4, m_fext, colour, 0, 6);
    if (playing) {
        if (m_status == 1 || m_status == 0) {
            const unsigned short *icon = pngicons32 + (m_status == 1 ? 12 : 11) * 32 * 32;
            pfblcd->DispMem2Lcd(icon, m_look.iconx, y + m_look.icondy, m_look.iconx + 32,
                                y + m_look.icondy + 32);
            DrawTime(row, m_bakpos, cursor);
        }
    }
    if (m_look.favmark && info->filetype != 0 && IsExistFav(info->filename) == 1)
        pfblcd->DispMem2Lcd(pngicons32, 764, y + 4, 796, y + 36);
}

void CMediaList::DrawPage(file_info_t *top) {
    CFileList *list = List();
    file_info_t *f = top;
    for (int row = 0; row < kListRows; row++) {
        bool real = f && f != list->m_ptail;
        if (real) {
            DrawRow(f, row, row == m_currow && f == list->GetCurFile());
            f = f->next;
        } else {
            pfblcd->DispMem(bkbmp, 0, RowY(row), 800, RowY(row) + kRowHeight + 1);
        }
    }
}

void CMediaList::DrawList() {
    CFileList *list = List();
    if (list->IsEmpty()) {
        ShowEmpty();
        return;
    }
    DrawPage(list->GetFile(1));
    ShowPath();
    ShowFnum();
}

void CMediaList::UpdateList() {
    CFileList *list = List();
    file_info_t *cur = list->GetCurFile();
    if (list->IsEmpty() || !cur)
        return;
    if (m_currow < 0)
        m_currow = 0;
    if (m_currow >= kListRows)
        m_currow = kListRows - 1;
    // The rows above the cursor must exist.
    file_info_t *top = cur;
    int above = 0;
    while (above < m_currow && top->prev && top->prev != list->m_phead) {
        top = top->prev;
        above++;
    }
    m_currow = above;
    DrawPage(top);
    linktouilist();
    ShowPath();
    ShowFnum();
}

void CMediaList::ShowFnum() {
    CFileList *list = List();
    pfblcd->DispMem(bkbmp, 560, 444, 680, 480);
    if (list->IsEmpty())
        return;
    char text[32];
    snprintf(text, sizeof text, "%d/%d", list->GetCurInx(), list->Size());
    pfblcd->DispString32Mid(620, 444, text, m_fontcolor, 0);
}

void CMediaList::AfterMove() {
    ShowFnum();
}

void CMediaList::linktouilist() {
    if (m_playinf.linkindex > 0)
        m_playinf.listindex = m_currow + (m_playinf.linkindex - List()->GetCurInx());
}

void CMediaList::PlaceCursor() {
    CFileList *list = List();
    int index = -1;
    file_info_t *found = list->IsEmpty() ? nullptr : list->MachFile(&index, StoreFile());
    m_currow = 0;
    list->Seek(0);
    if (found) {
        m_playinf.pplyfinf = found;
        m_playinf.linkindex = index;
        linktouilist();
    } else {
        ResetPlay();
    }
    DrawList();
    m_maxfile = m_maxrow = list->Size();
    if (found)
        CurToPlay();
}

void CMediaList::KeyDownEvent() {
    CFileList *list = List();
    file_info_t *cur = list->GetCurFile();
    if (list->IsEmpty() || !cur || list->IsEnd())
        return;
    pmplay->visual_lock = 1;
    int size = list->Size();
    if (size < kListRows && m_currow >= size - 1) {
        pmplay->visual_lock = 0;
        return;
    }
    if (m_currow < kListRows - 1) {
        DrawRow(cur, m_currow, false);
        m_currow++;
        list->Front();
        DrawRow(list->GetCurFile(), m_currow, true);
    } else {
        NextPage();
    }
    linktouilist();
    AfterMove();
    pmplay->visual_lock = 0;
}

void CMediaList::KeyUpEvent() {
    CFileList *list = List();
    file_info_t *cur = list->GetCurFile();
    if (list->IsEmpty() || !cur || list->IsBegin())
        return;
    pmplay->visual_lock = 1;
    if (m_currow > 0) {
        DrawRow(cur, m_currow, false);
        m_currow--;
        list->Back();
        DrawRow(list->GetCurFile(), m_currow, true);
    } else {
        PrevPage();
    }
    linktouilist();
    AfterMove();
    pmplay->visual_lock = 0;
}

void CMediaList::NextPage() {
    CFileList *list = List();
    int i = list->GetCurInx();
    int size = list->Size();
    int top;
    if (size - i >= kListRows) {
        top = i + 1;
        m_currow = 0;
    } else {
        // The last page is bottom-aligned: the last record on the last row.
        top = size - (kListRows - 1);
        m_currow = i + 1 - top;
    }
    list->Seek(i + 1);
    DrawPage(list->GetFile(top));
    ShowPath();
}

void CMediaList::PrevPage() {
    CFileList *list = List();
    int i = list->GetCurInx();
    int top;
    if (i - 1 >= kListRows) {
        top = i - kListRows;
        m_currow = kListRows - 1;
    } else {
        top = 1;
        m_currow = i - 2 < 0 ? 0 : i - 2;
    }
    list->Seek(i - 1);
    DrawPage(list->GetFile(top));
    ShowPath();
}

bool CMediaList::PlayRowIsCursor() const {
    return m_playinf.listindex == m_currow && m_playinf.pplyfinf == List()->GetCurFile();
}

void CMediaList::ShowPlayRow() {
    if (m_playinf.pplyfinf && RowShown(m_playinf.listindex))
        DrawRow(m_playinf.pplyfinf, m_playinf.listindex, PlayRowIsCursor());
}

void CMediaList::DrawSavedRow(int row) {
    CFileList *list = List();
    int inx = list->GetCurInx();
    if (row > inx - 1)
        row = inx - 1;
    if (row > kListRows - 1)
        row = kListRows - 1;
    m_currow = row < 0 ? 0 : row;
    DrawRow(list->GetCurFile(), m_currow, true);
}

void CMediaList::UpdatePlayStatus() {
    ShowPlayRow();
}

void CMediaList::StartCursorSong() {
    CFileList *list = List();
    file_info_t *cur = list->GetCurFile();
    file_info_t *old = m_playinf.pplyfinf;
    int oldrow = m_playinf.listindex;
    m_status = 1;
    m_songlen = 0;
    m_bakpos = 0;
    m_playinf.pplyfinf = cur;
    m_playinf.linkindex = list->GetCurInx();
    m_playinf.listindex = m_currow;
    if (old && old != cur && RowShown(oldrow))
        DrawRow(old, oldrow, false);
    DrawRow(cur, m_currow, true);
    // Recorded first: the song may end, and the next be recorded, before
    // the player has taken this one.
    SaveSong(cur);
    mplayer_playurl(pPlayHandler, cur->filename);
}

void CMediaList::PlayCurFile() {
    CFileList *list = List();
    file_info_t *cur = list->GetCurFile();
    if (!cur || cur->filetype == 0)
        return;
    if (cur != m_playinf.pplyfinf || mplayer_status == 2) {
        StartCursorSong();
    } else if (mplayer_status == 1) {
        m_status = 0;
        mplayer_pause(pPlayHandler);
        DrawRow(cur, m_currow, true);
    } else {
        m_status = 1;
        mplayer_resume(pPlayHandler);
        DrawRow(cur, m_currow, true);
    }
}

void CMediaList::SysPlayNext() {
    CFileList *list = List();
    file_info_t *playing = m_playinf.pplyfinf;
    if (!playing)
        return;
    file_info_t *next = playing->next;
    if (!next || next == list->m_ptail || next->filetype == 0) {
        m_status = 2;
        mplayer_stop(pPlayHandler);
        ShowPlayRow();
        return;
    }
    int oldrow = m_playinf.listindex;
    m_playinf.pplyfinf = next;
    m_playinf.linkindex++;
    m_playinf.listindex++;
    m_songlen = m_playpos = m_bakpos = 0;
    m_status = 1;
    if (RowShown(oldrow))
        DrawRow(playing, oldrow, oldrow == m_currow && playing == list->GetCurFile());
    ShowPlayRow();
    SaveSong(next);
    mplayer_playurl(pPlayHandler, next->filename);
}

void CMediaList::ShowPlayTime() {
    if (mplayer_status != 0 && mplayer_status != 1)
        return;
    int pos = mplayer_getpos(pPlayHandler);
    if (pos < 0)
        pos = 0;
    if (m_songlen == 0) {
        int len = mplayer_getsonglen(pPlayHandler);
        if (len < 1)
            return;
        m_songlen = len;
    }
    m_bakpos = pos;
    if (m_playinf.pplyfinf && RowShown(m_playinf.listindex)) {
        m_playpos = pos;
        DrawTime(m_playinf.listindex, pos, PlayRowIsCursor());
    }
}

void CMediaList::CurToPlay() {
    CFileList *list = List();
    file_info_t *playing = m_playinf.pplyfinf;
    file_info_t *cur = list->GetCurFile();
    if (!playing || list->IsEmpty())
        return;
    if (cur == playing) {
        DrawRow(cur, m_currow, true);
    } else if (RowShown(m_playinf.listindex)) {
        DrawRow(cur, m_currow, false);
        list->Seek(m_playinf.linkindex);
        m_currow = m_playinf.listindex;
        DrawRow(list->GetCurFile(), m_currow, true);
    } else {
        m_currow = m_playinf.listindex = m_playinf.listindex >= kListRows ? kListRows - 1 : 0;
        list->Seek(m_playinf.linkindex);
        UpdateList();
    }
    AfterMove();
}

void CMediaList::ShowSeekTime(int back) {
    if (mplayer_status != 1 && m_status != 3)
        return;
    if (m_status != 1 && m_status != 3)
        return;
    if (!m_playinf.pplyfinf || !RowShown(m_playinf.listindex))
        return;
    if (m_status == 1) {
        int pos = mplayer_getpos(pPlayHandler);
        m_playpos = pos < 0 ? 0 : pos;
        m_status = 3;
    } else {
        m_playpos += back ? -2 : 2;
        if (m_playpos > m_songlen)
            m_playpos = m_songlen;
        if (m_playpos < 0)
            m_playpos = 0;
    }
    DrawTime(m_playinf.listindex, m_playpos, PlayRowIsCursor());
}

void CMediaList::mSeekFile(int seconds) {
    if (mplayer_status == 1) {
        m_status = 1;
        mplayer_seek(pPlayHandler, seconds);
    } else if (mplayer_status == 2) {
        file_info_t *cur = List()->GetCurFile();
        if (!cur)
            return;
        mplayer_playurl(pPlayHandler, cur->filename);
        mplayer_seek(pPlayHandler, seconds);
        m_status = 1;
    } else {
        printf("mplayer status error! \n");
        return;
    }
    m_bakpos = seconds;
    ShowPlayRow();
}

void CMediaList::SaveSong(const file_info *info) {
    if (!info)
        return;
    // A path too long for the setting is not remembered.
    FitCopy(StoreFile(), 512, info->filename);
}
