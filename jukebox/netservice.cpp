#include "jukebox/netservice.h"

bool dmr_started = false;
bool tdlna_started = false;
bool tair_started = false;
bool tbt_started = false;
int net_service_status = 0;

// The renderer and the receiver switches join these as those services land;
// until then only the switch state is kept.
void net_server_start() {
    net_service_status = 1;
}

void net_server_stop() {
    tdlna_started = false;
    tair_started = false;
    net_service_status = 0;
}
