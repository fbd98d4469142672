/* Local player: plays the music files found on the SD card and the USB disk.
 * A watcher thread follows the card and disk slots of the status registry,
 * scans the inserted medium breadth first and keeps the files found as a JSON
 * array of {"name", "url"} objects. Playback goes through the player service
 * under the handle "kestrel-localplayer", after the audio arbiter has granted
 * it through the LOCALPLAYER_DOMAIN slot and the "localplayer" events. */
#ifndef LIBS_DISKPLAY_DISKPLAY_H
#define LIBS_DISKPLAY_DISKPLAY_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The player service controller name of the local player. */
#define LOCALPLAYER_UUID "kestrel-localplayer"

/* Where the media are mounted. */
#define LOCALPLAYER_SDCARD_ROOT "/mnt/sdcard"
#define LOCALPLAYER_UDISK_ROOT "/mnt/usb"

/* Bytes of a scanned path, NUL included: longer paths are skipped. */
#define LOCALPLAYER_PATH_MAX 1024

/* Play modes; PLAYMODE_ORDER is the initial one. */
#define PLAYMODE_ORDER 1
#define PLAYMODE_RANDOM 2
#define PLAYMODE_REPEAT 3 /* accepted; steps in order as PLAYMODE_ORDER does */

/* Called on the scanning thread when a scan finds its first music file. */
typedef void (*localplayer_first_found_fn)(void);
/* Called on the scanning thread when a scan ends, with the music array as
 * JSON text (valid during the call only), or null when nothing was found or
 * the scan failed. */
typedef void (*localplayer_scan_done_fn)(const char *musiclist);

/* Joins the status registry, sets LOCALPLAYER_DOMAIN to STATUS_RUNNING, takes
 * the player handle and starts the watcher thread. 0 (also when already
 * running), -1 on failure. */
int orvan_localplayer_startup(void);

/* Stops our playback, a running scan and the watcher thread, drops the music
 * array and sets LOCALPLAYER_DOMAIN to STATUS_SHUTDOWN. 0. */
int orvan_localplayer_shutdown(void);

/* Stops a running scan, then scans the card when its slot says STATUS_INSERT
 * and the disk when its slot does (each scan replaces the list). Runs on the
 * caller's thread. 0 when every scan it started completed, -1 otherwise. */
int orvan_localplayer_scan(void);

/* Stores the callbacks (either may be null). */
void orvan_localplayer_scan_callback(localplayer_first_found_fn first_found,
                                     localplayer_scan_done_fn scan_done);

/* True while a scan runs. */
bool orvan_localplayer_is_scanning(void);

/* The music array as JSON text (heap, the caller frees it), or null. */
char *orvan_localplayer_get_musiclist(void);

/* Copy of the current entry's path (heap, the caller frees it), or null. */
char *orvan_localplayer_get_current_url(void);

/* Sets the play mode; unknown values become PLAYMODE_ORDER. */
void orvan_localplayer_playmode(int mode);

/* Plays the next entry and lets each finished track start the following
 * one. 0 when it plays (or there is no music at all), -1 when the entry could
 * not be played. */
int orvan_localplayer_start_playback(void);

/* Ends the following of tracks and stops the player. 0 or -1. */
int orvan_localplayer_stop_playback(void);

/* Pauses or resumes when the player is ours: the player's result, -1
 * otherwise. */
int orvan_localplayer_play_pause(void);

/* Choose and play the next or previous entry. 0, or -1 when it could not be
 * played. */
int orvan_localplayer_next_music(void);
int orvan_localplayer_prev_music(void);

/* The watcher thread's body (started by orvan_localplayer_startup). */
void *update_playlist_func(void *arg);

#ifdef __cplusplus
}
#endif

#endif
