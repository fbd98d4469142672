/* Tone service of the host platform: a prompt is a WAV file under
 * ORVAN_TONE_DIR, played through the player service under a controller of
 * its own; the call waits for the player's end-of-track notice. */
#include "platform/tone.h"

#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "platform/player.h"

namespace {

constexpr size_t kMaxName = 63;
/* Prompts last a second or two; a player that never reports the end must
 * not hang the caller. */
constexpr int kMaxWaitSeconds = 60;

struct Wait {
    pthread_mutex_t mu = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cv;
    bool started = false; /* our prompt was seen opening or playing */
    bool done = false;
    int result = -1;
};

bool ValidName(const char *name) {
    size_t n = name ? strnlen(name, kMaxName + 1) : 0;
    if (n == 0 || n > kMaxName) {
        return false;
    }
    for (size_t i = 0; i < n; i++) {
        char c = name[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-';
        if (!ok) {
            return false;
        }
    }
    return true;
}

int OnStatus(const player_snapshot_t *s, player_handler_t *h, void *param) {
    Wait *w = static_cast<Wait *>(param);
    bool ours = strncmp(s->uuid, h->uuid, PLAYER_UUID_LEN) == 0;
    pthread_mutex_lock(&w->mu);
    if (!w->done) {
        if (!ours) {
            /* Another controller took the player over our prompt. */
            if (w->started) {
                w->done = true;
            }
        } else if (s->status == PLAYER_TRANSPORT || s->status == PLAYER_PLAYING) {
            w->started = true;
        } else if (s->status == AOSWITCH_FAIL) {
            w->done = true;
        } else if (s->status == PLAYER_STOPPED && (w->started || s->st_code != PLAYER_ST_OK)) {
            w->done = true;
            w->result = s->st_code == PLAYER_ST_END ? 0 : -1;
        }
        if (w->done) {
            pthread_cond_signal(&w->cv);
        }
    }
    pthread_mutex_unlock(&w->mu);
    return 0;
}

}  // namespace

extern "C" int orvan_play_key_sync(const char *name) {
    if (!ValidName(name)) {
        fprintf(stderr, "tone: not a prompt name\n");
        return -1;
    }
    std::string path = std::string(ORVAN_TONE_DIR) + "/" + name + ".wav";
    if (access(path.c_str(), R_OK) != 0) {
        fprintf(stderr, "tone: no prompt %s\n", path.c_str());
        return -1;
    }
    Wait w;
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&w.cv, &attr);
    pthread_condattr_destroy(&attr);

    char uuid[PLAYER_UUID_LEN];
    snprintf(uuid, sizeof uuid, "tone-%d", static_cast<int>(getpid()));
    player_handler_t *h = orvan_player_handler_get(uuid, OnStatus, &w);
    if (!h) {
        fprintf(stderr, "tone: no player for %s\n", name);
        pthread_cond_destroy(&w.cv);
        return -1;
    }
    int result = -1;
    if (orvan_player_playurl(h, path.c_str()) == 0) {
        struct timespec until;
        clock_gettime(CLOCK_MONOTONIC, &until);
        until.tv_sec += kMaxWaitSeconds;
        pthread_mutex_lock(&w.mu);
        while (!w.done && pthread_cond_timedwait(&w.cv, &w.mu, &until) == 0) {
        }
        bool finished = w.done;
        result = w.done ? w.result : -1;
        pthread_mutex_unlock(&w.mu);
        if (!finished) {
            fprintf(stderr, "tone: %s did not end, stopped\n", name);
            orvan_player_stop(h);
        }
    }
    orvan_player_handler_put(h);
    pthread_cond_destroy(&w.cv);
    return result;
}
