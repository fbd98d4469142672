// The AVTransport service: media address, arbitration of the play request in
// the status registry, player control, state queries, LastChange events and
// the QPlay track list.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <json-c/json.h>

#include <string>

#include "libs/render/render_internal.h"
#include "libs/render/xml_check.h"
#include "libs/statusmem/statusmem.h"

namespace render {

std::recursive_mutex g_av_lock;
std::atomic<int> g_need_play_next{0};
control_point_info *g_control_point = nullptr;
std::mutex g_cp_lock;  // owns g_control_point

control_point_info *ControlPointCopy() {
    // The record is replaced and freed on the stack's threads with every new
    // address, so a caller on any other thread gets a copy of its own.
    thread_local control_point_info copy;
    thread_local std::string description, provider;
    std::lock_guard<std::mutex> lock(g_cp_lock);
    if (!g_control_point) {
        return nullptr;
    }
    memcpy(copy.ipaddr, g_control_point->ipaddr, sizeof copy.ipaddr);
    copy.ipaddr[sizeof copy.ipaddr - 1] = '\0';
    const char *d = g_control_point->description;
    const char *m = g_control_point->music_provider;
    description = d ? d : "";
    provider = m ? m : "";
    copy.description = d ? &description[0] : nullptr;
    copy.music_provider = m ? &provider[0] : nullptr;
    return &copy;
}

namespace {

// Track state. Changed under g_av_lock (actions and the player's thread).
char *g_current_url = nullptr;
std::atomic<int> g_recieve_url{0};
char *g_metadata = nullptr;
char *g_queueid = nullptr;
int g_qplay_mode = 0;
char *g_trackmetadata = nullptr;
int g_track_index = 1;
int g_setnewtracks = 0;
std::string g_media_duration = FormatTime(0);

const char *const kTransportState[] = {"NO_MEDIA_PRESENT", "TRANSITIONING", "PLAYING",
                                       "PAUSED_PLAYBACK", "STOPPED"};

const char *TransportState() {
    int s = render_player_getstatus();
    return s >= 0 && s <= PLAYER_STOPPED ? kTransportState[s] : "STOPPED";
}

void FreeText(char **p) {
    free(*p);
    *p = nullptr;
}

void FreeControlPoint() {
    std::lock_guard<std::mutex> lock(g_cp_lock);
    if (g_control_point) {
        free(g_control_point->description);
        free(g_control_point->music_provider);
        free(g_control_point);
        g_control_point = nullptr;
    }
}

void SetRegistry(int status) {
    if (share_mem_init() != 0 || share_mem_set(RENDER_DOMAIN, status) != 0) {
        RLOG("share_mem_set failure.\n");
    }
}

}  // namespace

std::string ProviderOf(const char *metadata) {
    std::string provider = "UNKNOW";
    IXML_Document *doc = nullptr;
    if (XmlSingleRoot(metadata) && ixmlParseBufferEx(metadata, &doc) == IXML_SUCCESS && doc) {
        char *p = GetDocumentItem(doc, "provider", 0);
        if (p) {
            provider = p;
            free(p);
        }
        ixmlDocument_free(doc);
    }
    return provider;
}

namespace {

json_object *ParseTracks() {
    if (!g_trackmetadata) {
        return nullptr;
    }
    json_object *root = json_tokener_parse(g_trackmetadata);
    json_object *tracks = nullptr;
    if (root && json_object_is_type(root, json_type_object) &&
        json_object_object_get_ex(root, "TracksMetaData", &tracks) &&
        json_object_is_type(tracks, json_type_array)) {
        return root;
    }
    json_object_put(root);
    return nullptr;
}

json_object *TracksOf(json_object *root) {
    json_object *tracks = nullptr;
    json_object_object_get_ex(root, "TracksMetaData", &tracks);
    return tracks;
}

int TrackCount() {
    char *count = GetTrackMetaData(-1, nullptr);
    int n = count ? ParseInt(count, 0) : 0;
    free(count);
    return n;
}

// The summed "duration" of every track of the list.
std::string SumDurations() {
    json_object *root = ParseTracks();
    long long total = 0;
    if (root) {
        json_object *tracks = TracksOf(root);
        size_t n = json_object_array_length(tracks);
        for (size_t i = 0; i < n; i++) {
            json_object *d = nullptr;
            json_object *t = json_object_array_get_idx(tracks, i);
            if (t && json_object_object_get_ex(t, "duration", &d)) {
                total += ParseTime(json_object_get_string(d));
            }
        }
        json_object_put(root);
    }
    return FormatTime(total > INT_MAX ? INT_MAX : static_cast<int>(total));
}

const char *Arg(const char *text) {
    return text ? text : "";
}

struct OwnedArg {
    char *text;
    explicit OwnedArg(char *t) : text(t) {}
    ~OwnedArg() { free(text); }
    OwnedArg(const OwnedArg &) = delete;
    OwnedArg &operator=(const OwnedArg &) = delete;
};

IXML_Document *RequestDoc(UpnpActionRequest *request) {
    return UpnpActionRequest_get_ActionRequest(request);
}

void SetAVTransportURI(UpnpActionRequest *req, const char *name) {
    OwnedArg uri(GetDocumentItem(RequestDoc(req), "CurrentURI", 0));
    // The player takes addresses up to PLAYER_URL_MAX: a longer one would be
    // cut into another address, so it is refused whole.
    if (uri.text && strlen(uri.text) > PLAYER_URL_MAX) {
        RLOG("CurrentURI of %zu bytes is longer than %d, refused.\n", strlen(uri.text),
             PLAYER_URL_MAX);
        Refuse(req, UPNP_SOAP_E_INVALID_ARGS, "Invalid Args");
        return;
    }
    freetrackinfo();
    if (uri.text && strstr(uri.text, "qplay://")) {
        g_queueid = strdup(uri.text);
        UpnpSetMaxContentLength(kQPlayBodyMax);
        g_qplay_mode = 1;
    } else {
        g_qplay_mode = 0;
    }
    g_metadata = GetDocumentItem(RequestDoc(req), "CurrentURIMetaData", 0);
    std::string provider;
    if (g_metadata && g_metadata[0] != '\0') {
        provider = ProviderOf(g_metadata);
    } else {
        provider = g_queueid ? "qplay" : "UNKNOW";
    }
    Answer(req, name, kAVTransportType, nullptr, 0);
    free(g_current_url);
    g_current_url = uri.text ? strdup(uri.text) : nullptr;
    g_recieve_url = 1;
    std::lock_guard<std::mutex> lock(g_cp_lock);
    if (!g_control_point) {
        g_control_point = static_cast<control_point_info *>(calloc(1, sizeof(control_point_info)));
    } else {
        FreeText(&g_control_point->music_provider);
    }
    if (g_control_point) {
        g_control_point->music_provider = strdup(provider.c_str());
        const sockaddr_storage *addr = UpnpActionRequest_get_CtrlPtIPAddr(req);
        if (addr && addr->ss_family == AF_INET) {
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(addr)->sin_addr,
                      g_control_point->ipaddr, sizeof g_control_point->ipaddr);
        }
    }
}

// What the queries answer of the media and the current track, and what the
// events carry of them. Read under g_av_lock.
struct TrackView {
    std::string tracks;          // NrTracks / NumberOfTracks
    std::string media_duration;  // MediaDuration / CurrentMediaDuration
    std::string uri;             // CurrentURI / AVTransportURI
    std::string uri_metadata;    // CurrentURIMetaData / AVTransportURIMetaData
    std::string track;           // Track / CurrentTrack
    std::string track_duration;  // TrackDuration / CurrentTrackDuration
    std::string track_metadata;  // TrackMetaData / CurrentTrackMetaData
    std::string track_uri;       // TrackURI / CurrentTrackURI
    std::string next_uri;        // NextURI / NextAVTransportURI
    std::string next_metadata;   // NextURIMetaData / NextAVTransportURIMetaData
};

TrackView CurrentTrackView() {
    std::lock_guard<std::recursive_mutex> lock(g_av_lock);
    TrackView v;
    char *count = GetTrackMetaData(-1, nullptr);
    v.tracks = Arg(count);
    free(count);
    if (g_trackmetadata) {
        if (g_setnewtracks) {
            g_media_duration = SumDurations();
            g_setnewtracks = 0;
        }
        v.media_duration = g_media_duration;
    } else {
        v.media_duration = FormatTime(render_player_getduration());
    }
    v.uri = g_trackmetadata && g_queueid ? g_queueid : Arg(g_current_url);
    v.uri_metadata = Arg(g_trackmetadata);
    v.track = std::to_string(g_track_index);
    v.track_duration = FormatTime(render_player_getduration());
    char *item = GetTrackMetaData(g_track_index, nullptr);
    v.track_metadata = item ? item : Arg(g_metadata);
    free(item);
    v.track_uri = Arg(g_current_url);
    v.next_uri = NextTrackURI();
    v.next_metadata = NextTrackMetaData();
    return v;
}

// Whether a track failed to play: the transport's status until the next
// track opens or a new address comes.
std::atomic<bool> g_track_failed{false};

const char *TransportStatus() {
    return g_track_failed ? "ERROR_OCCURRED" : "OK";
}

void GetMediaInfo(UpnpActionRequest *req, const char *name) {
    TrackView v = CurrentTrackView();
    const char *out[] = {"NrTracks",
                         v.tracks.c_str(),
                         "MediaDuration",
                         v.media_duration.c_str(),
                         "CurrentURI",
                         v.uri.c_str(),
                         "CurrentURIMetaData",
                         v.uri_metadata.c_str(),
                         "NextURI",
                         v.next_uri.c_str(),
                         "NextURIMetaData",
                         v.next_metadata.c_str(),
                         "PlayMedium",
                         "NONE",
                         "RecordMedium",
                         "NOT_IMPLEMENTED",
                         "WriteStatus",
                         "NOT_IMPLEMENTED"};
    Answer(req, name, kAVTransportType, out, 9);
}

void GetPositionInfo(UpnpActionRequest *req, const char *name) {
    TrackView v = CurrentTrackView();
    std::string position = FormatTime(render_player_getpos());
    const char *out[] = {"Track",         v.track.c_str(),
                         "TrackDuration", v.track_duration.c_str(),
                         "TrackMetaData", v.track_metadata.c_str(),
                         "TrackURI",      v.track_uri.c_str(),
                         "RelTime",       position.c_str(),
                         "AbsTime",       "NOT_IMPLEMENTED",
                         "RelCount",      "-1",
                         "AbsCount",      "-1"};
    Answer(req, name, kAVTransportType, out, 8);
}

// Next and Previous step through the QPlay track list and play, as the end
// of a track does; without a list there is nowhere to go.
void Step(UpnpActionRequest *req, const char *name, int direction) {
    if (!g_trackmetadata || TrackCount() <= 0) {
        Refuse(req, 711, "Illegal seek target");
        return;
    }
    Answer(req, name, kAVTransportType, nullptr, 0);
    RenderPlayNext(direction, 1);
}

void Seek(UpnpActionRequest *req, const char *name) {
    OwnedArg target(GetDocumentItem(RequestDoc(req), "Target", 0));
    if (target.text && strchr(target.text, ':')) {
        render_player_seek(ParseTime(target.text));
    } else if (target.text) {
        g_track_index = ParseInt(target.text, 0);
        RenderPlayNext(1, 0);
    }
    Answer(req, name, kAVTransportType, nullptr, 0);
}

// The LastChange text of one InstanceID body.
std::string LastChange(const std::string &body) {
    return "<Event xmlns=\"urn:schemas-upnp-org:metadata-1-0/AVT/\"><InstanceID val=\"0\">" + body +
           "</InstanceID></Event>";
}

void Var(std::string &out, const char *name, const char *value) {
    out += "<";
    out += name;
    out += " val=\"";
    out += XmlEscape(value);
    out += "\"/>";
}

void Var(std::string &out, const char *name, const std::string &value) {
    Var(out, name, value.c_str());
}

// The media and track variables as every subscriber last heard them; a state
// event carries those that changed since. Owned by g_av_lock.
TrackView g_announced;

const struct {
    const char *name;
    std::string TrackView::*field;
} kTrackVars[] = {{"NumberOfTracks", &TrackView::tracks},
                  {"CurrentTrack", &TrackView::track},
                  {"CurrentTrackDuration", &TrackView::track_duration},
                  {"CurrentMediaDuration", &TrackView::media_duration},
                  {"CurrentTrackMetaData", &TrackView::track_metadata},
                  {"CurrentTrackURI", &TrackView::track_uri},
                  {"AVTransportURI", &TrackView::uri},
                  {"AVTransportURIMetaData", &TrackView::uri_metadata},
                  {"NextAVTransportURI", &TrackView::next_uri},
                  {"NextAVTransportURIMetaData", &TrackView::next_metadata}};

// After a subscriber's initial event the subscribers no longer share what
// they heard: the next event carries every variable again. (A value no
// variable has.)
void ForgetAnnounced() {
    for (const auto &v : kTrackVars) {
        g_announced.*v.field = "\x01";
    }
}

std::string ChangedTrackVars() {
    std::lock_guard<std::recursive_mutex> lock(g_av_lock);
    TrackView now = CurrentTrackView();
    std::string out;
    for (const auto &v : kTrackVars) {
        if (now.*v.field != g_announced.*v.field) {
            Var(out, v.name, now.*v.field);
        }
    }
    g_announced = now;
    return out;
}

// The arbiter's grant (under g_av_lock): the address goes to the player.
void PlayAnswered(const char *url, bool paused) {
    if (paused) {
        render_player_cacheurl(url);
    } else {
        render_player_playurl(url);
    }
    g_recieve_url = 0;
    g_need_play_next = 1;
}

}  // namespace

const char *TransportStateText() {
    return TransportState();
}

int PlayerStatusCallback(const player_snapshot_t *snapshot, player_handler_t *handler, void *) {
    if (!snapshot || !handler || strncmp(snapshot->uuid, handler->uuid, PLAYER_UUID_LEN) != 0) {
        // Another controller has the player now.
        g_player_status = PLAYER_STOPPED;
        return 0;
    }
    static const char *const kNames[] = {"PLAYER_UNKNOWN", "PLAYER_TRANSPORT", "PLAYER_PLAYING",
                                         "PLAYER_PAUSED", "PLAYER_STOPPED"};
    int status = snapshot->status;
    RLOG("render recv player status: %d, %s.\n", status,
         status >= 0 && status <= PLAYER_STOPPED ? kNames[status] : "UNSUPPORTED");
    g_player_status = status;
    switch (status) {
        case PLAYER_UNKNOWN:
            SetRegistry(STATUS_RUNNING);
            g_player_status = PLAYER_STOPPED;
            break;
        case PLAYER_TRANSPORT:
            g_track_failed = false;
            SetRegistry(STATUS_PLAYING);
            g_cached_duration = 0;
            AudioDeviceAVTransportNotify("TRANSITIONING", nullptr, nullptr, nullptr, nullptr);
            break;
        case PLAYER_PLAYING: {
            SetRegistry(STATUS_PLAYING);
            if (snapshot->change_by_seek) {
                RLOG("render recv playing status after seek.\n");
            }
            int d = orvan_player_getduration(handler);
            g_cached_duration = d < 0 ? 0 : d;
            AudioDeviceAVTransportNotify("PLAYING", nullptr, nullptr, nullptr, nullptr);
            break;
        }
        case PLAYER_PAUSED:
            SetRegistry(STATUS_PAUSE);
            AudioDeviceAVTransportNotify("PAUSED_PLAYBACK", nullptr, nullptr, nullptr, nullptr);
            break;
        case PLAYER_STOPPED:
            if (snapshot->st_code == PLAYER_ST_END && PlayNextTrack()) {
                break;
            }
            SetRegistry(STATUS_RUNNING);
            if (snapshot->st_code == PLAYER_ST_ERROR) {
                g_track_failed = true;
            }
            if (g_need_play_next) {
                AudioDeviceAVTransportNotify("STOPPED", nullptr, nullptr, nullptr, nullptr);
                // A stop asked for meanwhile (a shutdown among them) clears
                // the flag under the mutex: nothing advances after it.
                std::lock_guard<std::recursive_mutex> lock(g_av_lock);
                if (g_need_play_next) {
                    RenderPlayNext(2, 1);
                }
            } else {
                // Announced as the queries answer it; that nothing advances
                // stays the renderer's own business.
                AudioDeviceAVTransportNotify("STOPPED", nullptr, nullptr, nullptr, nullptr);
            }
            break;
        default:
            g_player_status = PLAYER_STOPPED;
            RLOG("Unsupported status: %d.\n", status);
            break;
    }
    return 0;
}

bool HasTrackList() {
    std::lock_guard<std::recursive_mutex> lock(g_av_lock);
    return g_trackmetadata != nullptr;
}

void TakeCurrentTrack(char *url, char *metadata) {
    std::lock_guard<std::recursive_mutex> lock(g_av_lock);
    free(g_current_url);
    g_current_url = url;
    free(g_metadata);
    g_metadata = metadata;
    g_recieve_url = 0;
}

}  // namespace render

using namespace render;

extern "C" {

void freetrackinfo(void) {
    std::lock_guard<std::recursive_mutex> lock(g_av_lock);
    CancelPlayRequest();
    g_track_failed = false;
    g_track_index = 1;
    g_setnewtracks = 0;
    FreeText(&g_queueid);
    FreeControlPoint();
    FreeText(&g_metadata);
    FreeText(&g_trackmetadata);
    ClearNextTrack();
    UpnpSetMaxContentLength(kBodyMax);
}

char *GetTrackMetaData(int index, const char *name) {
    std::lock_guard<std::recursive_mutex> lock(g_av_lock);
    if (!g_trackmetadata) {
        if (index == -1 && !name) {
            return strdup(g_queueid ? "0" : "1");
        }
        return nullptr;
    }
    json_object *root = ParseTracks();
    if (!root) {
        return nullptr;
    }
    json_object *tracks = TracksOf(root);
    size_t n = json_object_array_length(tracks);
    char *out = nullptr;
    if (index == -1 && !name) {
        out = strdup(std::to_string(n).c_str());
    } else if (index >= 1 && static_cast<size_t>(index) <= n) {
        json_object *t = json_object_array_get_idx(tracks, index - 1);
        json_object *member = nullptr;
        if (!name) {
            out = strdup(json_object_to_json_string_ext(t, JSON_C_TO_STRING_PLAIN));
        } else if (json_object_is_type(t, json_type_object) &&
                   json_object_object_get_ex(t, name, &member)) {
            if (strcmp(name, "trackURIs") == 0) {
                json_object *first = json_object_is_type(member, json_type_array)
                                         ? json_object_array_get_idx(member, 0)
                                         : nullptr;
                if (first && json_object_is_type(first, json_type_string)) {
                    out = strdup(json_object_get_string(first));
                }
            } else {
                out = strdup(json_object_get_string(member));
            }
        }
    }
    json_object_put(root);
    return out;
}

int RenderPlayNext(int direction, int play) {
    std::lock_guard<std::recursive_mutex> lock(g_av_lock);
    int count = TrackCount();
    if (count <= 0) {
        return -1;
    }
    if (direction == 0) {
        g_track_index = g_track_index == INT_MIN ? 0 : g_track_index - 1;
    } else if (direction == 2) {
        g_track_index = g_track_index == INT_MAX ? count + 1 : g_track_index + 1;
    }
    if (g_track_index > count) {
        g_track_index = 1;
    } else if (g_track_index <= 0) {
        g_track_index = count;
    }
    char *uri = GetTrackMetaData(g_track_index, "trackURIs");
    if (!uri) {
        return -1;
    }
    if (strlen(uri) > PLAYER_URL_MAX) {
        RLOG("track %d address of %zu bytes is longer than %d, not played.\n", g_track_index,
             strlen(uri), PLAYER_URL_MAX);
        free(uri);
        return -1;
    }
    free(g_current_url);
    g_current_url = uri;
    g_recieve_url = 1;
    return play == 1 ? AudioDevicePlay(nullptr) : 0;
}

int AudioDevicePlay(UpnpActionRequest *request) {
    if (request) {
        Answer(request, "Play", kAVTransportType, nullptr, 0);
    }
    std::lock_guard<std::recursive_mutex> lock(g_av_lock);
    if (g_recieve_url != 1) {
        int status = render_player_getstatus();
        if (status == PLAYER_PAUSED) {
            render_player_resume();
            SendEvent("resume");
            return 0;
        }
        // Stopped with an address: it plays again from its start.
        if (status != PLAYER_STOPPED || !g_current_url) {
            return 0;
        }
        g_recieve_url = 1;
    }
    if (!g_current_url || strstr(g_current_url, "qplay://")) {
        RLOG("ERROR : no qq music in playlist or To many music in playlist (almost 130)\n");
        return 0;
    }
    RequestPlay(g_current_url, PlayAnswered);
    return 0;
}

int AudioDeviceAVTransportNotify(const char *state, const char *uri, const char *duration,
                                 const UpnpSubscriptionRequest *subscription,
                                 const char *write_status) {
    std::string controlpoint;
    {
        std::lock_guard<std::mutex> lock(g_cp_lock);
        controlpoint = g_control_point && g_control_point->music_provider
                           ? g_control_point->music_provider
                           : "UNKNOWN";
    }
    std::string body;
    if (uri) {
        Var(body, "AVTransportURI", uri);
        Var(body, "AVTransportURIMetaData", "");
        Var(body, "NumberOfTracks", "1");
        Var(body, "CurrentTrack", "1");
        Var(body, "CurrentTrackDuration", duration ? duration : "");
        Var(body, "CurrentMediaDuration", duration ? duration : "");
        Var(body, "CurrentTrackURI", uri);
        Var(body, "TransportState", state);
        Var(body, "TransportStatus", TransportStatus());
    } else if (write_status) {
        Var(body, "TransportState", state);
        Var(body, "TransportStatus", TransportStatus());
        Var(body, "RecordMediumWriteStatus", write_status);
        Var(body, "CONTROLPOINT", controlpoint.c_str());
    } else {
        Var(body, "TransportState", state);
        Var(body, "TransportStatus", TransportStatus());
        Var(body, "CurrentTransportActions", "Play,Stop");
        Var(body, "RecordMediumWriteStatus", "NOT_IMPLEMENTED");
        Var(body, "CONTROLPOINT", controlpoint.c_str());
        // A new track, its length once known, new metadata: what changed
        // since the last event, so that the event alone tells what plays.
        body += ChangedTrackVars();
    }
    return SendProperty(kAVTransportId, "LastChange", LastChange(body), subscription);
}

int AudioDeviceInitNotify(const char *state, const UpnpSubscriptionRequest *subscription) {
    // The media and track as the queries answer them, so that a control
    // point subscribing mid-play sees what plays.
    bool loaded;
    TrackView v;
    std::string position;
    {
        std::lock_guard<std::recursive_mutex> lock(g_av_lock);
        loaded = g_current_url || g_queueid;
        if (loaded) {
            v = CurrentTrackView();
            position = FormatTime(render_player_getpos());
        }
        ForgetAnnounced();
    }
    std::string body;
    Var(body, "AVTransportURI", loaded ? v.uri : "");
    Var(body, "AVTransportURIMetaData", loaded ? v.uri_metadata : "");
    Var(body, "NumberOfTracks", loaded ? v.tracks : "0");
    Var(body, "CurrentTrack", loaded ? v.track : "0");
    Var(body, "CurrentTrackDuration", loaded ? v.track_duration : "0:00:00");
    Var(body, "CurrentMediaDuration", loaded ? v.media_duration : "0:00:00");
    Var(body, "TransportState", state);
    Var(body, "TransportStatus", TransportStatus());
    Var(body, "PlaybackStorageMedium", "NETWORK");
    Var(body, "PossiblePlaybackStorageMedia", "NONE,NETWORK,UNKNOWN,HDD,CD-DA,DVD-VIDEO");
    Var(body, "PossibleRecordStorageMedia", "NOT_IMPLEMENTED");
    Var(body, "CurrentPlayMode", "NORMAL");
    Var(body, "TransportPlaySpeed", "1");
    Var(body, "RecordMediumWriteStatus", "NOT_IMPLEMENTED");
    Var(body, "CurrentRecordQualityMode", "NOT_IMPLEMENTED");
    Var(body, "PossibleRecordQualityModes", "NOT_IMPLEMENTED");
    Var(body, "NextAVTransportURI", NextTrackURI());
    Var(body, "NextAVTransportURIMetaData", NextTrackMetaData());
    Var(body, "RelativeTimePosition", loaded ? position : "0:00:00");
    Var(body, "AbsoluteTimePosition", "NOT_IMPLEMENTED");
    Var(body, "RelativeCounterPosition", "-1");
    Var(body, "AbsoluteCounterPosition", "-1");
    return SendProperty(kAVTransportId, "LastChange", LastChange(body), subscription);
}

int avtransport_action(const char *name, UpnpActionRequest *req) {
    std::lock_guard<std::recursive_mutex> lock(g_av_lock);
    if (strcmp(name, "SetAVTransportURI") == 0) {
        SetAVTransportURI(req, name);
    } else if (strcmp(name, "GetMediaInfo") == 0) {
        GetMediaInfo(req, name);
    } else if (strcmp(name, "GetTransportInfo") == 0) {
        const char *out[] = {"CurrentTransportState", TransportState(), "CurrentTransportStatus",
                             TransportStatus(),       "CurrentSpeed",   "1"};
        Answer(req, name, kAVTransportType, out, 3);
    } else if (strcmp(name, "GetPositionInfo") == 0) {
        GetPositionInfo(req, name);
    } else if (strcmp(name, "GetDeviceCapabilities") == 0) {
        const char *out[] = {"PlayMedia",       "NONE",           "RecMedia", "NOT_IMPLEMENTED",
                             "RecQualityModes", "NOT_IMPLEMENTED"};
        Answer(req, name, kAVTransportType, out, 3);
    } else if (strcmp(name, "GetTransportSettings") == 0) {
        const char *out[] = {"PlayMode", g_queueid ? "REPEAT_ALL" : "NORMAL", "RecQualityMode",
                             "NOT_IMPLEMENTED"};
        Answer(req, name, kAVTransportType, out, 2);
    } else if (strcmp(name, "Play") == 0) {
        AudioDevicePlay(req);
    } else if (strcmp(name, "Stop") == 0) {
        FreeText(&g_trackmetadata);
        render_player_stop();
        Answer(req, name, kAVTransportType, nullptr, 0);
    } else if (strcmp(name, "Pause") == 0) {
        render_player_pause();
        SendEvent("pause");
        Answer(req, name, kAVTransportType, nullptr, 0);
    } else if (strcmp(name, "Seek") == 0) {
        Seek(req, name);
    } else if (strcmp(name, "Next") == 0) {
        Step(req, name, 2);
    } else if (strcmp(name, "Previous") == 0) {
        Step(req, name, 0);
    } else if (strcmp(name, "SetNextAVTransportURI") == 0) {
        SetNextAVTransportURI(req, name);
    } else if (strcmp(name, "SetPlayMode") == 0) {
        Answer(req, name, kAVTransportType, nullptr, 0);
    } else {
        render_action_callback_t cb = g_av_fallback;
        if (cb) {
            cb(name, req);
        }
        if (!UpnpActionRequest_get_ActionResult(req) &&
            UpnpActionRequest_get_ErrCode(req) == UPNP_E_SUCCESS) {
            Refuse(req, UPNP_SOAP_E_INVALID_ACTION, "Invalid Action");
        }
    }
    return 0;
}

// QPlay's access to the track list.
int render_qplay_set_tracks(int start, int next, const char *tracks) {
    std::lock_guard<std::recursive_mutex> lock(g_av_lock);
    int count = TrackCount();
    if (next > 0 && next < count) {
        g_track_index = next == 1 ? 1 : next - 1;
    }
    if (start == -1) {
        if (next == -1) {
            g_track_index = 1;
        }
        free(g_trackmetadata);
        g_trackmetadata = tracks ? strdup(tracks) : nullptr;
        g_setnewtracks = 1;
    }
    g_qplay_mode = 1;
    return TrackCount();
}

char *render_qplay_tracks_text(void) {
    std::lock_guard<std::recursive_mutex> lock(g_av_lock);
    return strdup(g_trackmetadata ? g_trackmetadata : "");
}

}  // extern "C"
