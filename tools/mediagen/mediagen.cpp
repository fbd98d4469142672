// Host build tool: writes the demo songs of the simulated card and USB disk.
//   mediagen --sox /usr/bin/sox --out <dir>
// gives <dir>/sdcard, <dir>/usb and <dir>/MANIFEST.txt. The audio is
// synthesised by sox (plucked-string arpeggios over a chord progression, one
// key, tempo and pattern per song), the tags are written with TagLib. The same
// tool gives the same bytes on every run: sox runs in repeatable mode and
// nothing depends on the clock.
#include <dirent.h>
#include <iconv.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <taglib/aifffile.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

// How the artist (and the other text frames) of a song are stored.
enum class Text {
    None,       // no tag at all
    Latin1Gbk,  // ID3v2 frames marked Latin-1 whose bytes are GBK
    Utf16,      // ID3v2 frames in UTF-16 with BOM
    Utf8,       // ID3v2.4 frames in UTF-8
    Vorbis,     // Vorbis comments (always UTF-8)
};

struct Song {
    const char *dir;   // medium-relative directory, UTF-8 ("" = the root)
    bool dirGbk;       // the directory's bytes on disk are GBK
    const char *name;  // file name without extension, UTF-8
    bool nameGbk;      // the file name's bytes on disk are GBK
    const char *ext;   // extension as written on disk
    const char *title, *artist, *album;
    Text text;
    int rate, channels;
};

// Empty artist strings mean a tag without an artist.
const Song kSdcard[] = {
    {"", false, "Welcome", false, "mp3", "Welcome", "Orvan Demo Band", "Demo Card", Text::Utf8,
     44100, 2},
    {"", false, "B", false, "MP3", "B Side", "Capital Letters", "Demo Card", Text::Utf16, 44100, 2},
    {"Classical", false, "Morning Etude", false, "flac", "Morning Etude", "Clara Ostrova",
     "Quiet Hours", Text::Vorbis, 44100, 2},
    {"Classical", false, "Evening Waltz", false, "ogg", "Evening Waltz", "Clara Ostrova",
     "Quiet Hours", Text::Vorbis, 44100, 2},
    {"Classical", false, "Quiet Air", false, "wav", "Quiet Air", "Anton Reiher", "Quiet Hours",
     Text::Utf16, 44100, 2},
    {"Classical", false, "Minuet in G", false, "mp3", "Minuet in G", "Anton Reiher", "Quiet Hours",
     Text::Utf8, 48000, 2},
    {"Classical/Baroque", false, "Sarabande", false, "flac", "Sarabande", "Ensemble Lirico",
     "Old Dances", Text::Vorbis, 48000, 2},
    {"Classical/Baroque", false, "Gigue", false, "ogg", "Gigue", "Ensemble Lirico", "Old Dances",
     Text::Vorbis, 44100, 2},
    {"Classical/Baroque/Ground", false, "Ground Bass", false, "mp3", "Ground Bass", "古乐合奏团",
     "Old Dances", Text::Latin1Gbk, 44100, 2},
    {"Fourteen Songs", false, "01 Sunrise", false, "mp3", "Sunrise", "The Fourteens", "Fourteen",
     Text::Utf8, 44100, 2},
    {"Fourteen Songs", false, "02 Breakfast", false, "flac", "Breakfast", "The Fourteens",
     "Fourteen", Text::Vorbis, 44100, 2},
    {"Fourteen Songs", false, "03 Bus Stop", false, "ogg", "Bus Stop", "The Fourteens", "Fourteen",
     Text::Vorbis, 44100, 2},
    {"Fourteen Songs", false, "04 Office Window", false, "wav", "Office Window", "The Fourteens",
     "Fourteen", Text::Utf8, 44100, 2},
    {"Fourteen Songs", false, "05 Lunch Break", false, "mp3", "Lunch Break", "The Fourteens",
     "Fourteen", Text::Utf16, 44100, 2},
    {"Fourteen Songs", false, "06 Afternoon", false, "aiff", "Afternoon", "The Fourteens",
     "Fourteen", Text::Utf16, 44100, 2},
    {"Fourteen Songs", false, "07 Rain", false, "mp3", "Rain", "The Fourteens", "Fourteen",
     Text::Utf8, 44100, 2},
    {"Fourteen Songs", false, "08 Umbrella", false, "flac", "Umbrella", "The Fourteens", "Fourteen",
     Text::Vorbis, 44100, 2},
    {"Fourteen Songs", false, "09 Tram", false, "ogg", "Tram", "The Fourteens", "Fourteen",
     Text::Vorbis, 44100, 2},
    {"Fourteen Songs", false, "10 Market", false, "mp3", "Market", "十四乐队", "Fourteen",
     Text::Latin1Gbk, 44100, 2},
    {"Fourteen Songs", false, "11 Dusk", false, "wav", "Dusk", "The Fourteens", "Fourteen",
     Text::Utf16, 44100, 2},
    {"Fourteen Songs", false, "12 Lamplight", false, "mp3", "Lamplight", "The Fourteens",
     "Fourteen", Text::Utf8, 48000, 2},
    {"Fourteen Songs", false, "13 Night Walk", false, "flac", "Night Walk", "The Fourteens",
     "Fourteen", Text::Vorbis, 44100, 2},
    {"Fourteen Songs", false, "14 Home", false, "ogg", "Home", "The Fourteens", "Fourteen",
     Text::Vorbis, 44100, 2},
    {"华语歌曲", false, "春天的早晨", false, "mp3", "春天的早晨", "王小明", "四季", Text::Utf16,
     44100, 2},
    {"华语歌曲", false, "夏夜", false, "mp3", "夏夜", "陈静", "四季", Text::Latin1Gbk, 44100, 2},
    {"华语歌曲", false, "秋雨", false, "mp3", "秋雨", "刘洋", "四季", Text::Utf8, 44100, 2},
    {"华语歌曲", false, "冬雪", false, "flac", "冬雪", "张丽", "四季", Text::Vorbis, 44100, 2},
    {"民谣", true, "山歌", true, "mp3", "山歌", "赵大山", "民谣集", Text::Latin1Gbk, 44100, 2},
    {"民谣", true, "故乡", true, "wav", "故乡", "孙晓", "民谣集", Text::Latin1Gbk, 44100, 2},
    {"Low Rate", false, "Half Speed Radio", false, "mp3", "Half Speed Radio", "Mono Club", "Narrow",
     Text::Utf8, 22050, 1},
    {"Low Rate", false, "Untitled Sketch", false, "wav", "", "", "", Text::None, 22050, 1},
    {"Low Rate", false, "No Artist", false, "mp3", "No Artist", "", "Narrow", Text::Utf16, 22050,
     2},
    {".hidden", false, "Secret", false, "mp3", "Secret", "Nobody", "Hidden", Text::Utf8, 44100, 2},
};

const Song kUsb[] = {
    {"", false, "Top", false, "wav", "Top", "Orvan Demo Band", "Demo Disk", Text::Utf8, 44100, 2},
    {"Music", false, "Road Trip", false, "mp3", "Road Trip", "Highway Five", "Miles", Text::Utf8,
     44100, 2},
    {"Music", false, "Open Road", false, "flac", "Open Road", "Highway Five", "Miles", Text::Vorbis,
     44100, 2},
    {"Music", false, "城市之光", false, "ogg", "城市之光", "周小北", "夜晚", Text::Vorbis, 44100,
     2},
    {"Music/Jazz", false, "Blue Corner", false, "mp3", "Blue Corner", "Trio Nocturne", "Late Set",
     Text::Utf16, 44100, 2},
    {"Music/Jazz", false, "Slow Swing", false, "aiff", "Slow Swing", "Trio Nocturne", "Late Set",
     Text::Utf8, 48000, 2},
    {"歌曲", true, "雨夜", true, "mp3", "雨夜", "林雨", "旧歌", Text::Latin1Gbk, 44100, 2},
    {"歌曲", true, "Morning Tea", false, "mp3", "Morning Tea", "林雨", "旧歌", Text::Utf16, 44100,
     2},
    {".hidden", false, "Hidden Track", false, "ogg", "Hidden Track", "Nobody", "Hidden",
     Text::Vorbis, 44100, 2},
};

const char *const kSdcardEmpty[] = {"Empty"};
const char *const kUsbEmpty[] = {"Empty"};

struct Job {
    const Song *song;
    const char *medium;
    int index;  // over both media, picks the music
    std::string tmpBase;
    std::string finalPath;  // absolute, bytes as on disk
    std::string relPath;    // medium-relative, UTF-8 (for the manifest)
    bool failed = false;
};

bool toGbk(const std::string &utf8, std::string *out) {
    iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == (iconv_t)-1) {
        return false;
    }
    std::string in = utf8;
    std::vector<char> buf(in.size() * 2 + 4);
    char *ip = in.data();
    size_t il = in.size();
    char *op = buf.data();
    size_t ol = buf.size();
    bool ok = iconv(cd, &ip, &il, &op, &ol) != (size_t)-1 && il == 0;
    iconv_close(cd);
    if (ok) {
        out->assign(buf.data(), op - buf.data());
    }
    return ok;
}

bool run(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    for (const std::string &a : args) {
        argv.push_back(const_cast<char *>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        fprintf(stderr, "mediagen: cannot run %s: %s\n", argv[0], strerror(rc));
        return false;
    }
    int status;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "mediagen: %s failed (status %d):", argv[0], status);
        for (size_t i = 1; i + 1 < argv.size(); ++i) {
            fprintf(stderr, " %s", argv[i]);
        }
        fprintf(stderr, "\n");
        return false;
    }
    return true;
}

// Semitone offsets from A4, as sox's "%n" frequencies take them.
const int kKeys[] = {-9, -7, -5, -4, -2, 0, 2, -8, -6, -3, -1, -11};
const int kMajor[] = {0, 2, 4, 5, 7, 9, 11};
const int kMinor[] = {0, 2, 3, 5, 7, 8, 10};
const int kProgMajor[][4] = {{0, 4, 5, 3}, {0, 3, 4, 0}, {0, 5, 3, 4}, {5, 3, 0, 4}, {0, 1, 4, 0}};
const int kProgMinor[][4] = {{0, 5, 2, 6}, {0, 3, 4, 0}, {0, 6, 5, 6}, {0, 3, 6, 2}};
// Chord-tone steps of one bar (0 root, 1 third, 2 fifth, 3 octave, ...).
const int kPatterns[][8] = {
    {0, 1, 2, 3, 2, 1, 0, 1}, {0, 2, 1, 2, 0, 2, 1, 2}, {0, 1, 2, 3, 4, 3, 2, 1},
    {0, 2, 3, 4, 3, 2, 3, 2}, {3, 2, 1, 0, 1, 2, 3, 4}, {0, 3, 1, 3, 2, 3, 1, 3},
};

// Pitch of chord tone `step` of the chord on scale degree `degree`.
int pitch(int key, const int *scale, int degree, int step) {
    int d = degree + 2 * step;
    return key + scale[d % 7] + 12 * (d / 7);
}

std::string note(int semis) {
    return "%" + std::to_string(semis);
}

// Length 6..20 s, tempo, key, mode and pattern all follow from the index.
int songSeconds(int index) {
    return 6 + (index * 7) % 15;
}

std::vector<std::string> synthArgs(const std::string &sox, const Job &job, const std::string &out) {
    const int i = job.index;
    const bool minor = (i % 3) == 1;
    const int *scale = minor ? kMinor : kMajor;
    const int *prog = minor ? kProgMinor[i % 4] : kProgMajor[i % 5];
    const int *pattern = kPatterns[(i * 5) % 6];
    const int key = kKeys[(i * 7) % 12];
    const int beatMs = 170 + (i * 37) % 150;
    const int total = songSeconds(i) * 1000;
    const int finalBeats = 6;
    char beat[16];
    snprintf(beat, sizeof beat, "%d.%03d", beatMs / 1000, beatMs % 1000);

    std::vector<std::string> a = {
        sox,  "-R", "-q", "-V1", "-n", "-r", std::to_string(job.song->rate),
        "-c", "1",  "-b", "16",  out};
    int beats = total / beatMs - finalBeats;
    if (beats < 8) {
        beats = 8;
    }
    for (int b = 0; b < beats; ++b) {
        const int chord = prog[(b / 8) % 4];
        if (b > 0) {
            a.push_back(":");
        }
        a.push_back("synth");
        a.push_back(beat);
        a.push_back("pluck");
        a.push_back(note(pitch(key, scale, chord, pattern[b % 8])));
        if (b % 4 == 0) {  // bass on the strong beats
            a.push_back("pluck");
            a.push_back("mix");
            a.push_back(note(pitch(key - 24, scale, chord, 0)));
        }
        // Each note dies away instead of being cut, which would click.
        a.insert(a.end(), {"fade", "h", "0.004", "-0", "0.04"});
    }
    // Close on the tonic chord, held.
    char held[16];
    snprintf(held, sizeof held, "%d.%03d", beatMs * finalBeats / 1000, beatMs * finalBeats % 1000);
    a.insert(a.end(), {":", "synth", held, "pluck", note(pitch(key - 24, scale, 0, 0))});
    for (int step = 0; step < 4; ++step) {
        a.insert(a.end(), {"pluck", "mix", note(pitch(key - 12, scale, 0, step))});
    }
    return a;
}

std::vector<std::string> encodeArgs(const std::string &sox, const Job &job, const std::string &in,
                                    const std::string &out) {
    const Song &s = *job.song;
    std::string type = s.ext;
    std::transform(type.begin(), type.end(), type.begin(), ::tolower);
    std::vector<std::string> a = {sox, "-R", "-q", "-V1", in, "--comment", ""};
    if (type == "mp3") {
        a.insert(a.end(), {"-C", std::to_string(128 + 32 * (job.index % 3))});
    } else if (type == "ogg") {
        a.insert(a.end(), {"-C", "3"});
    } else if (type == "flac") {
        a.insert(a.end(), {"-C", "5"});
    } else {
        a.insert(a.end(), {"-b", "16"});
    }
    a.insert(a.end(), {"-t", type, out});
    if (s.channels == 2) {
        a.insert(a.end(), {"channels", "2"});
    }
    // The fade goes first: it needs the length, which echo hides and which
    // reverb on a mono input misreports.
    a.insert(a.end(), {"fade", "q", "0.03", "-0", "1.5"});
    a.insert(a.end(), {"reverb", std::to_string(20 + (job.index * 13) % 50)});
    if (job.index % 4 == 2) {
        a.insert(a.end(), {"echo", "0.8", "0.7", "120", "0.25"});
    }
    a.insert(a.end(), {"norm", "-3"});
    return a;
}

TagLib::String tagText(const char *utf8, Text text) {
    if (text == Text::Latin1Gbk) {
        std::string gbk;
        if (!toGbk(utf8, &gbk)) {
            return TagLib::String();
        }
        return TagLib::String(TagLib::ByteVector(gbk.data(), gbk.size()), TagLib::String::Latin1);
    }
    return TagLib::String(utf8, TagLib::String::UTF8);
}

void fillId3(TagLib::ID3v2::Tag *tag, const Song &s) {
    TagLib::String::Type enc = s.text == Text::Latin1Gbk ? TagLib::String::Latin1
                               : s.text == Text::Utf16   ? TagLib::String::UTF16
                                                         : TagLib::String::UTF8;
    const struct {
        const char *id;
        const char *value;
    } frames[] = {{"TIT2", s.title}, {"TPE1", s.artist}, {"TALB", s.album}};
    for (const auto &f : frames) {
        tag->removeFrames(f.id);
        if (!*f.value) {
            continue;
        }
        auto *frame = new TagLib::ID3v2::TextIdentificationFrame(TagLib::ByteVector(f.id), enc);
        frame->setText(tagText(f.value, s.text));
        tag->addFrame(frame);
    }
}

void fillXiph(TagLib::Ogg::XiphComment *c, const Song &s) {
    for (const char *field : {"TITLE", "ARTIST", "ALBUM", "ENCODER"}) {
        c->removeFields(field);
    }
    c->removeFields("COMMENT");
    if (*s.title) {
        c->addField("TITLE", TagLib::String(s.title, TagLib::String::UTF8));
    }
    if (*s.artist) {
        c->addField("ARTIST", TagLib::String(s.artist, TagLib::String::UTF8));
    }
    if (*s.album) {
        c->addField("ALBUM", TagLib::String(s.album, TagLib::String::UTF8));
    }
}

bool writeTags(const std::string &path, const Song &s) {
    std::string type = s.ext;
    std::transform(type.begin(), type.end(), type.begin(), ::tolower);
    const char *p = path.c_str();
    if (type == "mp3") {
        TagLib::MPEG::File f(p);
        if (!f.isValid()) {
            return false;
        }
        f.strip();
        if (s.text == Text::None) {
            return true;
        }
        fillId3(f.ID3v2Tag(true), s);
        return f.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4);
    }
    if (type == "wav") {
        TagLib::RIFF::WAV::File f(p);
        if (!f.isValid()) {
            return false;
        }
        if (s.text == Text::None) {
            return true;
        }
        fillId3(f.ID3v2Tag(), s);
        return f.save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4);
    }
    if (type == "aiff") {
        TagLib::RIFF::AIFF::File f(p);
        if (!f.isValid()) {
            return false;
        }
        if (s.text == Text::None) {
            return true;
        }
        fillId3(f.tag(), s);
        return f.save(TagLib::ID3v2::v4);
    }
    if (type == "flac") {
        TagLib::FLAC::File f(p);
        if (!f.isValid()) {
            return false;
        }
        fillXiph(f.xiphComment(true), s);
        return f.save();
    }
    if (type == "ogg") {
        TagLib::Ogg::Vorbis::File f(p);
        if (!f.isValid()) {
            return false;
        }
        fillXiph(f.tag(), s);
        return f.save();
    }
    return false;
}

bool makeDirs(const std::string &path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(0, i);
            if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
                fprintf(stderr, "mediagen: cannot create %s: %s\n", part.c_str(), strerror(errno));
                return false;
            }
        }
    }
    return true;
}

// Removes a tree this tool wrote earlier (no symbolic links are followed).
bool removeTree(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        return errno == ENOENT;
    }
    if (S_ISDIR(st.st_mode)) {
        DIR *d = opendir(path.c_str());
        if (!d) {
            return false;
        }
        std::vector<std::string> kids;
        while (dirent *e = readdir(d)) {
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
                kids.push_back(path + "/" + e->d_name);
            }
        }
        closedir(d);
        for (const std::string &k : kids) {
            if (!removeTree(k)) {
                return false;
            }
        }
        return rmdir(path.c_str()) == 0;
    }
    return unlink(path.c_str()) == 0;
}

const char *textName(Text t) {
    switch (t) {
        case Text::None:
            return "no tag";
        case Text::Latin1Gbk:
            return "ID3v2 Latin-1 frames holding GBK bytes";
        case Text::Utf16:
            return "ID3v2 UTF-16 frames";
        case Text::Utf8:
            return "ID3v2 UTF-8 frames";
        case Text::Vorbis:
            return "Vorbis comments";
    }
    return "";
}

bool writeManifest(const std::string &path, const std::vector<Job> &jobs) {
    FILE *f = fopen(path.c_str(), "w");
    if (!f) {
        return false;
    }
    fprintf(f,
            "Demo media of the simulated device: sdcard/ is the card (/mnt/sdcard), usb/ the USB\n"
            "disk (/mnt/usb). Names marked [GBK] are stored as GBK bytes on disk; they are shown\n"
            "here in UTF-8. Empty folders: sdcard/Empty, usb/Empty. Hidden folders (.hidden) are\n"
            "left out by the browsers.\n\n");
    const char *medium = "";
    for (const Job &j : jobs) {
        if (strcmp(medium, j.medium) != 0) {
            medium = j.medium;
            fprintf(f, "[%s]\n", medium);
        }
        const Song &s = *j.song;
        TagLib::FileRef ref(j.finalPath.c_str());
        int len = 0, rate = 0, ch = 0;
        if (!ref.isNull() && ref.audioProperties()) {
            len = ref.audioProperties()->lengthInMilliseconds();
            rate = ref.audioProperties()->sampleRate();
            ch = ref.audioProperties()->channels();
        }
        fprintf(f, "%s/%s%s\n", medium, j.relPath.c_str(), s.dirGbk || s.nameGbk ? "  [GBK]" : "");
        fprintf(f, "    %d.%03d s, %d Hz, %d ch; %s", len / 1000, len % 1000, rate, ch,
                textName(s.text));
        if (s.text != Text::None) {
            fprintf(f, ": title \"%s\", artist \"%s\", album \"%s\"", s.title, s.artist, s.album);
        }
        fprintf(f, "\n");
    }
    return fclose(f) == 0;
}

int usage() {
    fprintf(stderr, "usage: mediagen --sox <path of sox> --out <directory>\n");
    return 2;
}

}  // namespace

// Builds both trees in `work` and swaps them into `out`; 0 on success.
int generate(const std::string &sox, const std::string &out, const std::string &work) {
    std::vector<Job> jobs;
    const struct {
        const char *medium;
        const Song *songs;
        size_t count;
        const char *const *empty;
        size_t emptyCount;
    } media[] = {
        {"sdcard", kSdcard, sizeof kSdcard / sizeof *kSdcard, kSdcardEmpty, 1},
        {"usb", kUsb, sizeof kUsb / sizeof *kUsb, kUsbEmpty, 1},
    };
    for (const auto &m : media) {
        const std::string root = work + "/" + m.medium;
        if (!makeDirs(root)) {
            return 1;
        }
        for (size_t e = 0; e < m.emptyCount; ++e) {
            if (!makeDirs(root + "/" + m.empty[e])) {
                return 1;
            }
        }
        for (size_t k = 0; k < m.count; ++k) {
            const Song &s = m.songs[k];
            std::string dir = s.dir, name = s.name;
            if ((s.dirGbk && !toGbk(s.dir, &dir)) || (s.nameGbk && !toGbk(s.name, &name))) {
                fprintf(stderr, "mediagen: no GBK form of %s/%s\n", s.dir, s.name);
                return 1;
            }
            Job j;
            j.song = &s;
            j.medium = m.medium;
            j.index = (int)jobs.size();
            j.tmpBase = work + "/song" + std::to_string(j.index);
            std::string rel = *s.dir ? std::string(s.dir) + "/" : std::string();
            j.relPath = rel + s.name + "." + s.ext;
            std::string diskDir = *s.dir ? root + "/" + dir : root;
            if (!makeDirs(diskDir)) {
                return 1;
            }
            j.finalPath = diskDir + "/" + name + "." + s.ext;
            jobs.push_back(j);
        }
    }

    // Audio in parallel: each job is two sox runs on files of its own.
    std::atomic<size_t> next{0};
    unsigned workers = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < workers; ++w) {
        pool.emplace_back([&] {
            for (size_t k; (k = next++) < jobs.size();) {
                Job &j = jobs[k];
                const std::string raw = j.tmpBase + ".raw.wav";
                const std::string enc = j.tmpBase + ".enc";
                j.failed = !run(synthArgs(sox, j, raw)) || !run(encodeArgs(sox, j, raw, enc));
                unlink(raw.c_str());
            }
        });
    }
    for (std::thread &t : pool) {
        t.join();
    }

    // TagLib picks the container by the file name, so tag under the final
    // extension before moving into place.
    for (Job &j : jobs) {
        if (j.failed) {
            fprintf(stderr, "mediagen: no audio for %s/%s\n", j.medium, j.relPath.c_str());
            return 1;
        }
        const std::string enc = j.tmpBase + ".enc";
        const std::string tagged = j.tmpBase + "." + j.song->ext;
        if (rename(enc.c_str(), tagged.c_str()) != 0 || !writeTags(tagged, *j.song) ||
            rename(tagged.c_str(), j.finalPath.c_str()) != 0) {
            fprintf(stderr, "mediagen: cannot tag %s/%s\n", j.medium, j.relPath.c_str());
            return 1;
        }
    }

    // Swap the new trees in; an interrupted run leaves only .work behind.
    for (const auto &m : media) {
        const std::string dst = out + "/" + m.medium;
        if (!removeTree(dst) || rename((work + "/" + m.medium).c_str(), dst.c_str()) != 0) {
            fprintf(stderr, "mediagen: cannot replace %s\n", dst.c_str());
            return 1;
        }
        for (Job &j : jobs) {
            if (strcmp(j.medium, m.medium) == 0) {
                j.finalPath.replace(0, (work + "/" + m.medium).size(), dst);
            }
        }
    }
    if (!writeManifest(out + "/MANIFEST.txt", jobs)) {
        fprintf(stderr, "mediagen: cannot write %s/MANIFEST.txt\n", out.c_str());
        return 1;
    }
    printf("mediagen: %zu songs in %s/sdcard and %s/usb\n", jobs.size(), out.c_str(), out.c_str());
    return 0;
}

int main(int argc, char **argv) {
    std::string sox, out;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--sox") == 0 && i + 1 < argc) {
            sox = argv[++i];
        } else if (strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            out = argv[++i];
        } else {
            return usage();
        }
    }
    if (sox.empty() || out.empty()) {
        return usage();
    }
    const std::string work = out + "/.work";
    if (!makeDirs(out) || !removeTree(work) || !makeDirs(work)) {
        fprintf(stderr, "mediagen: cannot prepare %s\n", work.c_str());
        return 1;
    }
    int rc = generate(sox, out, work);
    removeTree(work);
    return rc;
}
