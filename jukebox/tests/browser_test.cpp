// The card and USB browsers against the sandbox's media and the real player
// service: scanning, paging, directories and their remembered cursor, songs
// played in the list, and the favourite mark.
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "jukebox/dirlist.h"
#include "jukebox/lcd.h"
#include "jukebox/main.h"
#include "jukebox/mediaplay.h"
#include "jukebox/mmclist.h"
#include "jukebox/tests/app.h"
#include "jukebox/tests/views.h"
#include "jukebox/usblist.h"
#include "platform/player.h"

namespace {

using Strings = std::vector<std::string>;

class Browser : public Views {
  protected:
    static CMmcList *Card() { return pmplay->m_pmmclist; }
    static CUsbList *Usb() { return pmplay->m_pusblist; }
};

int RowY(int row) {
    return kRowTop + kRowHeight * row;
}

TEST_F(Browser, ScanListsDirectoriesThenSongsWithTheirExtensions) {
    WriteWav("/mnt/sdcard/B.MP3", 0.2);
    WriteWav("/mnt/sdcard/a.flac", 0.2);
    WriteText("/mnt/sdcard/x.txt", "text");
    WriteText("/mnt/sdcard/noext", "no dot");
    MakeDir("/mnt/sdcard/.hidden");
    WriteWav("/mnt/sdcard/.hidden/h.mp3", 0.2);
    MakeDir("/mnt/sdcard/sub");
    Open(1);
    EXPECT_EQ(curmsg.mid, 0x2100);
    EXPECT_EQ(Names(pfilelist), (Strings{"sub", "a.flac", "B.MP3"}));
    EXPECT_STREQ(pfilelist->GetFile(2)->stitle, "a");
    EXPECT_EQ(pfilelist->GetFile(1)->filetype, 0);
    EXPECT_EQ(pfilelist->GetCurInx(), 1);
    EXPECT_EQ(Card()->m_maxfile, 3);
    EXPECT_STREQ(Card()->m_showpath, "mmc:");
    // Folder, then song icons; the cursor on the first row; rows below empty.
    EXPECT_TRUE(SpriteShown(pngicons32 + 5 * 1024, 4, RowY(0) + 4, 32, 32));
    EXPECT_TRUE(SpriteShown(pngicons32 + 6 * 1024, 4, RowY(1) + 4, 32, 32));
    EXPECT_TRUE(SpriteShown(pngicons32 + 6 * 1024, 4, RowY(2) + 4, 32, 32));
    EXPECT_TRUE(RowIsCursor(0));
    EXPECT_TRUE(RowIsPlain(1));
    EXPECT_TRUE(RegionIsBackground(0, RowY(3), 800, 440));
    // The counter "1/3" in its place, centred on 620.
    EXPECT_GT(CountColour(596, 444, 644, 476, 0xFFFF), 0);
    EXPECT_EQ(CountColour(560, 444, 590, 476, 0xFFFF), 0);
    Shot("browser-root");
}

TEST_F(Browser, PathsTooLongForTheFieldsAreLeftOut) {
    std::string dir = "/mnt/sdcard/" + std::string(250, 'd');
    MakeDir(dir);
    // 12 + 250 + 1 + 254 bytes: the path does not fit 512 with its end.
    std::string longsong = dir + "/" + std::string(250, 'f') + ".mp3";
    WriteWav(longsong, 0.2);
    WriteWav(dir + "/ok.mp3", 0.2);
    Open(1);
    Key(88);  // into the directory
    EXPECT_EQ(Names(pfilelist), (Strings{"ok.mp3"}));
}

// A recording of 3 GiB (a size past 32 bits of file status) is listed like
// any other song.
TEST_F(Browser, AFileOfThreeGibibytesIsListed) {
    WriteWav("/mnt/sdcard/a.mp3", 0.2);
    WriteWav("/mnt/sdcard/live.wav", 0.2);
    ASSERT_EQ(truncate("/mnt/sdcard/live.wav", off_t{3} << 30), 0);
    Open(1);
    EXPECT_EQ(Names(pfilelist), (Strings{"a.mp3", "live.wav"}));
}

TEST_F(Browser, PagingKeepsNineRowsAndAlignsTheLastPageAtTheBottom) {
    const struct {
        int entries;
        std::vector<int> keys;
        int row, position;
    } cases[] = {
        {3, {108, 108, 108}, 2, 3},
        {9, std::vector<int>(8, 108), 8, 9},
        {9, std::vector<int>(9, 108), 8, 9},    // at the last record: nothing
        {10, std::vector<int>(9, 108), 8, 10},  // records 2..10, the last on row 8
        {12, std::vector<int>(9, 108), 6, 10},  // records 4..12
        {20, std::vector<int>(9, 108), 0, 10},  // the next page starts at 10
        {20, {108, 108, 108, 108, 108, 108, 108, 108, 108, 103}, 8, 9},
        {12,
         {108, 108, 108, 108, 108, 108, 108, 108, 108, 108,
          108, 103, 103, 103, 103, 103, 103, 103, 103, 103},
         2,
         3},  // back up past the top: the first page, top-aligned
    };
    for (auto &c : cases) {
        ClearMedia();
        for (int i = 1; i <= c.entries; i++) {
            char name[64];
            snprintf(name, sizeof name, "/mnt/sdcard/%02d.wav", i);
            WriteWav(name, 0.1);
        }
        Open(1);
        Keys(c.keys);
        std::string what =
            std::to_string(c.entries) + " entries, " + std::to_string(c.keys.size()) + " keys";
        EXPECT_EQ(Card()->m_currow, c.row) << what;
        EXPECT_EQ(pfilelist->GetCurInx(), c.position) << what;
        for (int r = 0; r < 9; r++) {
            bool filled = c.position - c.row + r <= c.entries;
            if (r == c.row) {
                EXPECT_TRUE(RowIsCursor(r)) << what << " row " << r;
            } else if (filled) {
                EXPECT_TRUE(RowIsPlain(r)) << what << " row " << r;
            } else {
                EXPECT_TRUE(RegionIsBackground(0, RowY(r), 800, RowY(r) + 40)) << what << r;
            }
            if (filled) {
                EXPECT_TRUE(SpriteShown(pngicons32 + 6 * 1024, 4, RowY(r) + 4, 32, 32)) << what;
            }
        }
        if (c.entries == 10)
            Shot("browser-last-page");
        Key(60);
    }
}

TEST_F(Browser, DirectoriesRememberTheCursorAndTheRootLeadsHome) {
    for (const char *d : {"A", "B", "C"}) MakeDir(std::string("/mnt/sdcard/") + d);
    WriteWav("/mnt/sdcard/C/s.wav", 0.2);
    MakeDir("/mnt/sdcard/C/D");
    WriteWav("/mnt/sdcard/top.wav", 0.2);
    Open(1);
    Keys({108, 108});
    Key(106);  // right enters a directory too
    EXPECT_STREQ(Card()->m_curpath, "/mnt/sdcard/C");
    EXPECT_EQ(Names(pfilelist), (Strings{"D", "s.wav"}));
    EXPECT_STREQ(Card()->m_showpath, "mmc:/C");
    Key(88);  // into D: empty
    EXPECT_TRUE(pfilelist->IsEmpty());
    EXPECT_FALSE(RegionIsBackground(0, 100, 680, 148));  // "Empty dir!"
    Shot("browser-empty-dir");
    Key(105);
    EXPECT_STREQ(Card()->m_curpath, "/mnt/sdcard/C");
    EXPECT_EQ(pfilelist->GetCurInx(), 1);
    Key(105);
    EXPECT_STREQ(Card()->m_curpath, "/mnt/sdcard");
    EXPECT_EQ(Card()->m_currow, 2);
    EXPECT_STREQ(pfilelist->GetCurFile()->filename, "/mnt/sdcard/C");
    EXPECT_TRUE(RowIsCursor(2));
    EXPECT_TRUE(RowIsPlain(0));
    EXPECT_EQ(curmsg.mid, 0x2100);
    Key(105);
    EXPECT_EQ(curmsg.mid, 0);
    EXPECT_TRUE(pfilelist->IsEmpty());
    EXPECT_TRUE(RegionIsBackground(0, 82, 800, 440));
}

TEST_F(Browser, TheLastPlayedEntryIsFoundOnOpening) {
    for (const char *d : {"0first", "A"}) MakeDir(std::string("/mnt/sdcard/") + d);
    WriteWav("/mnt/sdcard/A/w.wav", 0.2);
    WriteWav("/mnt/sdcard/A/x.mp3", 0.2);
    WriteWav("/mnt/sdcard/z.wav", 0.2);
    snprintf(m_mmcstorefile, sizeof m_mmcstorefile, "/mnt/sdcard/A/x.mp3");
    Open(1);
    EXPECT_EQ(Card()->m_currow, 1);
    EXPECT_STREQ(pfilelist->GetCurFile()->filename, "/mnt/sdcard/A");
    EXPECT_EQ(Card()->m_playinf.pplyfinf, pfilelist->GetCurFile());
    EXPECT_GT(CountColour(40, RowY(1) + 4, 640, RowY(1) + 36, 0x07E0), 0);  // green name
    EXPECT_EQ(CountColour(40, RowY(0) + 4, 640, RowY(0) + 36, 0x07E0), 0);
    EXPECT_EQ(mplayer_status, 2);  // nothing plays
    Key(88);
    EXPECT_STREQ(pfilelist->GetCurFile()->filename, "/mnt/sdcard/A/x.mp3");
    EXPECT_EQ(Card()->m_currow, 1);
    EXPECT_GT(CountColour(40, RowY(1) + 4, 640, RowY(1) + 36, 0x07E0), 0);
    EXPECT_EQ(mplayer_status, 2);
}

TEST_F(Browser, EnterPlaysPausesResumesAndSwitchesInTheList) {
    WriteWav("/mnt/sdcard/a.wav", 20);
    WriteWav("/mnt/sdcard/b.wav", 20);
    Open(1);
    const unsigned short *start = pngicons32 + 12 * 1024, *pause = pngicons32 + 11 * 1024;
    struct Step {
        int key;
        int status, player;  // list state, player service state
        int playing_row;
    } steps[] = {
        {88, 1, PLAYER_PLAYING, 0},
        {88, 0, PLAYER_PAUSED, 0},
        {88, 1, PLAYER_PLAYING, 0},
    };
    for (auto &s : steps) {
        Key(s.key);
        EXPECT_EQ(Card()->m_status, s.status);
        EXPECT_EQ(mplayer_status, s.status);
        EXPECT_TRUE(WaitFor([&] { return orvan_player_getstatus(pPlayHandler) == s.player; }));
        EXPECT_TRUE(SpriteShown(s.status == 1 ? start : pause, 648, RowY(0) + 4, 32, 32));
    }
    EXPECT_STREQ(m_mmcstorefile, "/mnt/sdcard/a.wav");
    // The play time of the playing row.
    ASSERT_TRUE(WaitFor([] { return mplayer_getpos(pPlayHandler) >= 1; }));
    Card()->ShowPlayTime();
    EXPECT_GT(CountColour(684, RowY(0) + 4, 764, RowY(0) + 36, RGB888toRGB565(32, 208, 200)), 0);
    Shot("browser-playing");
    Key(108);
    Key(88);
    EXPECT_EQ(Card()->m_playinf.pplyfinf, pfilelist->GetFile(2));
    EXPECT_EQ(Card()->m_status, 1);
    EXPECT_STREQ(m_mmcstorefile, "/mnt/sdcard/b.wav");
    // The old row is plain again: white name, no icon, no time.
    EXPECT_EQ(CountColour(40, RowY(0) + 4, 640, RowY(0) + 36, 0x07E0), 0);
    EXPECT_TRUE(RegionIsBackground(648, RowY(0) + 4, 764, RowY(0) + 36));
    EXPECT_TRUE(SpriteShown(start, 648, RowY(1) + 4, 32, 32));
    EXPECT_GT(CountColour(40, RowY(1) + 4, 640, RowY(1) + 36, 0x07E0), 0);
}

TEST_F(Browser, ASongEndsIntoTheNextAndTheLastEndsThePlay) {
    for (int medium : {1, 2}) {
        const char *root = medium == 1 ? "/mnt/sdcard" : "/mnt/usb";
        CDirList *list = medium == 1 ? static_cast<CDirList *>(Card()) : Usb();
        ClearMedia();
        WriteWav(std::string(root) + "/1.wav", 1.0);
        WriteWav(std::string(root) + "/2.wav", 1.0);
        Open(medium);
        Key(88);
        ASSERT_TRUE(WaitFor([&] { return list->m_playinf.pplyfinf == pfilelist->GetFile(2); }))
            << root;
        EXPECT_EQ(list->m_playinf.linkindex, 2);
        EXPECT_EQ(list->m_playinf.listindex, 1);
        EXPECT_TRUE(WaitFor([&] { return list->m_status == 2 && mplayer_status == 2; })) << root;
        // No play-state icon and no time on the last row any more.
        EXPECT_TRUE(RegionIsBackground(648, RowY(1) + 4, 764, RowY(1) + 36)) << root;
        EXPECT_EQ(std::string(medium == 1 ? m_mmcstorefile : m_usbstorefile),
                  std::string(root) + "/2.wav");
        Key(60);
    }
}

// Entering or leaving a directory stops the song the list plays. The player
// tells of that stop before it answers the request (held back here, so the
// notice always comes first): it is no end of the song, so nothing plays on,
// and the list shows nothing playing.
TEST_F(Browser, LeavingTheDirectoryOfThePlayingSongStopsIt) {
    MakeDir("/mnt/sdcard/A");
    MakeDir("/mnt/sdcard/A/B");
    for (const char *song :
         {"r1.wav", "r2.wav", "A/a1.wav", "A/a2.wav", "A/B/b1.wav", "A/B/b2.wav"})
        WriteWav(std::string("/mnt/sdcard/") + song, 30);
    const struct {
        const char *what;
        std::vector<std::string> path;       // directories to walk into
        const char *song;                    // played there
        std::vector<std::string> cursor_to;  // then, before the key
        int key;
        int mid_after;
        const char *green;  // the row drawn as the last played, if any
    } cases[] = {
        {"enter B from A", {"/A"}, "/a1.wav", {"/B"}, 88, MSG_MMCLIST, nullptr},
        {"leave B for A", {"/A", "/B"}, "/b1.wav", {}, 105, MSG_MMCLIST, "/B"},
        {"leave the root", {}, "/r1.wav", {}, 105, MSG_HOME, nullptr},
    };
    for (auto &c : cases) {
        Open(1);
        for (auto &dir : c.path) {
            CursorTo(dir);
            Key(88);
        }
        CursorTo(c.song);
        Key(88);
        ASSERT_TRUE(WaitFor([] { return PlayerStatus() == PLAYER_PLAYING; })) << c.what;
        for (auto &entry : c.cursor_to) CursorTo(entry);
        {
            HeldStops held(400);
            Key(c.key);
            // Whatever the notice set off has happened by the time a later
            // song could have been asked for and begun.
            int heard = PLAYER_STOPPED;
            for (int i = 0; i < 40 && heard == PLAYER_STOPPED; i++) {
                usleep(25 * 1000);
                heard = PlayerStatus();
            }
            EXPECT_EQ(heard, PLAYER_STOPPED) << c.what << ": another song plays";
        }
        EXPECT_EQ(curmsg.mid, c.mid_after) << c.what;
        EXPECT_EQ(mplayer_status, 2) << c.what;
        EXPECT_EQ(Card()->m_status, 2) << c.what;
        if (c.mid_after == MSG_MMCLIST) {
            for (int row = 0; row < 9; row++) {
                file_info *f = pfilelist->GetFile(row + 1);
                std::string name = f ? f->filename : "";
                bool green =
                    c.green && name.size() > strlen(c.green) &&
                    name.compare(name.size() - strlen(c.green), strlen(c.green), c.green) == 0;
                EXPECT_EQ(CountColour(40, RowY(row) + 4, 640, RowY(row) + 36, 0x07E0) > 0, green)
                    << c.what << ", row " << row;
                // No play-state icon, no time.
                EXPECT_TRUE(RegionIsBackground(648, RowY(row) + 4, 680, RowY(row) + 36) ||
                            RowIsCursor(row))
                    << c.what << ", row " << row;
            }
        }
    }
}

TEST_F(Browser, IdleCursorReturnsToThePlayingSong) {
    for (int i = 1; i <= 12; i++) {
        char name[64];
        snprintf(name, sizeof name, "/mnt/sdcard/%02d.wav", i);
        WriteWav(name, 30);
    }
    Open(1);
    Keys({108, 108});
    Key(88);  // 03 plays on row 2
    std::vector<int> down9(9, 108), up11(11, 103);
    std::vector<int> third = down9;
    third.push_back(88);  // now 12 plays, on the last row
    third.insert(third.end(), up11.begin(), up11.end());
    const struct {
        std::vector<int> keys;
        int position, row;  // of the playing song and the cursor after the return
    } cases[] = {
        {{103, 103}, 3, 2},                                // on the page
        {{108, 108, 108, 108, 108, 108, 108, 108}, 3, 0},  // the song above the page
        {third, 12, 8},                                    // below it
    };
    for (auto &c : cases) {
        Keys(c.keys);
        ASSERT_NE(pfilelist->GetCurInx(), c.position);
        for (int i = 0; i < 16; i++) pmplay->SysIdle();  // sixteen quiet seconds
        EXPECT_EQ(pfilelist->GetCurInx(), c.position) << c.keys.size();
        EXPECT_EQ(Card()->m_currow, c.row) << c.keys.size();
        EXPECT_EQ(Card()->m_playinf.listindex, c.row) << c.keys.size();
        EXPECT_TRUE(RowIsCursor(c.row)) << c.keys.size();
        EXPECT_GT(CountColour(40, RowY(c.row) + 4, 640, RowY(c.row) + 36, 0x07E0), 0);
    }
}

TEST_F(Browser, SeekPreviewStepsTwoSecondsAndCommits) {
    WriteWav("/mnt/sdcard/long.wav", 30);
    Open(1);
    Key(88);
    ASSERT_TRUE(WaitFor([] { return mplayer_getsonglen(pPlayHandler) > 0; }));
    Card()->ShowPlayTime();  // learns the length
    mplayer_seek(pPlayHandler, 10);
    ASSERT_TRUE(WaitFor([] { return mplayer_getpos(pPlayHandler) >= 10; }));
    Key(64);  // the first step only takes the position
    EXPECT_EQ(Card()->m_status, 3);
    int from = Card()->m_playpos;
    EXPECT_GE(from, 10);
    Keys({64, 64, 63});
    EXPECT_EQ(Card()->m_playpos, from + 2);
    Card()->ShowPlayTime();  // the idle tick leaves a preview alone
    Key(16);
    EXPECT_EQ(Card()->m_status, 1);
    EXPECT_TRUE(WaitFor([&] {
        int pos = mplayer_getpos(pPlayHandler);
        return pos >= from + 2 && pos <= from + 4;
    }));
}

TEST_F(Browser, FavouriteMarkFollowsTheStore) {
    MakeDir("/mnt/sdcard/dir");
    WriteWav("/mnt/sdcard/s.wav", 0.2);
    Open(1);
    Key(59);  // on a directory: nothing
    EXPECT_FALSE(Exists(kFavFile));
    Key(108);
    Key(59);
    EXPECT_EQ(ReadText(kFavFile), "</mnt/sdcard/s.wav>\n");
    EXPECT_TRUE(SpriteShown(pngicons32, 764, RowY(1) + 4, 32, 32));
    Shot("browser-favourite");
    Key(87);
    EXPECT_EQ(ReadText(kFavFile), "");
    EXPECT_FALSE(SpriteShown(pngicons32, 764, RowY(1) + 4, 32, 32));
}

TEST_F(Browser, UsbPathBarAndPlayerCode) {
    MakeDir("/mnt/usb/Music");
    WriteWav("/mnt/usb/Music/r.wav", 5);
    Open(2);
    EXPECT_EQ(curmsg.mid, 0x3100);
    EXPECT_STREQ(Usb()->m_showpath, "usb:");
    Key(106);
    EXPECT_STREQ(Usb()->m_showpath, "usb:/Music");
    Key(106);
    EXPECT_EQ(curmsg.mid, 0x3110);
    EXPECT_EQ(mplayer_status, 1);
    Key(105);
    EXPECT_EQ(curmsg.mid, 0x3100);
    EXPECT_EQ(Usb()->m_status, 1);
    EXPECT_TRUE(RowIsCursor(0));
}

TEST_F(Browser, KeysThroughTheEventService) {
    WriteWav("/mnt/sdcard/a.wav", 0.2);
    WriteWav("/mnt/sdcard/b.wav", 0.2);
    Open(1);
    ASSERT_EQ(RunProgram({"eventsend", "--wait", "key", "108"}), 0);
    EXPECT_EQ(pfilelist->GetCurInx(), 2);
    EXPECT_TRUE(RowIsCursor(1));
}

}  // namespace
