#include "jukebox/favlist.h"

#include <stdio.h>
#include <string.h>

#include "jukebox/favplayer.h"
#include "jukebox/lcd.h"
#include "jukebox/main.h"
#include "jukebox/mediaplay.h"

int FavDirText(const char *path, char *out, size_t cap) {
    out[0] = '\0';
    if (strlen(path) < 6)
        return 1;
    const char *s1 = strchr(path, '/');
    const char *s2 = s1 ? strchr(s1 + 1, '/') : nullptr;
    const char *s3 = s2 ? strchr(s2 + 1, '/') : nullptr;
    if (!s3)
        return s1 ? (s2 ? 4 : 3) : 2;
    size_t n = static_cast<size_t>(s3 - s2 - 1);
    const char *label;
    if (n == 3 && strncmp(s2 + 1, "usb", 3) == 0)
        label = "usb:/";
    else if (n == 6 && strncmp(s2 + 1, "sdcard", 6) == 0)
        label = "mmc:/";
    else
        return 5;
    snprintf(out, cap, "%s%s", label, s3 + 1);
    char *last = strrchr(out, '/');
    if (last)
        *last = '\0';
    return 0;
}

CFavList::CFavList() : m_pPlayer(nullptr), m_fpos{0, 0} {
    m_look = {4, 42, 38, false, false, false, 684, 5, 714, 710, 793};
}

CFavList::~CFavList() {}

CFileList *CFavList::List() const {
    return pfavlist;
}

CPlayerView *CFavList::PlayerView() const {
    return m_pPlayer;
}

char *CFavList::StoreFile() const {
    return m_favstorefile;
}

FilePos *CFavList::CurPos() {
    return &m_fpos;
}

void CFavList::Init() {
    m_status = 2;
    if (pmplay && pmplay->m_pfavplay)
        m_pPlayer = pmplay->m_pfavplay;
    m_fontcolor = RGB888toRGB565(255, 255, 255);
    m_linecolor = RGB888toRGB565(127, 127, 127);
    m_bkcolor = RGB888toRGB565(16, 18, 24);
    m_hicolor = RGB888toRGB565(16, 18, 255);
    m_listcolor = RGB888toRGB565(54, 50, 57);
    pfblcd->DispMem(bkbmp, 0, 80, 800, 440);
    ResetPlay();
    pfavlist->EraseAll();
    // Songs on a medium that is not there now stay in the store only.
    pfavlist->ImportExistFile(kFavFile);
    pfavlist->SortTitle(0);
    PlaceCursor();
    m_status = 2;
    m_playpos = 0;
    m_linewidth = 1;
}

void CFavList::ShowPath() {
    pfblcd->DrawLine(0, 440, 800, 442, m_linecolor);
    pfblcd->DispMem(bkbmp, 0, 442, 680, 480);
    file_info_t *cur = pfavlist->GetCurFile();
    if (!cur || FavDirText(cur->filename, m_showpath, sizeof m_showpath) != 0)
        return;
    pfblcd->DispString32Lim(4, 444, m_showpath, m_fontcolor, 0, 36);
}

void CFavList::ShowFnum() {
    pfblcd->DispMem(bkbmp, 560, 442, 680, 480);
    if (pfavlist->IsEmpty())
        return;
    char text[32];
    snprintf(text, sizeof text, "%d/%d", pfavlist->GetCurInx(), pfavlist->Size());
    pfblcd->DispString32Mid(620, 444, text, m_fontcolor, 0);
}

void CFavList::AfterMove() {
    ShowPath();
    ShowFnum();
}

void CFavList::ShowEmpty() {
    pfblcd->DispMem(bkbmp, 0, 82, 800, 440);
    pfblcd->DispString48Mid(340, 100, syslange ? "Empty favorite!" : "空的歌集!", m_fontcolor, 0);
    pfblcd->DispMem(bkbmp, 0, 442, 680, 480);
    pfblcd->DrawLine(0, 440, 800, 442, m_linecolor);
}

void CFavList::SaveCurPos() {
    m_fpos = {pfavlist->GetCurInx(), m_currow};
}

void CFavList::PushCurPos() {
    if (pfavlist->IsEmpty()) {
        ShowEmpty();
        return;
    }
    if (pfavlist->Seek(m_fpos.FileIndex) == 0) {
        printf("error...on push pos.......%d......\n", m_fpos.FileIndex);
        return;
    }
    DrawSavedRow(m_fpos.ListIndex);
    ShowPath();
}

void CFavList::KeyProc(int key, int value) {
    if (value != 1)
        return;
    file_info_t *cur = pfavlist->GetCurFile();
    bool any = !pfavlist->IsEmpty() && cur;
    switch (key) {
        case 108:
        case 67:
        case 103:
        case 68:
            if (!any) {
                printf("favlist is empty.........\n");
                break;
            }
            if (key == 108 || key == 67)
                KeyDownEvent();
            else
                KeyUpEvent();
            break;
        case 105:
            curmsg = {MSG_HOME, 0};
            m_status = 2;
            mplayer_stop(pPlayHandler);
            pfblcd->DispMem(bkbmp, 0, 83, 800, 440);
            pfblcd->DispMem(bkbmp, 0, 443, 680, 480);
            pmplay->UpdateTitles(0);
            pmplay->ShowTips();
            break;
        case 106:
            if (!any)
                break;
            SaveCurPos();
            if (cur->filetype != 0 && m_pPlayer) {
                curmsg = {MSG_CHANGING, 0};
                m_pPlayer->ShowPlay();
                curmsg = {MSG_FAVPLAY, 0};
            }
            break;
        case 88:
            if (!any)
                break;
            SaveCurPos();
            PlayCurFile();
            break;
        case 63:
        case 64:
            ShowSeekTime(key == 63 ? 1 : 0);
            break;
        case 16:
            if (mplayer_status == 1 && m_status == 3)
                mSeekFile(m_playpos);
            break;
        default:
            break;
    }
}
