#include "platform/host/netmgr/radio.h"

#include <errno.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace netmgr {
namespace {

constexpr const char *kNetworksFile = "netmgr_networks.ini";
constexpr const char *kStateFile = "netmgr.ini";
/* The saved station configuration; it holds the derived key, never the
 * passphrase. */
constexpr const char *kStationFile = "wpa_supplicant.conf";
constexpr size_t kMaxLine = 512;
constexpr size_t kMaxNetworks = 64;
constexpr size_t kMaxFile = 64 * 1024;

const char *const kModeNames[] = {"AP",       "STA",     "AIRKISS",  "STANET",
                                  "STA_WAIT", "AP_WAIT", "WIFI_NULL"};

std::string Trim(const std::string &s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) {
        return "";
    }
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

/* Whole file, or false when missing or larger than kMaxFile. */
bool ReadFile(const std::string &path, std::string *out) {
    FILE *f = fopen(path.c_str(), "re");
    if (!f) {
        return false;
    }
    out->clear();
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        if (out->size() + n > kMaxFile) {
            fclose(f);
            return false;
        }
        out->append(buf, n);
    }
    fclose(f);
    return true;
}

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) {
            nl = text.size();
        }
        if (nl - pos <= kMaxLine) {
            lines.push_back(text.substr(pos, nl - pos));
        }
        pos = nl + 1;
    }
    return lines;
}

/* Replaces path with text so that a power cut leaves the old or the new
 * file, never a part of one. */
bool WriteFileAtomic(const std::string &dir, const std::string &name, const std::string &text,
                     mode_t mode) {
    std::string path = dir + "/" + name;
    std::string tmp = path + ".tmp";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        return false;
    }
    bool ok = fchmod(fd, mode) == 0;
    size_t off = 0;
    while (ok && off < text.size()) {
        ssize_t n = write(fd, text.data() + off, text.size() - off);
        if (n <= 0) {
            ok = false;
        } else {
            off += static_cast<size_t>(n);
        }
    }
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}

std::string Hex(const unsigned char *p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

bool Unhex(const std::string &hex, std::string *out) {
    if (hex.size() % 2 != 0) {
        return false;
    }
    out->clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        int v = 0;
        for (size_t j = i; j < i + 2; j++) {
            char c = hex[j];
            int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
            if (d < 0) {
                return false;
            }
            v = v * 16 + d;
        }
        *out += static_cast<char>(v);
    }
    return true;
}

/* The WPA pre-shared key of a passphrase: PBKDF2-HMAC-SHA1, 4096 rounds, the
 * SSID as salt, 32 bytes. Empty for an open network. */
std::string DeriveKey(const std::string &ssid, const std::string &psk) {
    if (psk.empty()) {
        return "";
    }
    unsigned char key[32];
    if (PKCS5_PBKDF2_HMAC_SHA1(psk.data(), static_cast<int>(psk.size()),
                               reinterpret_cast<const unsigned char *>(ssid.data()),
                               static_cast<int>(ssid.size()), 4096, sizeof key, key) != 1) {
        return "";
    }
    return Hex(key, sizeof key);
}

/* "02:4f:52:00:00:01" into six bytes. */
bool ParseBssid(const std::string &text, uint8_t out[6]) {
    unsigned v[6];
    char tail;
    if (text.size() != 17 || sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &v[0], &v[1], &v[2],
                                    &v[3], &v[4], &v[5], &tail) != 6) {
        return false;
    }
    for (int i = 0; i < 6; i++) {
        out[i] = static_cast<uint8_t>(v[i]);
    }
    return true;
}

/* A small number from the networks file, or fallback when it is not one in
 * [lo, hi]. */
int Number(const std::string &text, int lo, int hi, int fallback) {
    char *end = nullptr;
    long v = strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < lo || v > hi) {
        return fallback;
    }
    return static_cast<int>(v);
}

/* Quality steps from the level: -100 dBm and below is 0, -50 and above the
 * top. */
int QualityOf(int signal_dbm) {
    int q = (signal_dbm + 100) / 10;
    return q < 0 ? 0 : q > kMaxQuality ? kMaxQuality : q;
}

bool SameKey(const std::string &a, const std::string &b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

const char *ModeName(wifi_mode_t mode) {
    unsigned m = static_cast<unsigned>(mode);
    return m < sizeof kModeNames / sizeof kModeNames[0] ? kModeNames[m] : "INVALID";
}

Radio::Radio(std::string data_dir) : data_dir_(std::move(data_dir)) {}

void Radio::Load() {
    LoadNetworks();
    LoadState();
}

void Radio::LoadNetworks() {
    networks_.clear();
    std::string text;
    std::string path = data_dir_ + "/" + kNetworksFile;
    if (!ReadFile(path, &text)) {
        fprintf(stderr, "netmgrd: no simulated networks in %s\n", path.c_str());
        return;
    }
    /* Settings given per access point, applied once its section is read. */
    struct Keys {
        std::string quality, link, channel, signal;
    };
    std::vector<Keys> keys;
    SimNetwork *cur = nullptr;
    for (const std::string &raw : Lines(text)) {
        std::string line = Trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') {
            continue;
        }
        if (line.front() == '[' && line.back() == ']') {
            std::string ssid = line.substr(1, line.size() - 2);
            cur = nullptr;
            /* A name on the air has at most 32 bytes. */
            if (ssid.empty() || ssid.size() > kEssidMax || networks_.size() >= kMaxNetworks) {
                fprintf(stderr, "netmgrd: network [%s] skipped\n", ssid.c_str());
                continue;
            }
            networks_.push_back(SimNetwork{});
            keys.push_back(Keys{});
            cur = &networks_.back();
            cur->ssid = ssid;
            continue;
        }
        size_t eq = line.find('=');
        if (!cur || eq == std::string::npos) {
            continue;
        }
        std::string key = Trim(line.substr(0, eq));
        std::string value = Trim(line.substr(eq + 1));
        Keys &k = keys.back();
        if (key == "psk" && value.size() < NETMGR_PSK_LEN) {
            cur->psk = value;
        } else if (key == "bssid" && value.size() <= NETMGR_BSSID_LEN) {
            cur->bssid = value;
        } else if (key == "signal") {
            k.signal = value;
        } else if (key == "quality") {
            k.quality = value;
        } else if (key == "link_quality") {
            k.link = value;
        } else if (key == "channel") {
            k.channel = value;
        } else if (key == "hidden") {
            cur->hidden = value == "1" || value == "yes" || value == "true";
        }
    }
    for (size_t i = 0; i < networks_.size(); i++) {
        SimNetwork &n = networks_[i];
        const Keys &k = keys[i];
        n.signal = Number(k.signal, -120, 0, -60);
        n.quality = Number(k.quality, 0, kMaxQuality, QualityOf(n.signal));
        n.link_quality = Number(k.link, 0, kMaxQuality, n.quality);
        n.channel = Number(k.channel, 1, 14, 1 + 5 * static_cast<int>(i % 3));
        uint8_t mac[6];
        if (!ParseBssid(n.bssid, mac)) {
            char text[18];
            snprintf(text, sizeof text, "02:4f:52:ff:%02x:%02x",
                     static_cast<unsigned>((i >> 8) & 0xff), static_cast<unsigned>(i & 0xff));
            n.bssid = text;
        }
    }
}

std::vector<ScanCell> Radio::Scan(size_t max) const {
    std::vector<ScanCell> cells;
    for (const SimNetwork &n : networks_) {
        if (cells.size() >= max) {
            break;
        }
        ScanCell c = {};
        ParseBssid(n.bssid, c.bssid);
        if (!n.hidden) {
            c.essid_len = static_cast<uint8_t>(n.ssid.size());
            memcpy(c.essid, n.ssid.data(), n.ssid.size());
        }
        c.quality = static_cast<uint8_t>(n.quality);
        c.signal_dbm = static_cast<int16_t>(n.signal);
        c.channel = static_cast<uint16_t>(n.channel);
        c.encrypted = !n.psk.empty();
        cells.push_back(c);
    }
    return cells;
}

LinkInfo Radio::Link() const {
    LinkInfo l = {};
    l.mode = state_.mode;
    if (state_.mode == AP) {
        l.associated = 1;
        l.essid_len = static_cast<uint8_t>(std::min(state_.ssid.size(), kEssidMax));
        memcpy(l.essid, state_.ssid.data(), l.essid_len);
        l.quality = kMaxQuality;
        l.channel = 6;
        return l;
    }
    if (state_.mode != STA) {
        return l;
    }
    for (const SimNetwork &n : networks_) {
        if (n.ssid == state_.ssid && n.bssid == state_.bssid) {
            l.associated = 1;
            l.essid_len = static_cast<uint8_t>(n.ssid.size());
            memcpy(l.essid, n.ssid.data(), n.ssid.size());
            ParseBssid(n.bssid, l.bssid);
            l.quality = static_cast<uint8_t>(n.link_quality);
            l.encrypted = !n.psk.empty();
            l.signal_dbm = static_cast<int16_t>(n.signal);
            l.channel = static_cast<uint16_t>(n.channel);
        }
    }
    return l;
}

void Radio::LoadState() {
    state_ = RadioState{};
    std::string text;
    if (!ReadFile(data_dir_ + "/" + kStateFile, &text)) {
        return;
    }
    RadioState s;
    std::string mode;
    for (const std::string &raw : Lines(text)) {
        std::string line = Trim(raw);
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        std::string key = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        if (key == "mode") {
            mode = value;
        } else if (key == "ssid" && value.size() < NETMGR_SSID_LEN) {
            s.ssid = value;
        } else if (key == "bssid" && value.size() <= NETMGR_BSSID_LEN) {
            s.bssid = value;
        }
    }
    /* Only settled modes are kept; a switch cut short starts over idle. */
    if (mode == "AP" && !s.ssid.empty()) {
        s.mode = AP;
    } else if (mode == "STA" && !s.ssid.empty()) {
        s.mode = STA;
    } else {
        return;
    }
    state_ = s;
}

void Radio::SaveState() const {
    std::string text = "[wifi]\nmode=" + std::string(ModeName(state_.mode)) +
                       "\nssid=" + state_.ssid + "\nbssid=" + state_.bssid + "\n";
    if (!WriteFileAtomic(data_dir_, kStateFile, text, 0644)) {
        fprintf(stderr, "netmgrd: cannot write %s/%s: %s\n", data_dir_.c_str(), kStateFile,
                strerror(errno));
    }
}

bool Radio::SaveStation(const std::string &ssid, const std::string &key_hex) const {
    std::string text = "network={\n\tssid=" +
                       Hex(reinterpret_cast<const unsigned char *>(ssid.data()), ssid.size()) +
                       "\n";
    text += key_hex.empty() ? "\tkey_mgmt=NONE\n" : "\tpsk=" + key_hex + "\n";
    text += "}\n";
    return WriteFileAtomic(data_dir_, kStationFile, text, 0600);
}

bool Radio::LoadStation(std::string *ssid, std::string *key_hex) const {
    std::string text;
    if (!ReadFile(data_dir_ + "/" + kStationFile, &text)) {
        return false;
    }
    bool have_ssid = false;
    key_hex->clear();
    for (const std::string &raw : Lines(text)) {
        std::string line = Trim(raw);
        if (line.compare(0, 5, "ssid=") == 0) {
            have_ssid =
                Unhex(line.substr(5), ssid) && !ssid->empty() && ssid->size() < NETMGR_SSID_LEN;
        } else if (line.compare(0, 4, "psk=") == 0 && line.size() == 4 + 64) {
            *key_hex = line.substr(4);
        }
    }
    return have_ssid;
}

void Radio::BeginSwitch(wifi_mode_t wait_mode) {
    state_ = RadioState{};
    state_.mode = wait_mode;
}

void Radio::StartAp(const std::string &ssid) {
    state_ = RadioState{};
    state_.mode = AP;
    state_.ssid = ssid;
    SaveState();
}

bool Radio::Join(const std::string &ssid, const std::string &psk, std::string *reason) {
    std::string target = ssid;
    std::string key;
    if (target.empty()) {
        if (!LoadStation(&target, &key)) {
            *reason = "no saved network";
            return false;
        }
    } else {
        key = DeriveKey(target, psk);
        if (!psk.empty() && key.empty()) {
            *reason = "bad passphrase";
            return false;
        }
    }
    /* Of several access points of the network, the one heard best. */
    const SimNetwork *net = nullptr;
    for (const SimNetwork &n : networks_) {
        if (n.ssid == target && (!net || n.signal > net->signal)) {
            net = &n;
        }
    }
    if (!net) {
        *reason = "network not found";
        return false;
    }
    if (!SameKey(DeriveKey(net->ssid, net->psk), key)) {
        *reason = "wrong password";
        return false;
    }
    state_ = RadioState{};
    state_.mode = STA;
    state_.ssid = net->ssid;
    state_.bssid = net->bssid;
    SaveState();
    if (!ssid.empty() && !SaveStation(net->ssid, key)) {
        fprintf(stderr, "netmgrd: cannot save the station configuration: %s\n", strerror(errno));
    }
    return true;
}

}  // namespace netmgr
