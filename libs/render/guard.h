// The guard in front of the UPnP stack's HTTP server. The stack of the
// device takes any request and any event callback, and its few worker
// threads wait on every slow peer; the guard stands between the network and
// the stack so that the stack only ever sees whole, checked requests:
// - it takes over the stack's listening sockets (the stack then listens on
//   the loopback address, and only the guard connects to it), so the
//   advertised address and port stay as they are;
// - a request must arrive whole within a few seconds, and a client that
//   holds its request open is cut off without holding a stack thread;
// - the Host field must name the address the request arrived on, or the
//   request is refused with 412 (DNS rebinding);
// - a SUBSCRIBE may name callbacks on the device's own network only (the
//   networks of the interface, or the subscriber's own address), else 412;
//   accepted callbacks go through the event relay (guard_relay.h).
// Its state belongs to its own thread; the peer map has a lock of its own.
#ifndef LIBS_RENDER_GUARD_H
#define LIBS_RENDER_GUARD_H

#include <sys/socket.h>
#include <sys/types.h>

#include <vector>

namespace render {
namespace guard {

// A listening TCP socket of the process.
struct Listener {
    int fd;
    ino_t inode;
};
std::vector<Listener> Listeners();

// Puts the guard in front of the stack just started on the interface
// ifname: its HTTP sockets are the listening sockets that are not among
// those before its start. 0, or -1 (the stack's sockets may be left
// unreachable then).
int Start(const char *ifname, const std::vector<Listener> &before);

// Stops the guard; after the stack finished, which closes the sockets it
// was given.
void Stop();

// The address of the control point behind a connection that the stack
// accepted from the guard, written over *addr; other addresses stay.
void RealPeer(sockaddr_storage *addr);

}  // namespace guard
}  // namespace render

#endif
