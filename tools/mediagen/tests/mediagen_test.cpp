// Checks the demo media the build generates: the folder shapes the browsers
// are tried on, that sox decodes every song and TagLib reads its length, that
// each artist reads back as its text in the stored encoding, and that the
// generator gives the same bytes again without losing the old tree on failure.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <iconv.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <taglib/fileref.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tag.h>
#include <taglib/wavfile.h>
#include <taglib/aifffile.h>
#include <taglib/xiphcomment.h>
#include <taglib/flacfile.h>
#include <taglib/vorbisfile.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

extern char **environ;
namespace fs = std::filesystem;

namespace {

const std::string kMedia = MEDIA_DIR;

std::string gbk(const std::string &utf8) {
    iconv_t cd = iconv_open("GBK", "UTF-8");
    EXPECT_NE(cd, (iconv_t)-1);
    std::string in = utf8, out(utf8.size() * 2 + 4, '\0');
    char *ip = in.data(), *op = out.data();
    size_t il = in.size(), ol = out.size();
    EXPECT_NE(iconv(cd, &ip, &il, &op, &ol), (size_t)-1) << utf8;
    iconv_close(cd);
    out.resize(op - out.data());
    return out;
}

// GBK bytes to UTF-8; empty when they are not valid GBK.
std::string fromGbk(const std::string &bytes) {
    iconv_t cd = iconv_open("UTF-8", "GBK");
    std::string in = bytes, out(bytes.size() * 3 + 4, '\0');
    char *ip = in.data(), *op = out.data();
    size_t il = in.size(), ol = out.size();
    bool ok = iconv(cd, &ip, &il, &op, &ol) != (size_t)-1 && il == 0;
    iconv_close(cd);
    out.resize(ok ? op - out.data() : 0);
    return out;
}

// The extensions the browsers list, compared without case.
bool isSong(const fs::path &p) {
    static const std::set<std::string> kExt = {"mp3", "wav", "flac", "ape", "dsf", "dff", "ogg",
                                               "raw", "ac3", "aiff", "aac", "wma", "snd", "asf"};
    std::string name = p.filename().native();
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) {
        return false;
    }
    std::string ext = name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    return kExt.count(ext) != 0;
}

std::vector<fs::path> allSongs() {
    std::vector<fs::path> out;
    for (const char *m : {"sdcard", "usb"}) {
        for (const auto &e : fs::recursive_directory_iterator(kMedia + "/" + m)) {
            if (e.is_regular_file()) {
                out.push_back(e.path());
            }
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A path of this run's own in the temporary folder: other suites on the
// machine run the same test at the same time.
std::string Scratch(const char *name) {
    return testing::TempDir() + name + "." + std::to_string(getpid());
}

int runProgram(std::vector<std::string> args, const std::string &errFile = "/dev/null") {
    std::vector<char *> argv;
    for (std::string &a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string slurp(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

struct Folder {
    const char *medium;
    const char *dir;  // UTF-8
    bool gbkName;     // stored as GBK bytes
    int songs, subdirs;
};

TEST(MediaShape, FoldersHoldTheExpectedEntries) {
    const Folder folders[] = {
        {"sdcard", "", false, 2, 7},
        {"sdcard", "Classical", false, 4, 1},
        {"sdcard", "Classical/Baroque", false, 2, 1},
        {"sdcard", "Classical/Baroque/Ground", false, 1, 0},
        {"sdcard", "Fourteen Songs", false, 14, 0},  // more than one page of nine
        {"sdcard", "华语歌曲", false, 4, 0},
        {"sdcard", "民谣", true, 2, 0},
        {"sdcard", "Low Rate", false, 3, 0},
        {"sdcard", "Empty", false, 0, 0},
        {"sdcard", ".hidden", false, 1, 0},
        {"usb", "", false, 1, 4},
        {"usb", "Music", false, 3, 1},
        {"usb", "Music/Jazz", false, 2, 0},
        {"usb", "歌曲", true, 2, 0},
        {"usb", "Empty", false, 0, 0},
        {"usb", ".hidden", false, 1, 0},
    };
    int total = 0;
    for (const Folder &f : folders) {
        std::string dir = kMedia + "/" + f.medium + "/" + (f.gbkName ? gbk(f.dir) : f.dir);
        SCOPED_TRACE(std::string(f.medium) + "/" + f.dir);
        ASSERT_TRUE(fs::is_directory(dir));
        int songs = 0, subdirs = 0, other = 0;
        for (const auto &e : fs::directory_iterator(dir)) {
            if (e.is_directory()) {
                ++subdirs;
            } else if (e.is_regular_file() && isSong(e.path())) {
                ++songs;
            } else {
                ++other;
            }
        }
        EXPECT_EQ(songs, f.songs);
        EXPECT_EQ(subdirs, f.subdirs);
        EXPECT_EQ(other, 0);
        total += songs;
    }
    // The table covers the whole tree.
    EXPECT_EQ(total, (int)allSongs().size());
    EXPECT_GE(total, 36);
}

TEST(MediaShape, NamesComeInAsciiUtf8AndGbkBytes) {
    const std::string sd = kMedia + "/sdcard/";
    // GBK bytes that are not UTF-8, so a browser sees raw bytes.
    const std::string gbkDir = gbk("民谣"), gbkSong = gbk("山歌") + ".mp3";
    EXPECT_NE(gbkDir, "民谣");
    EXPECT_TRUE(fs::is_regular_file(sd + gbkDir + "/" + gbkSong));
    EXPECT_FALSE(fs::exists(sd + "民谣"));
    EXPECT_TRUE(fs::is_regular_file(sd + "华语歌曲/春天的早晨.mp3"));
    EXPECT_TRUE(fs::is_regular_file(sd + "Classical/Morning Etude.flac"));
    EXPECT_TRUE(fs::is_regular_file(sd + "B.MP3"));  // upper-case extension

    std::map<std::string, int> formats;
    for (const fs::path &p : allSongs()) {
        std::string ext = p.extension().native().substr(1);
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        ++formats[ext];
    }
    for (const char *ext : {"mp3", "flac", "wav", "ogg", "aiff"}) {
        EXPECT_GE(formats[ext], 2) << ext;
    }
}

TEST(MediaShape, ManifestListsEverySong) {
    std::string manifest = slurp(kMedia + "/MANIFEST.txt");
    ASSERT_FALSE(manifest.empty());
    const std::string songs[] = {"sdcard/Fourteen Songs/14 Home.ogg", "sdcard/民谣/故乡.wav  [GBK]",
                                 "usb/歌曲/雨夜.mp3  [GBK]", "sdcard/.hidden/Secret.mp3"};
    for (const std::string &s : songs) {
        EXPECT_NE(manifest.find(s + "\n"), std::string::npos) << s;
    }
    size_t entries = 0;
    for (size_t at = 0; (at = manifest.find("\n    ", at)) != std::string::npos; ++at) {
        ++entries;
    }
    EXPECT_EQ(entries, allSongs().size());
}

TEST(MediaAudio, EverySongDecodesAndHasALength) {
    bool lowRate = false, mono = false;
    std::map<std::string, std::string> music;
    for (const fs::path &p : allSongs()) {
        SCOPED_TRACE(p.native());
        TagLib::FileRef ref(p.c_str());
        ASSERT_FALSE(ref.isNull());
        ASSERT_NE(ref.audioProperties(), nullptr);
        int ms = ref.audioProperties()->lengthInMilliseconds();
        EXPECT_GE(ms, 5000);
        EXPECT_LE(ms, 21000);
        lowRate |= ref.audioProperties()->sampleRate() == 22050;
        mono |= ref.audioProperties()->channels() == 1;

        // A real decoder reads it through, and it is not silence.
        const std::string stats = Scratch("mediagen_stat.txt");
        ASSERT_EQ(runProgram({SOX, p.native(), "-n", "stat"}, stats), 0);
        std::string text = slurp(stats);
        fs::remove(stats);
        size_t at = text.find("RMS     amplitude:");
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_GT(std::atof(text.c_str() + at + 18), 0.02);

        // Each song is its own music, not a copy under another name.
        const std::string pcm = Scratch("mediagen_pcm.raw");
        ASSERT_EQ(runProgram({SOX, p.native(), "-t", "raw", "-r", "8000", "-c", "1", "-b", "16",
                              "-e", "signed", pcm}),
                  0);
        auto [it, fresh] = music.emplace(slurp(pcm), p.native());
        fs::remove(pcm);
        EXPECT_TRUE(fresh) << "same music as " << it->second;
    }
    EXPECT_TRUE(lowRate);
    EXPECT_TRUE(mono);
}

enum class Case { Latin1Gbk, Utf16, Utf8, Vorbis, NoArtist, NoTag };

struct Artist {
    const char *path;  // medium-relative, UTF-8; '|' ends a part stored as GBK
    Case how;
    const char *artist;  // UTF-8
};

std::string diskPath(const char *spec) {
    // "sdcard/民谣|/山歌|.mp3": the parts before each '|' since the last '/'
    // are stored as GBK.
    std::string out, part;
    for (const char *c = spec;; ++c) {
        if (*c == '|') {
            out += gbk(part);
            part.clear();
        } else if (*c == '/' || *c == '\0') {
            out += part;
            part.clear();
            if (*c == '\0') {
                break;
            }
            out += '/';
        } else {
            part += *c;
        }
    }
    return kMedia + "/" + out;
}

TagLib::ID3v2::Tag *id3(TagLib::File *f) {
    if (auto *m = dynamic_cast<TagLib::MPEG::File *>(f)) {
        return m->ID3v2Tag();
    }
    if (auto *w = dynamic_cast<TagLib::RIFF::WAV::File *>(f)) {
        return w->hasID3v2Tag() ? w->ID3v2Tag() : nullptr;
    }
    if (auto *a = dynamic_cast<TagLib::RIFF::AIFF::File *>(f)) {
        return a->hasID3v2Tag() ? a->tag() : nullptr;
    }
    return nullptr;
}

TEST(MediaTags, ArtistReadsBackInItsEncoding) {
    const Artist cases[] = {
        {"sdcard/华语歌曲/夏夜.mp3", Case::Latin1Gbk, "陈静"},
        {"sdcard/民谣|/山歌|.mp3", Case::Latin1Gbk, "赵大山"},
        {"sdcard/民谣|/故乡|.wav", Case::Latin1Gbk, "孙晓"},
        {"sdcard/Fourteen Songs/10 Market.mp3", Case::Latin1Gbk, "十四乐队"},
        {"usb/歌曲|/雨夜|.mp3", Case::Latin1Gbk, "林雨"},
        {"sdcard/华语歌曲/春天的早晨.mp3", Case::Utf16, "王小明"},
        {"sdcard/B.MP3", Case::Utf16, "Capital Letters"},
        {"sdcard/Fourteen Songs/06 Afternoon.aiff", Case::Utf16, "The Fourteens"},
        {"usb/Music/Jazz/Blue Corner.mp3", Case::Utf16, "Trio Nocturne"},
        {"sdcard/华语歌曲/秋雨.mp3", Case::Utf8, "刘洋"},
        {"sdcard/Fourteen Songs/04 Office Window.wav", Case::Utf8, "The Fourteens"},
        {"usb/Music/Jazz/Slow Swing.aiff", Case::Utf8, "Trio Nocturne"},
        {"sdcard/华语歌曲/冬雪.flac", Case::Vorbis, "张丽"},
        {"usb/Music/城市之光.ogg", Case::Vorbis, "周小北"},
        {"sdcard/Low Rate/No Artist.mp3", Case::NoArtist, ""},
        {"sdcard/Low Rate/Untitled Sketch.wav", Case::NoTag, ""},
    };
    for (const Artist &c : cases) {
        SCOPED_TRACE(c.path);
        const std::string path = diskPath(c.path);
        ASSERT_TRUE(fs::is_regular_file(path));
        TagLib::FileRef ref(path.c_str());
        ASSERT_FALSE(ref.isNull());
        ASSERT_NE(ref.tag(), nullptr);
        TagLib::ID3v2::Tag *tag = id3(ref.file());
        switch (c.how) {
            case Case::Latin1Gbk:
            case Case::Utf16:
            case Case::Utf8: {
                ASSERT_NE(tag, nullptr);
                EXPECT_EQ(tag->header()->majorVersion(), 4u);
                const auto &frames = tag->frameListMap()["TPE1"];
                ASSERT_EQ(frames.size(), 1u);
                auto *f = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame *>(frames.front());
                ASSERT_NE(f, nullptr);
                const TagLib::String::Type want = c.how == Case::Latin1Gbk ? TagLib::String::Latin1
                                                  : c.how == Case::Utf16   ? TagLib::String::UTF16
                                                                           : TagLib::String::UTF8;
                EXPECT_EQ(f->textEncoding(), want);
                const TagLib::String artist = ref.tag()->artist();
                if (c.how == Case::Latin1Gbk) {
                    const std::string bytes = artist.to8Bit(false);
                    EXPECT_EQ(bytes, gbk(c.artist));
                    EXPECT_EQ(fromGbk(bytes), c.artist);
                } else {
                    EXPECT_EQ(artist.to8Bit(true), c.artist);
                }
                break;
            }
            case Case::Vorbis: {
                EXPECT_EQ(tag, nullptr);
                auto *x = dynamic_cast<TagLib::Ogg::XiphComment *>(ref.tag());
                if (auto *fl = dynamic_cast<TagLib::FLAC::File *>(ref.file())) {
                    x = fl->xiphComment();
                }
                ASSERT_NE(x, nullptr);
                ASSERT_TRUE(x->contains("ARTIST"));
                EXPECT_EQ(x->fieldListMap()["ARTIST"].front().to8Bit(true), c.artist);
                break;
            }
            case Case::NoArtist:
                ASSERT_NE(tag, nullptr);
                EXPECT_TRUE(tag->frameListMap()["TPE1"].isEmpty());
                EXPECT_FALSE(ref.tag()->title().isEmpty());
                EXPECT_TRUE(ref.tag()->artist().isEmpty());
                break;
            case Case::NoTag:
                EXPECT_EQ(tag, nullptr);
                EXPECT_TRUE(ref.tag()->isEmpty());
                break;
        }
    }
}

// Every ID3v2 artist in the tree is in one of the three encodings, and each
// encoding occurs more than once.
TEST(MediaTags, EveryId3ArtistUsesOneOfTheThreeEncodings) {
    std::map<int, int> seen;
    for (const fs::path &p : allSongs()) {
        TagLib::FileRef ref(p.c_str());
        TagLib::ID3v2::Tag *tag = id3(ref.file());
        if (!tag || tag->frameListMap()["TPE1"].isEmpty()) {
            continue;
        }
        auto *f = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame *>(
            tag->frameListMap()["TPE1"].front());
        ASSERT_NE(f, nullptr) << p;
        ++seen[f->textEncoding()];
        if (f->textEncoding() == TagLib::String::Latin1) {
            EXPECT_FALSE(fromGbk(f->toString().to8Bit(false)).empty()) << p;
        }
    }
    EXPECT_EQ(seen.size(), 3u);
    for (int enc : {TagLib::String::Latin1, TagLib::String::UTF16, TagLib::String::UTF8}) {
        EXPECT_GE(seen[enc], 2) << enc;
    }
}

std::map<std::string, std::string> tree(const std::string &root) {
    std::map<std::string, std::string> out;
    for (const auto &e : fs::recursive_directory_iterator(root)) {
        std::string rel = e.path().native().substr(root.size());
        if (rel == "/.stamp") {
            continue;
        }
        out[rel] = e.is_directory() ? std::string("<dir>") : slurp(e.path());
    }
    return out;
}

TEST(MediaGenerator, RunsAgainOverItsOwnTreeWithTheSameBytes) {
    const std::string out = Scratch("mediagen_again");
    fs::remove_all(out);
    ASSERT_EQ(runProgram({MEDIAGEN, "--sox", SOX, "--out", out}), 0);
    ASSERT_EQ(runProgram({MEDIAGEN, "--sox", SOX, "--out", out}), 0);
    const auto built = tree(kMedia), again = tree(out);
    ASSERT_EQ(again.size(), built.size());
    for (const auto &[rel, bytes] : built) {
        auto it = again.find(rel);
        ASSERT_NE(it, again.end()) << rel;
        EXPECT_TRUE(it->second == bytes) << rel;
    }

    // A run that cannot make audio fails, leaves the old tree whole and
    // clears its unfinished work.
    ASSERT_NE(runProgram({MEDIAGEN, "--sox", "/nonexistent/sox", "--out", out}), 0);
    const auto after = tree(out);
    EXPECT_EQ(after.count("/sdcard/Welcome.mp3"), 1u);
    EXPECT_EQ(after.size(), again.size());
    fs::remove_all(out);
}

}  // namespace
