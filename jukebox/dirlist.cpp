#include "jukebox/dirlist.h"

#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include "jukebox/lcd.h"
#include "jukebox/main.h"
#include "jukebox/mediaplay.h"
#include "jukebox/playerview.h"

const DirMedium kCardMedium = {"/mnt/sdcard",
                               "mmc:",
                               11,
                               MSG_MMCLIST,
                               MSG_MMCPLAY,
                               m_mmcstorefile,
                               "error...on push pos.......on CMmcList.."};
const DirMedium kUsbMedium = {"/mnt/usb",
                              "usb:",
                              8,
                              MSG_USBLIST,
                              MSG_USBPLAY,
                              m_usbstorefile,
                              "error...on push pos.......on CUsbList.."};

namespace {

const char *const kSongExts[] = {"mp3", "wav", "flac", "ape", "dsf", "dff", "ogg",
                                 "raw", "ac3", "aiff", "aac", "wma", "snd", "asf"};

// The extension's index in the song list, or -1.
int SongExt(const char *name) {
    const char *dot = strrchr(name, '.');
    if (!dot)
        return -1;
    for (size_t i = 0; i < sizeof kSongExts / sizeof kSongExts[0]; i++)
        if (strcasecmp(dot + 1, kSongExts[i]) == 0)
            return static_cast<int>(i);
    return -1;
}

}  // namespace

CDirList::CDirList(const DirMedium &medium) : m_medium(medium) {
    memset(m_fpos, 0, sizeof m_fpos);
    m_look = {40, 40, 33, true, true, true, 648, 4, 684, 680, 763};
}

CDirList::~CDirList() {}

CFileList *CDirList::List() const {
    return pfilelist;
}

char *CDirList::StoreFile() const {
    return m_medium.store;
}

FilePos *CDirList::CurPos() {
    return &m_fpos[PathDepth(m_curpath)];
}

void CDirList::Init() {
    m_status = 2;
    m_fontcolor = RGB888toRGB565(255, 255, 255);
    m_linecolor = RGB888toRGB565(127, 127, 127);
    m_listcolor = RGB888toRGB565(48, 48, 48);
    m_bkcolor = RGB888toRGB565(32, 32, 32);
    m_hicolor = RGB888toRGB565(16, 16, 255);
    ResetPlay();
    pfblcd->DispMem(bkbmp, 0, 83, 800, 440);
    snprintf(m_curpath, sizeof m_curpath, "%s", m_medium.root);
    pfilelist->EraseAll();
    ScanDir(m_curpath);
    pfilelist->SortName(0);
    PlaceCursor();
    m_playpos = 0;
    m_linewidth = 1;
}

void CDirList::ScanDir(const char *path) {
    ResetPlay();
    DIR *dir = opendir(path);
    if (!dir) {
        printf("can't open dir:%s\n.", path);
        return;
    }
    while (struct dirent *ent = readdir(dir)) {
        const char *name = ent->d_name;
        // Paths must fit the 512-byte fields: longer ones are left out.
        int n = snprintf(m_filename, sizeof m_filename, "%s/%s", path, name);
        if (n < 0 || static_cast<size_t>(n) >= sizeof m_filename)
            continue;
        struct stat st;
        if (lstat(m_filename, &st) != 0)
            continue;
        memset(&m_tfileinfo, 0, sizeof m_tfileinfo);
        if (!S_ISDIR(st.st_mode)) {
            if (!strchr(name, '.'))
                continue;
            m_filenum++;
            int ext = SongExt(name);
            if (ext < 0)
                continue;
            m_tfileinfo.filetype = 1;
            snprintf(m_tfileinfo.stitle, sizeof m_tfileinfo.stitle, "%s", name);
            char *cut =
                ext == 1 ? strchr(m_tfileinfo.stitle, '.') : strrchr(m_tfileinfo.stitle, '.');
            if (cut)
                *cut = '\0';
        } else {
            if (name[0] == '.')
                continue;
            m_tfileinfo.filetype = 0;
            snprintf(m_tfileinfo.stitle, sizeof m_tfileinfo.stitle, "%s", name);
        }
        snprintf(m_tfileinfo.filename, sizeof m_tfileinfo.filename, "%s", m_filename);
        pfilelist->Add(&m_tfileinfo);
        m_musicnum++;
    }
    closedir(dir);
}

void CDirList::ShowPath() {
    pfblcd->DrawLine(0, 440, 800, 442, m_linecolor);
    pfblcd->DispMem(bkbmp, 0, 442, 680, 480);
    const char *rest = strlen(m_curpath) >= m_medium.strip ? m_curpath + m_medium.strip : "";
    snprintf(m_showpath, sizeof m_showpath, "%s%s", m_medium.label, rest);
    pfblcd->DispString32Lim(4, 444, m_showpath, m_fontcolor, 0, 36);
}

void CDirList::ShowEmpty() {
    pfblcd->DispMem(bkbmp, 0, 80, 800, 440);
    pfblcd->DispString48Mid(340, 100, syslange ? "Empty dir!" : "空的目录!", m_fontcolor, 0);
    ShowPath();
}

void CDirList::SaveCurPos() {
    int depth = PathDepth(m_curpath);
    m_curdepth = depth;
    if (depth > 0)
        m_fpos[depth] = {pfilelist->GetCurInx(), m_currow};
}

void CDirList::PushCurPos() {
    if (pfilelist->IsEmpty()) {
        ShowEmpty();
        return;
    }
    int depth = PathDepth(m_curpath);
    if (depth < 1)
        return;
    const FilePos &pos = m_fpos[depth];
    if (pfilelist->Seek(pos.FileIndex) == 0) {
        printf("%s\n", m_medium.pusherr);
        return;
    }
    DrawSavedRow(pos.ListIndex);
}

void CDirList::EnterDir() {
    file_info_t *cur = pfilelist->GetCurFile();
    if (!cur || !FitCopy(m_curpath, sizeof m_curpath, cur->filename))
        return;
    m_status = 2;
    ResetPlay();
    mplayer_stop(pPlayHandler);
    pfilelist->EraseAll();
    ScanDir(m_curpath);
    pfilelist->SortName(0);
    pfblcd->DispMem(bkbmp, 0, 82, 800, 440);
    PlaceCursor();
}

void CDirList::PrevDir() {
    if (strcmp(m_curpath, m_medium.root) == 0) {
        pfblcd->DispMem(bkbmp, 0, 82, 800, 440);
        curmsg = {MSG_HOME, 0};
        m_status = 2;
        ResetPlay();
        mplayer_stop(pPlayHandler);
        pfilelist->EraseAll();
        pfblcd->DispMem(bkbmp, 0, 443, 680, 480);
        pmplay->UpdateTitles(0);
        pmplay->ShowTips();
        return;
    }
    char *slash = strrchr(m_curpath, '/');
    if (!slash) {
        printf("error  on return prev dir\n");
        return;
    }
    *slash = '\0';
    m_status = 2;
    ResetPlay();
    mplayer_stop(pPlayHandler);
    pfilelist->EraseAll();
    ScanDir(m_curpath);
    pfilelist->SortName(0);
    int index = -1;
    file_info_t *found = pfilelist->IsEmpty() ? nullptr : pfilelist->MachFile(&index, StoreFile());
    if (found) {
        m_playinf.pplyfinf = found;
        m_playinf.linkindex = index;
    }
    m_maxfile = m_maxrow = pfilelist->Size();
    pfblcd->DispMem(bkbmp, 0, 82, 800, 440);
    PushCurPos();
    UpdateList();
}

void CDirList::AddToFav() {
    file_info_t *cur = pfilelist->GetCurFile();
    if (pfilelist->IsEmpty() || !cur || cur->filetype == 0)
        return;
    if (IsExistFav(cur->filename) == 1)
        DelSongFromFav(cur->filename);
    else
        AddSongToFav(cur->filename);
    DrawRow(cur, m_currow, true);
}

void CDirList::ShowPlayer() {
    CPlayerView *player = PlayerView();
    if (!player)
        return;
    curmsg = {MSG_CHANGING, 0};
    player->m_curitem = 5;
    player->ShowPlay();
    curmsg = {m_medium.playid, 0};
}

void CDirList::KeyProc(int key, int value) {
    if (value != 1)
        return;
    file_info_t *cur = pfilelist->GetCurFile();
    bool any = !pfilelist->IsEmpty() && cur;
    switch (key) {
        case 108:
        case 67:
            KeyDownEvent();
            break;
        case 103:
        case 68:
            KeyUpEvent();
            break;
        case 106:
        case 88:
            if (!any)
                break;
            m_pfinfo = cur;
            SaveCurPos();
            if (cur->filetype == 0)
                EnterDir();
            else if (key == 106)
                ShowPlayer();
            else
                PlayCurFile();
            break;
        case 105:
            PrevDir();
            break;
        case 59:
        case 87:
            AddToFav();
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
