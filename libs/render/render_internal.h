// Shared state and functions of the renderer's parts (device, player bridge,
// services). Not part of the public interface.
#ifndef LIBS_RENDER_RENDER_INTERNAL_H
#define LIBS_RENDER_RENDER_INTERNAL_H

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <string>

#include "libs/render/render.h"
#include "platform/event.h"
#include "platform/player.h"
// Last: the stack's headers replace offsetof with a form that is no constant.
#include "upnp.h"

// Diagnostics carry the source file and line; the stream is held for the
// whole line, so lines of other threads never land inside it.
#define RLOG(...)                                               \
    do {                                                        \
        const char *f_ = strrchr(__FILE__, '/');                \
        flockfile(stdout);                                      \
        printf("[%s : %d] ", f_ ? f_ + 1 : __FILE__, __LINE__); \
        printf(__VA_ARGS__);                                    \
        fflush(stdout);                                         \
        funlockfile(stdout);                                    \
    } while (0)

extern "C" {

// The device record: owned copies of the ten strings.
struct render_device {
    char *friendlyName;
    char *manufacturer;
    char *manufacturerURL;
    char *modelDescription;
    char *modelName;
    char *modelNumber;
    char *modelURL;
    char *serialNumber;
    char *UPC;
    char *UDN;
};

int render_device_start(const char *ip, unsigned short port, const char *web_root,
                        render_device_info_t *info);
int render_device_refresh(void);
int render_device_callback(render_action_callback_t av, render_action_callback_t cm,
                           render_action_callback_t rc);
int create_device(render_device_info_t *info);
void destory_device(void);
char *create_description(void);

// Player bridge.
int render_player_init(void);
int render_player_uninit(void);
int render_player_playurl(const char *url);
int render_player_cacheurl(const char *url);
int render_player_pause(void);
int render_player_resume(void);
int render_player_stop(void);
int render_player_volset(int volume);
int render_player_volget(void);
int render_player_seek(int seconds);
int render_player_getpos(void);
int render_player_getduration(void);
int render_player_getstatus(void);

// AVTransport.
int avtransport_action(const char *name, UpnpActionRequest *request);
int AudioDevicePlay(UpnpActionRequest *request);
int RenderPlayNext(int direction, int play);
char *GetTrackMetaData(int index, const char *name);
void freetrackinfo(void);
int AudioDeviceAVTransportNotify(const char *state, const char *uri, const char *duration,
                                 const UpnpSubscriptionRequest *subscription,
                                 const char *write_status);
int AudioDeviceInitNotify(const char *state, const UpnpSubscriptionRequest *subscription);
char *GetDocumentItem(IXML_Document *doc, const char *tag, int index);
const char *xml_getChildElementValue(IXML_Element *node, const char *tag);

// RenderingControl, ConnectionManager, QPlay.
int renderingcontrol_action(const char *name, UpnpActionRequest *request);
int connectionmanager_action(const char *name, UpnpActionRequest *request);
int qplay_action(const char *name, UpnpActionRequest *request);
int notify_volume_change(int volume, const UpnpSubscriptionRequest *subscription);
// The RenderingControl LastChange event: the volume and, when mute is 0 or 1,
// the mute state; to the one new subscriber (accepting it) or to all.
int AudioDeviceRendererNotify(int volume, int mute, const UpnpSubscriptionRequest *subscription);
// The volume as control points see it (the one kept aside while muted); a
// volume set (ending a mute) with its event; a RenderingControl subscription
// accepted with the volume and mute state.
int render_volume_current(void);
int render_volume_set(int volume);
int render_volume_subscribed(const UpnpSubscriptionRequest *subscription);
int AudioDeviceConnectionManager(const UpnpSubscriptionRequest *subscription);

// QPlay's access to the track list: sets it (start -1) or moves in it (next);
// the list's track count. And a copy of the list's text (heap).
int render_qplay_set_tracks(int start, int next, const char *tracks);
char *render_qplay_tracks_text(void);

}  // extern "C"

namespace render {

constexpr const char *kRenderIni = "/usr/data/render.ini";
constexpr const char *kQPlayAuthIni = "/usr/share/render/qplayauth.ini";
constexpr const char *kWebRoot = "/usr/share/render";
constexpr const char *kInterface = "wlan0";
constexpr const char *kEventName = "dlna";

constexpr const char *kAVTransportType = "urn:schemas-upnp-org:service:AVTransport:1";
constexpr const char *kRenderingControlType = "urn:schemas-upnp-org:service:RenderingControl:1";
constexpr const char *kConnectionManagerType = "urn:schemas-upnp-org:service:ConnectionManager:1";
constexpr const char *kQPlayType = "urn:schemas-tencent-com:service:QPlay:1";
constexpr const char *kAVTransportId = "urn:upnp-org:serviceId:AVTransport";
constexpr const char *kRenderingControlId = "urn:upnp-org:serviceId:RenderingControl";
constexpr const char *kConnectionManagerId = "urn:upnp-org:serviceId:ConnectionManager";
constexpr const char *kQPlayId = "urn:tencent-com:serviceId:QPlay";

// Request bodies the stack accepts: plain renderer use, and QPlay queues,
// whose track lists arrive in one request.
constexpr size_t kBodyMax = 16000;
constexpr size_t kQPlayBodyMax = 100000;

// The registered device handle (-1: none) and its UDN (for events).
extern std::atomic<int> g_device_handle;
std::string DeviceUDN();

// The fallback handlers of the three standard services.
extern std::atomic<render_action_callback_t> g_av_fallback;
extern std::atomic<render_action_callback_t> g_cm_fallback;
extern std::atomic<render_action_callback_t> g_rc_fallback;

// The control point of the current media (part of the track state), owned by
// g_cp_lock (avtransport.cpp).
extern control_point_info *g_control_point;
// A copy of it taken under that lock, null when there is none; this thread's
// own, valid until its next call.
control_point_info *ControlPointCopy();

// Sends the "dlna" misc event of this type; prints on failure. 0 or -1.
int SendEvent(const char *type);

// Answers with the given output arguments ({name, value} pairs, in order);
// values may be null for empty texts. 0 or -1.
int Answer(UpnpActionRequest *request, const char *action, const char *service_type,
           const char *const *pairs, int npairs);

// Refuses the action with a UPnP error code and text.
void Refuse(UpnpActionRequest *request, int code, const char *text);

// Text escaped for XML character data or attribute values.
std::string XmlEscape(const char *text);

// The provider named in DIDL-Lite metadata, or "UNKNOW".
std::string ProviderOf(const char *metadata);

// Time texts: seconds out as "%02d:%02d:%02d"; in as "H:M:S[.frac]".
std::string FormatTime(int seconds);
int ParseTime(const char *text);

// A decimal integer text clamped to int; fallback when it is no number.
int ParseInt(const char *text, int fallback);

// Accepts a subscription or notifies all subscribers with one property.
int SendProperty(const char *service_id, const char *name, const std::string &value,
                 const UpnpSubscriptionRequest *subscription);

// The AVTransport mutex: every AVTransport action, every change of the track
// state from the player's thread and the arbiter's answer, and every stop
// through the player bridge. Held only for calls to the player service and
// the stack, never while waiting for the arbiter.
extern std::recursive_mutex g_av_lock;

// The transport state as GetTransportInfo answers it.
const char *TransportStateText();

// Player status callback (AVTransport's reaction to the player).
int PlayerStatusCallback(const player_snapshot_t *snapshot, player_handler_t *handler, void *param);

// Cleared by every stop through the player bridge; set once a play started.
extern std::atomic<int> g_need_play_next;

// The play request to the audio arbiter (one at a time). RequestPlay sets the
// renderer's slot to WAIT_RESPONSE, sends "play" and returns; the answer is
// awaited on a thread of the library's own, holding no lock. When the arbiter
// grants it, granted runs under the AVTransport mutex with the address and
// whether to load it paused; a refusal or no answer within 10 s is evented
// with the transport state as it stands. A newer request replaces a pending
// one.
typedef void (*PlayGranted)(const char *url, bool paused);
void RequestPlay(const char *url, PlayGranted granted);

// Withdraws a pending request (its slot back to STATUS_RUNNING): whatever
// the arbiter answers later plays nothing. Called by every stop through the
// player bridge and every track reset.
void CancelPlayRequest();

// Track state for gapless play (under g_av_lock): whether a QPlay track list
// is in force, and the hand-over that makes an address and its metadata
// (owned copies, taken over) the current track, already playing.
bool HasTrackList();
void TakeCurrentTrack(char *url, char *metadata);

// The next track (SetNextAVTransportURI), owned by g_av_lock; the queries
// and events report it with the current track. Queued by the action, cleared
// by every stop through the player bridge and every track reset (the next
// event tells); PlayNextTrack, on the end of the current track, starts it in
// its place and reports whether it did.
void SetNextAVTransportURI(UpnpActionRequest *request, const char *name);
void ClearNextTrack();
bool PlayNextTrack();
std::string NextTrackURI();
std::string NextTrackMetaData();

// The renderer's player status (player_status_t) and cached duration.
extern std::atomic<int> g_player_status;
extern std::atomic<int> g_cached_duration;
player_handler_t *PlayerHandle();

}  // namespace render

#endif
