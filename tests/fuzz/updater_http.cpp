// The update server's HTTP response to a file download, as any server may
// send it: onto a staging file with the read-back MD5 check, or only checked.
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fuzzer/FuzzedDataProvider.h>

#include "libs/updater/internal.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    nv_file_info entry;
    memset(&entry, 0, sizeof entry);
    snprintf(entry.name, sizeof entry.name, "kernel");
    entry.size = in.ConsumeIntegralInRange<uint64_t>(0, 4096);
    entry.offset = in.ConsumeIntegralInRange<uint64_t>(0, 64);
    bool check_only = in.ConsumeBool();  // a file only looked at on the server
    std::string md5 = in.ConsumeBytesAsString(32);
    memcpy(entry.md5, md5.data(), md5.size());
    std::string response = in.ConsumeRemainingBytesAsString();

    // The staging place, long enough for the entry as the file list sizes it.
    std::string location = FuzzTempPath("stage.img");
    std::string blank(entry.offset + entry.size, '\0');
    FuzzWriteFile(location, blank.data(), blank.size());

    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) {
        abort();
    }
    int buf = 1 << 20;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &buf, sizeof buf);
    if (!response.empty() &&
        send(sv[0], response.data(), response.size(), 0) != static_cast<ssize_t>(response.size())) {
        abort();
    }
    shutdown(sv[0], SHUT_WR);
    updater::receive_to(sv[1], &entry, check_only ? nullptr : location.c_str());
    close(sv[0]);
    close(sv[1]);
    return 0;
}
