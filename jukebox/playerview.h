// What the now-playing pages share: the page of the song under the list's
// cursor with its artist and audio properties, progress, pause and resume,
// next and previous, a seek preview in two-second steps and the delete
// dialog, all kept in step with the list the page was opened from.
#ifndef JUKEBOX_PLAYERVIEW_H
#define JUKEBOX_PLAYERVIEW_H

#include "jukebox/filelist.h"
#include "jukebox/playwnd.h"

class CMediaList;

// Text encoding of a tag's text, as the player view reads artists.
enum TagText { TAG_LATIN1 = 0, TAG_UTF16 = 1, TAG_UTF16BE = 2, TAG_UTF8 = 3, TAG_NONE = -1 };

// What a song file says of itself.
struct SongProps {
    bool tag;         // a readable, non-empty tag
    int encoding;     // TagText of the artist
    char artist[80];  // as shown: UTF-8, or the raw bytes
    bool audio;       // audio properties present
    int length, samplerate, channels, bitrate;
};

// Reads the tag's artist and the audio properties of a song file.
void ReadSongProps(const char *path, SongProps *props);

class CPlayerView : public CPlayWnd {
  public:
    CPlayerView();
    ~CPlayerView() override;
    void KeyProc(int key, int value) override;
    void IDCancel() override;
    void DelFile() override;
    void DelList() override;
    void UpdateItems() override;

    void ShowPlay();
    void SysNextEvent();
    void RePlay();
    void UpdatePlayIcons();
    void IdleCtl();
    void UpdateStatus();

    // The list walked, the list view kept in step, and the view codes.
    virtual CFileList *List() const = 0;
    virtual CMediaList *Browser() const = 0;
    virtual int OwnId() const = 0;
    virtual int ListId() const = 0;

    // Page.
    void UpdatePlay();
    void UpdateFile();
    void UpdateProgress(int back);
    void ShowTimes();
    void ShowFavMark();
    virtual void ShowDirLine() = 0;
    virtual void MakeNextName() = 0;
    void GetProperties(file_info_t *info);

    // Playback steps.
    void mPlayFile(file_info_t *info);
    void mPauseFile();
    void mResumeFile();
    void mStopFile();
    void mSeekFile(int seconds);
    void vSeekFile(int seconds);

    // Keys.
    void KeyNextEvent();
    void KeyPrevEvent();
    void KeyPlayEvent();
    void KeyESCEvent();
    void ProcToAdd();
    virtual void ReturnToList();
    // The dialog: opened, and a key while it is open.
    virtual void ProcessDelKey() = 0;
    virtual void DialogKey(int key, int value) = 0;
    virtual void DeleteCurItem() = 0;
    // Which keys the page takes: the favourite toggle, play in preview.
    virtual bool CanToggleFav() const { return true; }
    virtual bool ResumesPreview() const { return true; }

    CWnd *m_pthis;
    int m_curitem, m_olditem;
    int m_curpos;
    int m_repeat;
    int m_status;  // 0 paused, 1 playing, 2 stopped, 3 seek preview
    int m_songlen;
    int m_samrate;
    int m_channels;
    int m_bitrate;
    int m_prestatus;
    file_info_t *m_pcurfinfo;
    file_info_t *m_pnextfinfo;
    int m_fontcolor;
    int m_textbkcolor;
    int m_linecolor;
    int m_playpos;
    int m_maxfile;
    char m_tmpbuf[512];
    char m_tmpstr[512];
    char m_showpath[512];

  protected:
    // One step to the next song; sys: the song ended by itself.
    void NextSong(bool sys);
    // The record's file name without its extension; false without "/".
    bool SongName(const file_info_t *info, char *out, size_t cap);
    void Colours();
    int m_sepx2;  // right edge of the vertical separator
    int m_nextcells_zh;
};

#endif
