#include "libs/diskplay/diskplay.h"
#include "libs/diskplay/diskplay_internal.h"

#include <dirent.h>
#include <errno.h>
#include <json-c/json.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <string>

#include "libs/statusmem/statusmem.h"
#include "platform/event.h"
#include "platform/player.h"
#include "platform/util.h"

namespace {

// ---------------------------------------------------------------- messages

const char *BaseName(const char *path) {
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

__attribute__((format(printf, 5, 6))) void Report(const char *level, const char *file,
                                                  const char *func, int line, const char *fmt,
                                                  ...) {
    flockfile(stdout);  // one line, whatever other threads print
    printf("%s[ %s : %s : %d] ", level, BaseName(file), func, line);
    va_list ap;
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
    fflush(stdout);
    funlockfile(stdout);
}

#define LP_SAY(...) Report("", __FILE__, __func__, __LINE__, __VA_ARGS__)
#define LP_ERROR(...) Report("ERROR ", __FILE__, __func__, __LINE__, __VA_ARGS__)
#define LP_INFO(...) Report("INFO ", __FILE__, __func__, __LINE__, __VA_ARGS__)

__attribute__((format(printf, 1, 2))) void Plain(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
    fflush(stdout);
}

const char *StatusName(int status) {
    if (status >= 0 && status < STATUS_MAX) {
        return module_status_str[status];
    }
    return "STATUS_ERROR";
}

// ------------------------------------------------------------------ state

enum ScanState { kIdle = 0, kScanning = 1, kStopRequested = 2 };

constexpr const char *kSuffixes[] = {".3gp", ".aac", ".ac3", ".aif", ".aiff", ".mp1",
                                     ".mp2", ".mp3", ".mp4", ".m4a", ".ogg",  ".wav",
                                     ".wma", ".mka", ".ra",  ".rm",  "flac",  ".ape"};

constexpr int kPollTries = 1000;
constexpr int kPollMs = 10;
constexpr int kWatchMs = 200;
constexpr int kStopScanWaitS = 3;
constexpr int kDspTries = 50;
constexpr int kDspWaitMs = 100;

// Start-up and shutdown are serialized; the rest reads these words.
std::mutex g_life;
std::atomic<bool> g_running{false};
player_handler_t *g_player = nullptr;
pthread_t g_watcher;
std::atomic<bool> g_watcher_stop{false};
std::mutex g_watch_mu;
std::condition_variable g_watch_cv;

// The music array, its count and the current index. The watcher thread
// replaces the array while the caller and the player's callback thread play
// from it, so every use holds this lock.
std::mutex g_list_mu;
json_object *g_array = nullptr;
int g_count = 0;
int g_current = -1;
std::minstd_rand g_rand(static_cast<unsigned>(time(nullptr)));

std::atomic<int> g_mode{PLAYMODE_ORDER};

std::mutex g_autonext_mu;
bool g_autonext = false;
// Tracks in a row that could not be played; once every entry failed, the
// following of tracks ends instead of going round the list for ever.
int g_failed_in_row = 0;

std::mutex g_scan_mu;
std::condition_variable g_scan_cv;
int g_scan_state = kIdle;

std::atomic<localplayer_first_found_fn> g_first_found{nullptr};
std::atomic<localplayer_scan_done_fn> g_scan_done{nullptr};

// While our slot carries a request to play, snapshots must not overwrite the
// arbiter's answer before it is read: they wait in g_held and are handled in
// order once it has been (g_replaying while that goes on, so a newer one
// waits behind them). The player's thread never waits for the answer itself.
std::mutex g_held_mu;
bool g_asking = false;
bool g_replaying = false;
std::deque<player_snapshot_t> g_held;

void SetSlot(int status) {
    if (share_mem_set(LOCALPLAYER_DOMAIN, status) != 0) {
        LP_ERROR("share_mem_set failure.\n");
    }
}

bool SendEvent(const char *type) {
    orvan_event ev;
    memset(&ev, 0, sizeof ev);
    ev.type = EVENT_MISC;
    snprintf(ev.event.misc.name, sizeof ev.event.misc.name, "%s", "localplayer");
    snprintf(ev.event.misc.type, sizeof ev.event.misc.type, "%s", type);
    return orvan_event_send(ev) == 0;
}

bool AutoNext() {
    std::lock_guard<std::mutex> lk(g_autonext_mu);
    return g_autonext;
}

void SetAutoNext(bool on) {
    std::lock_guard<std::mutex> lk(g_autonext_mu);
    g_autonext = on;
    g_failed_in_row = 0;
}

// -------------------------------------------------------------- the array

// Caller holds g_list_mu.
void DropArrayLocked() {
    if (g_array != nullptr) {
        json_object_put(g_array);
    }
    g_array = nullptr;
    g_count = 0;
    g_current = -1;
}

void DropArray() {
    std::lock_guard<std::mutex> lk(g_list_mu);
    DropArrayLocked();
}

// Heap JSON text of the array, or null. Caller holds g_list_mu.
char *ArrayTextLocked() {
    if (g_array == nullptr || g_count == 0) {
        return nullptr;
    }
    const char *text = json_object_to_json_string_ext(
        g_array, JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE);
    return text == nullptr ? nullptr : strdup(text);
}

bool HasMusicSuffix(const char *name) {
    size_t n = strlen(name);
    for (const char *suffix : kSuffixes) {
        size_t s = strlen(suffix);
        if (n >= s && memcmp(name + n - s, suffix, s) == 0) {
            return true;
        }
    }
    return false;
}

// --------------------------------------------------------------- scanning

bool StopRequested() {
    std::lock_guard<std::mutex> lk(g_scan_mu);
    return g_scan_state == kStopRequested;
}

void localplayer_stop_scan() {
    std::unique_lock<std::mutex> lk(g_scan_mu);
    if (g_scan_state == kIdle) {
        return;
    }
    g_scan_state = kStopRequested;
    if (!g_scan_cv.wait_for(lk, std::chrono::seconds(kStopScanWaitS),
                            [] { return g_scan_state == kIdle; })) {
        Plain("%s: wait stop timeout\n", __func__);
    }
}

// Adds one file to the array; true when it was the scan's first.
bool AddFile(const char *name, const std::string &path) {
    json_object *entry = json_object_new_object();
    if (entry == nullptr) {
        return false;
    }
    json_object_object_add(entry, "name", json_object_new_string(name));
    json_object_object_add(entry, "url", json_object_new_string(path.c_str()));
    std::lock_guard<std::mutex> lk(g_list_mu);
    if (g_array == nullptr) {
        g_array = json_object_new_array();
        if (g_array == nullptr) {
            json_object_put(entry);
            return false;
        }
    }
    json_object_array_add(g_array, entry);
    return ++g_count == 1;
}

// The breadth-first walk from root. 0 when it went through (or was asked to
// stop), -1 when a directory or an entry could not be read.
int Walk(const char *root) {
    std::deque<std::string> queue;
    queue.emplace_back(root);
    while (!queue.empty()) {
        if (StopRequested()) {
            return 0;
        }
        std::string dir = std::move(queue.front());
        queue.pop_front();
        DIR *d = opendir(dir.c_str());
        if (d == nullptr) {
            LP_ERROR("Can't open dir:%s.\n", dir.c_str());
            return -1;
        }
        int rc = 0;
        struct dirent *de;
        while (rc == 0 && (de = readdir(d)) != nullptr) {
            if (strcmp(de->d_name, ".") == 0 || strcmp(de->d_name, "..") == 0) {
                continue;
            }
            if (StopRequested()) {
                break;
            }
            std::string path = dir + "/" + de->d_name;
            if (path.size() >= LOCALPLAYER_PATH_MAX) {
                LP_SAY("path too long, skipped: %.64s...\n", path.c_str());
                continue;
            }
            struct stat st;
            if (lstat(path.c_str(), &st) != 0) {
                fprintf(stderr, "Get lstat: %s: %s\n", path.c_str(), strerror(errno));
                rc = -1;
            } else if (S_ISDIR(st.st_mode)) {
                queue.push_back(std::move(path));
            } else if (HasMusicSuffix(de->d_name) && AddFile(de->d_name, path)) {
                localplayer_first_found_fn cb = g_first_found.load();
                if (cb != nullptr) {
                    cb();
                }
            }
        }
        closedir(d);
        if (rc != 0) {
            return -1;
        }
    }
    return 0;
}

}  // namespace

int localplayer_scan_dir(const char *root) {
    {
        std::lock_guard<std::mutex> lk(g_scan_mu);
        if (g_scan_state != kIdle) {
            Plain("%s: localplayer is scaning\n", __func__);
            return -1;
        }
        g_scan_state = kScanning;
    }
    // Each scan replaces the list.
    DropArray();
    Plain("search music in %s start....\n", root);
    int rc = Walk(root);
    bool stopped = StopRequested();
    int found;
    {
        std::lock_guard<std::mutex> lk(g_list_mu);
        if (rc != 0) {
            DropArrayLocked();
        }
        found = g_count;
        if (found == 0) {
            DropArrayLocked();
        }
    }
    if (rc == 0 && !stopped) {
        LP_INFO("Scan %s Result: %d music file found.\n", root, found);
    }
    {
        std::lock_guard<std::mutex> lk(g_scan_mu);
        g_scan_state = kIdle;
    }
    g_scan_cv.notify_all();
    Plain("search music in %s done....\n", root);
    localplayer_scan_done_fn cb = g_scan_done.load();
    if (cb != nullptr) {
        char *text;
        {
            std::lock_guard<std::mutex> lk(g_list_mu);
            text = ArrayTextLocked();
        }
        cb(text);
        free(text);
    }
    return rc == 0 && !stopped ? 0 : -1;
}

namespace {

// ---------------------------------------------------------------- playing

bool OurPlayer() {
    char *uuid = orvan_player_getuuid(g_player);
    bool ours = uuid != nullptr && strcmp(uuid, g_player->uuid) == 0;
    free(uuid);
    return ours;
}

void HandleSnapshot(const player_snapshot_t &snap, bool may_advance);

void StartAsking() {
    std::lock_guard<std::mutex> lk(g_held_mu);
    g_asking = true;
}

// The answer has been read: what came meanwhile is handled now, on this
// thread. A track of ours that ended meanwhile starts no successor: the play
// being asked for is the one that follows it.
void EndAsking() {
    {
        std::lock_guard<std::mutex> lk(g_held_mu);
        g_asking = false;
        if (g_held.empty()) {
            return;
        }
        g_replaying = true;
    }
    for (;;) {
        player_snapshot_t snap;
        {
            std::lock_guard<std::mutex> lk(g_held_mu);
            if (g_held.empty()) {
                g_replaying = false;
                return;
            }
            snap = g_held.front();
            g_held.pop_front();
        }
        HandleSnapshot(snap, false);
    }
}

int do_play(int index) {
    std::string url;
    {
        std::lock_guard<std::mutex> lk(g_list_mu);
        if (index < 0 || index >= g_count || g_array == nullptr) {
            LP_SAY("wrong index, do nothing.\n");
            return -1;
        }
        json_object *entry = json_object_array_get_idx(g_array, static_cast<size_t>(index));
        if (entry == nullptr) {
            LP_SAY("Can not get the %d music, will not play.\n", index);
            return -1;
        }
        json_object *u = nullptr;
        if (!json_object_object_get_ex(entry, "url", &u) || json_object_get_string(u) == nullptr) {
            LP_SAY("Can not get url, will not play.\n");
            return -1;
        }
        url = json_object_get_string(u);
    }
    if (!g_running.load() || g_player == nullptr) {
        return -1;
    }

    StartAsking();
    SetSlot(WAIT_RESPONSE);
    if (!SendEvent("play")) {
        EndAsking();
        LP_ERROR("Send localplayer play event failure\n\n");
        return -1;
    }
    int answer = -1;
    for (int i = 0; i < kPollTries; i++) {
        int status;
        if (share_mem_get(LOCALPLAYER_DOMAIN, &status) == 0) {
            LP_SAY("domain_status: %s.\n", StatusName(status));
            if (status == RESPONSE_DONE || status == RESPONSE_PAUSE || status == RESPONSE_CANCEL) {
                answer = status;
                break;
            }
        }
        usleep(kPollMs * 1000);
    }
    EndAsking();
    if (answer < 0) {
        LP_ERROR("Wait localplayer play event reponse done timeout, will not play music\n");
        return -1;
    }
    if (answer == RESPONSE_CANCEL) {
        LP_ERROR("localplayer response cancel\n\n");
        return -1;
    }
    int rc = answer == RESPONSE_DONE ? orvan_player_playurl(g_player, url.c_str())
                                     : orvan_player_cacheurl(g_player, url.c_str());
    if (rc != 0) {
        LP_SAY("player play url failed.\n");
        return -1;
    }
    if (!SendEvent("playing")) {
        LP_ERROR("Send localplayer playing event failure\n\n");
    }
    return 0;
}

// Picks the next (or previous) index and makes it current; -1 without music.
int Choose(bool forward) {
    std::lock_guard<std::mutex> lk(g_list_mu);
    if (g_array == nullptr || g_count <= 0) {
        return -1;
    }
    int next;
    if (g_mode.load() == PLAYMODE_RANDOM) {
        if (g_count == 1) {
            next = 0;
        } else if (g_current < 0 || g_current >= g_count) {
            next = static_cast<int>(g_rand() % static_cast<unsigned>(g_count));
        } else {
            // Uniform over the other entries.
            next = static_cast<int>(g_rand() % static_cast<unsigned>(g_count - 1));
            if (next >= g_current) {
                next++;
            }
        }
    } else if (forward) {
        next = g_current < 0 ? 0 : (g_current + 1) % g_count;
    } else {
        next = g_current <= 0 ? g_count - 1 : g_current - 1;
    }
    g_current = next;
    return next;
}

int PlayChosen(bool forward) {
    int index = Choose(forward);
    if (index < 0) {
        LP_INFO("Warning: no music found, Can you Insert a Sdcard/Udisk??\n\n");
        return 0;
    }
    if (do_play(index) != 0) {
        LP_SAY("do_play failed.\n");
        return -1;
    }
    return 0;
}

void HandleSnapshot(const player_snapshot_t &snap, bool may_advance) {
    bool ours = strncmp(snap.uuid, LOCALPLAYER_UUID, PLAYER_UUID_LEN) == 0;
    if (!ours) {
        SetSlot(STATUS_RUNNING);
        return;
    }
    switch (snap.status) {
        case PLAYER_UNKNOWN:
            SetSlot(STATUS_RUNNING);
            break;
        case PLAYER_TRANSPORT:
        case PLAYER_PLAYING:
            if (snap.status == PLAYER_PLAYING) {
                std::lock_guard<std::mutex> lk(g_autonext_mu);
                g_failed_in_row = 0;
            }
            SetSlot(STATUS_PLAYING);
            break;
        case PLAYER_PAUSED:
            SetSlot(STATUS_PAUSE);
            break;
        case PLAYER_STOPPED: {
            SetSlot(STATUS_RUNNING);
            // Only a track that came to its end (or could not be played)
            // moves on; a stop that someone asked for does not.
            if (!may_advance || snap.st_code == PLAYER_ST_OK || !AutoNext() || !g_running.load()) {
                break;
            }
            bool give_up = false;
            if (snap.st_code == PLAYER_ST_ERROR) {
                std::lock_guard<std::mutex> lk(g_autonext_mu);
                std::lock_guard<std::mutex> lk2(g_list_mu);
                give_up = ++g_failed_in_row >= g_count;
                if (give_up) {
                    g_autonext = false;
                }
            }
            if (give_up) {
                LP_SAY("no playable music left, stop playing.\n");
                break;
            }
            PlayChosen(true);
            break;
        }
        default:
            break;
    }
}

int localplayer_status_change_callback(const player_snapshot_t *snap, player_handler_t *, void *) {
    {
        std::lock_guard<std::mutex> lk(g_held_mu);
        if (g_asking || g_replaying) {
            g_held.push_back(*snap);
            return 0;
        }
    }
    HandleSnapshot(*snap, true);
    return 0;
}

// --------------------------------------------------------------- watching

void WaitWatch() {
    std::unique_lock<std::mutex> lk(g_watch_mu);
    g_watch_cv.wait_for(lk, std::chrono::milliseconds(kWatchMs),
                        [] { return g_watcher_stop.load(); });
}

}  // namespace

extern "C" {

void *update_playlist_func(void *) {
    int disk_seen = STATUS_EXTRACT;
    int card_seen = STATUS_EXTRACT;
    while (!g_watcher_stop.load()) {
        int disk, card;
        if (share_mem_get(UDISK_DOMAIN, &disk) != 0 || share_mem_get(SDCARD_DOMAIN, &card) != 0) {
            LP_ERROR("share_mem_get failed.\n");
            WaitWatch();
            continue;
        }
        if (disk != disk_seen) {
            disk_seen = disk;
            if (disk == STATUS_INSERT) {
                localplayer_scan_dir(LOCALPLAYER_UDISK_ROOT);
            } else if (disk == STATUS_EXTRACT) {
                orvan_localplayer_stop_playback();
                DropArray();
                if (card == STATUS_INSERT) {
                    localplayer_scan_dir(LOCALPLAYER_SDCARD_ROOT);
                }
            }
        }
        if (card != card_seen) {
            card_seen = card;
            if (card == STATUS_INSERT) {
                localplayer_scan_dir(LOCALPLAYER_SDCARD_ROOT);
            } else if (card == STATUS_EXTRACT) {
                orvan_localplayer_stop_playback();
                DropArray();
                if (disk == STATUS_INSERT) {
                    localplayer_scan_dir(LOCALPLAYER_UDISK_ROOT);
                }
            }
        }
        WaitWatch();
    }
    return nullptr;
}

int orvan_localplayer_startup(void) {
    std::lock_guard<std::mutex> life(g_life);
    if (g_running.load()) {
        return 0;
    }
    if (share_mem_init() != 0) {
        return -1;
    }
    SetSlot(STATUS_RUNNING);
    DropArray();
    g_player =
        orvan_player_handler_get(LOCALPLAYER_UUID, localplayer_status_change_callback, nullptr);
    if (g_player == nullptr) {
        LP_SAY("get player handler failed, do nothing, exit...\n");
        return -1;
    }
    g_watcher_stop = false;
    g_running = true;
    if (pthread_create(&g_watcher, nullptr, update_playlist_func, nullptr) != 0) {
        LP_SAY("create update_playlist thread failed.\n");
        g_running = false;
        orvan_player_handler_put(g_player);
        g_player = nullptr;
        return -1;
    }
    return 0;
}

int orvan_localplayer_shutdown(void) {
    std::lock_guard<std::mutex> life(g_life);
    if (!g_running.load()) {
        LP_SAY("localplayer not running, do nothing.\n");
        return 0;
    }
    if (OurPlayer() && orvan_player_getstatus(g_player) != PLAYER_STOPPED) {
        orvan_localplayer_stop_playback();
    }
    SetAutoNext(false);
    g_running = false;
    localplayer_stop_scan();
    {
        std::lock_guard<std::mutex> lk(g_watch_mu);
        g_watcher_stop = true;
    }
    g_watch_cv.notify_all();
    if (pthread_equal(pthread_self(), g_watcher)) {
        pthread_detach(g_watcher);  // shut down from a scan callback
    } else {
        pthread_join(g_watcher, nullptr);
    }
    // Waits for a callback that is still running on the player's thread.
    orvan_player_handler_put(g_player);
    g_player = nullptr;
    DropArray();
    SetSlot(STATUS_SHUTDOWN);
    return 0;
}

int orvan_localplayer_scan(void) {
    localplayer_stop_scan();
    int rc = 0;
    if (share_mem_statusget(SDCARD_DOMAIN) == STATUS_INSERT &&
        localplayer_scan_dir(LOCALPLAYER_SDCARD_ROOT) != 0) {
        rc = -1;
    }
    if (share_mem_statusget(UDISK_DOMAIN) == STATUS_INSERT &&
        localplayer_scan_dir(LOCALPLAYER_UDISK_ROOT) != 0) {
        rc = -1;
    }
    return rc;
}

void orvan_localplayer_scan_callback(localplayer_first_found_fn first_found,
                                     localplayer_scan_done_fn scan_done) {
    g_first_found = first_found;
    g_scan_done = scan_done;
}

bool orvan_localplayer_is_scanning(void) {
    std::lock_guard<std::mutex> lk(g_scan_mu);
    return g_scan_state != kIdle;
}

char *orvan_localplayer_get_musiclist(void) {
    std::lock_guard<std::mutex> lk(g_list_mu);
    return ArrayTextLocked();
}

char *orvan_localplayer_get_current_url(void) {
    std::lock_guard<std::mutex> lk(g_list_mu);
    if (g_array == nullptr || g_current < 0 || g_current >= g_count) {
        LP_SAY("localplayer_music_num(%d) is wrong, do nothing.\n", g_current);
        return nullptr;
    }
    json_object *entry = json_object_array_get_idx(g_array, static_cast<size_t>(g_current));
    json_object *u = nullptr;
    if (entry == nullptr || !json_object_object_get_ex(entry, "url", &u)) {
        return nullptr;
    }
    const char *url = json_object_get_string(u);
    return url == nullptr ? nullptr : strdup(url);
}

void orvan_localplayer_playmode(int mode) {
    if (mode != PLAYMODE_ORDER && mode != PLAYMODE_RANDOM && mode != PLAYMODE_REPEAT) {
        LP_SAY("Unsupported playmode: %d, force to PLAYMODE_ORDER.\n", mode);
        mode = PLAYMODE_ORDER;
    }
    g_mode = mode;
}

int orvan_localplayer_start_playback(void) {
    bool empty;
    {
        std::lock_guard<std::mutex> lk(g_list_mu);
        empty = g_array == nullptr || g_count == 0;
    }
    if (empty) {
        LP_INFO("Warning: no music found, Can you Insert a Sdcard/Udisk??\n\n");
        // The arbiter's side learns that someone wanted music.
        if (!SendEvent("play")) {
            LP_ERROR("Send localplayer play event failure\n\n");
        }
        return 0;
    }
    // Set first, so that even a track shorter than the hand-over moves on.
    SetAutoNext(true);
    if (PlayChosen(true) != 0) {
        SetAutoNext(false);
        return -1;
    }
    return 0;
}

int orvan_localplayer_stop_playback(void) {
    SetAutoNext(false);
    if (g_player == nullptr) {
        return -1;
    }
    // What another controller plays is not ours to stop (the player service
    // may obey any handle).
    if (!OurPlayer()) {
        return 0;
    }
    orvan_player_stop(g_player);
    if (get_audio_type() == AUDIO_OSS) {
        int i = 0;
        while (i < kDspTries && check_dsp_opt(nullptr) == 1) {
            usleep(kDspWaitMs * 1000);
            i++;
        }
        if (i == kDspTries) {
            LP_SAY("orvan_localplayer_stop_playback failed.\n");
            return -1;
        }
    }
    SetSlot(STATUS_RUNNING);
    return 0;
}

int orvan_localplayer_play_pause(void) {
    if (g_player == nullptr) {
        return -1;
    }
    char *uuid = orvan_player_getuuid(g_player);
    if (uuid == nullptr) {
        LP_SAY("get player current controller's uuid failed, Cannot play/pause.\n");
        return -1;
    }
    bool ours = strcmp(uuid, g_player->uuid) == 0;
    free(uuid);
    if (!ours) {
        return -1;
    }
    switch (orvan_player_getstatus(g_player)) {
        case PLAYER_PLAYING: {
            int rc = orvan_player_pause(g_player);
            if (rc == 0 && !SendEvent("pause")) {
                LP_ERROR("Send localplayer pause event failure\n\n");
            }
            return rc;
        }
        case PLAYER_PAUSED: {
            int rc = orvan_player_resume(g_player);
            if (rc == 0 && !SendEvent("resume")) {
                LP_ERROR("Send localplayer resume event failure\n\n");
            }
            return rc;
        }
        default:
            return -1;  // nothing of ours to toggle
    }
}

int orvan_localplayer_next_music(void) {
    return PlayChosen(true);
}

int orvan_localplayer_prev_music(void) {
    return PlayChosen(false);
}

}  // extern "C"
