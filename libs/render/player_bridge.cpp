// The renderer's bridge to the player service, under the controller name
// "dlna-render".
#include <atomic>
#include <mutex>

#include "libs/render/render_internal.h"

namespace render {
namespace {

constexpr const char *kController = "dlna-render";

std::mutex g_handle_lock;
player_handler_t *g_handle = nullptr;

// An address the player accepted is a transition under way from then on,
// though the player's thread reports it later: a Stop or Pause that comes
// before that report must reach the player.
int MarkOpening(int ret) {
    if (ret == 0) {
        g_cached_duration = 0;
        g_player_status = PLAYER_TRANSPORT;
    }
    return ret;
}

}  // namespace

// Written by the player's callback thread (and by the bridge when the player
// accepts an address), read by every action: one word.
std::atomic<int> g_player_status{PLAYER_STOPPED};
std::atomic<int> g_cached_duration{0};

player_handler_t *PlayerHandle() {
    std::lock_guard<std::mutex> lock(g_handle_lock);
    return g_handle;
}

}  // namespace render

using namespace render;

extern "C" {

int render_player_init(void) {
    g_player_status = PLAYER_STOPPED;
    std::lock_guard<std::mutex> lock(g_handle_lock);
    if (!g_handle) {
        g_handle = orvan_player_handler_get(kController, PlayerStatusCallback, nullptr);
    }
    if (!g_handle) {
        RLOG("get player handler failed.\n");
        return -1;
    }
    return 0;
}

int render_player_uninit(void) {
    g_player_status = PLAYER_STOPPED;
    player_handler_t *h;
    {
        std::lock_guard<std::mutex> lock(g_handle_lock);
        h = g_handle;
        g_handle = nullptr;
    }
    orvan_player_handler_put(h);
    return 0;
}

int render_player_playurl(const char *url) {
    player_handler_t *h = PlayerHandle();
    return h && url ? MarkOpening(orvan_player_playurl(h, url)) : -1;
}

int render_player_cacheurl(const char *url) {
    player_handler_t *h = PlayerHandle();
    return h && url ? MarkOpening(orvan_player_cacheurl(h, url)) : -1;
}

int render_player_pause(void) {
    int s = g_player_status;
    if (s != PLAYER_TRANSPORT && s != PLAYER_PLAYING) {
        return 0;
    }
    player_handler_t *h = PlayerHandle();
    return h ? orvan_player_pause(h) : -1;
}

int render_player_resume(void) {
    if (g_player_status != PLAYER_PAUSED) {
        return 0;
    }
    player_handler_t *h = PlayerHandle();
    return h ? orvan_player_resume(h) : -1;
}

int render_player_stop(void) {
    // Under the mutex the arbiter's grant is answered in: a play it started
    // is seen here and stopped, or it finds its request withdrawn.
    std::lock_guard<std::recursive_mutex> lock(g_av_lock);
    g_need_play_next = 0;
    CancelPlayRequest();
    ClearNextTrack();
    if (g_player_status == PLAYER_STOPPED) {
        return 0;
    }
    player_handler_t *h = PlayerHandle();
    return h ? orvan_player_stop(h) : -1;
}

int render_player_volset(int volume) {
    player_handler_t *h = PlayerHandle();
    return h ? orvan_player_volset(h, volume) : -1;
}

int render_player_volget(void) {
    player_handler_t *h = PlayerHandle();
    return h ? orvan_player_volget(h) : -1;
}

int render_player_seek(int seconds) {
    player_handler_t *h = PlayerHandle();
    return h ? orvan_player_seek(h, seconds) : -1;
}

int render_player_getpos(void) {
    int s = g_player_status;
    player_handler_t *h = PlayerHandle();
    if (h && (s == PLAYER_PLAYING || s == PLAYER_PAUSED)) {
        int pos = orvan_player_getpos(h);
        return pos < 0 ? 0 : pos;
    }
    // Outside playback no position: a stopped track starts again from 0.
    return 0;
}

int render_player_getduration(void) {
    int s = g_player_status;
    player_handler_t *h = PlayerHandle();
    if (h && (s == PLAYER_PLAYING || s == PLAYER_PAUSED)) {
        int d = orvan_player_getduration(h);
        return d < 0 ? 0 : d;
    }
    return g_cached_duration;
}

int render_player_getstatus(void) {
    return g_player_status;
}

int orvan_render_set_volume(int volume) {
    return render_volume_set(volume);
}

int orvan_render_notify_current_volume(void) {
    return notify_volume_change(render_volume_current(), nullptr);
}

int orvan_render_play_pause(void) {
    int s = g_player_status;
    if (s == PLAYER_PLAYING) {
        int ret = render_player_pause();
        AudioDeviceAVTransportNotify("PAUSED_PLAYBACK", nullptr, nullptr, nullptr, nullptr);
        return ret;
    }
    if (s == PLAYER_PAUSED) {
        int ret = render_player_resume();
        AudioDeviceAVTransportNotify("PLAYING", nullptr, nullptr, nullptr, nullptr);
        return ret;
    }
    return -1;
}

}  // extern "C"
