// The listener's request handling, for the fuzz target. Not part of the
// public interface.
#ifndef LIBS_PIPESTREAM_PIPESTREAM_INTERNAL_H
#define LIBS_PIPESTREAM_PIPESTREAM_INTERNAL_H

#include "libs/pipestream/pipestream.h"

namespace pipestream {

enum Result {
    kOk,     // request served, the client stays
    kStop,   // the client said stop
    kGone,   // the client went away or misbehaved
    kError,  // a reply or buffer failed: the listener ends
    kQuit,   // uninit asked the listener to end
};

// Reads one request of the client on s->client_fd and answers it.
Result handle_request(lostream *s);

}  // namespace pipestream

#endif
