#include "jukebox/tests/views.h"

#include <fcntl.h>
#include <ftw.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <taglib/id3v2tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/wavfile.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "jukebox/applock.h"
#include "jukebox/lcd.h"
#include "jukebox/main.h"
#include "jukebox/medialist.h"
#include "jukebox/mediaplay.h"
#include "jukebox/tests/app.h"
#include "jukebox/tests/screen.h"

namespace {

void Put16(std::string &s, unsigned v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string &s, unsigned v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

int RemoveEntry(const char *path, const struct stat *, int, struct FTW *ftw) {
    if (ftw->level > 0)
        remove(path);
    return 0;
}

}  // namespace

void WriteWav(const std::string &path, double seconds, int rate, int channels) {
    unsigned frames = static_cast<unsigned>(seconds * rate);
    unsigned data = frames * channels * 2;
    std::string s = "RIFF";
    Put32(s, 36 + data);
    s += "WAVEfmt ";
    Put32(s, 16);
    Put16(s, 1);
    Put16(s, channels);
    Put32(s, rate);
    Put32(s, rate * channels * 2);
    Put16(s, channels * 2);
    Put16(s, 16);
    s += "data";
    Put32(s, data);
    for (unsigned i = 0; i < frames; i++) {
        int v = static_cast<int>(800 * sin(2 * M_PI * 440.0 * i / rate));
        for (int c = 0; c < channels; c++) Put16(s, static_cast<unsigned>(v) & 0xFFFF);
    }
    WriteText(path, s);
}

void TagWav(const std::string &path, int encoding, const char *artist) {
    TagLib::RIFF::WAV::File f(path.c_str());
    ASSERT_TRUE(f.isValid()) << path;
    TagLib::ID3v2::Tag *tag = f.ID3v2Tag();
    auto *title = new TagLib::ID3v2::TextIdentificationFrame("TIT2", TagLib::String::UTF8);
    title->setText(TagLib::String("A title", TagLib::String::UTF8));
    tag->addFrame(title);
    if (artist) {
        auto type = static_cast<TagLib::String::Type>(encoding);
        auto *frame = new TagLib::ID3v2::TextIdentificationFrame("TPE1", type);
        if (type == TagLib::String::Latin1)
            frame->setText(TagLib::String(std::string(artist), TagLib::String::Latin1));
        else
            frame->setText(TagLib::String(artist, TagLib::String::UTF8));
        tag->addFrame(frame);
    }
    ASSERT_TRUE(f.save()) << path;
}

void MakeDir(const std::string &path) {
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
}

void WriteText(const std::string &path, const std::string &text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
    ASSERT_TRUE(f.good()) << path;
}

std::string ReadText(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool Exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

void ClearMedia() {
    nftw("/mnt/sdcard", RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    nftw("/mnt/usb", RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    unlink(kFavFile);
}

bool WaitFor(const std::function<bool()> &done, int ms) {
    // What is waited for is the program's state: asked for as its threads
    // would, under the application lock.
    auto ask = [&done] {
        AppLock hold;
        return done();
    };
    for (int i = 0; i < ms / 10; i++) {
        if (ask())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ask();
}

bool RowIsCursor(int row) {
    int y = kRowTop + kRowHeight * row + 38;
    return Screen(200, y) == ListGradient(200) && Screen(600, y) == ListGradient(600);
}

bool RowIsPlain(int row) {
    int y = kRowTop + kRowHeight * row + 38;
    return Screen(200, y) == bkbmp[y * kLcdWidth + 200] &&
           Screen(600, y) == bkbmp[y * kLcdWidth + 600];
}

bool SpriteShown(const unsigned short *sprite, int x, int y, int w, int h) {
    int opaque = 0;
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++) {
            unsigned short s = sprite[j * w + i];
            if (s == 0 || s == 0x00FF)
                continue;
            opaque++;
            if (Screen(x + i, y + j) != s)
                return false;
        }
    return opaque > 0;
}

int CountColour(int x1, int y1, int x2, int y2, unsigned short colour) {
    return Count(x1, y1, x2, y2, colour);
}

void Shot(const char *name) {
    const char *dir = getenv("VIEWS_SHOTS");
    if (dir)
        RunProgram({"fbshot", std::string(dir) + "/" + name + ".png"});
}

void Views::SetUpTestSuite() {
    SetUpProcess();
}

void Views::SetUp() {
    ASSERT_NE(pmplay, nullptr);
    AppLock hold;
    mplayer_stop(pPlayHandler);
    ClearMedia();
    pm_status = 1;
    syslange = 1;
    curmsg = {0, 0};
    m_mmcstorefile[0] = m_usbstorefile[0] = m_favstorefile[0] = '\0';
    pfilelist->EraseAll();
    pfavlist->EraseAll();
}

void Views::TearDown() {
    AppLock hold;
    // Out of the open view the way a person leaves it.
    curmsg.sid = 0;
    if (curmsg.mid != 0)
        Key(60);
    curmsg = {0, 0};
    mplayer_stop(pPlayHandler);
}

void Views::Key(int code, int value) {
    mEventCallback(KeyEvent(code, value), nullptr);
}

void Views::Keys(const std::vector<int> &codes) {
    for (int c : codes) Key(c);
}

void Views::Open(int entry) {
    if (curmsg.mid != 0)
        Key(60);
    // Along the home screen's entries as a person would.
    for (int i = 0; i < 5; i++) Key(105);
    for (int i = 0; i < entry; i++) Key(106);
    Key(88);
}

std::vector<std::string> Views::Names(CFileList *list) {
    std::vector<std::string> names;
    for (file_info *f = list->m_phead->next; f && f != list->m_ptail; f = f->next) {
        const char *slash = strrchr(f->filename, '/');
        names.push_back(slash ? slash + 1 : f->filename);
    }
    return names;
}

void Views::CursorTo(const std::string &tail) {
    CFileList *list = curmsg.mid == MSG_FAVLIST ? pfavlist : pfilelist;
    // The list may open on the last-played entry: from the top.
    while (list->GetCurFile() && !list->IsBegin()) Key(103);
    for (int i = 0; i <= list->Size(); i++) {
        file_info *cur = list->GetCurFile();
        ASSERT_NE(cur, nullptr);
        std::string name = cur->filename;
        if (name.size() >= tail.size() &&
            name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
            return;
        Key(108);
    }
    FAIL() << "no entry " << tail;
}
