// The renderer's layer over the UPnP stack: start and finish, the refresh of
// the stack's address, the automatic advertisement, and the callback that
// also handles the unsubscribe notification of stacks that deliver one.
#ifndef LIBS_RENDER_STACK_H
#define LIBS_RENDER_STACK_H

#include "upnp.h"

namespace render {
namespace stack {

// Event type of an unsubscribe notification: one past the stack's last
// standard type, with the subscription's UpnpSubscriptionRequest.
constexpr int kUnsubscribeEvent = 15;
static_assert(kUnsubscribeEvent == UPNP_EVENT_SUBSCRIPTION_EXPIRED + 1,
              "unsubscribe notification follows the stack's own event types");

// Starts the stack on "wlan0" (ip null) or on the interface holding ip, with
// the web server serving web_root. The interface must have an IPv4 address:
// it is checked first, since a failed stack start cannot be undone.
int Init(const char *ip, unsigned short port, const char *web_root);

// Finishes the stack if it is up.
void Finish();

// Moves the stack to the new address ip of "wlan0": finish, start again on
// the interface, web server root set again. The caller registers the device
// again with the same record, so it keeps its UDN.
int RefreshIpAddress(const char *ip);

// Advertises the device now and again on the stack's timer before the
// advertisement expires (expiry in seconds), the repeats paced by
// ssdp_pace.h.
int AutoAdvertise(UpnpDevice_Handle handle, int expiry);

// The device callback: actions, subscriptions and unsubscriptions.
int DeviceCallback(Upnp_EventType type, const void *event);

}  // namespace stack
}  // namespace render

#endif
