#include "jukebox/netservice.h"

bool tdlna_started = false;
bool tair_started = false;
bool tbt_started = false;
int net_service_status = 0;

void dmr_service_start() {
    if (dmr_is_started())
        orvan_render_refresh();
    else
        dmr_start();
    tdlna_started = dmr_is_started();
}

void dmr_service_stop() {
    orvan_render_terminate_fast();
    tdlna_started = false;
}

void airplay_service_start() {
    if (tair_started)
        airplay_service_stop();
    orvan_airplay_start_service();
    // Flagged even when the start failed: the shutdown then finds nobody.
    tair_started = true;
}

void airplay_service_stop() {
    if (tair_started) {
        orvan_airplay_shutdown();
        tair_started = false;
    }
}

void net_server_start() {
    net_service_status = 1;
    dmr_service_start();
    airplay_service_start();
}

void net_server_stop() {
    dmr_service_stop();
    airplay_service_stop();
    net_service_status = 0;
}
