// Switches of the network audio services (renderer and AirPlay receiver),
// which run only while the network view is open.
#ifndef JUKEBOX_NETSERVICE_H
#define JUKEBOX_NETSERVICE_H

extern bool dmr_started;
extern bool tdlna_started;
extern bool tair_started;
extern bool tbt_started;
extern int net_service_status;

void net_server_start();
void net_server_stop();

#endif
