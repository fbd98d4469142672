// btphone: a simulated phone for the host's Bluetooth sink. It connects to
// the sink (the link becomes "connected" and is announced), streams blocks of
// generated PCM in a chosen format, prints what the sink's data callback
// made of each block, and leaves (the link becomes "disconnected").
//
//   btphone output RATE CHANNELS BITS     the sink's output format from the
//                                         next stream on
//   btphone scan                          looks for the device: "found NAME"
//   btphone play [options]                one visit of the phone
//     --name NAME        the phone's name (default "btphone")
//     --rate HZ          default 44100
//     --channels N       default 2
//     --bits N           8, 16, 24 or 32 (default 16)
//     --frames F[,F...]  frames of each block, the last repeated (default
//                        10 ms)
//     --blocks N         blocks per stream (default 10)
//     --streams N        streams one after the other (default 1)
//     --paced            in real time instead of as fast as the sink takes
//     --save FILE        the samples sent, stream after stream
//     --hold MS          stays connected this long after the streams
//
// Output of play, one line each: "connected to NAME", "stream R C B -> R C B"
// (received and configured), "block I in N out M same|own|unset", "stream
// end", "dropped" (the sink ended the link while held), "disconnected". Exit status 0; 1 when the
// sink is not there, refuses or drops the link; 2 on bad usage.
#include <fcntl.h>
#include <math.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/host/bluetooth/bluetooth_private.h"

using namespace btsink;

namespace {

int Usage() {
    fprintf(stderr,
            "usage: btphone output RATE CHANNELS BITS\n"
            "       btphone scan\n"
            "       btphone play [--name NAME] [--rate HZ] [--channels N] [--bits N]\n"
            "                    [--frames F[,F...]] [--blocks N] [--streams N] [--paced]\n"
            "                    [--save FILE] [--hold MS]\n");
    return 2;
}

bool ParseU32(const char *s, uint32_t *out) {
    char *end;
    unsigned long v = strtoul(s, &end, 10);
    if (!*s || *end || v > 0xFFFFFFFFul)
        return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

int Output(int argc, char **argv) {
    Format f;
    if (argc != 5 || !ParseU32(argv[2], &f.rate) || !ParseU32(argv[3], &f.channels) ||
        !ParseU32(argv[4], &f.bits) || !FormatValid(f))
        return Usage();
    std::string tmp = std::string(kFormatFile) + ".tmp";
    FILE *o = fopen(tmp.c_str(), "we");
    if (!o || fprintf(o, "%u %u %u\n", f.rate, f.channels, f.bits) < 0 || fclose(o) != 0 ||
        rename(tmp.c_str(), kFormatFile) != 0) {
        fprintf(stderr, "btphone: cannot write %s\n", kFormatFile);
        return 1;
    }
    return 0;
}

// A tone per channel, its phase carried from block to block.
class Tone {
  public:
    explicit Tone(const Format &f) : f_(f) {}
    void Fill(std::vector<char> *buf, uint32_t frames) {
        uint32_t bps = f_.bits / 8;
        buf->resize(static_cast<size_t>(frames) * f_.channels * bps);
        char *p = buf->data();
        double full = f_.bits == 8 ? 127.0 : ldexp(1.0, static_cast<int>(f_.bits) - 1) - 1;
        for (uint32_t i = 0; i < frames; i++, n_++) {
            for (uint32_t c = 0; c < f_.channels; c++) {
                double hz = 440.0 * (c + 1);
                double s = 0.5 * sin(2 * M_PI * hz * static_cast<double>(n_) / f_.rate);
                int32_t v = static_cast<int32_t>(lrint(s * full));
                if (f_.bits == 8)
                    v += 128;  // 8-bit PCM is unsigned
                for (uint32_t b = 0; b < bps; b++) *p++ = static_cast<char>((v >> (8 * b)) & 0xFF);
            }
        }
    }

  private:
    Format f_;
    uint64_t n_ = 0;
};

// The device's name as a search finds it, without a link.
int Scan() {
    int fd = ConnectUnix(kSinkSocket);
    char name[kMaxName + 1];
    Header h;
    if (fd < 0 || SendMsg(fd, kInquiry, nullptr, 0) != 0 || RecvMsg(fd, &h, name, kMaxName) != 0 ||
        h.type != kWelcome) {
        if (fd >= 0)
            close(fd);
        fprintf(stderr, "btphone: no Bluetooth device found\n");
        return 1;
    }
    close(fd);
    printf("found %.*s\n", static_cast<int>(h.len), name);
    return 0;
}

void SleepUntil(timespec *next, long ns) {
    next->tv_nsec += ns;
    while (next->tv_nsec >= 1000000000L) {
        next->tv_nsec -= 1000000000L;
        next->tv_sec++;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, next, nullptr);
}

int Play(int argc, char **argv) {
    std::string name = "btphone";
    Format f = {44100, 2, 16};
    std::vector<uint32_t> frames;
    uint32_t blocks = 10, streams = 1, hold = 0;
    bool paced = false;
    const char *save = nullptr;
    for (int i = 2; i < argc; i++) {
        std::string o = argv[i];
        const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
        bool ok = true;
        if (o == "--paced") {
            paced = true;
            continue;
        }
        if (!v)
            return Usage();
        if (o == "--name")
            name = v;
        else if (o == "--rate")
            ok = ParseU32(v, &f.rate);
        else if (o == "--channels")
            ok = ParseU32(v, &f.channels);
        else if (o == "--bits")
            ok = ParseU32(v, &f.bits);
        else if (o == "--blocks")
            ok = ParseU32(v, &blocks);
        else if (o == "--streams")
            ok = ParseU32(v, &streams);
        else if (o == "--hold")
            ok = ParseU32(v, &hold);
        else if (o == "--save")
            save = v;
        else if (o == "--frames") {
            std::string list = v;
            size_t pos = 0;
            while (ok && pos <= list.size()) {
                size_t comma = list.find(',', pos);
                std::string one =
                    list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
                uint32_t n;
                ok = ParseU32(one.c_str(), &n) && n > 0;
                frames.push_back(n);
                if (comma == std::string::npos)
                    break;
                pos = comma + 1;
            }
        } else
            return Usage();
        if (!ok)
            return Usage();
        i++;
    }
    if (!FormatValid(f) || name.size() > kMaxName)
        return Usage();
    if (frames.empty())
        frames.push_back(f.rate / 100);
    for (uint32_t n : frames)
        if (static_cast<uint64_t>(n) * f.channels * f.bits / 8 > kMaxBlock)
            return Usage();

    FILE *saved = nullptr;
    if (save && !(saved = fopen(save, "we"))) {
        fprintf(stderr, "btphone: cannot write %s\n", save);
        return 1;
    }
    int fd = ConnectUnix(kSinkSocket);
    if (fd < 0) {
        fprintf(stderr, "btphone: no Bluetooth sink to connect to\n");
        return 1;
    }
    std::vector<char> buf(kMaxName + 1);
    Header h;
    if (SendMsg(fd, kHello, name.data(), static_cast<uint32_t>(name.size())) != 0 ||
        RecvMsg(fd, &h, buf.data(), kMaxName) != 0 || h.type != kWelcome) {
        fprintf(stderr, "btphone: the sink refused the connection\n");
        close(fd);
        return 1;
    }
    printf("connected to %.*s\n", static_cast<int>(h.len), buf.data());
    fflush(stdout);

    int rc = 0;
    std::vector<char> pcm;
    Tone tone(f);
    for (uint32_t s = 0; s < streams && rc == 0; s++) {
        Format out;
        if (SendMsg(fd, kStart, &f, sizeof f) != 0 || RecvMsg(fd, &h, &out, sizeof out) != 0 ||
            h.type != kStarted || h.len != sizeof out) {
            rc = 1;
            break;
        }
        printf("stream %u %u %u -> %u %u %u\n", f.rate, f.channels, f.bits, out.rate, out.channels,
               out.bits);
        timespec next;
        clock_gettime(CLOCK_MONOTONIC, &next);
        for (uint32_t b = 0; b < blocks; b++) {
            uint32_t n = frames[b < frames.size() ? b : frames.size() - 1];
            tone.Fill(&pcm, n);
            if (saved)
                fwrite(pcm.data(), 1, pcm.size(), saved);
            BlockResult r;
            if (SendMsg(fd, kData, pcm.data(), static_cast<uint32_t>(pcm.size())) != 0 ||
                RecvMsg(fd, &h, &r, sizeof r) != 0 || h.type != kBlock || h.len != sizeof r) {
                rc = 1;
                break;
            }
            static const char *const kDisp[] = {"unset", "same", "own"};
            printf("block %u in %u out %u %s\n", b, r.in_len, r.out_len,
                   r.disposition < 3 ? kDisp[r.disposition] : "?");
            if (paced)
                SleepUntil(&next, static_cast<long>(1e9 * n / f.rate));
        }
        if (rc == 0 && SendMsg(fd, kStop, nullptr, 0) != 0)
            rc = 1;
        if (rc == 0)
            printf("stream end\n");
    }
    if (saved)
        fclose(saved);
    if (rc == 0 && hold > 0) {
        // Anything readable now is the sink hanging up.
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(hold)) > 0) {
            printf("dropped\n");
            rc = 1;
        }
    }
    if (rc != 0)
        fprintf(stderr, "btphone: the sink dropped the link\n");
    close(fd);
    printf("disconnected\n");
    return rc;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 2 && strcmp(argv[1], "output") == 0)
        return Output(argc, argv);
    if (argc == 2 && strcmp(argv[1], "scan") == 0)
        return Scan();
    if (argc >= 2 && strcmp(argv[1], "play") == 0)
        return Play(argc, argv);
    return Usage();
}
