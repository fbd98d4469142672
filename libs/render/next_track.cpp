// Gapless play: the track a control point queues with SetNextAVTransportURI
// starts the moment the current one ends, without a new request to the audio
// arbiter (the renderer holds the output already) and without a stop in
// between.
#include <stdlib.h>

#include "libs/render/render_internal.h"

namespace render {
namespace {

// The queued track: owned copies, under g_av_lock. Null when none is queued.
char *g_next_url = nullptr;
char *g_next_metadata = nullptr;

}  // namespace

std::string NextTrackURI() {
    std::lock_guard<std::recursive_mutex> lock(g_av_lock);
    return g_next_url ? g_next_url : "";
}

std::string NextTrackMetaData() {
    std::lock_guard<std::recursive_mutex> lock(g_av_lock);
    return g_next_metadata ? g_next_metadata : "";
}

void SetNextAVTransportURI(UpnpActionRequest *req, const char *name) {
    IXML_Document *doc = UpnpActionRequest_get_ActionRequest(req);
    char *uri = GetDocumentItem(doc, "NextURI", 0);
    // As for the current address: a longer one would be cut into another.
    if (uri && strlen(uri) > PLAYER_URL_MAX) {
        RLOG("NextURI of %zu bytes is longer than %d, refused.\n", strlen(uri), PLAYER_URL_MAX);
        free(uri);
        Refuse(req, UPNP_SOAP_E_INVALID_ARGS, "Invalid Args");
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(g_av_lock);
    free(g_next_url);
    free(g_next_metadata);
    g_next_metadata = nullptr;
    // An empty address takes the queued track back.
    g_next_url = uri && uri[0] != '\0' ? uri : nullptr;
    if (g_next_url) {
        g_next_metadata = GetDocumentItem(doc, "NextURIMetaData", 0);
    } else {
        free(uri);
    }
    Answer(req, name, kAVTransportType, nullptr, 0);
    // No change of state follows to carry it: an event of its own, with the
    // variables that changed.
    AudioDeviceAVTransportNotify(TransportStateText(), nullptr, nullptr, nullptr, nullptr);
}

void ClearNextTrack() {
    std::lock_guard<std::recursive_mutex> lock(g_av_lock);
    free(g_next_url);
    free(g_next_metadata);
    g_next_url = g_next_metadata = nullptr;
}

bool PlayNextTrack() {
    std::lock_guard<std::recursive_mutex> lock(g_av_lock);
    // A stop since the end (the flag is cleared under this mutex) leaves the
    // transport stopped; a QPlay list goes its own way.
    if (!g_next_url || !g_need_play_next || HasTrackList()) {
        return false;
    }
    if (render_player_playurl(g_next_url) != 0) {
        // Dropped: it would be refused again at every end.
        RLOG("next track %s not taken by the player.\n", g_next_url);
        ClearNextTrack();
        return false;
    }
    // The slot stays STATUS_PLAYING: for the rest of the system playback
    // goes on.
    char *url = g_next_url;
    char *metadata = g_next_metadata;
    g_next_url = g_next_metadata = nullptr;
    // The player's report of the opening comes next; its event names the
    // new current track and the empty queue.
    TakeCurrentTrack(url, metadata);
    return true;
}

}  // namespace render
