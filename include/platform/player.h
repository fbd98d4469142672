/* Player service of the device platform: one player shared by several
 * controllers, each known by its uuid (a short name such as "dlna-render").
 * Every status change of the player reaches every registered controller's
 * callback as a snapshot naming the controller that the change concerns; a
 * controller that sees another uuid has lost the player. */
#ifndef PLATFORM_PLAYER_H
#define PLATFORM_PLAYER_H

#include <pthread.h>
#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes of a controller name, NUL included: longer names are cut to
 * PLAYER_UUID_LEN - 1 characters. */
#define PLAYER_UUID_LEN 32

/* Longest URL or path (without its NUL) that the service accepts. */
#define PLAYER_URL_MAX 4095

/* Volume range of orvan_player_volget / orvan_player_volset. */
#define PLAYER_VOLUME_MIN 0
#define PLAYER_VOLUME_MAX 100

typedef enum {
    PLAYER_UNKNOWN = 0,
    PLAYER_TRANSPORT = 1, /* opening a URL */
    PLAYER_PLAYING = 2,
    PLAYER_PAUSED = 3,
    PLAYER_STOPPED = 4,
    AOSWITCH_FAIL = 5, /* the audio output could not be opened */
} player_status_t;

/* st_code of a snapshot. */
#define PLAYER_ST_OK 0     /* a plain change (play, pause, stop asked for) */
#define PLAYER_ST_END 1    /* PLAYER_STOPPED: the track played to its end */
#define PLAYER_ST_ERROR -1 /* PLAYER_STOPPED: the URL could not be opened or played */

typedef struct {
    char uuid[PLAYER_UUID_LEN]; /* the controller that the status concerns */
    int ch_num;
    player_status_t status;
    int st_code;
    int position; /* seconds */
    int duration; /* seconds, -1 when unknown */
    bool change_by_seek;
} player_snapshot_t;

typedef struct player_handler player_handler_t;

/* Runs on the handle's own thread (handler_thread), never on the caller's. It
 * may call any orvan_player_* function, on this handle too, except
 * orvan_player_handler_put of its own handle. */
typedef int (*player_callback_t)(const player_snapshot_t *snapshot, player_handler_t *handler,
                                 void *param);

/* Callers read only uuid; the other fields belong to the service. */
struct player_handler {
    char uuid[PLAYER_UUID_LEN];
    int ch_num;
    int fd_sync;  /* requests and their replies */
    int fd_async; /* snapshots pushed by the service */
    player_callback_t callback;
    pthread_t handler_thread;
    volatile int _service_stop;
    void *param;
};

/* Registers a controller. callback may be null. Null when the service is not
 * running or refuses the name. */
player_handler_t *orvan_player_handler_get(const char *uuid, player_callback_t callback,
                                           void *param);

/* Unregisters and frees the handle (null is ignored). 0. */
int orvan_player_handler_put(player_handler_t *handler);

/* Plays a local path or an HTTP URL; this controller becomes the player's
 * controller. 0 when accepted, -1 otherwise. A URL that cannot be opened is
 * reported later as PLAYER_STOPPED with PLAYER_ST_ERROR. */
int orvan_player_playurl(player_handler_t *handler, const char *url);

/* As orvan_player_playurl, but the URL is loaded and left paused at 0. */
int orvan_player_cacheurl(player_handler_t *handler, const char *url);

/* 0 on success, -1 when there is nothing to pause/resume or on failure. */
int orvan_player_pause(player_handler_t *handler);
int orvan_player_resume(player_handler_t *handler);

/* Stops playback. 0 on success (also when already stopped), -1 on failure. */
int orvan_player_stop(player_handler_t *handler);

/* Moves to seconds from the start (clamped at 0). 0 on success, -1 otherwise. */
int orvan_player_seek(player_handler_t *handler, int seconds);

/* Position in seconds; -1 on failure. */
int orvan_player_getpos(player_handler_t *handler);

/* Duration in seconds; -1 when unknown or on failure. */
int orvan_player_getduration(player_handler_t *handler);

/* The player's status; PLAYER_UNKNOWN when the service cannot be reached. */
player_status_t orvan_player_getstatus(player_handler_t *handler);

/* The uuid of the player's current controller as a heap string the caller
 * frees, or null (no controller yet, or failure). */
char *orvan_player_getuuid(player_handler_t *handler);

/* With force non-zero, stops playback whichever controller started it; with
 * force 0 only when this controller has the player. 0 on success, -1 otherwise. */
int orvan_player_stopall(player_handler_t *handler, int force);

/* Volume PLAYER_VOLUME_MIN..PLAYER_VOLUME_MAX; volget -1 on failure; volset
 * clamps into the range and gives 0 on success, -1 on failure. */
int orvan_player_volget(player_handler_t *handler);
int orvan_player_volset(player_handler_t *handler, int volume);

#ifdef __cplusplus
}
#endif

#endif
