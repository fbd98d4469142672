// Delays that tests ask of playerd, so that they can put a reply or a status
// snapshot after something else on purpose. They are read from an ini file
// (default /usr/data/playerd.ini), section [delay], and re-read whenever the
// file changes; without the file nothing is delayed:
//
//   reply.<request> = ms    hold the reply to every such request
//   snapshot.<status> = ms  hold every snapshot with that status
//   controller = name       only for that controller (its requests, and the
//                           snapshots that name it); every one when absent
//
// <request>: play cache pause resume stop seek getpos getduration getstatus
// getuuid stopall volget volset. <status>: unknown transport playing paused
// stopped aoswitch_fail. The request itself is served at once; only what the
// controller hears of it waits, and whatever else is sent on the same
// connection waits behind it, so each connection keeps its order.
#ifndef PLATFORM_HOST_PLAYER_DELAYS_H
#define PLATFORM_HOST_PLAYER_DELAYS_H

#include <stdint.h>
#include <sys/stat.h>

#include <map>
#include <string>

namespace playerdelay {

constexpr const char *kDefaultSettings = "/usr/data/playerd.ini";
// Longer than any client waits for a reply: more is surely a typing error.
constexpr int kMaxDelayMs = 60000;

class Delays {
  public:
    explicit Delays(std::string path) : path_(std::move(path)) {}
    // Milliseconds to hold the reply to request op (a playerwire::Op) of controller.
    int Reply(uint16_t op, const std::string &controller);
    // Milliseconds to hold a snapshot of status (a player_status_t) naming controller.
    int Snapshot(int status, const std::string &controller);

  private:
    void Refresh();
    int Lookup(const std::string &key, const std::string &controller);

    std::string path_;
    bool have_ = false;  // what the last look at the file saw
    struct stat seen_ {};
    std::string controller_;
    std::map<std::string, int> ms_;  // key -> delay, only the keys set
};

}  // namespace playerdelay

#endif
