// Requests of a local stream client, as any process on the device may send
// them, through the listener's request handling and into owner buffers.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fuzzer/FuzzedDataProvider.h>

#include "libs/pipestream/pipestream_internal.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

// The owner: buffers of a fuzzed size, each exactly as large as it grants.
struct Owner {
    int32_t cap;
    char *last;
};

int GetBuffer(lostream_buffer *b, void *param) {
    Owner *o = static_cast<Owner *>(param);
    free(o->last);
    b->granted = b->expected < o->cap ? b->expected : o->cap;
    o->last = static_cast<char *>(malloc(static_cast<size_t>(b->granted)));
    b->addr = o->last;
    return 0;
}

int Space(lostream_header *h, void *) {
    h->o_space.space = 1 << 30;
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    Owner owner = {in.ConsumeIntegralInRange<int32_t>(1, 5000), nullptr};
    int32_t buffer_size = in.ConsumeIntegral<int32_t>();
    std::string requests = in.ConsumeRemainingBytesAsString();
    int sv[2], quit[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0 || pipe(quit) != 0) {
        abort();
    }
    int buf = 1 << 20;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &buf, sizeof buf);
    setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &buf, sizeof buf);
    if (!requests.empty() &&
        send(sv[0], requests.data(), requests.size(), 0) != static_cast<ssize_t>(requests.size())) {
        abort();
    }
    shutdown(sv[0], SHUT_WR);
    lostream s;
    memset(&s, 0, sizeof s);
    s.listen_fd = -1;
    s.buffer_size = buffer_size;
    s.client_fd = sv[1];
    s.quit_pipe[0] = quit[0];
    s.quit_pipe[1] = quit[1];
    s.callbacks.get_buffer = GetBuffer;
    s.callbacks.o_space = Space;
    s.param = &owner;
    while (pipestream::handle_request(&s) == pipestream::kOk) {
    }
    free(owner.last);
    close(sv[0]);
    close(sv[1]);
    close(quit[0]);
    close(quit[1]);
    return 0;
}
