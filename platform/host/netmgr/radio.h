/* The simulated radio of netmgrd: the networks it can see, the mode it is
 * in, and what it keeps under the data directory across restarts. */
#ifndef PLATFORM_HOST_NETMGR_RADIO_H
#define PLATFORM_HOST_NETMGR_RADIO_H

#include <string>
#include <vector>

#include "platform/host/netmgr/protocol.h"
#include "platform/netmgr.h"

namespace netmgr {

/* One access point of a simulated network; a network with several access
 * points has one entry per access point, all of one name. */
struct SimNetwork {
    std::string ssid;
    std::string psk; /* empty: open network */
    std::string bssid;
    int signal = 0;       /* dBm, for scan results */
    int quality = 0;      /* 0 .. kMaxQuality, in scan results */
    int link_quality = 0; /* 0 .. kMaxQuality, while joined to it */
    int channel = 1;
    bool hidden = false; /* scans show no name; it is joined by name all the same */
};

struct RadioState {
    wifi_mode_t mode = WIFI_NULL;
    std::string ssid;
    std::string bssid;
};

const char *ModeName(wifi_mode_t mode);

class Radio {
  public:
    explicit Radio(std::string data_dir);

    /* Reads the simulated networks and the mode left by the last run. */
    void Load();

    const RadioState &state() const { return state_; }
    const std::vector<SimNetwork> &networks() const { return networks_; }

    /* What a scan hears now, at most max cells, in the order of the
     * networks file. */
    std::vector<ScanCell> Scan(size_t max) const;

    /* The current link as the driver reports it. */
    LinkInfo Link() const;

    /* A switch is under way: the radio is on no network meanwhile. */
    void BeginSwitch(wifi_mode_t wait_mode);

    /* Back to a state held before a switch that failed. */
    void Restore(const RadioState &state) { state_ = state; }

    /* Opens the access point ssid and keeps the mode. */
    void StartAp(const std::string &ssid);

    /* Joins network ssid with passphrase psk; an empty ssid joins the saved
     * network. On success the mode and the network are kept; otherwise false
     * with a short reason. */
    bool Join(const std::string &ssid, const std::string &psk, std::string *reason);

  private:
    void LoadNetworks();
    void LoadState();
    void SaveState() const;
    bool SaveStation(const std::string &ssid, const std::string &key_hex) const;
    bool LoadStation(std::string *ssid, std::string *key_hex) const;

    std::string data_dir_;
    std::vector<SimNetwork> networks_;
    RadioState state_;
};

}  // namespace netmgr

#endif
