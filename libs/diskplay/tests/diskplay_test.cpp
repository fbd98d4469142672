// The local player inside the device sandbox, against the real player and
// event services, the arbiter stand-in and real media mounts.
#include "libs/diskplay/diskplay.h"

#include <gtest/gtest.h>
#include <json-c/json.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "libs/statusmem/statusmem.h"
#include "platform/host/player/delays.h"
#include "platform/event.h"
#include "platform/ini.h"
#include "platform/player.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kCard = LOCALPLAYER_SDCARD_ROOT;
const std::string kDisk = LOCALPLAYER_UDISK_ROOT;
constexpr const char *kArbiterSettings = "/usr/data/arbiter.ini";

// ------------------------------------------------------------ fixtures

// A mono 16-bit WAV of the given length: a quiet tone, so a decoder sees
// real audio.
void WriteWav(const std::string &path, double seconds) {
    const uint32_t rate = 8000;
    const uint32_t samples = static_cast<uint32_t>(seconds * rate);
    const uint32_t data = samples * 2;
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char *>(&v), 2); };
    f.write("RIFF", 4);
    u32(36 + data);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    f.write("data", 4);
    u32(data);
    for (uint32_t i = 0; i < samples; i++) {
        u16(static_cast<uint16_t>((i / 8) % 2 ? 600 : -600));
    }
    ASSERT_TRUE(f.good()) << path;
}

void Touch(const std::string &path) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path).put('x');
}

void ClearDir(const std::string &dir) {
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(dir, ec)) {
        fs::remove_all(e.path(), ec);
    }
}

int Spawn(std::vector<std::string> args) {
    std::vector<char *> argv;
    for (auto &a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool Mounted(const std::string &path) {
    struct stat a, b;
    return stat(path.c_str(), &a) == 0 && stat((path + "/..").c_str(), &b) == 0 &&
           a.st_dev != b.st_dev;
}

// Waits until pred holds, checking now and then; false on timeout.
bool Eventually(const std::function<bool()> &pred, std::chrono::milliseconds limit = 10s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// What the library reported through its callbacks.
struct Recorder {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::optional<std::string>> scans;
    int first_found = 0;
    std::function<void()> on_first;  // runs on the scanning thread
} g_rec;

void OnFirstFound() {
    std::function<void()> f;
    {
        std::lock_guard<std::mutex> lk(g_rec.mu);
        g_rec.first_found++;
        f = std::exchange(g_rec.on_first, nullptr);
    }
    if (f) {
        f();
    }
}

void OnScanDone(const char *list) {
    std::lock_guard<std::mutex> lk(g_rec.mu);
    g_rec.scans.push_back(list ? std::optional<std::string>(list) : std::nullopt);
    g_rec.cv.notify_all();
}

struct Entry {
    std::string name, url;
    bool operator==(const Entry &o) const { return name == o.name && url == o.url; }
};

std::vector<Entry> Parse(const std::optional<std::string> &text) {
    std::vector<Entry> out;
    if (!text) {
        return out;
    }
    json_object *arr = json_tokener_parse(text->c_str());
    EXPECT_NE(arr, nullptr) << *text;
    EXPECT_TRUE(json_object_is_type(arr, json_type_array)) << *text;
    for (size_t i = 0; arr && i < json_object_array_length(arr); i++) {
        json_object *o = json_object_array_get_idx(arr, i), *n = nullptr, *u = nullptr;
        EXPECT_TRUE(json_object_object_get_ex(o, "name", &n) &&
                    json_object_object_get_ex(o, "url", &u));
        out.push_back({json_object_get_string(n), json_object_get_string(u)});
    }
    json_object_put(arr);
    return out;
}

std::set<std::string> Urls(const std::vector<Entry> &list) {
    std::set<std::string> s;
    for (const Entry &e : list) {
        s.insert(e.url);
    }
    return s;
}

std::string CurrentUrl() {
    char *u = orvan_localplayer_get_current_url();
    std::string s = u ? u : "";
    free(u);
    return s;
}

std::vector<Entry> MusicList() {
    char *t = orvan_localplayer_get_musiclist();
    std::optional<std::string> s;
    if (t) {
        s = t;
    }
    free(t);
    return Parse(s);
}

// A second controller of the player that watches what happens to ours, and
// can take the player for itself.
struct Snap {
    std::string uuid;
    player_status_t status;
    int st_code;
};

class Observer {
  public:
    Observer() { handle_ = orvan_player_handler_get("lp-observer", &Observer::Cb, this); }
    ~Observer() { orvan_player_handler_put(handle_); }
    player_handler_t *handle() { return handle_; }

    std::vector<Snap> Ours() {
        std::lock_guard<std::mutex> lk(mu_);
        std::vector<Snap> v;
        for (const Snap &s : snaps_) {
            if (s.uuid == LOCALPLAYER_UUID) {
                v.push_back(s);
            }
        }
        return v;
    }
    size_t CountOurs(player_status_t st, int code = -99) {
        size_t n = 0;
        for (const Snap &s : Ours()) {
            n += s.status == st && (code == -99 || s.st_code == code);
        }
        return n;
    }

  private:
    static int Cb(const player_snapshot_t *s, player_handler_t *, void *p) {
        auto *self = static_cast<Observer *>(p);
        std::lock_guard<std::mutex> lk(self->mu_);
        self->snaps_.push_back({s->uuid, s->status, s->st_code});
        return 0;
    }
    std::mutex mu_;
    std::vector<Snap> snaps_;
    player_handler_t *handle_;
};

// Every "localplayer" message that crosses the event service.
class Events {
  public:
    Events() { h_ = orvan_event_handler_get(&Events::Cb, this); }
    ~Events() { orvan_event_handler_put(h_); }
    bool ok() const { return h_ != nullptr; }
    std::vector<std::string> Types() {
        std::lock_guard<std::mutex> lk(mu_);
        return types_;
    }
    size_t Count(const std::string &t) {
        auto v = Types();
        return static_cast<size_t>(std::count(v.begin(), v.end(), t));
    }

  private:
    static void Cb(orvan_event ev, void *p) {
        auto *self = static_cast<Events *>(p);
        if (ev.type == EVENT_MISC && strcmp(ev.event.misc.name, "localplayer") == 0) {
            std::lock_guard<std::mutex> lk(self->mu_);
            self->types_.push_back(ev.event.misc.type);
        }
    }
    std::mutex mu_;
    std::vector<std::string> types_;
    event_handler *h_;
};

class LocalPlayer : public testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_EQ(share_mem_init(), 0); }

    void SetUp() override {
        for (const char *m : {"sdcard", "usb"}) {
            std::string mnt = std::string("/mnt/") + m;
            if (!Mounted(mnt)) {
                ASSERT_EQ(Spawn({"devroot-media", "insert", m}), 0);
            }
            ClearDir(mnt);
        }
        Policy("done");
        // Whatever an earlier test left playing ends here.
        player_handler_t *quiet = orvan_player_handler_get("lp-test-setup", nullptr, nullptr);
        ASSERT_NE(quiet, nullptr);
        orvan_player_stopall(quiet, 1);
        orvan_player_handler_put(quiet);
        ASSERT_EQ(share_mem_set(SDCARD_DOMAIN, STATUS_EXTRACT), 0);
        ASSERT_EQ(share_mem_set(UDISK_DOMAIN, STATUS_EXTRACT), 0);
        {
            std::lock_guard<std::mutex> lk(g_rec.mu);
            g_rec.scans.clear();
            g_rec.first_found = 0;
            g_rec.on_first = nullptr;
        }
        orvan_localplayer_scan_callback(OnFirstFound, OnScanDone);
        orvan_localplayer_playmode(PLAYMODE_ORDER);
        ASSERT_EQ(orvan_localplayer_startup(), 0);
        ASSERT_EQ(share_mem_statusget(LOCALPLAYER_DOMAIN), STATUS_RUNNING);
    }

    void TearDown() override {
        orvan_localplayer_shutdown();
        orvan_localplayer_scan_callback(nullptr, nullptr);
    }

    static void Policy(const char *p) {
        ASSERT_EQ(orvan_ini_setkey(kArbiterSettings, "arbiter", "policy", p), 0);
    }

    // Waits for the n-th scan result (1-based) and returns it.
    static std::optional<std::string> Scan(size_t n) {
        std::unique_lock<std::mutex> lk(g_rec.mu);
        bool ok = g_rec.cv.wait_for(lk, 15s, [&] { return g_rec.scans.size() >= n; });
        EXPECT_TRUE(ok) << "scan " << n << " did not end";
        return ok ? g_rec.scans[n - 1] : std::nullopt;
    }
    static size_t Scans() {
        std::lock_guard<std::mutex> lk(g_rec.mu);
        return g_rec.scans.size();
    }

    // Puts one WAV per name on the medium; returns their paths.
    static std::vector<std::string> Songs(const std::string &root,
                                          const std::vector<std::string> &names,
                                          double seconds = 1.0) {
        std::vector<std::string> paths;
        for (const auto &n : names) {
            paths.push_back(root + "/" + n);
            WriteWav(paths.back(), seconds);
        }
        return paths;
    }

    // Lists the card through the watcher and returns the list.
    std::vector<Entry> InsertCard() {
        size_t n = Scans() + 1;
        EXPECT_EQ(share_mem_set(SDCARD_DOMAIN, STATUS_INSERT), 0);
        return Parse(Scan(n));
    }
};

// --------------------------------------------------------------- scans

TEST_F(LocalPlayer, SuffixesAreCaseSensitiveAndTheWalkIsBreadthFirst) {
    const char *suffixes[] = {".3gp", ".aac", ".ac3", ".aif", ".aiff", ".mp1",
                              ".mp2", ".mp3", ".mp4", ".m4a", ".ogg",  ".wav",
                              ".wma", ".mka", ".ra",  ".rm",  "flac",  ".ape"};
    struct Case {
        std::string path;  // below the card
        bool listed;
    };
    std::vector<Case> cases = {
        {"song.MP3", false},           {"Song.Mp3", false},      {"plain.mp3", true},
        {"dotless_flac", true},        {"dotted.flac", true},    {"upper.FLAC", false},
        {"notes.txt", false},          {"tune.mp3.bak", false},  {"mp3", false},
        {"sub/inner.ogg", true},       {"sub/INNER.OGG", false}, {"album.mp3/track.ape", true},
        {"sub/deeper/last.wav", true},
    };
    for (const char *s : suffixes) {
        std::string upper = s;
        for (char &c : upper) {
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        }
        cases.push_back({std::string("all/x") + s, true});
        cases.push_back({std::string("all/y") + upper, false});
    }
    for (const Case &c : cases) {
        Touch(kCard + "/" + c.path);
    }
    // A link is not followed, but a link named like music is listed as one.
    ASSERT_EQ(symlink("/nowhere", (kCard + "/dangling.mp3").c_str()), 0);
    ASSERT_EQ(symlink(kCard.c_str(), (kCard + "/loop").c_str()), 0);

    std::vector<Entry> list = InsertCard();
    std::set<std::string> want = {kCard + "/dangling.mp3"};
    for (const Case &c : cases) {
        if (c.listed) {
            want.insert(kCard + "/" + c.path);
        }
    }
    EXPECT_EQ(Urls(list), want);
    EXPECT_EQ(list.size(), want.size());
    for (const Entry &e : list) {
        EXPECT_EQ(e.name, fs::path(e.url).filename().string());
    }
    // Breadth first: nothing deeper comes before something shallower.
    auto depth = [](const std::string &url) { return std::count(url.begin(), url.end(), '/'); };
    for (size_t i = 1; i < list.size(); i++) {
        EXPECT_LE(depth(list[i - 1].url), depth(list[i].url)) << list[i].url;
    }
    EXPECT_EQ(g_rec.first_found, 1);
    EXPECT_EQ(MusicList(), list);
}

// A film of 3 GiB on the card (a size past 32 bits of file status) neither
// fails the scan nor hides the songs beside it.
TEST_F(LocalPlayer, AFileOfThreeGibibytesIsListedWithTheSongsBesideIt) {
    Touch(kCard + "/song.mp3");
    Touch(kCard + "/films/film.mp4");
    fs::resize_file(kCard + "/films/film.mp4", uintmax_t{3} << 30);
    std::vector<Entry> list = InsertCard();
    EXPECT_EQ(Urls(list), (std::set<std::string>{kCard + "/song.mp3", kCard + "/films/film.mp4"}));
}

TEST_F(LocalPlayer, NoMusicGivesNullAndNothingToPlay) {
    Touch(kCard + "/readme.txt");
    size_t n = Scans() + 1;
    testing::internal::CaptureStdout();
    ASSERT_EQ(share_mem_set(SDCARD_DOMAIN, STATUS_INSERT), 0);
    std::optional<std::string> r = Scan(n);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(r.has_value());
    EXPECT_NE(out.find("search music in /mnt/sdcard start....\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Scan /mnt/sdcard Result: 0 music file found.\n"), std::string::npos);
    EXPECT_NE(out.find("search music in /mnt/sdcard done....\n"), std::string::npos);
    EXPECT_EQ(orvan_localplayer_get_musiclist(), nullptr);

    Events events;
    ASSERT_TRUE(events.ok());
    testing::internal::CaptureStdout();
    EXPECT_EQ(orvan_localplayer_next_music(), 0);
    EXPECT_EQ(orvan_localplayer_prev_music(), 0);
    EXPECT_EQ(orvan_localplayer_start_playback(), 0);
    EXPECT_EQ(orvan_localplayer_get_current_url(), nullptr);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Warning: no music found, Can you Insert a Sdcard/Udisk??\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("localplayer_music_num(-1) is wrong, do nothing.\n"), std::string::npos);
    // Start-up without music still tells the others that music was wanted.
    EXPECT_TRUE(Eventually([&] { return events.Count("play") == 1; }));
    EXPECT_EQ(events.Count("playing"), 0u);
}

TEST_F(LocalPlayer, InsertingTheDiskReplacesTheCardList) {
    Songs(kCard, {"c1.wav", "c2.wav"});
    Songs(kDisk, {"u1.wav"});
    ASSERT_EQ(Urls(InsertCard()), (std::set<std::string>{kCard + "/c1.wav", kCard + "/c2.wav"}));

    ASSERT_EQ(share_mem_set(UDISK_DOMAIN, STATUS_INSERT), 0);
    std::vector<Entry> disk = Parse(Scan(2));
    EXPECT_EQ(Urls(disk), std::set<std::string>{kDisk + "/u1.wav"});
    EXPECT_EQ(MusicList(), disk);

    // A scan asked for by hand goes through both slots: the disk comes last.
    Songs(kDisk, {"u2.wav"});
    EXPECT_EQ(orvan_localplayer_scan(), 0);
    EXPECT_FALSE(orvan_localplayer_is_scanning());
    EXPECT_EQ(Urls(Parse(Scan(3))).size(), 2u);  // the card again
    EXPECT_EQ(Urls(Parse(Scan(4))), (std::set<std::string>{kDisk + "/u1.wav", kDisk + "/u2.wav"}));
    EXPECT_EQ(Urls(MusicList()), (std::set<std::string>{kDisk + "/u1.wav", kDisk + "/u2.wav"}));
}

TEST_F(LocalPlayer, RemovingTheDiskStopsPlaybackAndRescansTheCard) {
    Songs(kCard, {"card.wav"});
    Songs(kDisk, {"disk.wav"}, 6.0);
    InsertCard();
    ASSERT_EQ(share_mem_set(UDISK_DOMAIN, STATUS_INSERT), 0);
    ASSERT_EQ(Urls(Parse(Scan(2))), std::set<std::string>{kDisk + "/disk.wav"});

    Observer obs;
    ASSERT_NE(obs.handle(), nullptr);
    ASSERT_EQ(orvan_localplayer_start_playback(), 0);
    ASSERT_TRUE(Eventually([&] { return obs.CountOurs(PLAYER_PLAYING) > 0; }));
    EXPECT_TRUE(
        Eventually([] { return share_mem_statusget(LOCALPLAYER_DOMAIN) == STATUS_PLAYING; }));
    EXPECT_EQ(CurrentUrl(), kDisk + "/disk.wav");

    ASSERT_EQ(Spawn({"devroot-media", "remove", "usb"}), 0);
    ASSERT_EQ(share_mem_set(UDISK_DOMAIN, STATUS_EXTRACT), 0);
    std::vector<Entry> card = Parse(Scan(3));
    EXPECT_EQ(Urls(card), std::set<std::string>{kCard + "/card.wav"});
    EXPECT_EQ(MusicList(), card);
    EXPECT_EQ(CurrentUrl(), "");  // the list is new: nothing current yet
    EXPECT_EQ(orvan_player_getstatus(obs.handle()), PLAYER_STOPPED);
    // The snapshot reaches the observer's thread after the daemon answered.
    EXPECT_TRUE(Eventually([&] { return obs.CountOurs(PLAYER_STOPPED, PLAYER_ST_OK) >= 1; }));
    EXPECT_EQ(obs.CountOurs(PLAYER_STOPPED, PLAYER_ST_END), 0u);
    EXPECT_EQ(share_mem_statusget(LOCALPLAYER_DOMAIN), STATUS_RUNNING);
}

TEST_F(LocalPlayer, RemovingTheCardDropsItsList) {
    Songs(kCard, {"a.wav"});
    InsertCard();
    ASSERT_EQ(Spawn({"devroot-media", "remove", "sdcard"}), 0);
    ASSERT_EQ(share_mem_set(SDCARD_DOMAIN, STATUS_EXTRACT), 0);
    EXPECT_TRUE(Eventually([] {
        char *t = orvan_localplayer_get_musiclist();
        free(t);
        return t == nullptr;
    }));
    EXPECT_EQ(Scans(), 1u);  // the disk is not inserted: nothing to rescan
}

// A scan that meets something it cannot read fails as a whole, and the next
// scan is not hindered by it. Root reads every directory here, so the
// unreadable thing is one that vanishes between being found and being read,
// arranged from the first-file callback that runs inside the walk.
TEST_F(LocalPlayer, UnreadableDirectoryFailsTheScanAndALaterScanRuns) {
    struct Case {
        const char *name;
        std::vector<std::string> files;  // below the card
        std::function<void()> vanish;    // run at the first file found
        const char *message;
    };
    const std::vector<Case> cases = {
        // The root holds two folders of one song each: whichever is read
        // first, the other is already queued when its song is found.
        {"queued directory",
         {"d1/s.wav", "d2/s.wav"},
         [] {
             fs::rename(kCard + "/d1", kCard + "/m1");
             fs::rename(kCard + "/d2", kCard + "/m2");
         },
         "Can't open dir:/mnt/sdcard/d"},
        // One folder of two songs: the second is already read from the
        // folder when the first is found, and its status can no longer be.
        {"entry", {"d/s1.wav", "d/s2.wav"}, [] { fs::remove_all(kCard + "/d"); }, "Get lstat"},
    };
    for (size_t i = 0; i < cases.size(); i++) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        ClearDir(kCard);
        for (const std::string &f : c.files) {
            fs::create_directories(fs::path(kCard + "/" + f).parent_path());
            WriteWav(kCard + "/" + f, 1.0);
        }
        {
            std::lock_guard<std::mutex> lk(g_rec.mu);
            g_rec.on_first = c.vanish;
        }
        size_t n = Scans() + 1;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        if (i == 0) {
            ASSERT_EQ(share_mem_set(SDCARD_DOMAIN, STATUS_INSERT), 0);  // the watcher scans
            EXPECT_FALSE(Scan(n).has_value());
        } else {
            EXPECT_EQ(orvan_localplayer_scan(), -1);
            EXPECT_FALSE(Scan(n).has_value());
        }
        std::string out = testing::internal::GetCapturedStdout();
        out += testing::internal::GetCapturedStderr();
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_EQ(out.find("Result:"), std::string::npos) << out;
        EXPECT_NE(out.find("search music in /mnt/sdcard done....\n"), std::string::npos);
        EXPECT_EQ(orvan_localplayer_get_musiclist(), nullptr);
        EXPECT_FALSE(orvan_localplayer_is_scanning());

        // Nothing vanishes now: the next scan goes through.
        WriteWav(kCard + "/later.wav", 1.0);
        EXPECT_EQ(orvan_localplayer_scan(), 0);
        std::set<std::string> urls = Urls(Parse(Scan(n + 1)));
        EXPECT_EQ(urls.count(kCard + "/later.wav"), 1u);
        EXPECT_EQ(Urls(MusicList()), urls);
    }
}

// Paths are held in 1024-byte entries: a longer one is passed over, the walk
// goes on, and nothing is cut or overflows.
TEST_F(LocalPlayer, PathsLongerThanTheirEntriesAreSkipped) {
    // A path below the card of exactly len bytes ending in last; the folders
    // on the way are made.
    auto make = [](const std::string &base, size_t len, const std::string &last, bool dir) {
        std::string p = base;
        while (p.size() + 1 + last.size() + 200 < len) {
            p += "/" + std::string(199, 'a');
        }
        size_t fill = len - p.size() - 1 - last.size();
        p += "/" + std::string(fill, 'n') + last;
        EXPECT_EQ(p.size(), len);
        fs::create_directories(dir ? p : fs::path(p).parent_path().string());
        if (!dir) {
            WriteWav(p, 0.1);
        }
        return p;
    };
    struct Case {
        size_t file_len;  // length of the song's path
        size_t dir_len;   // when not 0: the song is a.wav in a folder of this path length
        bool listed;
    };
    const Case cases[] = {
        {1023, 0, true},    {1024, 0, false},    {1500, 0, false},
        {1023, 1017, true}, {1024, 1018, false}, {1030, 1024, false},
    };
    std::set<std::string> want;
    int k = 0;
    for (const Case &c : cases) {
        std::string base = kCard + "/c" + std::to_string(k++);
        std::string song;
        if (c.dir_len == 0) {
            song = make(base, c.file_len, ".wav", false);
        } else {
            song = make(base, c.dir_len, "", true) + "/a.wav";
            WriteWav(song, 0.1);
            ASSERT_EQ(song.size(), c.file_len);
        }
        if (c.listed) {
            want.insert(song);
        }
    }
    Songs(kCard, {"short.wav"});
    want.insert(kCard + "/short.wav");
    std::vector<Entry> list = InsertCard();
    EXPECT_EQ(Urls(list), want);
}

// Scans replace the list while the caller keeps choosing and reading entries
// from it (run under AddressSanitizer to see the harm a stale entry does).
TEST_F(LocalPlayer, ListReplacedWhileEntriesAreChosen) {
    std::vector<std::string> names;
    for (int i = 0; i < 20; i++) {
        names.push_back("s" + std::to_string(i) + ".mp3");
        Touch(kCard + "/" + names.back());
    }
    ASSERT_EQ(InsertCard().size(), names.size());
    Policy("cancel");
    std::atomic<bool> done{false};
    std::atomic<int> failed{0};
    testing::internal::CaptureStdout();
    std::thread rescans([&] {
        for (int round = 0; round < 300; round++) {
            failed += orvan_localplayer_scan() != 0;
        }
        done = true;
    });
    int rounds = 0;
    while (!done) {
        orvan_localplayer_next_music();
        orvan_localplayer_prev_music();
        free(orvan_localplayer_get_current_url());
        free(orvan_localplayer_get_musiclist());
        rounds++;
    }
    rescans.join();
    testing::internal::GetCapturedStdout();
    EXPECT_GT(rounds, 0);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(Scans(), 301u);
    EXPECT_EQ(MusicList().size(), names.size());
}

// -------------------------------------------------------------- playing

TEST_F(LocalPlayer, CancelledRequestPlaysNothing) {
    Songs(kCard, {"a.wav"});
    InsertCard();
    Observer obs;
    Events events;
    ASSERT_TRUE(events.ok());
    Policy("cancel");
    testing::internal::CaptureStdout();
    EXPECT_EQ(orvan_localplayer_start_playback(), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("localplayer response cancel\n"), std::string::npos) << out;
    EXPECT_NE(out.find("domain_status: RESPONSE_CANCEL.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("do_play failed."), std::string::npos) << out;
    EXPECT_EQ(share_mem_statusget(LOCALPLAYER_DOMAIN), RESPONSE_CANCEL);
    EXPECT_TRUE(Eventually([&] { return events.Count("play") == 1; }));
    std::this_thread::sleep_for(300ms);  // time for a wrong "playing" or a snapshot to show
    EXPECT_EQ(events.Count("playing"), 0u);
    EXPECT_TRUE(obs.Ours().empty());
    EXPECT_EQ(orvan_player_getstatus(obs.handle()), PLAYER_STOPPED);
}

TEST_F(LocalPlayer, UnansweredRequestTimesOut) {
    Songs(kCard, {"a.wav"});
    InsertCard();
    Policy("silent");
    testing::internal::CaptureStdout();
    EXPECT_EQ(orvan_localplayer_next_music(), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Wait localplayer play event reponse done timeout, will not play music\n"),
              std::string::npos);
    EXPECT_NE(out.find("domain_status: WAIT_RESPONSE.\n"), std::string::npos);
}

TEST_F(LocalPlayer, PausedAnswerLoadsWithoutPlayingThenPlayPauseToggles) {
    Songs(kCard, {"a.wav"}, 6.0);
    InsertCard();
    Observer obs;
    Events events;
    Policy("pause");
    ASSERT_EQ(orvan_localplayer_start_playback(), 0);
    ASSERT_TRUE(Eventually([&] { return obs.CountOurs(PLAYER_PAUSED) > 0; }));
    EXPECT_EQ(obs.CountOurs(PLAYER_PLAYING), 0u);
    EXPECT_TRUE(Eventually([] { return share_mem_statusget(LOCALPLAYER_DOMAIN) == STATUS_PAUSE; }));
    EXPECT_TRUE(Eventually([&] { return events.Count("playing") == 1; }));

    EXPECT_EQ(orvan_localplayer_play_pause(), 0);
    EXPECT_TRUE(Eventually([&] { return obs.CountOurs(PLAYER_PLAYING) > 0; }));
    EXPECT_TRUE(
        Eventually([] { return share_mem_statusget(LOCALPLAYER_DOMAIN) == STATUS_PLAYING; }));
    EXPECT_TRUE(Eventually([&] { return events.Count("resume") == 1; }));

    EXPECT_EQ(orvan_localplayer_play_pause(), 0);
    EXPECT_TRUE(Eventually([&] { return obs.CountOurs(PLAYER_PAUSED) > 1; }));
    EXPECT_TRUE(Eventually([] { return share_mem_statusget(LOCALPLAYER_DOMAIN) == STATUS_PAUSE; }));
    EXPECT_TRUE(Eventually([&] { return events.Count("pause") == 1; }));
    EXPECT_EQ(events.Types(), (std::vector<std::string>{"play", "playing", "resume", "pause"}));

    // Stopped: nothing of ours to toggle.
    EXPECT_EQ(orvan_localplayer_stop_playback(), 0);
    EXPECT_TRUE(Eventually([&] { return orvan_player_getstatus(obs.handle()) == PLAYER_STOPPED; }));
    EXPECT_EQ(orvan_localplayer_play_pause(), -1);
    EXPECT_EQ(share_mem_statusget(LOCALPLAYER_DOMAIN), STATUS_RUNNING);
}

TEST_F(LocalPlayer, ThePlayerOfAnotherControllerIsLeftAlone) {
    std::vector<std::string> songs = Songs(kCard, {"a.wav"}, 6.0);
    InsertCard();
    Observer obs;
    ASSERT_EQ(orvan_localplayer_start_playback(), 0);
    ASSERT_TRUE(Eventually([&] { return obs.CountOurs(PLAYER_PLAYING) > 0; }));

    // Someone else takes the player: our slot goes back to running.
    ASSERT_EQ(orvan_player_playurl(obs.handle(), songs[0].c_str()), 0);
    ASSERT_TRUE(Eventually([&] { return orvan_player_getstatus(obs.handle()) == PLAYER_PLAYING; }));
    EXPECT_TRUE(
        Eventually([] { return share_mem_statusget(LOCALPLAYER_DOMAIN) == STATUS_RUNNING; }));
    EXPECT_EQ(orvan_localplayer_play_pause(), -1);
    EXPECT_EQ(orvan_localplayer_shutdown(), 0);
    EXPECT_EQ(orvan_player_getstatus(obs.handle()), PLAYER_PLAYING);
    EXPECT_EQ(share_mem_statusget(LOCALPLAYER_DOMAIN), STATUS_SHUTDOWN);
    orvan_player_stop(obs.handle());

    testing::internal::CaptureStdout();
    EXPECT_EQ(orvan_localplayer_shutdown(), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("localplayer not running, do nothing."),
              std::string::npos);
    ASSERT_EQ(orvan_localplayer_startup(), 0);
    EXPECT_EQ(share_mem_statusget(LOCALPLAYER_DOMAIN), STATUS_RUNNING);
}

// Removing the disk while another controller plays leaves that playback
// alone: no stop is asked for. The player service answers a stop of ours
// only after four seconds here, so a stop asked for would hold the watcher
// up that long before it lists the card again.
TEST_F(LocalPlayer, RemovingTheDiskLeavesAnotherControllersPlaybackAlone) {
    Songs(kCard, {"card.wav"});
    std::vector<std::string> disk = Songs(kDisk, {"disk.wav"}, 20.0);
    InsertCard();
    ASSERT_EQ(share_mem_set(UDISK_DOMAIN, STATUS_INSERT), 0);
    Scan(2);
    Observer obs;
    ASSERT_EQ(orvan_localplayer_start_playback(), 0);
    ASSERT_TRUE(Eventually([&] { return obs.CountOurs(PLAYER_PLAYING) > 0; }));
    ASSERT_EQ(orvan_player_playurl(obs.handle(), disk[0].c_str()), 0);
    ASSERT_TRUE(Eventually([&] { return orvan_player_getstatus(obs.handle()) == PLAYER_PLAYING; }));

    const char *delays = playerdelay::kDefaultSettings;
    ASSERT_EQ(orvan_ini_setkey(delays, "delay", "reply.stop", "4000"), 0);
    ASSERT_EQ(orvan_ini_setkey(delays, "delay", "controller", LOCALPLAYER_UUID), 0);
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(share_mem_set(UDISK_DOMAIN, STATUS_EXTRACT), 0);
    std::vector<Entry> card = Parse(Scan(3));
    auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    unlink(delays);
    EXPECT_EQ(Urls(card), std::set<std::string>{kCard + "/card.wav"});
    EXPECT_LT(took, 3000) << "ms: a stop was asked for";
    EXPECT_EQ(orvan_player_getstatus(obs.handle()), PLAYER_PLAYING);
    char *uuid = orvan_player_getuuid(obs.handle());
    EXPECT_STREQ(uuid, "lp-observer");
    free(uuid);
    orvan_player_stop(obs.handle());
}

// A snapshot that comes while our request to play waits for the arbiter is
// handled once the answer is read: here another controller took the player
// meanwhile, so after the refusal our slot says we run, not play.
TEST_F(LocalPlayer, SnapshotsWhileAskingAreHandledAfterTheAnswer) {
    std::vector<std::string> songs = Songs(kCard, {"a.wav", "b.wav"}, 20.0);
    InsertCard();
    Observer obs;
    ASSERT_EQ(orvan_localplayer_start_playback(), 0);
    ASSERT_TRUE(Eventually([&] { return obs.CountOurs(PLAYER_PLAYING) > 0; }));
    ASSERT_TRUE(
        Eventually([] { return share_mem_statusget(LOCALPLAYER_DOMAIN) == STATUS_PLAYING; }));

    Policy("silent");  // the test answers in its place, when it chooses
    std::thread next([] { EXPECT_EQ(orvan_localplayer_next_music(), -1); });
    ASSERT_TRUE(
        Eventually([] { return share_mem_statusget(LOCALPLAYER_DOMAIN) == WAIT_RESPONSE; }));
    ASSERT_EQ(orvan_player_playurl(obs.handle(), songs[0].c_str()), 0);
    ASSERT_TRUE(Eventually([&] { return orvan_player_getstatus(obs.handle()) == PLAYER_PLAYING; }));
    std::this_thread::sleep_for(300ms);  // the snapshots reach our callback too
    EXPECT_EQ(share_mem_statusget(LOCALPLAYER_DOMAIN), WAIT_RESPONSE)
        << "the answer was overwritten";
    ASSERT_EQ(share_mem_set(LOCALPLAYER_DOMAIN, RESPONSE_CANCEL), 0);
    next.join();
    EXPECT_EQ(share_mem_statusget(LOCALPLAYER_DOMAIN), STATUS_RUNNING);
    EXPECT_EQ(orvan_player_getstatus(obs.handle()), PLAYER_PLAYING);
    orvan_player_stop(obs.handle());
}

TEST_F(LocalPlayer, ShutdownStopsOurPlayback) {
    Songs(kCard, {"a.wav"}, 6.0);
    InsertCard();
    Observer obs;
    ASSERT_EQ(orvan_localplayer_start_playback(), 0);
    ASSERT_TRUE(Eventually([&] { return obs.CountOurs(PLAYER_PLAYING) > 0; }));
    EXPECT_EQ(orvan_localplayer_shutdown(), 0);
    EXPECT_EQ(orvan_player_getstatus(obs.handle()), PLAYER_STOPPED);
    EXPECT_EQ(share_mem_statusget(LOCALPLAYER_DOMAIN), STATUS_SHUTDOWN);
    EXPECT_EQ(orvan_localplayer_get_musiclist(), nullptr);
    ASSERT_EQ(orvan_localplayer_startup(), 0);
}

TEST_F(LocalPlayer, AutoNextPlaysTheNextEntryWhenAShortSongEnds) {
    Songs(kCard, {"one.wav", "two.wav"});
    std::vector<Entry> list = InsertCard();
    ASSERT_EQ(list.size(), 2u);
    Observer obs;
    Events events;
    ASSERT_EQ(orvan_localplayer_start_playback(), 0);
    EXPECT_EQ(CurrentUrl(), list[0].url);
    // The first song ends by itself, then the second starts.
    ASSERT_TRUE(Eventually([&] { return obs.CountOurs(PLAYER_STOPPED, PLAYER_ST_END) >= 1; }));
    ASSERT_TRUE(Eventually([&] { return obs.CountOurs(PLAYER_PLAYING) >= 2; }));
    EXPECT_EQ(CurrentUrl(), list[1].url);
    std::vector<Snap> ours = obs.Ours();
    auto end = std::find_if(ours.begin(), ours.end(), [](const Snap &s) {
        return s.status == PLAYER_STOPPED && s.st_code == PLAYER_ST_END;
    });
    ASSERT_NE(end, ours.end());
    EXPECT_NE(
        std::find_if(end, ours.end(), [](const Snap &s) { return s.status == PLAYER_PLAYING; }),
        ours.end());
    EXPECT_TRUE(Eventually([&] { return events.Count("playing") >= 2; }));

    // Stopped by hand: no song follows.
    EXPECT_EQ(orvan_localplayer_stop_playback(), 0);
    size_t playing = obs.CountOurs(PLAYER_PLAYING);
    std::this_thread::sleep_for(1500ms);  // longer than a song
    EXPECT_EQ(obs.CountOurs(PLAYER_PLAYING), playing);
    EXPECT_EQ(orvan_player_getstatus(obs.handle()), PLAYER_STOPPED);
}

// A song that cannot be played is passed over; when none of the list can be,
// the following ends after each was tried once instead of going round.
TEST_F(LocalPlayer, AutoNextPassesOverBrokenSongsAndEndsWhenAllAreBroken) {
    for (const char *n : {"bad1.mp3", "bad2.mp3"}) {
        std::ofstream(kCard + "/" + n) << std::string(4096, '\x5a');
    }
    ASSERT_EQ(InsertCard().size(), 2u);
    Observer obs;
    Events events;
    testing::internal::CaptureStdout();
    ASSERT_EQ(orvan_localplayer_start_playback(), 0);
    EXPECT_TRUE(Eventually([&] { return obs.CountOurs(PLAYER_STOPPED, PLAYER_ST_ERROR) == 2; }));
    std::this_thread::sleep_for(1s);  // time for a third attempt to show
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(obs.CountOurs(PLAYER_STOPPED, PLAYER_ST_ERROR), 2u);
    EXPECT_EQ(events.Count("play"), 2u);
    EXPECT_NE(out.find("no playable music left, stop playing.\n"), std::string::npos) << out;

    // With a good song among them, the broken one is passed over and the
    // good one comes round again.
    Songs(kCard, {"good.wav"});
    ASSERT_EQ(orvan_localplayer_scan(), 0);
    ASSERT_EQ(MusicList().size(), 3u);
    testing::internal::CaptureStdout();
    ASSERT_EQ(orvan_localplayer_start_playback(), 0);
    EXPECT_TRUE(Eventually([&] { return obs.CountOurs(PLAYER_PLAYING) >= 2; }, 15s));
    testing::internal::GetCapturedStdout();
    EXPECT_GE(obs.CountOurs(PLAYER_STOPPED, PLAYER_ST_ERROR), 4u);
    EXPECT_EQ(CurrentUrl(), kCard + "/good.wav");
}

TEST_F(LocalPlayer, RandomModeWithOneEntryPlaysThatEntry) {
    std::vector<std::string> songs = Songs(kCard, {"only.wav"}, 4.0);
    InsertCard();
    Observer obs;
    orvan_localplayer_playmode(PLAYMODE_RANDOM);
    EXPECT_EQ(orvan_localplayer_next_music(), 0);
    EXPECT_EQ(CurrentUrl(), songs[0]);
    EXPECT_TRUE(Eventually([&] { return obs.CountOurs(PLAYER_PLAYING) == 1; }));
    EXPECT_EQ(orvan_localplayer_prev_music(), 0);
    EXPECT_EQ(CurrentUrl(), songs[0]);
    EXPECT_TRUE(Eventually([&] { return obs.CountOurs(PLAYER_PLAYING) == 2; }));
}

// Stepping through the list; every request is refused so that each step is
// only the choice of the entry.
TEST_F(LocalPlayer, StepsInOrderAndRandomNeverRepeats) {
    Songs(kCard, {"a.wav", "b.wav", "c.wav"});
    std::vector<Entry> list = InsertCard();
    ASSERT_EQ(list.size(), 3u);
    Policy("cancel");
    testing::internal::CaptureStdout();
    orvan_localplayer_playmode(7);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Unsupported playmode: 7, force to PLAYMODE_ORDER.\n"), std::string::npos);

    struct Step {
        bool next;
        int want;
    };
    const Step order[] = {{true, 0}, {true, 1}, {false, 0}, {false, 2},
                          {true, 0}, {true, 1}, {true, 2},  {true, 0}};
    for (int mode : {7, PLAYMODE_REPEAT}) {
        orvan_localplayer_playmode(mode);
        // Back to the start of the list: the step before the first is the last.
        testing::internal::CaptureStdout();
        while (CurrentUrl() != list[2].url) {
            orvan_localplayer_next_music();
        }
        for (const Step &s : order) {
            EXPECT_EQ(s.next ? orvan_localplayer_next_music() : orvan_localplayer_prev_music(), -1);
            EXPECT_EQ(CurrentUrl(), list[static_cast<size_t>(s.want)].url) << "mode " << mode;
        }
        testing::internal::GetCapturedStdout();
    }

    orvan_localplayer_playmode(PLAYMODE_RANDOM);
    std::set<std::string> seen;
    std::string prev = CurrentUrl();
    testing::internal::CaptureStdout();
    for (int i = 0; i < 60; i++) {
        if (i % 2) {
            orvan_localplayer_next_music();
        } else {
            orvan_localplayer_prev_music();
        }
        std::string cur = CurrentUrl();
        EXPECT_NE(cur, prev);
        seen.insert(cur);
        prev = cur;
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(seen.size(), 3u);
}

}  // namespace
