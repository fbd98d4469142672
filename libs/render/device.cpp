// The renderer device: record, description document, start, refresh and
// shutdown, the dispatch of the stack's callbacks, connect/disconnect events.
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "platform/event.h"
#include "libs/render/guard.h"
#include "libs/render/render_internal.h"
#include "libs/render/stack.h"
#include "libs/statusmem/statusmem.h"
#include "platform/ini.h"
#include "platform/util.h"
#include "upnptools.h"

namespace render {

std::atomic<int> g_device_handle{-1};
std::atomic<render_action_callback_t> g_av_fallback{nullptr};
std::atomic<render_action_callback_t> g_cm_fallback{nullptr};
std::atomic<render_action_callback_t> g_rc_fallback{nullptr};

namespace {

constexpr const char *kMakerURL = "http://www.kestrel-audio.example/";
constexpr const char *kFallbackUuid = "Kestrel0-7afd-413b-88b5-cf1b04079a0e";
constexpr int kAdvertiseExpiry = 66;
constexpr useconds_t kInitialEventDelayUs = 300 * 1000;

std::mutex g_device_lock;
render_device *g_device = nullptr;
std::mutex g_subscription_lock;
std::atomic<int> g_connections{0};
bool g_player_ready = false;

char *DupOr(const char *given, const char *fallback) {
    return strdup(given ? given : fallback);
}

// The MAC address of the interface as twelve hex digits, or twelve "f".
std::string MacText() {
    char mac[MAC_ADDR_STR_LEN] = {0};
    if (get_mac_addr(kInterface, mac, MAC_ADDR_PLAIN) != 0 || strlen(mac) != 12) {
        return "ffffffffffff";
    }
    return mac;
}

// The stored device uuid; generated from the MAC address and stored when
// missing, so that it survives a later change of the interface.
std::string DeviceUuid() {
    char value[ORVAN_INI_VALUE_MAX + 1] = {0};
    if (orvan_ini_getkey(kRenderIni, "render", "uuid", value) == 0 && value[0] != '\0') {
        return value;
    }
    RLOG("uuid not found, generate uuid\n");
    std::string uuid = MacText();
    if (uuid.empty()) {
        return kFallbackUuid;
    }
    if (orvan_ini_setkey(kRenderIni, "render", "uuid", uuid.c_str()) != 0) {
        RLOG("store uuid to %s failed.\n", kRenderIni);
    }
    return uuid;
}

void FreeDevice(render_device *d) {
    if (!d) {
        return;
    }
    char **fields[] = {
        &d->friendlyName, &d->manufacturer, &d->manufacturerURL, &d->modelDescription,
        &d->modelName,    &d->modelNumber,  &d->modelURL,        &d->serialNumber,
        &d->UPC,          &d->UDN};
    for (char **f : fields) {
        free(*f);
    }
    free(d);
}

void Element(std::string &out, const char *name, const char *text) {
    out += "<";
    out += name;
    out += ">";
    out += XmlEscape(text);
    out += "</";
    out += name;
    out += ">";
}

void Service(std::string &out, const char *type, const char *id, const char *name) {
    out += "<service><serviceType>";
    out += type;
    out += "</serviceType><serviceId>";
    out += id;
    out += "</serviceId><controlURL>/MediaRenderer/";
    out += name;
    out += "/Control</controlURL><eventSubURL>/MediaRenderer/";
    out += name;
    out += "/Event</eventSubURL><SCPDURL>/";
    out += name;
    out += ".xml</SCPDURL></service>";
}

void SetRegistry(int status) {
    if (share_mem_init() != 0 || share_mem_set(RENDER_DOMAIN, status) != 0) {
        RLOG("share_mem_set failure.\n");
    }
}

// Registers the record as root device and starts its advertisement.
int RegisterAndAdvertise() {
    char *desc = create_description();
    if (!desc) {
        return UPNP_E_OUTOF_MEMORY;
    }
    UpnpDevice_Handle handle = -1;
    int ret = UpnpRegisterRootDevice2(
        UPNPREG_BUF_DESC, desc, strlen(desc), 1,
        [](Upnp_EventType type, const void *event, void *) {
            return stack::DeviceCallback(type, event);
        },
        nullptr, &handle);
    free(desc);
    if (ret != UPNP_E_SUCCESS) {
        RLOG("UpnpRegisterRootDevice2() Error: %s\n", UpnpGetErrorMessage(ret));
        return ret;
    }
    g_device_handle = handle;
    ret = stack::AutoAdvertise(handle, kAdvertiseExpiry);
    if (ret != UPNP_E_SUCCESS) {
        RLOG("UpnpSendAdvertisement() Error: %s\n", UpnpGetErrorMessage(ret));
        UpnpUnRegisterRootDevice(handle);
        g_device_handle = -1;
        return ret;
    }
    RLOG("upnp response is %s\n", UpnpGetErrorMessage(ret));
    return UPNP_E_SUCCESS;
}

void Unregister() {
    int handle = g_device_handle.exchange(-1);
    if (handle >= 0) {
        UpnpUnRegisterRootDevice(handle);
    }
}

}  // namespace

std::string DeviceUDN() {
    std::lock_guard<std::mutex> lock(g_device_lock);
    return g_device && g_device->UDN ? g_device->UDN : "";
}

int SendEvent(const char *type) {
    orvan_event ev;
    memset(&ev, 0, sizeof ev);
    ev.type = EVENT_MISC;
    snprintf(ev.event.misc.name, sizeof ev.event.misc.name, "%s", kEventName);
    snprintf(ev.event.misc.type, sizeof ev.event.misc.type, "%s", type);
    if (orvan_event_send(ev) != 0) {
        RLOG("Send render event failure\n");
        return -1;
    }
    return 0;
}

int SendProperty(const char *service_id, const char *name, const std::string &value,
                 const UpnpSubscriptionRequest *subscription) {
    int handle = g_device_handle;
    std::string udn = DeviceUDN();
    if (handle < 0 || udn.empty()) {
        return -1;
    }
    IXML_Document *props = nullptr;
    if (UpnpAddToPropertySet(&props, name, value.c_str()) != UPNP_E_SUCCESS) {
        return -1;
    }
    int ret;
    if (subscription) {
        ret = UpnpAcceptSubscriptionExt(handle, udn.c_str(), service_id, props,
                                        UpnpSubscriptionRequest_get_SID_cstr(subscription));
    } else {
        ret = UpnpNotifyExt(handle, udn.c_str(), service_id, props);
    }
    ixmlDocument_free(props);
    return ret == UPNP_E_SUCCESS ? 0 : -1;
}

namespace stack {

// Dispatch of the stack's callbacks (registered with the root device).
int DeviceCallback(Upnp_EventType type, const void *event) {
    switch (static_cast<int>(type)) {
        case UPNP_CONTROL_ACTION_REQUEST: {
            auto *req = static_cast<UpnpActionRequest *>(const_cast<void *>(event));
            const char *service = UpnpActionRequest_get_ServiceID_cstr(req);
            const char *action = UpnpActionRequest_get_ActionName_cstr(req);
            if (!service || !action) {
                break;
            }
            sockaddr_storage peer = *UpnpActionRequest_get_CtrlPtIPAddr(req);
            guard::RealPeer(&peer);
            UpnpActionRequest_set_CtrlPtIPAddr(req, &peer);
            if (strcmp(service, kConnectionManagerId) == 0) {
                connectionmanager_action(action, req);
            } else if (strcmp(service, kRenderingControlId) == 0) {
                renderingcontrol_action(action, req);
            } else if (strcmp(service, kAVTransportId) == 0) {
                avtransport_action(action, req);
            } else if (strcmp(service, kQPlayId) == 0) {
                qplay_action(action, req);
            }
            break;
        }
        case UPNP_EVENT_SUBSCRIPTION_REQUEST: {
            auto *sub = static_cast<const UpnpSubscriptionRequest *>(event);
            const char *service = UpnpSubscriptionRequest_get_ServiceId_cstr(sub);
            if (!service) {
                break;
            }
            // The stack has sent its answer to the SUBSCRIBE before it calls
            // here, and the initial event goes out at once on another
            // connection. A control point that meets the event before the
            // answer does not know the SID yet and refuses it (412), and the
            // stack then drops the subscription: seen with GUPnP on a busy
            // machine. The answer is given a head start.
            usleep(kInitialEventDelayUs);
            std::lock_guard<std::mutex> lock(g_subscription_lock);
            if (strcmp(service, kConnectionManagerId) == 0) {
                AudioDeviceConnectionManager(sub);
            } else if (strcmp(service, kRenderingControlId) == 0) {
                render_volume_subscribed(sub);
                g_connections++;
                SendEvent("connected");
            } else if (strcmp(service, kAVTransportId) == 0) {
                static const char *const kInitial[] = {"STOPPED", "TRANSITIONING", "PLAYING",
                                                       "PAUSED_PLAYBACK", "STOPPED"};
                int status = render_player_getstatus();
                AudioDeviceInitNotify(
                    status >= 0 && status <= PLAYER_STOPPED ? kInitial[status] : "STOPPED", sub);
            }
            break;
        }
        case kUnsubscribeEvent: {
            // A stack that reports unsubscriptions passes the subscription's
            // record; stock stacks never deliver this type.
            auto *sub = static_cast<const UpnpSubscriptionRequest *>(event);
            const char *service = sub ? UpnpSubscriptionRequest_get_ServiceId_cstr(sub) : nullptr;
            std::lock_guard<std::mutex> lock(g_subscription_lock);
            if (service && strcmp(service, kRenderingControlId) == 0) {
                SendEvent("disconnected");
            }
            break;
        }
        default:
            break;
    }
    return 0;
}

}  // namespace stack

}  // namespace render

using namespace render;

extern "C" {

int create_device(render_device_info_t *info) {
    render_device_info_t none;
    memset(&none, 0, sizeof none);
    if (!info) {
        info = &none;
    }
    std::string name;
    if (!info->friendlyName) {
        name = "Harmovista-" + MacText();
        name.resize(18);
    }
    std::string udn;
    if (!info->UDN) {
        udn = "uuid:velmarind-" + DeviceUuid() + "_MR";
    }
    auto *d = static_cast<render_device *>(calloc(1, sizeof(render_device)));
    if (d) {
        d->friendlyName = DupOr(info->friendlyName, name.c_str());
        d->manufacturer = DupOr(info->manufacturer, "Kestrel");
        d->manufacturerURL = DupOr(info->manufacturerURL, kMakerURL);
        d->modelDescription = DupOr(info->modelDescription, "dlna render supported by Kestrel");
        d->modelName = DupOr(info->modelName, "orvan");
        d->modelNumber = DupOr(info->modelNumber, "001");
        d->modelURL = DupOr(info->modelURL, kMakerURL);
        d->serialNumber = DupOr(info->serialNumber, "001");
        d->UPC = DupOr(info->UPC, "001");
        d->UDN = DupOr(info->UDN, udn.c_str());
    }
    if (!d || !d->friendlyName || !d->manufacturer || !d->manufacturerURL || !d->modelDescription ||
        !d->modelName || !d->modelNumber || !d->modelURL || !d->serialNumber || !d->UPC ||
        !d->UDN) {
        RLOG("Alloc memory for render device error: %s.\n", strerror(ENOMEM));
        FreeDevice(d);
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_device_lock);
    FreeDevice(g_device);
    g_device = d;
    return 0;
}

void destory_device(void) {
    std::lock_guard<std::mutex> lock(g_device_lock);
    FreeDevice(g_device);
    g_device = nullptr;
}

char *create_description(void) {
    std::lock_guard<std::mutex> lock(g_device_lock);
    if (!g_device) {
        return nullptr;
    }
    const render_device *d = g_device;
    std::string out;
    out.reserve(2048);
    out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    out +=
        "<root xmlns=\"urn:schemas-upnp-org:device-1-0\" "
        "xmlns:dlna=\"urn:schemas-dlna-org:device-1-0\">";
    out += "<specVersion><major>1</major><minor>0</minor></specVersion>";
    out += "<device><deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType>";
    Element(out, "friendlyName", d->friendlyName);
    Element(out, "manufacturer", d->manufacturer);
    out +=
        "<qq:X_QPlay_SoftwareCapability xmlns:qq=\"http://www.tencent.com\">QPlay:2"
        "</qq:X_QPlay_SoftwareCapability>";
    Element(out, "manufacturerURL", d->manufacturerURL);
    Element(out, "modelDescription", d->modelDescription);
    Element(out, "modelName", d->modelName);
    Element(out, "modelNumber", d->modelNumber);
    Element(out, "modelURL", d->modelURL);
    Element(out, "serialNumber", d->serialNumber);
    Element(out, "UPC", d->UPC);
    Element(out, "UDN", d->UDN);
    out +=
        "<dlna:X_DLNADOC xmlns:dlna=\"urn:schemas-dlna-org:device-1-0\">DMR-1.50"
        "</dlna:X_DLNADOC>";
    out += "<serviceList>";
    Service(out, kRenderingControlType, kRenderingControlId, "RenderingControl");
    Service(out, kConnectionManagerType, kConnectionManagerId, "ConnectionManager");
    Service(out, kAVTransportType, kAVTransportId, "AVTransport");
    Service(out, kQPlayType, kQPlayId, "QPlay");
    out += "</serviceList></device></root>";
    return strdup(out.c_str());
}

int render_device_start(const char *ip, unsigned short port, const char *web_root,
                        render_device_info_t *info) {
    int ret = stack::Init(ip, port, web_root);
    if (ret == UPNP_E_SUCCESS) {
        destory_device();
        ret = create_device(info) == 0 ? RegisterAndAdvertise() : UPNP_E_OUTOF_MEMORY;
    }
    if (ret != UPNP_E_SUCCESS) {
        stack::Finish();
        destory_device();
    }
    return ret;
}

int render_device_refresh(void) {
    char ip[IP_ADDR_STR_LEN] = {0};
    if (get_ip_addr(kInterface, ip, sizeof ip) != 0) {
        return -1;
    }
    Unregister();
    if (stack::RefreshIpAddress(ip) != UPNP_E_SUCCESS) {
        RLOG("refresh ipaddr fail.\n");
        return -1;
    }
    return RegisterAndAdvertise();
}

int render_device_callback(render_action_callback_t av, render_action_callback_t cm,
                           render_action_callback_t rc) {
    g_av_fallback = av;
    g_cm_fallback = cm;
    g_rc_fallback = rc;
    return 0;
}

int orvan_render_start(render_device_info_t *info) {
    if (!info) {
        RLOG("device is NULL, dlna disabled...\n");
        return -1;
    }
    if (render_device_start(nullptr, 0, kWebRoot, info) != UPNP_E_SUCCESS) {
        orvan_render_terminate();
        return -1;
    }
    SetRegistry(STATUS_RUNNING);
    if (render_player_init() != 0) {
        RLOG("init render player failed.\n");
        orvan_render_terminate();
        return -1;
    }
    g_player_ready = true;
    return 0;
}

int orvan_render_terminate(void) {
    render_player_stop();
    render_player_uninit();
    g_player_ready = false;
    g_device_handle = -1;
    stack::Finish();
    for (int i = g_connections; i > 0; i--) {
        SendEvent("disconnected");
    }
    SetRegistry(STATUS_RUNNING);
    freetrackinfo();
    destory_device();
    return 0;
}

int orvan_render_terminate_fast(void) {
    Unregister();
    render_player_stop();
    freetrackinfo();
    return 0;
}

int orvan_render_refresh(void) {
    return render_device_refresh();
}

int orvan_render_action_callback(render_action_callback_t av, render_action_callback_t cm,
                                 render_action_callback_t rc) {
    return render_device_callback(av, cm, rc);
}

int orvan_render_stop_playback(void) {
    if (render_player_stop() != 0) {
        RLOG("Error occur while stop render player!!\n");
        return -1;
    }
    for (int i = 0; i < 500; i++) {
        if (render_player_getstatus() == PLAYER_STOPPED) {
            SetRegistry(STATUS_RUNNING);
            return 0;
        }
        usleep(10 * 1000);
    }
    RLOG("waiting for stopped status timeout.\n");
    return -1;
}

int orvan_render_prev_song(void) {
    return 0;
}

int orvan_render_next_song(void) {
    return 0;
}

control_point_info *orvan_render_get_controler(void) {
    return render::ControlPointCopy();
}

}  // extern "C"
