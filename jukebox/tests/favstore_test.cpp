// The favourites store on the device's "/usr/data/fav.lst", and its rewrite
// when the writer is killed part way.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "jukebox/filelist.h"

namespace {

std::string Fav() {
    std::ifstream in(kFavFile, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void SetFav(const std::string &content) {
    std::ofstream(kFavFile, std::ios::binary | std::ios::trunc) << content;
}

class FavStore : public testing::Test {
  protected:
    void SetUp() override {
        mkdir("/usr/data", 0755);
        unlink(kFavFile);
    }
};

TEST_F(FavStore, AddTwiceThenRemove) {
    EXPECT_EQ(IsExistFav("/mnt/sdcard/a.mp3"), 0);  // no file yet
    EXPECT_EQ(AddSongToFav("/mnt/sdcard/a.mp3"), 0);
    EXPECT_EQ(Fav(), "</mnt/sdcard/a.mp3>\n");  // created without a comment line
    EXPECT_EQ(AddSongToFav("/mnt/sdcard/a.mp3"), -2);
    EXPECT_EQ(AddSongToFav("/mnt/sdcard/a.mp"), 0);  // a prefix is another song
    EXPECT_EQ(AddSongToFav("/mnt/usb/\xc4\xe3\xba\xc3.flac"), 0);
    EXPECT_EQ(Fav(), "</mnt/sdcard/a.mp3>\n</mnt/sdcard/a.mp>\n</mnt/usb/\xc4\xe3\xba\xc3.flac>\n");
    struct Case {
        const char *path;
        int present;
    } cases[] = {
        {"/mnt/sdcard/a.mp3", 1},
        {"/mnt/sdcard/a.mp", 1},
        {"/mnt/sdcard/a", 0},
        {"/mnt/sdcard/A.mp3", 0},  // case matters
        {"/mnt/usb/\xc4\xe3\xba\xc3.flac", 1},
        {"", 0},
    };
    for (const Case &c : cases) EXPECT_EQ(IsExistFav(c.path), c.present) << c.path;
    EXPECT_EQ(DelSongFromFav("/mnt/sdcard/a.mp"), 0);
    EXPECT_EQ(Fav(), "</mnt/sdcard/a.mp3>\n</mnt/usb/\xc4\xe3\xba\xc3.flac>\n");
    EXPECT_EQ(IsExistFav("/mnt/sdcard/a.mp"), 0);
}

TEST_F(FavStore, RemoveRules) {
    struct Case {
        const char *before;
        const char *path;
        int result;
        const char *after;  // null: unchanged byte for byte
    } cases[] = {
        // every occurrence, empty lines too; the comment stays
        {"#don't edit this file\n<a>\n\n<b>\n<a>\n\n", "a", 0, "#don't edit this file\n<b>\n"},
        // absent: untouched, even its empty lines and a missing last line feed
        {"#c\n\n<a>\n<b>", "x", -1, nullptr},
        // a last line without its line feed gets one
        {"<a>\n<b>", "a", 0, "<b>\n"},
        {"<a>", "a", 0, ""},
        // the whole line only
        {" <a>\n<a> \n<<a>>\n", "a", -1, nullptr},
        // bytes kept as they are, a carriage return included
        {"<a>\n<\xff\xfe>\r\n", "a", 0, "<\xff\xfe>\r\n"},
    };
    for (const Case &c : cases) {
        SetFav(c.before);
        EXPECT_EQ(DelSongFromFav(c.path), c.result) << c.before;
        EXPECT_EQ(Fav(), c.after ? c.after : c.before) << c.before;
    }
    unlink(kFavFile);
    EXPECT_EQ(DelSongFromFav("a"), -1);
    EXPECT_NE(access(kFavFile, F_OK), 0);
}

TEST_F(FavStore, LongEntries) {
    // Longer than a 255-byte line piece: still found, never added twice.
    const std::string longpath = "/mnt/sdcard/" + std::string(400, 'x') + ".mp3";
    EXPECT_EQ(AddSongToFav(longpath.c_str()), 0);
    EXPECT_EQ(AddSongToFav(longpath.c_str()), -2);
    EXPECT_EQ(IsExistFav(longpath.c_str()), 1);
    EXPECT_EQ(Fav(), "<" + longpath + ">\n");
    // The tail of a long line is not an entry of its own.
    SetFav("<" + std::string(253, 'y') + "<b>\n");
    EXPECT_EQ(AddSongToFav("b"), 0);
    EXPECT_EQ(IsExistFav("b"), 1);
    // An entry that cannot fit the scratch buffer is refused, nothing written.
    SetFav("<a>\n");
    const std::string huge(5000, 'z');
    EXPECT_EQ(AddSongToFav(huge.c_str()), -1);
    EXPECT_EQ(Fav(), "<a>\n");
    const std::string edge(4092, 'e');  // "<" + 4092 + ">\n" fills 4095 bytes
    EXPECT_EQ(AddSongToFav(edge.c_str()), 0);
    EXPECT_EQ(AddSongToFav((edge + "e").c_str()), -1);
    EXPECT_EQ(IsExistFav(edge.c_str()), 1);
}

TEST_F(FavStore, AppendAfterAnUnterminatedLine) {
    SetFav("#c\n<a>");
    EXPECT_EQ(AddSongToFav("a"), -2);
    EXPECT_EQ(AddSongToFav("b"), 0);
    EXPECT_EQ(Fav(), "#c\n<a>\n<b>\n");
    CFileList l;
    l.ImportFile(kFavFile);
    EXPECT_EQ(l.Size(), 2);
}

TEST_F(FavStore, UnopenableFile) {
    rmdir("/usr/data/fav.lst");
    ASSERT_EQ(mkdir(kFavFile, 0755), 0);  // a directory where the file belongs
    testing::internal::CaptureStdout();
    EXPECT_EQ(AddSongToFav("a"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "error on open /usr/data/fav.lst\n");
    EXPECT_EQ(IsExistFav("a"), 0);
    EXPECT_EQ(DelSongFromFav("a"), -1);
    rmdir(kFavFile);
}

TEST_F(FavStore, DeleteFileAndPathDepth) {
    ASSERT_EQ(mkdir("/tmp/media", 0755) == 0 || errno == EEXIST, true);
    std::ofstream("/tmp/media/song.mp3") << "x";
    DeleteFile("/tmp/media/song.mp3");
    EXPECT_NE(access("/tmp/media/song.mp3", F_OK), 0);
    DeleteFile("/tmp/media/song.mp3");  // already gone: nothing happens
    struct Case {
        const char *path;
        int depth;
    } cases[] = {
        {"/mnt/sdcard", 2},
        {"/mnt/sdcard/Music", 3},
        {"", 0},
        {"a", 0},
        {"/a/b/c/d/e/f/g/h/i/j/k", 11},
        {"/a/b/c/d/e/f/g/h/i/j/k/l/m/n", 11},
        {"////////////", 11},
        {"///////////", 11},
        {"//////////", 10},
    };
    for (const Case &c : cases) EXPECT_EQ(PathDepth(c.path), c.depth) << c.path;
}

TEST_F(FavStore, ExportKeepsTheFileMode) {
    SetFav("<a>\n");
    chmod(kFavFile, 0640);
    CFileList l;
    file_info f;
    memset(&f, 0, sizeof f);
    f.filetype = 1;
    strcpy(f.filename, "/mnt/usb/x.mp3");
    l.Add(&f);
    l.ExportFile(kFavFile);
    EXPECT_EQ(Fav(), "#don't edit this file\n</mnt/usb/x.mp3>\n");
    struct stat st;
    ASSERT_EQ(stat(kFavFile, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A child rewrites the file for ever, by export and by removal in turn;
// killed at any moment, it leaves one of the two contents, never a torn or
// empty file, and the store works on afterwards.
TEST_F(FavStore, KilledWriterLeavesOldOrNew) {
    CFileList full;
    std::string with = "#don't edit this file\n";
    for (int i = 0; i < 3000; i++) {
        file_info f;
        memset(&f, 0, sizeof f);
        f.filetype = 1;
        snprintf(f.filename, sizeof f.filename, "/mnt/sdcard/Music/album %04d/song %04d.mp3", i, i);
        full.Add(&f);
        with += std::string("<") + f.filename + ">\n";
    }
    const std::string victim = full.GetFile(1500)->filename;
    std::string without = with;
    const std::string line = "<" + victim + ">\n";
    without.erase(without.find(line), line.size());
    // One rewrite of each kind by a child, timed: the kills below fall
    // within two of them however fast this machine (or an instrumented
    // build, whose child first copies its shadow memory) forks and writes.
    auto t0 = std::chrono::steady_clock::now();
    pid_t timed = fork();
    ASSERT_GE(timed, 0);
    if (timed == 0) {
        full.ExportFile(kFavFile);
        DelSongFromFav(victim.c_str());
        _exit(0);
    }
    ASSERT_EQ(waitpid(timed, nullptr, 0), timed);
    auto took = std::chrono::steady_clock::now() - t0;
    const long cycle_us =
        static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(took).count());
    full.ExportFile(kFavFile);
    ASSERT_EQ(Fav(), with);

    std::mt19937 rng(99);
    int saw_with = 0, saw_without = 0;
    for (int round = 0; round < 60; round++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (;;) {
                full.ExportFile(kFavFile);
                DelSongFromFav(victim.c_str());
            }
        }
        usleep(1000 + rng() % std::max(30000L, 2 * cycle_us));
        kill(pid, SIGKILL);
        int st;
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
        const std::string now = Fav();
        ASSERT_TRUE(now == with || now == without)
            << "round " << round << ": " << now.size() << " bytes";
        (now == with ? saw_with : saw_without)++;
    }
    // Both contents were caught, so the kills fell on both rewrites.
    EXPECT_GT(saw_with, 0);
    EXPECT_GT(saw_without, 0);
    // A temporary file left by a kill does not stand in the way.
    full.ExportFile(kFavFile);
    EXPECT_EQ(DelSongFromFav(victim.c_str()), 0);
    EXPECT_EQ(Fav(), without);
}

}  // namespace
