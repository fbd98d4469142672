// Local stream throughput: 64 KiB blocks pushed through the server into an
// owner's buffer (request, data, reply per block), against the limit: the
// same bytes written over a plain Unix-domain socket and read into a buffer
// of the same size. The "ratio" counter is stream / plain.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "libs/pipestream/pipestream.h"

namespace {

const size_t kBlock = 64 * 1024;
const size_t kTotal = 512u * 1024 * 1024;

bool WriteAll(int fd, const void *p, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t r = send(fd, static_cast<const char *>(p) + done, n - done, MSG_NOSIGNAL);
        if (r <= 0)
            return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

bool ReadAll(int fd, void *p, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t r = recv(fd, static_cast<char *>(p) + done, n - done, 0);
        if (r <= 0)
            return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

int Connect(const std::string &path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof(a.sun_path), "%s", path.c_str());
    for (int i = 0; i < 100; i++) {
        if (connect(fd, reinterpret_cast<struct sockaddr *>(&a), sizeof(a)) == 0)
            return fd;
        usleep(10 * 1000);
    }
    close(fd);
    return -1;
}

std::vector<char> owner_buffer(kBlock);

int GetBuffer(lostream_buffer *b, void *) {
    b->addr = owner_buffer.data();
    b->granted = static_cast<int32_t>(kBlock);
    return 0;
}

std::string TempPath(const char *name) {
    return std::string("/tmp/bench_pipestream_") + std::to_string(getpid()) + "_" + name;
}

// in_flight: blocks sent before the first reply is read (1: lock step).
double StreamSeconds(const std::vector<char> &block, int in_flight) {
    std::string path = TempPath("stream.sock");
    lostream *s = orvan_local_stream_create(path.c_str(), static_cast<int32_t>(kBlock));
    lostream_callbacks cb = {nullptr, GetBuffer, nullptr, nullptr, nullptr};
    if (!s || orvan_local_stream_init(s, &cb, nullptr) != 0)
        return -1;
    int fd = Connect(path);
    double seconds = -1;
    if (fd >= 0) {
        auto t0 = std::chrono::steady_clock::now();
        bool ok = true;
        const size_t blocks = kTotal / kBlock;
        size_t sent = 0;
        for (size_t got = 0; ok && got < blocks; got++) {
            for (; ok && sent < blocks && sent - got < static_cast<size_t>(in_flight); sent++) {
                lostream_header h = {};
                h.head.type = LOSTREAM_STREAM;
                h.stream.stream_length = static_cast<int32_t>(kBlock);
                ok = WriteAll(fd, &h, 8) && WriteAll(fd, block.data(), kBlock);
            }
            lostream_header r = {};
            ok = ok && ReadAll(fd, &r, 8) && r.stream.stream_length == static_cast<int32_t>(kBlock);
        }
        if (ok) {
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
        close(fd);
    }
    orvan_local_stream_uninit(s);
    orvan_local_stream_release(s);
    return seconds;
}

double PlainSeconds(const std::vector<char> &block) {
    std::string path = TempPath("plain.sock");
    unlink(path.c_str());
    int lfd = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof(a.sun_path), "%s", path.c_str());
    if (bind(lfd, reinterpret_cast<struct sockaddr *>(&a), sizeof(a)) != 0 || listen(lfd, 1) != 0) {
        close(lfd);
        return -1;
    }
    std::thread reader([lfd] {
        int c = accept(lfd, nullptr, nullptr);
        std::vector<char> buf(kBlock);
        for (size_t got = 0; got < kTotal; got += kBlock) {
            if (!ReadAll(c, buf.data(), kBlock))
                break;
        }
        close(c);
    });
    int fd = Connect(path);
    auto t0 = std::chrono::steady_clock::now();
    for (size_t sent = 0; fd >= 0 && sent < kTotal; sent += kBlock) {
        if (!WriteAll(fd, block.data(), kBlock))
            break;
    }
    close(fd);
    reader.join();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    close(lfd);
    unlink(path.c_str());
    return seconds;
}

void Stream64K(benchmark::State &state) {
    std::vector<char> block(kBlock, 'a');
    double stream = 0, plain = 0;
    for (auto _ : state) {
        double s = StreamSeconds(block, static_cast<int>(state.range(0))), p = PlainSeconds(block);
        if (s < 0 || p < 0) {
            state.SkipWithError("transfer failed");
            return;
        }
        stream += s;
        plain += p;
    }
    double mb = static_cast<double>(kTotal) * static_cast<double>(state.iterations()) / 1e6;
    state.counters["stream_MBps"] = mb / stream;
    state.counters["plain_MBps"] = mb / plain;
    state.counters["ratio"] = plain / stream;
}

BENCHMARK(Stream64K)
    ->ArgName("in_flight")
    ->Arg(1)
    ->Arg(2)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
