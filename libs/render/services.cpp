// RenderingControl (volume), ConnectionManager (formats, one fixed
// connection) and QPlay (authentication and the track list).
#include <stdlib.h>
#include <strings.h>

#include <openssl/evp.h>

#include <mutex>
#include <string>

#include "libs/render/render_internal.h"
#include "platform/ini.h"
#include "platform/volume.h"

namespace render {
namespace {

// The media types the player accepts, in the order control points see them.
constexpr const char *kSinkTypes[] = {"audio/L16",
                                      "audio/mp3",
                                      "audio/x-mp3",
                                      "audio/mpeg",
                                      "audio/x-ms-wma",
                                      "audio/wma",
                                      "audio/mpeg3",
                                      "audio/wav",
                                      "audio/x-wav",
                                      "audio/ogg",
                                      "audio/x-ogg",
                                      "audio/musepack",
                                      "audio/x-musepack",
                                      "audio/flac",
                                      "audio/x-flac",
                                      "audio/ape",
                                      "audio/mp4",
                                      "audio/aiff",
                                      "audio/x-aiff",
                                      "audio/basic",
                                      "audio/x-wavpack",
                                      "audio/*",
                                      "application/octet-stream"};
static_assert(sizeof kSinkTypes / sizeof kSinkTypes[0] == 23, "23 sink protocols");

// The key used when the settings name none: one byte.
constexpr const char *kDefaultPsk = "Q";
constexpr size_t kPskMax = 30;

std::string SinkProtocolInfo() {
    std::string out;
    for (const char *t : kSinkTypes) {
        if (!out.empty()) {
            out += ",";
        }
        out += "http-get:*:";
        out += t;
        out += ":*";
    }
    return out;
}

std::string Setting(const char *key, const char *fallback) {
    char value[ORVAN_INI_VALUE_MAX + 1] = {0};
    if (orvan_ini_getkey(kQPlayAuthIni, "qplayauth", key, value) != 0 || value[0] == '\0') {
        return fallback;
    }
    return value;
}

std::string Md5Hex(const std::string &text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr) != 1) {
        return "";
    }
    std::string out;
    char hex[3];
    for (unsigned int i = 0; i < len; i++) {
        snprintf(hex, sizeof hex, "%02x", digest[i]);
        out += hex;
    }
    return out;
}

IXML_Document *RequestDoc(UpnpActionRequest *request) {
    return UpnpActionRequest_get_ActionRequest(request);
}

std::string ArgText(UpnpActionRequest *req, const char *tag, bool *present = nullptr) {
    char *v = GetDocumentItem(RequestDoc(req), tag, 0);
    if (present) {
        *present = v != nullptr;
    }
    std::string out = v ? v : "";
    free(v);
    return out;
}

void Fallback(render_action_callback_t cb, const char *name, UpnpActionRequest *req) {
    if (cb) {
        cb(name, req);
    }
    if (!UpnpActionRequest_get_ActionResult(req) &&
        UpnpActionRequest_get_ErrCode(req) == UPNP_E_SUCCESS) {
        Refuse(req, UPNP_SOAP_E_INVALID_ACTION, "Invalid Action");
    }
}

// The mute state. Owned by g_mute_lock; muting goes through the volume
// service, and the volume it had comes back with unmuting.
std::mutex g_mute_lock;
bool g_muted = false;
int g_unmuted_volume = 0;

// The volume the FactoryDefaults preset restores: the renderer's setting,
// else the panel's factory volume.
constexpr int kFactoryVolume = 38;

int FactoryVolume() {
    char value[ORVAN_INI_VALUE_MAX + 1] = {0};
    if (orvan_ini_getkey(kRenderIni, "render", "default_volume", value) != 0 || value[0] == '\0') {
        return kFactoryVolume;
    }
    int v = ParseInt(value, kFactoryVolume);
    return v < ORVAN_VOLUME_MIN || v > ORVAN_VOLUME_MAX ? kFactoryVolume : v;
}

// The volume a control point sees: the one mute keeps aside while muted.
int CurrentVolume(bool *muted = nullptr) {
    std::lock_guard<std::mutex> lock(g_mute_lock);
    if (muted) {
        *muted = g_muted;
    }
    return g_muted ? g_unmuted_volume : render_player_volget();
}

// Sets the player volume (ending a mute) and events it, with the mute state
// when that changed.
int ApplyVolume(int volume) {
    bool was_muted;
    int ret;
    {
        std::lock_guard<std::mutex> lock(g_mute_lock);
        was_muted = g_muted;
        g_muted = false;
        ret = render_player_volset(volume);
    }
    AudioDeviceRendererNotify(volume, was_muted ? 0 : -1, nullptr);
    return ret;
}

// 1 or 0 for the boolean texts of UPnP, -1 for anything else.
int ParseBool(const std::string &text) {
    for (const char *t : {"1", "true", "yes"}) {
        if (strcasecmp(text.c_str(), t) == 0) {
            return 1;
        }
    }
    for (const char *f : {"0", "false", "no"}) {
        if (strcasecmp(text.c_str(), f) == 0) {
            return 0;
        }
    }
    return -1;
}

void SetMute(UpnpActionRequest *req, const char *name) {
    bool present = false;
    int mute = ParseBool(ArgText(req, "DesiredMute", &present));
    if (!present || mute < 0) {
        Refuse(req, UPNP_SOAP_E_INVALID_ARGS, "Invalid Args");
        return;
    }
    int volume;
    {
        std::lock_guard<std::mutex> lock(g_mute_lock);
        if (mute && !g_muted) {
            g_unmuted_volume = render_player_volget();
            orvan_volume_set(0, MUSIC_VOLUME);
        } else if (!mute && g_muted) {
            orvan_volume_set(g_unmuted_volume, MUSIC_VOLUME);
        }
        g_muted = mute;
        volume = g_muted ? g_unmuted_volume : render_player_volget();
    }
    Answer(req, name, kRenderingControlType, nullptr, 0);
    AudioDeviceRendererNotify(volume, mute, nullptr);
}

void SelectPreset(UpnpActionRequest *req, const char *name) {
    bool present = false;
    std::string preset = ArgText(req, "PresetName", &present);
    if (!present) {
        Refuse(req, UPNP_SOAP_E_INVALID_ARGS, "Invalid Args");
    } else if (preset != "FactoryDefaults") {
        Refuse(req, 701, "Invalid Name");
    } else {
        Answer(req, name, kRenderingControlType, nullptr, 0);
        ApplyVolume(FactoryVolume());
    }
}

std::string Count() {
    char *c = GetTrackMetaData(-1, nullptr);
    std::string out = c ? c : "0";
    free(c);
    return out;
}

}  // namespace
}  // namespace render

using namespace render;

extern "C" {

int renderingcontrol_action(const char *name, UpnpActionRequest *req) {
    if (strcmp(name, "GetMute") == 0) {
        bool muted;
        CurrentVolume(&muted);
        const char *out[] = {"Channel", "Master", "CurrentMute", muted ? "1" : "0"};
        Answer(req, name, kRenderingControlType, out, 2);
    } else if (strcmp(name, "SetMute") == 0) {
        SetMute(req, name);
    } else if (strcmp(name, "GetVolume") == 0) {
        std::string v = std::to_string(CurrentVolume());
        const char *out[] = {"CurrentVolume", v.c_str()};
        Answer(req, name, kRenderingControlType, out, 1);
    } else if (strcmp(name, "SetVolume") == 0) {
        bool present = false;
        std::string desired = ArgText(req, "DesiredVolume", &present);
        ArgText(req, "Channel");
        int volume = present ? ParseInt(desired.c_str(), 0) : 20;
        const char *out[] = {"Volume", desired.c_str()};
        Answer(req, name, kRenderingControlType, out, 1);
        ApplyVolume(volume);
    } else if (strcmp(name, "ListPresets") == 0) {
        const char *out[] = {"CurrentPresetNameList", "FactoryDefaults"};
        Answer(req, name, kRenderingControlType, out, 1);
    } else if (strcmp(name, "SelectPreset") == 0) {
        SelectPreset(req, name);
    } else if (strcmp(name, "SetCustomerCommand") == 0) {
        RLOG("Receive customer command.\n");
        Answer(req, name, kRenderingControlType, nullptr, 0);
    } else {
        Fallback(g_rc_fallback, name, req);
    }
    return 0;
}

int connectionmanager_action(const char *name, UpnpActionRequest *req) {
    if (strcmp(name, "GetProtocolInfo") == 0) {
        std::string sink = SinkProtocolInfo();
        const char *out[] = {"Source", "", "Sink", sink.c_str()};
        Answer(req, name, kConnectionManagerType, out, 2);
    } else if (strcmp(name, "PrepareForConnection") == 0) {
        const char *out[] = {"ConnectionID", "0", "AVTransportID", "0", "RcsID", "0"};
        Answer(req, name, kConnectionManagerType, out, 3);
    } else if (strcmp(name, "GetCurrentConnectionIDs") == 0) {
        const char *out[] = {"ConnectionIDs", "0"};
        Answer(req, name, kConnectionManagerType, out, 1);
    } else if (strcmp(name, "GetCurrentConnectionInfo") == 0) {
        const char *out[] = {"RcsID",
                             "0",
                             "AVTransportID",
                             "0",
                             "ProtocolInfo",
                             "",
                             "PeerConnectionManager",
                             "",
                             "PeerConnectionID",
                             "-1",
                             "Direction",
                             "Input",
                             "Status",
                             "OK"};
        Answer(req, name, kConnectionManagerType, out, 7);
    } else {
        Fallback(g_cm_fallback, name, req);
    }
    return 0;
}

int qplay_action(const char *name, UpnpActionRequest *req) {
    if (strcmp(name, "QPlayAuth") == 0) {
        std::string seed = ArgText(req, "Seed");
        std::string mid = Setting("MID", "mid");
        std::string did = Setting("DID", "did");
        std::string psk = Setting("PSK", kDefaultPsk);
        if (psk.size() > kPskMax) {
            psk.resize(kPskMax);
        }
        std::string code = Md5Hex(seed + psk);
        const char *out[] = {"Code", code.c_str(), "MID", mid.c_str(), "DID", did.c_str()};
        Answer(req, name, kQPlayType, out, 3);
    } else if (strcmp(name, "InsertTracks") == 0 || strcmp(name, "RemoveTracks") == 0) {
        // Accepted without effect.
    } else if (strcmp(name, "GetTracksInfo") == 0) {
        char *text = render_qplay_tracks_text();
        const char *out[] = {"TracksMetaData", text ? text : ""};
        Answer(req, name, kQPlayType, out, 1);
        free(text);
    } else if (strcmp(name, "SetTracksInfo") == 0) {
        int start = ParseInt(ArgText(req, "StartingIndex").c_str(), 0);
        int next = ParseInt(ArgText(req, "NextIndex").c_str(), 0);
        bool present = false;
        std::string tracks = ArgText(req, "TracksMetaData", &present);
        int n = render_qplay_set_tracks(start, next, present ? tracks.c_str() : nullptr);
        std::string count = std::to_string(n);
        const char *out[] = {"NumberOfSuccess", count.c_str()};
        Answer(req, name, kQPlayType, out, 1);
    } else if (strcmp(name, "GetTracksCount") == 0) {
        std::string count = Count();
        const char *out[] = {"NrTracks", count.c_str()};
        Answer(req, name, kQPlayType, out, 1);
    } else if (strcmp(name, "GetMaxTracks") == 0) {
        const char *out[] = {"MaxTracks", "100"};
        Answer(req, name, kQPlayType, out, 1);
    }
    return 0;
}

int AudioDeviceRendererNotify(int volume, int mute, const UpnpSubscriptionRequest *subscription) {
    // "Master", as the service's channel is named everywhere else.
    std::string body =
        "<Event xmlns=\"urn:schemas-upnp-org:metadata-1-0/RCS/\">"
        "<InstanceID val=\"0\"><Volume channel=\"Master\" val=\"" +
        std::to_string(volume) + "\"/>";
    if (mute >= 0) {
        body += "<Mute channel=\"Master\" val=\"" + std::string(mute ? "1" : "0") + "\"/>";
    }
    body += "</InstanceID></Event>";
    return SendProperty(kRenderingControlId, "LastChange", body, subscription);
}

int notify_volume_change(int volume, const UpnpSubscriptionRequest *subscription) {
    return AudioDeviceRendererNotify(volume, -1, subscription);
}

int render_volume_set(int volume) {
    return ApplyVolume(volume);
}

int render_volume_subscribed(const UpnpSubscriptionRequest *subscription) {
    bool muted;
    int volume = CurrentVolume(&muted);
    return AudioDeviceRendererNotify(volume, muted ? 1 : 0, subscription);
}

int render_volume_current(void) {
    return CurrentVolume();
}

int AudioDeviceConnectionManager(const UpnpSubscriptionRequest *subscription) {
    return SendProperty(kConnectionManagerId, "SinkProtocolInfo", SinkProtocolInfo(), subscription);
}

}  // extern "C"
