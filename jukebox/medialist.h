// What the song lists of the front panel share: nine rows a page over one
// CFileList, a cursor that pages, songs played and paused in the list, the
// play time of the playing row, a seek preview and the return of the cursor to
// the playing song. The directory browsers and the favourites list differ only
// in their row look, path bar, saved cursor and what opens their player.
#ifndef JUKEBOX_MEDIALIST_H
#define JUKEBOX_MEDIALIST_H

#include <stddef.h>

#include "jukebox/filelist.h"
#include "jukebox/listwnd.h"

class CPlayerView;

// The song playing from a list: its screen row (may lie off the page; -1
// none), its 1-based list position (-1 none) and its record.
struct PlayPos {
    int listindex;
    int linkindex;
    file_info_t *pplyfinf;
};

// A saved cursor: 1-based list position and screen row.
struct FilePos {
    int FileIndex;
    int ListIndex;
};

constexpr int kListRows = 9;
constexpr int kRowTop = 80;
constexpr int kRowHeight = 40;

// Where a list draws the parts of a row.
struct RowLook {
    int namex;      // left edge of the name
    int namecells;  // cells of the name; of the playing song's name
    int playcells;
    bool typeicon;   // folder / song icon at the left
    bool favmark;    // favourite marker at the right
    bool lineabove;  // separator above the row, else below it
    int iconx;       // play-state icon: left edge and offset from the row top
    int icondy;
    int timex;  // play time; its gradient columns on the cursor row
    int timegrad1, timegrad2;
};

class CMediaList : public CListWnd {
  public:
    CMediaList();
    ~CMediaList() override;

    // Calls of the application: idle tick and end of song.
    void CurToPlay();
    void ShowPlayTime();
    void SysPlayNext();
    void UpdatePlayStatus();
    // Calls of the player view when it hands back to the list.
    virtual void PushCurPos() = 0;
    virtual void SaveCurPos() = 0;
    void linktouilist();
    void UpdateList();
    // The medium's last-played path takes the record's path.
    void SaveSong(const file_info *info);
    // The saved cursor the player view keeps in step with the song it plays.
    virtual FilePos *CurPos() = 0;

    // The list shown and the parts that differ between lists.
    virtual CFileList *List() const = 0;
    virtual CPlayerView *PlayerView() const = 0;
    virtual char *StoreFile() const = 0;
    virtual void ShowPath() = 0;
    virtual void ShowEmpty() = 0;
    virtual void ShowFnum();

    // Drawing.
    void DrawRow(file_info_t *info, int row, bool cursor);
    void DrawPage(file_info_t *top);
    void DrawList();
    void ShowPlayRow();
    void DrawTime(int row, int seconds, bool cursor);
    // The cursor back on the list's current record at the saved row, moved up
    // as far as the records before it and the screen ask.
    void DrawSavedRow(int row);
    // Splits the record's path into m_fname and m_fext; false when the path
    // has no "/".
    bool FileToName(const file_info_t *info);

    // Keys shared by every list.
    void KeyDownEvent();
    void KeyUpEvent();
    void NextPage();
    void PrevPage();
    void PlayCurFile();
    void ShowSeekTime(int back);
    void mSeekFile(int seconds);
    // After a scan or import: the cursor on the first record, or on the
    // last-played entry, which is drawn as the playing one.
    void PlaceCursor();
    // Drawn after every cursor move.
    virtual void AfterMove();

    CWnd *m_pthis;
    PlayPos m_playinf;
    int m_fontcolor;
    int m_linecolor;
    int m_listcolor;
    int m_itemindex;
    int m_fileinx;
    int m_linewidth;
    int m_bkcolor;
    int m_hicolor;
    int m_currow;
    int m_maxrow;
    int m_maxfile;
    int m_curdepth;
    char m_curpath[512];
    char m_showpath[512];
    int m_status;  // 0 paused, 1 playing, 2 stopped, 3 seek preview
    int m_playpos;
    int m_bakpos;
    char m_fbuf[512];
    char m_fname[512];
    char m_fext[16];
    char m_tmpstr[512];
    char m_pathstr[512];
    char m_filename[512];
    file_info_t m_tfileinfo;
    int m_musicnum;
    int m_filenum;
    file_info_t *m_pfinfo;
    int m_songlen;

  protected:
    void ResetPlay();
    bool PlayRowIsCursor() const;
    bool RowShown(int row) const { return row >= 0 && row < kListRows; }
    void Gradient(int x1, int x2, int y1, int y2);
    void StartCursorSong();
    RowLook m_look;
};

// Copies src whole into dst of cap bytes; false, with dst untouched, when it
// does not fit.
bool FitCopy(char *dst, size_t cap, const char *src);

// The cursor row's colour at column x.
unsigned short ListGradient(int x);

#endif
