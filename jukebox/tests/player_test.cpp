// The card and USB now-playing pages against real song files and the real
// player service: the song's properties, stepping, the seek preview and the
// delete dialog.
#include <gtest/gtest.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "jukebox/lcd.h"
#include "jukebox/main.h"
#include "jukebox/mediaplay.h"
#include "jukebox/mmclist.h"
#include "jukebox/mmcplayer.h"
#include "jukebox/tests/app.h"
#include "jukebox/tests/reference.h"
#include "jukebox/tests/views.h"
#include "jukebox/usbplayer.h"
#include "platform/player.h"

namespace {

using Strings = std::vector<std::string>;

class Player : public Views {
  protected:
    static CMmcPlayer *Page() { return pmplay->m_pmmcplay; }
    // Opens the card, goes to the song and opens its page.
    void Play(const std::string &tail) {
        Open(1);
        CursorTo(tail);
        Key(106);
        ASSERT_EQ(curmsg.mid, 0x2110);
    }
};

TEST_F(Player, SongPropertiesFromTheTagAndTheAudio) {
    const char gbk[] = "\xB9\xC5\xC0\xD6";  // "古乐" in GBK
    const struct {
        const char *file;
        int encoding;  // -1: no tag
        const char *tagged;
        int rate, channels;
        const char *artist;
        int shown_rate;
    } cases[] = {
        {"gbk.wav", 0, gbk, 44100, 2, "古乐", 44100},
        {"utf16.wav", 1, "王小明", 48000, 2, "王小明", 48000},
        {"utf8.wav", 3, "刘洋", 22050, 1, "刘洋", 44100},
        {"long.wav", 3, "An Artist Name Far Too Long", 32000, 2, "An Artist Name F", 32000},
        {"noartist.wav", 3, nullptr, 96000, 2, "", 96000},
        {"notag.wav", -1, nullptr, 11025, 1, "unkown", 44100},
    };
    for (auto &c : cases) {
        std::string path = std::string("/mnt/sdcard/") + c.file;
        WriteWav(path, 4, c.rate, c.channels);
        if (c.encoding >= 0)
            TagWav(path, c.encoding, c.tagged);
    }
    WriteText("/mnt/sdcard/zbroken.mp3", std::string(4000, '\x55'));
    for (auto &c : cases) {
        Play(c.file);
        EXPECT_STREQ(artist, c.artist) << c.file;
        EXPECT_EQ(Page()->m_samrate, c.shown_rate) << c.file;
        EXPECT_EQ(Page()->m_channels, c.channels) << c.file;
        EXPECT_EQ(Page()->m_songlen, 4) << c.file;
        EXPECT_STREQ(fileext, "wav");
        // The artist line is empty exactly when the artist is.
        EXPECT_EQ(RegionIsBackground(0, 220, 680, 252), c.artist[0] == '\0') << c.file;
        if (strcmp(c.file, "utf16.wav") == 0)
            Shot("player-page");
        Key(60);
    }
    // A file that cannot be read: no artist, no length, 44100.
    Play("zbroken.mp3");
    EXPECT_STREQ(artist, "unkown");
    EXPECT_EQ(Page()->m_songlen, 0);
    EXPECT_EQ(Page()->m_samrate, 44100);
    EXPECT_STREQ(fileext, "mp3");
}

TEST_F(Player, ApeLengthComesFromThePlayer) {
    WriteWav("/mnt/sdcard/tune.ape", 6, 8000, 1);  // the player tells by the content
    SongProps props;
    ReadSongProps("/mnt/sdcard/tune.ape", &props);
    EXPECT_EQ(props.length, 0);  // nothing to be had from the tag reader
    Play("tune.ape");
    EXPECT_STREQ(fileext, "ape");
    EXPECT_STREQ(artist, "unkown");
    EXPECT_EQ(Page()->m_songlen, 6);
    EXPECT_STREQ(ttstr, "00:06");
    // The learnt length is drawn in the total-time place over restored background.
    Reference ref;
    ASSERT_TRUE(ref.ok_);
    ref.lcd_.DispStr32Lim(593, 278, "00:06", Page()->m_fontcolor, 0, 5);
    EXPECT_TRUE(SameRegion(pfblcd->m_pfbmem, ref, 593, 278, 672, 310));
}

TEST_F(Player, NextAndPreviousStopAtTheEnds) {
    MakeDir("/mnt/sdcard/sub");
    WriteWav("/mnt/sdcard/s1.wav", 1.0);
    WriteWav("/mnt/sdcard/s2.wav", 1.0);
    Play("s1.wav");
    EXPECT_STREQ(next_name, "s2");
    Key(103);  // only a directory before it
    EXPECT_STREQ(pfilelist->GetCurFile()->filename, "/mnt/sdcard/s1.wav");
    Key(108);
    EXPECT_STREQ(pfilelist->GetCurFile()->filename, "/mnt/sdcard/s2.wav");
    EXPECT_STREQ(stitle, "s2");
    EXPECT_STREQ(next_name, "s2");  // the last song names itself
    EXPECT_EQ(pmplay->m_pmmclist->m_playinf.pplyfinf, pfilelist->GetCurFile());
    Key(108);
    EXPECT_STREQ(pfilelist->GetCurFile()->filename, "/mnt/sdcard/s2.wav");
    // Its natural end shows the stop icon.
    EXPECT_TRUE(WaitFor([] { return Page()->m_status == 2; }));
    EXPECT_TRUE(SpriteShown(pngicons48 + 16 * 2304, 320, 320, 48, 48));
    Key(105);
    EXPECT_EQ(curmsg.mid, 0x2100);
    EXPECT_EQ(pmplay->m_pmmclist->m_currow, 2);
    EXPECT_EQ(pfilelist->GetCurInx(), 3);
    EXPECT_TRUE(RowIsCursor(2));
}

TEST_F(Player, SeekPreviewFromOneMinute) {
    WriteWav("/mnt/sdcard/minutes.wav", 70, 8000, 1);
    Play("minutes.wav");
    mplayer_seek(pPlayHandler, 60);
    ASSERT_TRUE(WaitFor([] { return mplayer_getpos(pPlayHandler) == 60; }));
    Key(88);  // pause there
    Page()->UpdateStatus();
    EXPECT_STREQ(ptstr, "01:00");
    Key(63);
    EXPECT_STREQ(ptstr, "00:58");
    Key(63);
    EXPECT_STREQ(ptstr, "00:56");
    EXPECT_EQ(Page()->m_status, 3);
    // The bar follows the preview: 56 of 70 seconds.
    EXPECT_EQ(Screen(100 + 56 * 480 / 70 - 1, 295), 0x07E0);
    EXPECT_TRUE(RegionIsBackground(100 + 56 * 480 / 70, 282, 580, 308));
    Key(16);
    EXPECT_EQ(Page()->m_status, 1);
    EXPECT_TRUE(WaitFor([] { return orvan_player_getstatus(pPlayHandler) == PLAYER_PLAYING; }));
    int pos = mplayer_getpos(pPlayHandler);
    EXPECT_GE(pos, 56);
    EXPECT_LE(pos, 57);
    EXPECT_TRUE(SpriteShown(pngicons48 + 6 * 2304, 320, 320, 48, 48));
}

// Key 16 goes to the position last shown whatever the page's state, and plays
// on from there.
TEST_F(Player, CommitGoesToTheShownPositionInEveryState) {
    WriteWav("/mnt/sdcard/minutes.wav", 70, 8000, 1);
    const struct {
        const char *name;
        int state;  // the page's state when the key comes
    } cases[] = {{"playing", 1}, {"paused", 0}, {"stopped", 2}};
    for (auto &c : cases) {
        Play("minutes.wav");
        // Straight to the player: the page only learns the place by showing it.
        orvan_player_seek(pPlayHandler, 30);
        ASSERT_TRUE(WaitFor([] { return mplayer_getpos(pPlayHandler) == 30; })) << c.name;
        Page()->UpdateStatus();
        EXPECT_EQ(Page()->m_playpos, 30) << c.name;
        if (c.state == 0)
            Key(88);
        if (c.state == 2) {
            Page()->mStopFile();
            ASSERT_TRUE(WaitFor([] {
                return orvan_player_getstatus(pPlayHandler) == PLAYER_STOPPED;
            })) << c.name;
        } else {
            // The player moves on from what the page shows.
            orvan_player_seek(pPlayHandler, 50);
            ASSERT_TRUE(WaitFor([] { return mplayer_getpos(pPlayHandler) >= 50; })) << c.name;
        }
        ASSERT_EQ(Page()->m_status, c.state) << c.name;
        Key(16);
        EXPECT_EQ(Page()->m_status, 1) << c.name;
        EXPECT_TRUE(WaitFor([] {
            int pos = mplayer_getpos(pPlayHandler);
            return orvan_player_getstatus(pPlayHandler) == PLAYER_PLAYING && pos >= 30 && pos <= 31;
        })) << c.name;
        EXPECT_TRUE(SpriteShown(pngicons48 + 6 * 2304, 320, 320, 48, 48)) << c.name;
    }
}

TEST_F(Player, DeleteDialogCancelsByDefaultThenDeletes) {
    for (int medium : {1, 2}) {
        ClearMedia();
        std::string root = medium == 1 ? "/mnt/sdcard" : "/mnt/usb";
        int own = medium == 1 ? 0x2110 : 0x3110;
        WriteWav(root + "/s1.wav", 20);
        WriteWav(root + "/s2.wav", 20);
        Open(medium);
        Key(106);
        ASSERT_EQ(curmsg.mid, own);
        Key(1);
        EXPECT_EQ(curmsg.mid, own);
        EXPECT_EQ(curmsg.sid, 1);
        EXPECT_EQ(mplayer_status, 0);  // held while asking
        if (medium == 1)
            Shot("player-delete-dialog");
        Key(88);  // "No" is chosen first
        EXPECT_EQ(curmsg.sid, 0);
        EXPECT_TRUE(Exists(root + "/s1.wav"));
        EXPECT_EQ(mplayer_status, 1);
        Keys({1, 105, 88});
        EXPECT_FALSE(Exists(root + "/s1.wav"));
        EXPECT_EQ(curmsg.mid, own);
        EXPECT_EQ(curmsg.sid, 0);
        EXPECT_EQ(Names(pfilelist), (Strings{"s2.wav"}));
        EXPECT_STREQ(stitle, "s2");
        EXPECT_EQ(mplayer_status, 1);
        // Deleting the only song leads back to the emptied list.
        Keys({1, 105, 88});
        EXPECT_FALSE(Exists(root + "/s2.wav"));
        EXPECT_EQ(curmsg.mid, own - 0x10);
        EXPECT_TRUE(pfilelist->IsEmpty());
        EXPECT_EQ(mplayer_status, 2);
        EXPECT_FALSE(RegionIsBackground(0, 100, 680, 148));  // "Empty dir!"
        Key(60);
    }
}

TEST_F(Player, FavouriteMarkOnThePage) {
    WriteWav("/mnt/sdcard/f.wav", 5);
    Play("f.wav");
    EXPECT_FALSE(SpriteShown(pngicons32, 0, 320, 32, 32));
    Key(59);
    EXPECT_EQ(ReadText(kFavFile), "</mnt/sdcard/f.wav>\n");
    EXPECT_TRUE(SpriteShown(pngicons32, 0, 320, 32, 32));
    Key(59);
    EXPECT_EQ(ReadText(kFavFile), "");
    EXPECT_TRUE(RegionIsBackground(0, 320, 32, 352));
}

// The demo card of the build: real MP3, FLAC, OGG and WAV songs with their
// tags in each encoding, and names in GBK bytes.
TEST_F(Player, DemoCardSongsShowTheirArtists) {
    const char *build = getenv("DEVROOT_BUILD");
    std::string demo = std::string(build ? build : "") + "/media/sdcard";
    if (!build || !Exists(demo))
        GTEST_SKIP() << "no demo media in the build";
    std::filesystem::copy(demo, "/mnt/sdcard", std::filesystem::copy_options::recursive);
    const struct {
        std::vector<std::string> dirs;
        const char *song;
        const char *artist;
        int rate, channels;
    } cases[] = {
        {{}, "Welcome.mp3", "Orvan Demo Band", 44100, 2},  // UTF-8 frames
        {{}, "B.MP3", "Capital Letters", 44100, 2},        // UTF-16 frames
        {{"Classical", "Baroque", "Ground"}, "Ground Bass.mp3", "古乐合奏团", 44100, 2},  // GBK
        {{"Classical"}, "Morning Etude.flac", "Clara Ostrova", 44100, 2},  // Vorbis comments
        {{"Low Rate"}, "Half Speed Radio.mp3", "Mono Club", 44100, 1},     // 22050 Hz
        {{"Low Rate"}, "No Artist.mp3", "", 44100, 2},
        {{"Low Rate"}, "Untitled Sketch.wav", "unkown", 44100, 1},  // no tag
    };
    for (auto &c : cases) {
        Open(1);
        for (auto &d : c.dirs) {
            CursorTo("/" + d);
            Key(88);
        }
        CursorTo(std::string("/") + c.song);
        Key(106);
        ASSERT_EQ(curmsg.mid, 0x2110) << c.song;
        EXPECT_STREQ(artist, c.artist) << c.song;
        EXPECT_EQ(Page()->m_samrate, c.rate) << c.song;
        EXPECT_EQ(Page()->m_channels, c.channels) << c.song;
        EXPECT_GT(Page()->m_songlen, 3) << c.song;
        if (strcmp(c.song, "Ground Bass.mp3") == 0)
            Shot("player-demo-gbk");
    }
    // The folder of GBK-named songs: its names are drawn, and they play.
    Open(1);
    CursorTo("/\xC3\xF1\xD2\xA5");  // "民谣"
    Key(88);
    EXPECT_EQ(pfilelist->Size(), 2);
    Shot("browser-demo-gbk");
    Key(106);
    EXPECT_EQ(curmsg.mid, 0x2110);
    EXPECT_TRUE(WaitFor([] { return orvan_player_getstatus(pPlayHandler) == PLAYER_PLAYING; }));
    EXPECT_STREQ(artist, "孙晓");
}

}  // namespace
