/* The simulated Wi-Fi driver of wlan0: wireless-extensions requests answered
 * from the radio of netmgrd, with the data laid out as the kernel hands it to
 * user space. */
#include <errno.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>
#include <linux/wireless.h>

#include <vector>

#include "platform/host/netmgr/protocol.h"
#include "platform/host/wext/wext_private.h"
#include "platform/netmgr.h"
#include "platform/wext.h"

namespace {

using netmgr::LinkInfo;
using netmgr::ScanCell;

constexpr const char *kInterface = "wlan0";
constexpr const char *kDriverName = "IEEE 802.11bgn";

/* Scan state of this process, as a driver keeps it per interface. */
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
bool g_scan_running = false; /* triggered, not read yet */
bool g_have_scan = false;
std::vector<ScanCell> g_cells;

int Fail(int err) {
    errno = err;
    return -1;
}

/* One request to netmgrd and its reply; false when it cannot be reached. */
bool Query(uint32_t op, int32_t *status, std::vector<char> *payload) {
    const char *path = getenv(netmgr::kSocketEnv);
    if (!path || !*path) {
        path = netmgr::kDefaultSocket;
    }
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    if (strlen(path) >= sizeof addr.sun_path) {
        return false;
    }
    strcpy(addr.sun_path, path);
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    struct timeval tv = {3, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    netmgr::Header h = {op, 0};
    alignas(8) char buf[netmgr::kMaxMessage];
    bool ok = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
              send(fd, &h, sizeof h, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof h);
    ssize_t n = ok ? recv(fd, buf, sizeof buf, MSG_TRUNC) : -1;
    close(fd);
    if (n < static_cast<ssize_t>(sizeof h) || n > static_cast<ssize_t>(sizeof buf)) {
        return false;
    }
    memcpy(&h, buf, sizeof h);
    if (h.op != netmgr::OP_REPLY) {
        return false;
    }
    *status = h.status;
    payload->assign(buf + sizeof h, buf + n);
    return true;
}

bool GetLink(LinkInfo *link) {
    int32_t status;
    std::vector<char> p;
    if (!Query(netmgr::OP_LINK, &status, &p) || p.size() != sizeof *link) {
        return false;
    }
    memcpy(link, p.data(), sizeof *link);
    if (link->essid_len > netmgr::kEssidMax) {
        link->essid_len = 0;
        link->associated = 0;
    }
    return true;
}

bool GetCells(std::vector<ScanCell> *cells) {
    int32_t status;
    std::vector<char> p;
    if (!Query(netmgr::OP_SCAN, &status, &p) || status < 0 ||
        static_cast<size_t>(status) > netmgr::kMaxCells ||
        p.size() != static_cast<size_t>(status) * sizeof(ScanCell)) {
        return false;
    }
    cells->resize(static_cast<size_t>(status));
    if (status > 0) {
        memcpy(cells->data(), p.data(), p.size());
    }
    for (ScanCell &c : *cells) {
        if (c.essid_len > netmgr::kEssidMax) {
            c.essid_len = 0;
        }
    }
    return true;
}

int ChannelMhz(int channel) {
    return channel == 14 ? 2484 : 2407 + 5 * channel;
}

/* A frequency in MHz as the kernel gives it: m x 10^e Hz. */
iw_freq Frequency(int mhz) {
    iw_freq f = {};
    f.m = mhz * 100000;
    f.e = 1;
    return f;
}

/* The stream of scan events, in the layout of the kernel's
 * iwe_stream_add_event / iwe_stream_add_point: a 4-byte header (length,
 * command) padded to IW_EV_LCP_LEN, then the fixed part; a pointer event
 * carries no pointer, only its length and flags, and its payload starts at
 * IW_EV_POINT_LEN. Both lengths follow the machine's word size. */
class EventStream {
  public:
    void Fixed(uint16_t cmd, const void *data, size_t len) {
        size_t at = Header(cmd, IW_EV_LCP_LEN + len);
        memcpy(&buf_[at + IW_EV_LCP_LEN], data, len);
    }

    void Point(uint16_t cmd, uint16_t flags, const void *extra, uint16_t len) {
        size_t at = Header(cmd, IW_EV_POINT_LEN + len);
        memcpy(&buf_[at + IW_EV_LCP_LEN], &len, 2);
        memcpy(&buf_[at + IW_EV_LCP_LEN + 2], &flags, 2);
        if (len) {
            memcpy(&buf_[at + IW_EV_POINT_LEN], extra, len);
        }
    }

    const std::vector<char> &bytes() const { return buf_; }

  private:
    size_t Header(uint16_t cmd, size_t len) {
        size_t at = buf_.size();
        buf_.resize(at + len, 0);
        uint16_t l = static_cast<uint16_t>(len);
        memcpy(&buf_[at], &l, 2);
        memcpy(&buf_[at + 2], &cmd, 2);
        return at;
    }

    std::vector<char> buf_;
};

/* The information element of a WPA2-PSK network with CCMP. */
const unsigned char kRsnIe[] = {0x30, 0x14, 0x01, 0x00, 0x00, 0x0f, 0xac, 0x04, 0x01, 0x00, 0x00,
                                0x0f, 0xac, 0x04, 0x01, 0x00, 0x00, 0x0f, 0xac, 0x02, 0x00, 0x00};

/* Cells in the order a driver reports an access point: address, name, mode,
 * channel and frequency, quality, encoding, rate, information elements. */
std::vector<char> ScanStream(const std::vector<ScanCell> &cells) {
    EventStream s;
    for (const ScanCell &c : cells) {
        sockaddr ap = {};
        ap.sa_family = ARPHRD_ETHER;
        memcpy(ap.sa_data, c.bssid, 6);
        s.Fixed(SIOCGIWAP, &ap, sizeof ap);
        s.Point(SIOCGIWESSID, 1, c.essid, c.essid_len);
        uint32_t mode = IW_MODE_MASTER;
        s.Fixed(SIOCGIWMODE, &mode, sizeof mode);
        iw_freq ch = {};
        ch.m = c.channel;
        s.Fixed(SIOCGIWFREQ, &ch, sizeof ch);
        iw_freq f = Frequency(ChannelMhz(c.channel));
        s.Fixed(SIOCGIWFREQ, &f, sizeof f);
        iw_quality q = {};
        q.qual = c.quality;
        q.level = static_cast<uint8_t>(c.signal_dbm);
        q.updated =
            IW_QUAL_QUAL_UPDATED | IW_QUAL_LEVEL_UPDATED | IW_QUAL_NOISE_INVALID | IW_QUAL_DBM;
        s.Fixed(IWEVQUAL, &q, sizeof q);
        s.Point(SIOCGIWENCODE,
                c.encrypted ? IW_ENCODE_ENABLED | IW_ENCODE_NOKEY : IW_ENCODE_DISABLED, nullptr, 0);
        iw_param rate = {};
        rate.value = 54000000;
        s.Fixed(SIOCGIWRATE, &rate, sizeof rate);
        if (c.encrypted) {
            s.Point(IWEVGENIE, 0, kRsnIe, sizeof kRsnIe);
        }
    }
    return s.bytes();
}

/* Copies data into the caller's iw_point buffer as the kernel does: E2BIG
 * with the length needed when it does not fit. */
int ToUser(iw_point *p, const void *data, size_t len) {
    if (p->length < len) {
        p->length = static_cast<uint16_t>(len > 0xffff ? 0xffff : len);
        return Fail(E2BIG);
    }
    if (len && !p->pointer) {
        return Fail(EFAULT);
    }
    if (len) {
        memcpy(p->pointer, data, len);
    }
    p->length = static_cast<uint16_t>(len);
    return 0;
}

int StartScan(iwreq *wrq) {
    if (wrq->u.data.length > sizeof(iw_scan_req)) {
        return Fail(E2BIG);
    }
    std::vector<ScanCell> cells;
    if (!GetCells(&cells)) {
        return Fail(ENETDOWN);
    }
    pthread_mutex_lock(&g_lock);
    g_cells.swap(cells);
    g_have_scan = true;
    g_scan_running = true;
    pthread_mutex_unlock(&g_lock);
    return 0;
}

int ReadScan(iwreq *wrq) {
    pthread_mutex_lock(&g_lock);
    bool running = g_scan_running;
    g_scan_running = false;
    bool have = g_have_scan;
    std::vector<ScanCell> cells = g_cells;
    pthread_mutex_unlock(&g_lock);
    if (running) {
        return Fail(EAGAIN);
    }
    /* Never scanned: what the radio has heard anyway. */
    if (!have && !GetCells(&cells)) {
        return Fail(ENETDOWN);
    }
    std::vector<char> stream = ScanStream(cells);
    if (stream.size() > 0xffff) {
        return Fail(E2BIG);
    }
    return ToUser(&wrq->u.data, stream.data(), stream.size());
}

int Range(iwreq *wrq) {
    iw_range r = {};
    r.throughput = 27 * 1000 * 1000;
    r.we_version_compiled = WIRELESS_EXT;
    r.we_version_source = 21;
    r.max_qual.qual = netmgr::kMaxQuality;
    r.max_qual.level = 0;
    r.max_qual.updated = IW_QUAL_DBM | IW_QUAL_NOISE_INVALID;
    r.avg_qual.qual = netmgr::kMaxQuality / 2;
    r.avg_qual.level = static_cast<uint8_t>(-70);
    r.avg_qual.updated = IW_QUAL_DBM | IW_QUAL_NOISE_INVALID;
    static const int rates[] = {1000000,  2000000,  5500000,  11000000, 6000000,  9000000,
                                12000000, 18000000, 24000000, 36000000, 48000000, 54000000};
    r.num_bitrates = sizeof rates / sizeof rates[0];
    for (int i = 0; i < r.num_bitrates; i++) {
        r.bitrate[i] = rates[i];
    }
    r.encoding_size[0] = 5;
    r.encoding_size[1] = 13;
    r.num_encoding_sizes = 2;
    r.max_encoding_tokens = 4;
    r.enc_capa =
        IW_ENC_CAPA_WPA | IW_ENC_CAPA_WPA2 | IW_ENC_CAPA_CIPHER_TKIP | IW_ENC_CAPA_CIPHER_CCMP;
    r.num_channels = 14;
    r.num_frequency = 14;
    for (int c = 1; c <= 14; c++) {
        r.freq[c - 1] = Frequency(ChannelMhz(c));
        r.freq[c - 1].i = static_cast<uint8_t>(c);
    }
    IW_EVENT_CAPA_SET_KERNEL(r.event_capa);
    IW_EVENT_CAPA_SET(r.event_capa, SIOCGIWAP);
    IW_EVENT_CAPA_SET(r.event_capa, SIOCGIWSCAN);
    return ToUser(&wrq->u.data, &r, sizeof r);
}

int Link(unsigned long request, int fd, iwreq *wrq) {
    LinkInfo link;
    if (!GetLink(&link)) {
        return Fail(ENETDOWN);
    }
    const bool ap = link.mode == AP;
    const bool joined = link.associated && !ap;
    switch (request) {
        case SIOCGIWSTATS: {
            if (!joined) {
                return Fail(EOPNOTSUPP);
            }
            iw_statistics st = {};
            st.qual.qual = link.quality;
            st.qual.level = static_cast<uint8_t>(link.signal_dbm);
            st.qual.updated =
                IW_QUAL_QUAL_UPDATED | IW_QUAL_LEVEL_UPDATED | IW_QUAL_NOISE_INVALID | IW_QUAL_DBM;
            return ToUser(&wrq->u.data, &st, sizeof st);
        }
        case SIOCGIWESSID: {
            size_t n = link.associated ? link.essid_len : 0;
            if (ToUser(&wrq->u.essid, link.essid, n) != 0) {
                return -1;
            }
            wrq->u.essid.flags = link.associated ? 1 : 0;
            return 0;
        }
        case SIOCGIWAP: {
            memset(&wrq->u.ap_addr, 0, sizeof wrq->u.ap_addr);
            wrq->u.ap_addr.sa_family = ARPHRD_ETHER;
            if (joined) {
                memcpy(wrq->u.ap_addr.sa_data, link.bssid, 6);
            } else if (ap) {
                /* An access point is its own cell: the interface's address. */
                ifreq ifr = {};
                memcpy(ifr.ifr_name, wrq->ifr_name, IFNAMSIZ);
                if (orvan_wext_kernel_ioctl(fd, SIOCGIFHWADDR, &ifr) == 0) {
                    memcpy(wrq->u.ap_addr.sa_data, ifr.ifr_hwaddr.sa_data, 6);
                }
            }
            return 0;
        }
        case SIOCGIWMODE:
            wrq->u.mode = ap ? IW_MODE_MASTER : IW_MODE_INFRA;
            return 0;
        case SIOCGIWFREQ:
            if (!link.associated) {
                return Fail(EINVAL);
            }
            wrq->u.freq = Frequency(ChannelMhz(link.channel));
            return 0;
        case SIOCGIWRATE:
            if (!joined) {
                return Fail(EOPNOTSUPP);
            }
            memset(&wrq->u.bitrate, 0, sizeof wrq->u.bitrate);
            wrq->u.bitrate.value = 54000000;
            return 0;
        case SIOCGIWENCODE:
            /* No key is ever handed out. */
            wrq->u.encoding.length = 0;
            wrq->u.encoding.flags = static_cast<uint16_t>(
                1 | (joined && link.encrypted ? IW_ENCODE_ENABLED | IW_ENCODE_NOKEY
                                              : IW_ENCODE_DISABLED));
            return 0;
    }
    return Fail(EOPNOTSUPP);
}

bool Answered(unsigned long request) {
    switch (request) {
        case SIOCSIWSCAN:
        case SIOCGIWSCAN:
        case SIOCGIWRANGE:
        case SIOCGIWSTATS:
        case SIOCGIWNAME:
        case SIOCGIWESSID:
        case SIOCGIWAP:
        case SIOCGIWMODE:
        case SIOCGIWFREQ:
        case SIOCGIWENCODE:
        case SIOCGIWRATE:
            return true;
    }
    return false;
}

}  // namespace

extern "C" int orvan_wext_answer(int fd, unsigned long request, void *arg, int *result) {
    if (!Answered(request) || !arg) {
        return 0;
    }
    iwreq *wrq = static_cast<iwreq *>(arg);
    if (strncmp(wrq->ifr_name, kInterface, IFNAMSIZ) != 0) {
        return 0;
    }
    int saved = errno;
    if (if_nametoindex(kInterface) == 0) {
        *result = Fail(ENODEV);
        return 1;
    }
    errno = saved;
    switch (request) {
        case SIOCGIWNAME:
            memset(wrq->u.name, 0, sizeof wrq->u.name);
            memcpy(wrq->u.name, kDriverName, strlen(kDriverName));
            *result = 0;
            break;
        case SIOCSIWSCAN:
            *result = StartScan(wrq);
            break;
        case SIOCGIWSCAN:
            *result = ReadScan(wrq);
            break;
        case SIOCGIWRANGE:
            *result = Range(wrq);
            break;
        default:
            *result = Link(request, fd, wrq);
            break;
    }
    return 1;
}

extern "C" int orvan_wext_ioctl(int fd, unsigned long request, struct iwreq *wrq) {
    int result;
    if (orvan_wext_answer(fd, request, wrq, &result)) {
        return result;
    }
    return orvan_wext_kernel_ioctl(fd, request, wrq);
}
