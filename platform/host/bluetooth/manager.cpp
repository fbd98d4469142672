// Host Bluetooth manager: identity, services and the sink. The sink listens
// on a Unix socket of its own for the simulated phone; its one thread reads
// the phone's messages and runs the stream and data callbacks, so a stream
// event never overlaps a block being converted.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/bluetooth.h"
#include "platform/host/bluetooth/bluetooth_private.h"

namespace {

std::mutex g_mu;
bool g_inited = false;
int g_daemon_fd = -1;
char g_name[btsink::kMaxName + 1];
bool g_hs = false;
bool g_discoverable = false, g_connectable = false;
bool g_have_cb = false;
avk_cback_init_data g_cb;
bt_ble_cback_t g_ble_cb = nullptr;
bt_dg_cback_t g_dg_cb = nullptr;
bt_aec_callback g_aec;
bool g_have_aec = false;

// Sink service.
int g_listen_fd = -1;
int g_phone_fd = -1;
bool g_stopping = false;
// A plain thread handle: a process may end with the sink still running.
pthread_t g_sink;
bool g_sink_running = false;

// A locally administered address: the host has no radio of its own.
const unsigned char kAddr[6] = {0x02, 0x4f, 0x52, 0x56, 0xb7, 0x58};

void SetLink(bsa_link_status s) {
    if (btlink::WriteState(s) != 0)
        fprintf(stderr, "bluetooth: cannot write %s\n", btlink::StateFile());
    if (btlink::Announce(s) != 0)
        fprintf(stderr, "bluetooth: event service unreachable\n");
}

int OpenOutput() {
    return open(btsink::kOutputFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

void WriteOutput(int fd, const char *p, size_t n) {
    while (fd >= 0 && n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        p += w;
        n -= static_cast<size_t>(w);
    }
}

// One phone from its greeting to its leaving.
void Serve(int fd) {
    using namespace btsink;
    std::vector<char> buf(kMaxBlock);
    Header h;
    if (RecvMsg(fd, &h, buf.data(), kMaxName) != 0 || (h.type != kHello && h.type != kInquiry)) {
        close(fd);
        return;
    }
    if (h.type == kInquiry) {
        // A phone looking for devices: the name of a discoverable one.
        std::unique_lock<std::mutex> l(g_mu);
        bool found = g_inited && g_discoverable && !g_stopping;
        std::string name = g_name;
        l.unlock();
        if (found)
            SendMsg(fd, kWelcome, name.data(), static_cast<uint32_t>(name.size()));
        else
            SendMsg(fd, kRefused, nullptr, 0);
        close(fd);
        return;
    }
    avk_cback_init_data cb;
    char name[kMaxName + 1];
    bool ok;
    {
        std::lock_guard<std::mutex> l(g_mu);
        // A phone that knows the device connects without searching.
        ok = g_inited && g_connectable && g_have_cb && !g_stopping;
        cb = g_cb;
        memcpy(name, g_name, sizeof name);
        if (ok)
            g_phone_fd = fd;
    }
    if (!ok) {
        SendMsg(fd, kRefused, nullptr, 0);
        close(fd);
        return;
    }
    SendMsg(fd, kWelcome, name, static_cast<uint32_t>(strlen(name)));
    SetLink(BT_LINK_CONNECTED);
    if (cb.event_cback)
        cb.event_cback(BT_AVK_OPEN_EVT, nullptr);

    bool streaming = false;
    Format in = {0, 0, 0}, out = {0, 0, 0};
    int outfd = -1;
    auto end_stream = [&] {
        if (!streaming)
            return;
        streaming = false;
        if (cb.event_cback)
            cb.event_cback(BT_AVK_STOP_EVT, nullptr);
        if (outfd >= 0)
            close(outfd);
        outfd = -1;
    };
    while (RecvMsg(fd, &h, buf.data(), kMaxBlock) == 0) {
        bool broken = false;
        switch (h.type) {
            case kStart: {
                if (h.len != sizeof in) {
                    broken = true;
                    break;
                }
                Format f;
                memcpy(&f, buf.data(), sizeof f);
                if (!FormatValid(f)) {
                    broken = true;
                    break;
                }
                end_stream();
                in = f;
                out = ReadOutputFormat();
                outfd = OpenOutput();
                streaming = true;
                if (cb.event_cback)
                    cb.event_cback(BT_AVK_START_EVT, nullptr);
                SendMsg(fd, kStarted, &out, sizeof out);
                break;
            }
            case kData: {
                uint32_t frame = in.channels * in.bits / 8;
                if (!streaming || h.len == 0 || h.len % frame != 0) {
                    broken = true;
                    break;
                }
                avk_data_cback_msg m;
                memset(&m, 0, sizeof m);
                m.in_buffer = buf.data();
                m.in_len = h.len;
                m.recv_rate = in.rate;
                m.recv_channel = in.channels;
                m.recv_bits = in.bits;
                m.cfg_rate = out.rate;
                m.cfg_channel = out.channels;
                m.cfg_bits = out.bits;
                if (cb.data_cback)
                    cb.data_cback(&m);
                BlockResult r = {h.len, 0, kUnset};
                if (m.out_buffer) {
                    r.out_len = m.out_len;
                    r.disposition = m.out_buffer == buf.data() ? kSame : kOwn;
                    WriteOutput(outfd, m.out_buffer, m.out_len);
                }
                SendMsg(fd, kBlock, &r, sizeof r);
                break;
            }
            case kStop:
                end_stream();
                break;
            default:
                broken = true;
        }
        if (broken) {
            SendMsg(fd, kError, nullptr, 0);
            break;
        }
    }
    end_stream();
    if (cb.event_cback)
        cb.event_cback(BT_AVK_CLOSE_EVT, nullptr);
    {
        std::lock_guard<std::mutex> l(g_mu);
        g_phone_fd = -1;
    }
    close(fd);
    SetLink(BT_LINK_DISCONNECTED);
}

void *SinkLoop(void *arg) {
    const int lfd = static_cast<int>(reinterpret_cast<intptr_t>(arg));
    for (;;) {
        int fd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return nullptr;
        }
        {
            std::lock_guard<std::mutex> l(g_mu);
            if (g_stopping) {
                close(fd);
                return nullptr;
            }
        }
        Serve(fd);
    }
}

}  // namespace

extern "C" {

int orvan_bluetooth_init(bt_init_info *info) {
    if (!info || !info->bt_name)
        return -1;
    int fd = btsink::ConnectUnix(BT_DAEMON_SOCKET);
    if (fd < 0)
        return -1;
    std::lock_guard<std::mutex> l(g_mu);
    if (g_daemon_fd >= 0)
        close(g_daemon_fd);
    g_daemon_fd = fd;
    size_t n = strnlen(info->bt_name, btsink::kMaxName);
    memcpy(g_name, info->bt_name, n);
    g_name[n] = '\0';
    memcpy(info->out_bd_addr, kAddr, sizeof kAddr);
    g_inited = true;
    return 0;
}

void orvan_bluetooth_uninit(void) {
    orvan_bluetooth_avk_stop_service();
    std::lock_guard<std::mutex> l(g_mu);
    if (g_daemon_fd >= 0)
        close(g_daemon_fd);
    g_daemon_fd = -1;
    g_inited = false;
    g_hs = false;
    g_discoverable = g_connectable = false;
    g_have_cb = false;
    g_name[0] = '\0';
}

int orvan_bluetooth_hs_start_service(void) {
    std::lock_guard<std::mutex> l(g_mu);
    if (!g_inited)
        return -1;
    g_hs = true;
    return 0;
}

int orvan_bluetooth_hs_stop_service(void) {
    std::lock_guard<std::mutex> l(g_mu);
    g_hs = false;
    return 0;
}

int orvan_bluetooth_avk_int_callback(avk_cback_init_data *cb) {
    std::lock_guard<std::mutex> l(g_mu);
    if (!cb) {
        g_have_cb = false;
        return 0;
    }
    g_cb = *cb;
    g_have_cb = true;
    return 0;
}

int orvan_bluetooth_avk_start_service(void) {
    std::lock_guard<std::mutex> l(g_mu);
    if (!g_inited)
        return -1;
    if (g_listen_fd >= 0)
        return 0;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un a;
    memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof a.sun_path, "%s", btsink::kSinkSocket);
    unlink(btsink::kSinkSocket);
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    g_stopping = false;
    if (pthread_create(&g_sink, nullptr, SinkLoop,
                       reinterpret_cast<void *>(static_cast<intptr_t>(fd))) != 0) {
        close(fd);
        unlink(btsink::kSinkSocket);
        return -1;
    }
    g_listen_fd = fd;
    g_sink_running = true;
    return 0;
}

int orvan_bluetooth_avk_stop_service(void) {
    int lfd;
    {
        std::lock_guard<std::mutex> l(g_mu);
        if (g_listen_fd < 0)
            return 0;
        g_stopping = true;
        lfd = g_listen_fd;
        unlink(btsink::kSinkSocket);
        shutdown(lfd, SHUT_RDWR);
        if (g_phone_fd >= 0)
            shutdown(g_phone_fd, SHUT_RDWR);
    }
    if (g_sink_running)
        pthread_join(g_sink, nullptr);
    g_sink_running = false;
    std::lock_guard<std::mutex> l(g_mu);
    close(lfd);
    g_listen_fd = -1;
    return 0;
}

int orvan_bluetooth_set_visibility(int discoverable, int connectable) {
    std::lock_guard<std::mutex> l(g_mu);
    if (!g_inited)
        return -1;
    g_discoverable = discoverable != 0;
    g_connectable = connectable != 0;
    return 0;
}

int orvan_bluetooth_disconnect(int) {
    std::lock_guard<std::mutex> l(g_mu);
    if (g_phone_fd >= 0)
        shutdown(g_phone_fd, SHUT_RDWR);
    return 0;
}

int orvan_bluetooth_ble_callback(bt_ble_cback_t cb) {
    std::lock_guard<std::mutex> l(g_mu);
    g_ble_cb = cb;
    return 0;
}

int orvan_bluetooth_dg_callback(bt_dg_cback_t cb) {
    std::lock_guard<std::mutex> l(g_mu);
    g_dg_cb = cb;
    return 0;
}

int orvan_aec_callback(bt_aec_callback *cb) {
    std::lock_guard<std::mutex> l(g_mu);
    g_have_aec = cb != nullptr;
    if (cb)
        g_aec = *cb;
    return 0;
}

}  // extern "C"
