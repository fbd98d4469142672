// Helpers of the tests of the song lists and now-playing pages: media trees
// of small real songs on the sandbox's card and USB disk, keys into the
// application of the test process, and what the screen shows.
#ifndef JUKEBOX_TESTS_VIEWS_H
#define JUKEBOX_TESTS_VIEWS_H

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "jukebox/filelist.h"

// A WAV song of silence with a quiet tone; seconds may be fractional.
void WriteWav(const std::string &path, double seconds, int rate = 8000, int channels = 1);
// An ID3v2 tag on a WAV song: a title and, when artist is given, an artist
// frame in the TagLib string type given (0 Latin-1, 1 UTF-16, 3 UTF-8). For
// Latin-1 the artist bytes are written as they are.
void TagWav(const std::string &path, int encoding, const char *artist);
void MakeDir(const std::string &path);
void WriteText(const std::string &path, const std::string &text);
std::string ReadText(const std::string &path);
bool Exists(const std::string &path);
// Empties both media and the favourites file.
void ClearMedia();
bool WaitFor(const std::function<bool()> &done, int ms = 8000);

// What a row shows.
bool RowIsCursor(int row);
bool RowIsPlain(int row);
// Every opaque pixel of the w x h sprite is on the screen at (x, y).
bool SpriteShown(const unsigned short *sprite, int x, int y, int w, int h);
// Pixels of the colour within the rectangle.
int CountColour(int x1, int y1, int x2, int y2, unsigned short colour);
// Saves the panel as a picture when VIEWS_SHOTS names a folder for them.
void Shot(const char *name);

class Views : public ::testing::Test {
  protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;
    void Key(int code, int value = 1);
    void Keys(const std::vector<int> &codes);
    // From the home screen, the entry's view (0 favourites, 1 card, 2 USB).
    void Open(int entry);
    // The browsing list's record names in order.
    static std::vector<std::string> Names(CFileList *list);
    // The cursor onto the record whose path ends in tail (down presses).
    void CursorTo(const std::string &tail);
};

#endif
