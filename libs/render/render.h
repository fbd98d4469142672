/* DLNA media renderer: a UPnP MediaRenderer with AVTransport,
 * RenderingControl, ConnectionManager and QPlay services, playing through the
 * platform's player service under the controller name "dlna-render" and
 * publishing its state in the status registry (RENDER_DOMAIN). Functions
 * return 0 on success and -1 (or a UPnP stack error code) on failure. */
#ifndef LIBS_RENDER_RENDER_H
#define LIBS_RENDER_RENDER_H

#ifdef __cplusplus
extern "C" {
#endif

/* Filled by the caller; a null member takes the library's default. */
typedef struct render_device_info {
    const char *friendlyName;
    const char *manufacturer;
    const char *manufacturerURL;
    const char *modelDescription;
    const char *modelName;
    const char *modelNumber;
    const char *modelURL;
    const char *serialNumber;
    const char *UPC;
    const char *UDN;
} render_device_info_t;

/* The action request of the UPnP stack (opaque here). */
typedef struct s_UpnpActionRequest UpnpActionRequest;

/* A handler for actions the library does not know. It may answer the request
 * through the stack; when it leaves it unanswered the control point gets the
 * UPnP error 401 "Invalid Action". */
typedef void (*render_action_callback_t)(const char *action, UpnpActionRequest *request);

/* What the library knows of the control point that set the current media;
 * owned by the library. */
typedef struct control_point_info {
    char ipaddr[32];
    char *description;
    char *music_provider;
} control_point_info;

/* Starts the UPnP stack on "wlan0", registers and advertises the device. */
int orvan_render_start(render_device_info_t *info);

/* Stops playback, releases the player and the UPnP stack. */
int orvan_render_terminate(void);

/* Withdraws the device from the network and stops playback; the UPnP stack
 * stays up, so orvan_render_refresh brings the device back. */
int orvan_render_terminate_fast(void);

/* Re-registers the device on the current IPv4 address of "wlan0"; -1 when the
 * interface has no address (the device is left as it was). */
int orvan_render_refresh(void);

/* Handlers for unknown AVTransport, ConnectionManager and RenderingControl
 * actions, in that order; null removes one. */
int orvan_render_action_callback(render_action_callback_t av, render_action_callback_t cm,
                                 render_action_callback_t rc);

/* Sets the player volume and sends the volume event to every subscriber. */
int orvan_render_set_volume(int volume);

/* Sends the volume event with the player's current volume. */
int orvan_render_notify_current_volume(void);

/* Stops playback and waits up to 5 s for the player to report it stopped. */
int orvan_render_stop_playback(void);

/* Playing: pause; paused: resume; any other state: -1. */
int orvan_render_play_pause(void);

/* Do nothing; 0. */
int orvan_render_prev_song(void);
int orvan_render_next_song(void);

/* The control point of the current media, or null: a copy of the calling
 * thread's own, kept as it is until the same thread calls again (the media
 * can change on the stack's threads at any time). */
control_point_info *orvan_render_get_controler(void);

#ifdef __cplusplus
}
#endif

#endif
