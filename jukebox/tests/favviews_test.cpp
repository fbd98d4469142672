// The favourites list, its now-playing page and the favourites editor on the
// device's favourites file, with songs on the sandbox's media.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "jukebox/favedit.h"
#include "jukebox/favlist.h"
#include "jukebox/favplayer.h"
#include "jukebox/lcd.h"
#include "jukebox/main.h"
#include "jukebox/mediaplay.h"
#include "jukebox/tests/app.h"
#include "jukebox/tests/views.h"
#include "platform/player.h"

namespace {

using Strings = std::vector<std::string>;

class Favourites : public Views {
  protected:
    // Songs on the card and their store, in the order given.
    static void Store(const Strings &paths, bool create = true) {
        std::string text = "#don't edit this file\n";
        for (auto &p : paths) {
            if (create)
                WriteWav(p, 20);
            text += "<" + p + ">\n";
        }
        WriteText(kFavFile, text);
    }
    static Strings Stored() {
        Strings out;
        std::string text = ReadText(kFavFile);
        size_t at = 0;
        while ((at = text.find('<', at)) != std::string::npos) {
            size_t end = text.find('>', at);
            out.push_back(text.substr(at + 1, end - at - 1));
            at = end;
        }
        return out;
    }
    static CFavList *List() { return pmplay->m_pfavlist; }
    static CFavPlayer *Page() { return pmplay->m_pfavplay; }
    // The editor as the system screen opens it.
    void Edit() {
        Key(37);  // the settings key: the system screen
        ASSERT_EQ(curmsg.mid, 0x7100);
        Keys({108, 88});
        ASSERT_EQ(curmsg.mid, 0x8200);
    }
};

TEST_F(Favourites, PathBarNamesTheMedium) {
    const struct {
        const char *path;
        int why;
        const char *text;
    } cases[] = {
        {"/mnt/usb/Music/a.mp3", 0, "usb:/Music"},
        {"/mnt/sdcard/A/B/c.flac", 0, "mmc:/A/B"},
        {"/mnt/sdcard/a.mp3", 0, "mmc:"},
        {"/mnt/other/a.mp3", 5, ""},
        {"/a.mp3", 3, ""},
        {"/mnt/a.mp3", 4, ""},
        {"/a", 1, ""},
    };
    for (auto &c : cases) {
        char out[512];
        EXPECT_EQ(FavDirText(c.path, out, sizeof out), c.why) << c.path;
        EXPECT_STREQ(out, c.text) << c.path;
    }
    MakeDir("/mnt/usb/Music");
    Store({"/mnt/usb/Music/u.wav"});
    Open(0);
    EXPECT_EQ(curmsg.mid, 0x1100);
    EXPECT_STREQ(List()->m_showpath, "usb:/Music");
    EXPECT_FALSE(RegionIsBackground(4, 444, 164, 476));
    EXPECT_TRUE(RowIsCursor(0));
    Shot("favourites-list");
}

TEST_F(Favourites, UnpluggedSongsStayInTheStoreAndTheEditor) {
    MakeDir("/mnt/usb/Music");
    Store({"/mnt/usb/Music/u.wav", "/mnt/sdcard/s.wav"});
    ASSERT_EQ(RunProgram({"devroot-media", "remove", "usb"}), 0);
    Open(0);
    EXPECT_EQ(Names(pfavlist), (Strings{"s.wav"}));
    Key(105);
    Edit();
    EXPECT_EQ(Names(pfavlist), (Strings{"u.wav", "s.wav"}));
    EXPECT_STREQ(pmplay->m_pfavedit->m_showpath, "usb:/Music");
    Keys({88, 88});  // into move mode and out: saved
    EXPECT_EQ(Stored(), (Strings{"/mnt/usb/Music/u.wav", "/mnt/sdcard/s.wav"}));
    ASSERT_EQ(RunProgram({"devroot-media", "insert", "usb"}), 0);
}

TEST_F(Favourites, MoveModeSavesOnlyOnLeavingIt) {
    const Strings songs = {"/mnt/sdcard/A.wav", "/mnt/sdcard/B.wav", "/mnt/sdcard/C.wav",
                           "/mnt/sdcard/D.wav"};
    const struct {
        std::vector<int> keys;
        Strings stored;
    } cases[] = {
        {{88, 108, 108, 88}, {songs[1], songs[2], songs[0], songs[3]}},
        {{108, 108, 88, 103, 88}, {songs[0], songs[2], songs[1], songs[3]}},
        {{88, 108, 108, 105}, songs},  // left without saving
        {{108, 108}, songs},           // browsing moves nothing
    };
    for (auto &c : cases) {
        ClearMedia();
        Store(songs);
        Edit();
        Keys(c.keys);
        EXPECT_EQ(Stored(), c.stored) << c.keys.size() << " keys";
        if (c.keys.size() == 3) {
            EXPECT_EQ(pmplay->m_pfavedit->m_status, 1);
        }
    }
    // Move mode draws the cursor's name in orange.
    ClearMedia();
    Store(songs);
    Edit();
    Key(88);
    EXPECT_GT(CountColour(214, 84, 500, 116, RGB888toRGB565(255, 127, 32)), 0);
    EXPECT_EQ(Screen(700, 100), RGB888toRGB565(16, 16, 255));
    Shot("favourites-editor-move");
}

TEST_F(Favourites, EditorRemovesTheEntryAndKeepsTheFile) {
    Store({"/mnt/sdcard/A.wav", "/mnt/sdcard/B.wav"});
    Edit();
    Key(1);
    EXPECT_EQ(curmsg.sid, 1);
    Shot("favourites-editor-remove");
    Key(88);  // "No" first
    EXPECT_EQ(curmsg.sid, 0);
    EXPECT_EQ(Stored(), (Strings{"/mnt/sdcard/A.wav", "/mnt/sdcard/B.wav"}));
    Keys({108, 1, 103, 88});  // on B, yes
    EXPECT_EQ(curmsg.mid, 0x8200);
    EXPECT_EQ(curmsg.sid, 0);
    EXPECT_EQ(Stored(), (Strings{"/mnt/sdcard/A.wav"}));
    EXPECT_TRUE(Exists("/mnt/sdcard/B.wav"));
    EXPECT_EQ(pmplay->m_pfavedit->m_currow, 0);
    EXPECT_TRUE(RegionIsBackground(210, 121, 800, 440));  // below the one row left
    Keys({1, 103, 88});
    EXPECT_EQ(Stored(), Strings{});
    EXPECT_FALSE(RegionIsBackground(210, 100, 800, 148));  // "Empty favorite!"
    Key(105);
    EXPECT_EQ(curmsg.mid, 0x7100);
}

TEST_F(Favourites, PlayerRemovesOrDeletesAndEmptiesBackToTheList) {
    Store({"/mnt/sdcard/A.wav", "/mnt/sdcard/B.wav", "/mnt/sdcard/C.wav"});
    Open(0);
    Key(106);
    ASSERT_EQ(curmsg.mid, 0x1110);
    EXPECT_STREQ(next_name, "B");
    EXPECT_EQ(mplayer_status, 1);
    Shot("favourites-player");
    Key(1);
    EXPECT_EQ(curmsg.sid, 1);
    Keys({105, 88});  // Remove: the entry goes, the file stays
    EXPECT_EQ(Stored(), (Strings{"/mnt/sdcard/B.wav", "/mnt/sdcard/C.wav"}));
    EXPECT_TRUE(Exists("/mnt/sdcard/A.wav"));
    EXPECT_STREQ(stitle, "B");
    EXPECT_EQ(mplayer_status, 1);
    Keys({1, 105, 105, 88});  // Delete: the file goes too
    EXPECT_EQ(Stored(), (Strings{"/mnt/sdcard/C.wav"}));
    EXPECT_FALSE(Exists("/mnt/sdcard/B.wav"));
    EXPECT_STREQ(stitle, "C");
    Keys({1, 105, 88});
    EXPECT_EQ(Stored(), Strings{});
    EXPECT_EQ(curmsg.mid, 0x1100);
    EXPECT_EQ(mplayer_status, 2);
    EXPECT_TRUE(WaitFor([] { return orvan_player_getstatus(pPlayHandler) != PLAYER_PLAYING; }));
    EXPECT_FALSE(RegionIsBackground(0, 100, 680, 148));  // "Empty favorite!"
}

TEST_F(Favourites, ListPlaysInPlaceAndReturnsFromThePage) {
    Store({"/mnt/sdcard/A.wav", "/mnt/sdcard/B.wav"});
    Open(0);
    Key(88);
    EXPECT_EQ(List()->m_status, 1);
    EXPECT_TRUE(SpriteShown(pngicons32 + 12 * 1024, 684, 85, 32, 32));
    EXPECT_STREQ(m_favstorefile, "/mnt/sdcard/A.wav");
    Key(108);
    Key(106);
    EXPECT_EQ(curmsg.mid, 0x1110);
    Key(103);  // previous: back to A
    EXPECT_STREQ(stitle, "A");
    Key(105);
    EXPECT_EQ(curmsg.mid, 0x1100);
    EXPECT_EQ(pfavlist->GetCurInx(), 1);
    EXPECT_EQ(List()->m_currow, 0);
    EXPECT_EQ(List()->m_playinf.pplyfinf, pfavlist->GetFile(1));
    EXPECT_TRUE(RowIsCursor(0));
    Key(59);  // no favourite toggle here
    EXPECT_EQ(Stored(), (Strings{"/mnt/sdcard/A.wav", "/mnt/sdcard/B.wav"}));
    Key(105);
    EXPECT_EQ(curmsg.mid, 0);
    EXPECT_EQ(mplayer_status, 2);
}

}  // namespace
