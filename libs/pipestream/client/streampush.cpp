// Pushes the samples of a WAV file to a local stream server: init with the
// file's format, then blocks no larger than the server's free space, then stop.
//   streampush [-b block_bytes] SOCKET FILE.wav
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "libs/pipestream/pipestream.h"

namespace {

bool write_all(int fd, const void *buf, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t r = send(fd, static_cast<const char *>(buf) + done, n - done, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

bool read_all(int fd, void *buf, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t r = recv(fd, static_cast<char *>(buf) + done, n - done, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

uint32_t le32(const unsigned char *p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

struct Wav {
    uint32_t rate = 0;
    uint16_t channels = 0, bits = 0;
    off_t data_offset = -1;
    uint32_t data_size = 0;
};

// Walks the RIFF chunks; every size is checked against the file's length.
bool read_wav(FILE *f, Wav *w) {
    unsigned char riff[12];
    if (fread(riff, 1, 12, f) != 12 || memcmp(riff, "RIFF", 4) != 0 ||
        memcmp(riff + 8, "WAVE", 4) != 0) {
        return false;
    }
    // A recording may pass 2 GiB: offsets are off_t (64-bit), not long.
    if (fseeko(f, 0, SEEK_END) != 0)
        return false;
    off_t file_size = ftello(f);
    off_t pos = 12;
    while (pos + 8 <= file_size) {
        unsigned char ch[8];
        fseeko(f, pos, SEEK_SET);
        if (fread(ch, 1, 8, f) != 8)
            return false;
        uint32_t size = le32(ch + 4);
        if (size > static_cast<uint64_t>(file_size - pos - 8)) {
            size = static_cast<uint32_t>(file_size - pos - 8);  // a cut file: what is there
        }
        if (memcmp(ch, "fmt ", 4) == 0 && size >= 16) {
            unsigned char fmt[16];
            if (fread(fmt, 1, 16, f) != 16)
                return false;
            w->channels = static_cast<uint16_t>(fmt[2] | fmt[3] << 8);
            w->rate = le32(fmt + 4);
            w->bits = static_cast<uint16_t>(fmt[14] | fmt[15] << 8);
        } else if (memcmp(ch, "data", 4) == 0) {
            w->data_offset = pos + 8;
            w->data_size = size;
            return w->rate != 0;
        }
        pos += 8 + static_cast<off_t>(size) + (size & 1);
    }
    return false;
}

}  // namespace

int main(int argc, char **argv) {
    long block = 64 * 1024;
    int opt;
    while ((opt = getopt(argc, argv, "b:")) != -1) {
        if (opt == 'b') {
            block = strtol(optarg, nullptr, 10);
        } else {
            fprintf(stderr, "usage: streampush [-b block_bytes] SOCKET FILE.wav\n");
            return 2;
        }
    }
    if (optind != argc - 2 || block <= 0 || block > (1L << 24)) {
        fprintf(stderr, "usage: streampush [-b block_bytes] SOCKET FILE.wav\n");
        return 2;
    }
    FILE *f = fopen(argv[optind + 1], "rb");
    Wav wav;
    if (!f || !read_wav(f, &wav)) {
        fprintf(stderr, "streampush: %s: not a WAV file\n", argv[optind + 1]);
        return 1;
    }
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    if (strlen(argv[optind]) >= sizeof(addr.sun_path)) {
        fprintf(stderr, "streampush: socket path too long\n");
        return 1;
    }
    strcpy(addr.sun_path, argv[optind]);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr)) != 0) {
        perror("streampush: connect");
        return 1;
    }
    lostream_header h = {};
    h.head.type = LOSTREAM_INIT;
    h.init.param[0] = static_cast<int32_t>(wav.rate);
    h.init.param[1] = wav.channels;
    h.init.param[2] = wav.bits;
    if (!write_all(fd, &h, sizeof(h)) || !read_all(fd, &h, sizeof(h)) || h.head.flag != 1) {
        fprintf(stderr, "streampush: init refused\n");
        return 1;
    }
    char *buf = static_cast<char *>(malloc(static_cast<size_t>(block)));
    if (!buf)
        return 1;
    fseeko(f, wav.data_offset, SEEK_SET);
    uint32_t left = wav.data_size;
    uint64_t pushed = 0;
    while (left > 0) {
        lostream_header q = {};
        q.head.type = LOSTREAM_O_SPACE;
        if (!write_all(fd, &q.head, 4) || !read_all(fd, &q, 8)) {
            fprintf(stderr, "streampush: o_space failed\n");
            return 1;
        }
        int32_t n = q.o_space.space;
        if (n <= 0) {
            usleep(10 * 1000);
            continue;
        }
        if (n > block)
            n = static_cast<int32_t>(block);
        if (static_cast<uint32_t>(n) > left)
            n = static_cast<int32_t>(left);
        n = static_cast<int32_t>(fread(buf, 1, static_cast<size_t>(n), f));
        if (n <= 0)
            break;
        lostream_header s = {};
        s.head.type = LOSTREAM_STREAM;
        s.stream.stream_length = n;
        if (!write_all(fd, &s, 8) || !write_all(fd, buf, static_cast<size_t>(n)) ||
            !read_all(fd, &s, 8) || s.stream.stream_length != n) {
            fprintf(stderr, "streampush: block refused\n");
            return 1;
        }
        left -= static_cast<uint32_t>(n);
        pushed += static_cast<uint64_t>(n);
    }
    lostream_header stop = {};
    stop.head.type = LOSTREAM_STOP;
    if (!write_all(fd, &stop.head, 4) || !read_all(fd, &stop.head, 4) || stop.head.flag != 1) {
        fprintf(stderr, "streampush: stop failed\n");
        return 1;
    }
    printf("pushed %llu bytes (%u Hz, %u channels, %u bits)\n",
           static_cast<unsigned long long>(pushed), wav.rate, wav.channels, wav.bits);
    free(buf);
    fclose(f);
    close(fd);
    return 0;
}
