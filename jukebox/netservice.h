// Switches of the network audio services (renderer and AirPlay receiver),
// which run only while the network view is open.
#ifndef JUKEBOX_NETSERVICE_H
#define JUKEBOX_NETSERVICE_H

#include "jukebox/orvan_module_airplay.h"
#include "jukebox/orvan_module_dmr.h"

extern bool tdlna_started;      // the renderer counts as running
extern bool tair_started;       // the receiver was started and not shut down
extern bool tbt_started;        // the Bluetooth sink runs
extern int net_service_status;  // 1 while the network services are on

// Renderer: refreshed when it was started before, else started.
void dmr_service_start();
// Renderer withdrawn from the network; its UPnP stack stays up.
void dmr_service_stop();
void airplay_service_start();
void airplay_service_stop();
void net_server_start();
void net_server_stop();

#endif
