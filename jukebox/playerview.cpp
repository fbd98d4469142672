#include "jukebox/playerview.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <taglib/aifffile.h>
#include <taglib/asffile.h>
#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/wavfile.h>

#include <string>

#include "jukebox/common.h"
#include "jukebox/lcd.h"
#include "jukebox/main.h"
#include "jukebox/medialist.h"
#include "jukebox/mediaplay.h"

namespace {

const unsigned short kBarGreen = 0x07E0;

// Cuts s to at most max bytes without splitting a UTF-8 sequence.
void CutText(char *s, size_t max) {
    if (strlen(s) <= max)
        return;
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) n--;
    s[n] = '\0';
}

void CopyText(char *dst, size_t cap, const char *src, size_t len) {
    size_t n = len < cap - 1 ? len : cap - 1;
    // A sequence cut by the field's end is left out whole.
    if (n < len)
        while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) n--;
    memcpy(dst, src, n);
    dst[n] = '\0';
}

// The text encoding in which the file stores its artist.
int ArtistEncoding(TagLib::File *file) {
    using namespace TagLib;
    ID3v2::Tag *id3 = nullptr;
    if (auto *mpeg = dynamic_cast<MPEG::File *>(file)) {
        if (!mpeg->hasID3v2Tag())
            return TAG_LATIN1;  // ID3v1
        id3 = mpeg->ID3v2Tag();
    } else if (auto *wav = dynamic_cast<RIFF::WAV::File *>(file)) {
        if (!wav->hasID3v2Tag())
            return TAG_LATIN1;  // RIFF INFO
        id3 = wav->ID3v2Tag();
    } else if (auto *aiff = dynamic_cast<RIFF::AIFF::File *>(file)) {
        if (!aiff->hasID3v2Tag())
            return TAG_LATIN1;
        id3 = aiff->tag();
    } else if (auto *flac = dynamic_cast<FLAC::File *>(file)) {
        if (flac->hasXiphComment() || !flac->hasID3v2Tag())
            return TAG_UTF8;
        id3 = flac->ID3v2Tag();
    } else if (dynamic_cast<ASF::File *>(file)) {
        return TAG_UTF16;
    } else {
        return TAG_UTF8;  // Vorbis comments, APE and MP4 items
    }
    if (!id3)
        return TAG_UTF8;
    const ID3v2::FrameList &frames = id3->frameListMap()["TPE1"];
    if (frames.isEmpty())
        return TAG_UTF8;
    auto *text = dynamic_cast<ID3v2::TextIdentificationFrame *>(frames.front());
    return text ? static_cast<int>(text->textEncoding()) : TAG_UTF8;
}

const char *Label(const char *zh, const char *en) {
    return syslange ? en : zh;
}

void Clock(char *out, size_t cap, int seconds) {
    if (seconds < 0)
        seconds = 0;
    snprintf(out, cap, "%02d:%02d", seconds / 60, seconds % 60);
}

}  // namespace

void ReadSongProps(const char *path, SongProps *props) {
    memset(props, 0, sizeof *props);
    props->encoding = TAG_NONE;
    TagLib::FileRef ref(path, true, TagLib::AudioProperties::Average);
    if (ref.isNull())
        return;
    TagLib::Tag *tag = ref.tag();
    if (tag && !tag->isEmpty()) {
        props->tag = true;
        props->encoding = ArtistEncoding(ref.file());
        TagLib::String name = tag->artist();
        char buf[256];
        switch (props->encoding) {
            case TAG_LATIN1: {
                // Latin-1 frames of these players hold GBK bytes.
                std::string raw = name.to8Bit(false);
                // A conversion that fills the buffer leaves no terminator.
                if (gbk2utf(raw.data(), raw.size(), buf, sizeof buf) == 0)
                    CopyText(props->artist, sizeof props->artist, buf, strnlen(buf, sizeof buf));
                else
                    CopyText(props->artist, sizeof props->artist, raw.data(), raw.size());
                break;
            }
            case TAG_UTF16:
            case TAG_UTF16BE:
            case 4: {  // UTF-16 little-endian
                std::wstring wide = name.toWString();
                int n = ws2utf(wide.data(), wide.size() * sizeof(wchar_t), buf, sizeof buf);
                if (n >= 1) {
                    CopyText(props->artist, sizeof props->artist, buf, static_cast<size_t>(n));
                } else {
                    std::string raw = name.to8Bit(true);
                    CopyText(props->artist, sizeof props->artist, raw.data(), raw.size());
                }
                break;
            }
            case TAG_UTF8: {
                std::string raw = name.to8Bit(true);
                CopyText(props->artist, sizeof props->artist, raw.data(), raw.size());
                break;
            }
            default:
                break;
        }
    }
    if (TagLib::AudioProperties *audio = ref.audioProperties()) {
        props->audio = true;
        props->length = audio->lengthInSeconds();
        props->samplerate = audio->sampleRate();
        props->channels = audio->channels();
        props->bitrate = audio->bitrate();
    }
}

CPlayerView::CPlayerView()
    : m_pthis(nullptr),
      m_curitem(5),
      m_olditem(5),
      m_curpos(0),
      m_repeat(0),
      m_status(2),
      m_songlen(0),
      m_samrate(44100),
      m_channels(2),
      m_bitrate(0),
      m_prestatus(2),
      m_pcurfinfo(nullptr),
      m_pnextfinfo(nullptr),
      m_playpos(0),
      m_maxfile(0),
      m_sepx2(682),
      m_nextcells_zh(32) {
    Colours();
    m_tmpbuf[0] = m_tmpstr[0] = m_showpath[0] = '\0';
}

CPlayerView::~CPlayerView() {}

void CPlayerView::Colours() {
    m_fontcolor = RGB888toRGB565(255, 255, 255);
    m_textbkcolor = RGB888toRGB565(0, 0, 0);
    m_linecolor = RGB888toRGB565(128, 128, 128);
}

bool CPlayerView::SongName(const file_info_t *info, char *out, size_t cap) {
    const char *slash = strrchr(info->filename, '/');
    if (!slash) {
        printf(info->filetype != 0 ? "error filename\n" : "error dirname\n");
        snprintf(out, cap, "%.255s", info->filename);
        return false;
    }
    snprintf(out, cap, "%s", slash + 1);
    char *dot = strrchr(out, '.');
    if (info->filetype != 0 && !dot)
        printf("error filename no ext File To Name\n");
    else if (dot && info->filetype != 0)
        *dot = '\0';
    return true;
}

void CPlayerView::GetProperties(file_info_t *info) {
    SongProps props;
    ReadSongProps(info->filename, &props);
    if (!props.tag)
        snprintf(info->artist, sizeof info->artist, "unkown");
    else if (props.encoding != TAG_NONE)
        snprintf(info->artist, sizeof info->artist, "%s", props.artist);
    if (props.audio) {
        m_songlen = props.length;
        m_samrate = props.samplerate;
        m_channels = props.channels;
        m_bitrate = props.bitrate;
    } else {
        m_songlen = m_samrate = m_channels = m_bitrate = 0;
    }
    if (m_songlen < 3)
        m_songlen = 0;
    const char *dot = strrchr(info->filename, '.');
    if (dot && dot[1]) {
        snprintf(fileext, sizeof fileext, "%s", dot + 1);
        if (strcasecmp(fileext, "ape") == 0)
            m_songlen = 0;  // the player knows an APE's length better
    }
}

// ---- opening and drawing ----

void CPlayerView::ShowPlay() {
    CFileList *list = List();
    CMediaList *browser = Browser();
    file_info_t *cur = list->GetCurFile();
    if (!cur)
        return;
    m_pcurfinfo = cur;
    if (browser->m_playinf.pplyfinf != cur) {
        browser->m_playinf.pplyfinf = cur;
        browser->m_playinf.listindex = browser->m_currow;
        browser->m_playinf.linkindex = list->GetCurInx();
        mPlayFile(cur);
    } else if (mplayer_status == 1) {
        m_status = 1;
    } else if (mplayer_status == 2) {
        mPlayFile(cur);
    } else {
        m_status = 1;
        mResumeFile();
    }
    UpdatePlay();
}

void CPlayerView::UpdatePlay() {
    file_info_t *cur = List()->GetCurFile();
    m_pcurfinfo = cur;
    if (!cur)
        return;
    if (cur->filetype == 0) {
        ReturnToList();
        return;
    }
    UpdateFile();
    if (mplayer_status == 0 || mplayer_status == 1)
        UpdateStatus();
    UpdatePlayIcons();
}

void CPlayerView::UpdateFile() {
    file_info_t *cur = m_pcurfinfo;
    if (!cur)
        return;
    GetProperties(cur);
    pfblcd->DispMem(bkbmp, 0, 82, 800, 440);
    pfblcd->DrawLine(0, 440, 800, 442, m_linecolor);
    pfblcd->DrawLine(680, 80, m_sepx2, 440, m_linecolor);

    SongName(cur, stitle, sizeof stitle);
    pfblcd->DispSongName48Mid(340, 100, stitle, m_fontcolor, 0);
    snprintf(artist, sizeof artist, "%s", cur->artist);
    CutText(artist, 16);
    StrRTrim(artist);
    pfblcd->DispString32Mid(340, 220, artist, m_fontcolor, 0);

    pfblcd->DrawRect(99, 281, 581, 309, 1, m_linecolor);
    snprintf(ptstr, sizeof ptstr, "00:00");
    if (m_songlen > 0)
        Clock(ttstr, sizeof ttstr, m_songlen);
    else
        snprintf(ttstr, sizeof ttstr, "00:00");
    pfblcd->DispStr32Lim(8, 278, ptstr, m_fontcolor, 0, 5);
    pfblcd->DispStr32Lim(592, 278, ttstr, m_fontcolor, 0, 5);

    static const int kRates[] = {32000, 44100, 48000, 88200, 96000, 176400, 192000};
    bool listed = false;
    for (int r : kRates) listed = listed || r == m_samrate;
    if (!listed)
        m_samrate = 44100;
    char text[32];
    pfblcd->DispString32Mid(740, 110, Label("格式", "Format"), m_fontcolor, 0);
    pfblcd->DispString32Mid(740, 150, fileext, m_fontcolor, 0);
    pfblcd->DispString32Mid(740, 220, Label("采样率", "Samples"), m_fontcolor, 0);
    snprintf(text, sizeof text, "%d", m_samrate);
    pfblcd->DispString32Mid(740, 260, text, m_fontcolor, 0);
    pfblcd->DispString32Mid(740, 330, Label("通道", "Channel"), m_fontcolor, 0);
    pfblcd->DispString32Mid(740, 370, m_channels == 1 ? "1" : "2", m_fontcolor, 0);

    ShowDirLine();

    MakeNextName();
    pfblcd->DispMem(bkbmp, 0, 442, 680, 480);
    if (syslange) {
        pfblcd->DispString32(0, 444, "Next: ", m_fontcolor, 0);
        pfblcd->DispString32Lim(80, 444, next_name, m_fontcolor, 0, 34);
    } else {
        pfblcd->DispString32(0, 444, "下一首: ", m_fontcolor, 0);
        pfblcd->DispString32Lim(120, 444, next_name, m_fontcolor, 0, m_nextcells_zh);
    }
    ShowFavMark();
}

void CPlayerView::ShowFavMark() {
    pfblcd->DispMem(bkbmp, 0, 320, 32, 352);
    if (m_pcurfinfo && IsExistFav(m_pcurfinfo->filename) == 1)
        pfblcd->DispMem2Lcd(pngicons32, 0, 320, 32, 352);
}

void CPlayerView::ShowTimes() {
    Clock(ptstr, sizeof ptstr, m_playpos);
    pfblcd->DispMem(bkbmp, 8, 278, 88, 310);
    pfblcd->DispStr32Lim(8, 278, ptstr, m_fontcolor, 0, 5);
    if (m_songlen <= 0)
        return;
    int w = m_playpos * 480 / m_songlen;
    if (w > 480)
        w = 480;
    pfblcd->FillRect(100, 282, 100 + w, 308, kBarGreen);
    pfblcd->DispMem(bkbmp, 100 + w, 282, 580, 308);
}

void CPlayerView::UpdateStatus() {
    int pos = mplayer_getpos(pPlayHandler);
    if (pos < 0)
        pos = 0;
    m_playpos = pos;
    if (m_songlen == 0) {
        int len = mplayer_getsonglen(pPlayHandler);
        if (len < 1)
            return;
        m_songlen = len;
        Clock(ttstr, sizeof ttstr, len);
        pfblcd->DispMem(bkbmp, 593, 278, 672, 310);
        pfblcd->DispStr32Lim(593, 278, ttstr, m_fontcolor, 0, 5);
    }
    if (m_playpos > m_songlen)
        m_playpos = m_songlen;
    CMediaList *browser = Browser();
    browser->m_playpos = browser->m_bakpos = m_playpos;
    ShowTimes();
}

void CPlayerView::UpdatePlayIcons() {
    if (m_status == 3)
        return;
    int slot = m_status == 1 ? 6 : (m_status == 0 ? 9 : 16);
    pfblcd->DispMem(bkbmp, 320, 320, 368, 368);
    pfblcd->DispMem2Lcd(pngicons48 + slot * 48 * 48, 320, 320, 368, 368);
}

void CPlayerView::IdleCtl() {
    if (sys_idle == 1)
        m_curitem = m_olditem = 5;
}

// The control row is not drawn: no key reaches it.
void CPlayerView::UpdateItems() {}

// ---- playback steps ----

void CPlayerView::mPlayFile(file_info_t *info) {
    if (!info || info->filetype != 1)
        return;
    m_status = 1;
    m_curpos = 0;
    m_playpos = 0;
    Browser()->SaveSong(info);
    mplayer_playurl(pPlayHandler, info->filename);
}

void CPlayerView::mPauseFile() {
    m_status = 0;
    mplayer_pause(pPlayHandler);
}

void CPlayerView::mResumeFile() {
    m_status = 1;
    mplayer_resume(pPlayHandler);
}

void CPlayerView::mStopFile() {
    m_status = 2;
    mplayer_stop(pPlayHandler);
}

void CPlayerView::vSeekFile(int) {
    m_status = 3;
}

void CPlayerView::mSeekFile(int seconds) {
    switch (mplayer_status) {
        case 1:
        case 3:
            m_status = 1;
            mplayer_seek(pPlayHandler, seconds);
            break;
        case 2:
            if (!m_pcurfinfo)
                return;
            mplayer_playurl(pPlayHandler, m_pcurfinfo->filename);
            mplayer_seek(pPlayHandler, seconds);
            m_status = 1;
            break;
        case 0:
            // A paused player stays paused after a seek: play on, as shown.
            m_status = 1;
            mplayer_seek(pPlayHandler, seconds);
            mplayer_resume(pPlayHandler);
            break;
        default:
            printf("mplayer status error! \n");
            break;
    }
}

void CPlayerView::UpdateProgress(int back) {
    if (m_status == 1) {
        int pos = mplayer_getpos(pPlayHandler);
        m_playpos = pos < 0 ? 0 : pos;
        m_status = 3;
        return;
    }
    if (m_status != 3)
        return;
    m_playpos += back ? -2 : 2;
    if (m_playpos > m_songlen)
        m_playpos = m_songlen;
    if (m_playpos < 0)
        m_playpos = 0;
    if (m_songlen > 0) {
        CMediaList *browser = Browser();
        browser->m_playpos = browser->m_bakpos = m_playpos;
        ShowTimes();
    }
}

// ---- next and previous ----

void CPlayerView::NextSong(bool sys) {
    CFileList *list = List();
    CMediaList *browser = Browser();
    bool moved = false;
    while (list->Front()) {
        moved = true;
        FilePos *pos = browser->CurPos();
        pos->FileIndex++;
        if (pos->ListIndex < 8)
            pos->ListIndex++;
        browser->m_playinf.linkindex++;
        browser->m_playinf.listindex++;
        m_pcurfinfo = list->GetCurFile();
        browser->m_playinf.pplyfinf = m_pcurfinfo;
        if (m_pcurfinfo->filetype != 0)
            break;
    }
    if (!moved || !m_pcurfinfo || m_pcurfinfo->filetype == 0) {
        if (sys) {
            m_status = 2;
            UpdatePlayIcons();
        }
        return;
    }
    UpdateFile();
    mPlayFile(m_pcurfinfo);
    UpdatePlayIcons();
}

void CPlayerView::KeyNextEvent() {
    NextSong(false);
}

void CPlayerView::SysNextEvent() {
    NextSong(true);
}

void CPlayerView::RePlay() {
    mPlayFile(m_pcurfinfo);
    UpdatePlayIcons();
}

void CPlayerView::KeyPrevEvent() {
    CFileList *list = List();
    file_info_t *cur = list->GetCurFile();
    if (!cur || !cur->prev || cur->prev == list->m_phead || cur->prev->filetype == 0)
        return;
    if (!list->Back())
        return;
    CMediaList *browser = Browser();
    FilePos *pos = browser->CurPos();
    pos->FileIndex--;
    if (pos->ListIndex > 0)
        pos->ListIndex--;
    browser->m_playinf.linkindex--;
    browser->m_playinf.listindex--;
    m_pcurfinfo = list->GetCurFile();
    browser->m_playinf.pplyfinf = m_pcurfinfo;
    UpdateFile();
    mPlayFile(m_pcurfinfo);
    UpdatePlayIcons();
}

// ---- keys ----

void CPlayerView::KeyPlayEvent() {
    switch (m_status) {
        case 1:
            mPauseFile();
            break;
        case 2:
            mPlayFile(m_pcurfinfo);
            break;
        case 0:
            mResumeFile();
            break;
        case 3:
            if (!ResumesPreview())
                return;
            mResumeFile();
            break;
        default:
            return;
    }
    UpdatePlayIcons();
}

void CPlayerView::ProcToAdd() {
    file_info_t *cur = m_pcurfinfo;
    if (!cur || cur->filetype == 0)
        return;
    if (IsExistFav(cur->filename) == 1)
        DelSongFromFav(cur->filename);
    else
        AddSongToFav(cur->filename);
    ShowFavMark();
}

void CPlayerView::KeyESCEvent() {
    m_prestatus = m_status;
    if (m_status == 1) {
        mPauseFile();
        UpdatePlayIcons();
    }
    ProcessDelKey();
}

void CPlayerView::KeyProc(int key, int value) {
    if (curmsg.sid == 1) {
        if (key == 1 && value == 1) {
            curmsg = {OwnId(), 0};
            IDCancel();
        } else {
            DialogKey(key, value);
        }
        return;
    }
    if (curmsg.sid != 0 || value != 1)
        return;
    switch (key) {
        case 108:
        case 67:
            KeyNextEvent();
            break;
        case 103:
        case 68:
            KeyPrevEvent();
            break;
        case 88:
            KeyPlayEvent();
            break;
        case 105:
            ReturnToList();
            break;
        case 59:
            if (CanToggleFav())
                ProcToAdd();
            break;
        case 63:
        case 64:
            vSeekFile(0);
            UpdateProgress(key == 63 ? 1 : 0);
            break;
        case 16:
            mSeekFile(m_playpos);
            UpdatePlayIcons();
            break;
        case 1:
            KeyESCEvent();
            break;
        default:
            break;
    }
}

void CPlayerView::ReturnToList() {
    CMediaList *browser = Browser();
    curmsg = {MSG_CHANGING, 0};
    pfblcd->DispMem(bkbmp, 0, 82, 800, 440);
    browser->m_status = mplayer_status;
    browser->m_songlen = m_songlen;
    browser->PushCurPos();
    browser->linktouilist();
    browser->UpdateList();
    curmsg = {ListId(), 0};
}

void CPlayerView::IDCancel() {
    curmsg = {OwnId(), 0};
    UpdatePlay();
    if (m_prestatus == 1)
        mResumeFile();
    UpdatePlayIcons();
}

void CPlayerView::DelFile() {
    curmsg = {OwnId(), 0};
    DeleteCurItem();
}

void CPlayerView::DelList() {
    curmsg = {OwnId(), 0};
    DeleteCurItem();
}
