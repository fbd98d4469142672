// The renderer started under the device name, and this program's handlers for
// the UPnP actions the renderer library does not know.
#ifndef JUKEBOX_ORVAN_MODULE_DMR_H
#define JUKEBOX_ORVAN_MODULE_DMR_H

#include "libs/render/render.h"

// Set once the renderer has started; cleared only by a restart of it.
extern bool dmr_started;

// Starts the renderer (restarts it when it runs), one more try a second later
// when the first fails.
void dmr_start();
bool dmr_is_started();

void AVTransportAction_callback(const char *action, UpnpActionRequest *request);
void ConnectionManagerAction_callback(const char *action, UpnpActionRequest *request);
void RenderingControlAction_callback(const char *action, UpnpActionRequest *request);

#endif
