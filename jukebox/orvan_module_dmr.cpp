#include "jukebox/orvan_module_dmr.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "jukebox/mediaplay.h"
#include "platform/ini.h"

bool dmr_started = false;

namespace {

constexpr const char *kDefaultName = "QX-R58";

// Copies src into dst (size bytes), cut to fit.
void CopyCut(char *dst, size_t size, const char *src) {
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

}  // namespace

// Unknown actions are only reported; the library answers the control point.
void AVTransportAction_callback(const char *action, UpnpActionRequest *) {
    printf("Not support AVTransportAction: %s\n", action);
}

void ConnectionManagerAction_callback(const char *action, UpnpActionRequest *) {
    printf("Not support ConnectionManagerAction: %s\n", action);
}

void RenderingControlAction_callback(const char *action, UpnpActionRequest *) {
    printf("Not support RenderingControlAction: %s\n", action);
}

void dmr_start() {
    if (dmr_started) {
        orvan_render_terminate_fast();
        dmr_started = false;
    }

    char value[ORVAN_INI_VALUE_MAX + 1];
    char name[64];
    bool ok = orvan_ini_getkey(kSystemIni, "machname", "names", value) == 0;
    if (!ok)
        printf("failed to parse /usr/data/system.ini, get machname on bt error.\n");
    CopyCut(name, sizeof name, ok && value[0] ? value : kDefaultName);

    render_device_info_t info;
    memset(&info, 0, sizeof info);
    info.friendlyName = name;

    if (orvan_render_action_callback(AVTransportAction_callback, ConnectionManagerAction_callback,
                                     RenderingControlAction_callback) != 0)
        printf("[warning] register render action callback failed.\n");

    if (orvan_render_start(&info) != 0) {
        // The interface may be coming up just now: give it a second.
        sleep(1);
        if (orvan_render_start(&info) != 0) {
            printf("start render service failed.........................\n");
            return;
        }
    }
    dmr_started = true;
}

bool dmr_is_started() {
    return dmr_started;
}
