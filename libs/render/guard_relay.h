// The event relay of the renderer's guard: the stack sends every event to
// the relay on the loopback address, which answers at once and delivers it
// to the subscriber's own callbacks, each subscriber on a connection of its
// own with a deadline. A subscriber that does not take its events then
// delays only itself, and the stack's sending threads are never held.
// Owned by the guard's thread.
#ifndef LIBS_RENDER_GUARD_RELAY_H
#define LIBS_RENDER_GUARD_RELAY_H

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "libs/render/guard_http.h"
#include "libs/render/guard_poll.h"

namespace render {
namespace guard {

class Relay {
  public:
    // Subscriptions held at once; events waiting per subscriber (the oldest
    // is dropped beyond, as a subscriber that far behind has lost the thread
    // anyway); a delivery's time; deliveries at once to subscribers whose
    // last one failed.
    static constexpr size_t kSubscribersMax = 64;
    static constexpr size_t kQueueMax = 16;
    static constexpr int kDeliverySeconds = 5;
    static constexpr int kFailingAtOnce = 4;

    Relay() = default;
    ~Relay();
    Relay(const Relay &) = delete;
    Relay &operator=(const Relay &) = delete;

    bool Listen();

    // A new subscription with these callbacks: the callback URL the stack
    // is given instead, or an empty text when no room is left.
    std::string Add(const std::vector<Callback> &callbacks);
    // The stack's answer to the subscription of that URL: accepted with the
    // SID and timeout (seconds, -1 for none), or refused.
    void Accepted(const std::string &url, const std::string &sid, long timeout);
    void Refused(const std::string &url);
    // A renewal or an unsubscription the stack accepted.
    void Renewed(const std::string &sid, long timeout);
    void Removed(const std::string &sid);

    void Watches(std::vector<Watch> *out);
    // Deadlines and expiries; the time of the next one.
    Clock::time_point Tick(Clock::time_point now);

  private:
    struct Subscriber {
        std::vector<Callback> callbacks;
        std::string sid;
        Clock::time_point expiry;
        std::deque<std::string> events;  // fields and body, without the request line and Host
        bool failing = false;
        bool dead = false;
        // The delivery under way (fd -1: none).
        int fd = -1;
        bool connecting = false;
        size_t callback = 0;
        std::string out;
        size_t sent = 0;
        std::string in;
        Clock::time_point deadline;
    };
    struct Inbound {
        int fd;
        std::string in;
        std::string out;
        size_t sent = 0;
        Clock::time_point deadline;
    };

    void Accept();
    void InboundReady(Inbound *c, short revents);
    void Queue(const std::string &token, const std::string &request, const Head &head);
    void StartDeliveries(Clock::time_point now);
    bool StartDelivery(Subscriber *s, Clock::time_point now);
    void DeliveryReady(Subscriber *s, short revents);
    void EndDelivery(Subscriber *s, bool delivered);
    void Erase(std::map<std::string, Subscriber>::iterator it);
    std::string TokenOf(const std::string &url) const;

    int listen_fd_ = -1;
    unsigned short port_ = 0;
    unsigned long next_token_ = 1;
    std::map<std::string, Subscriber> subscribers_;
    std::vector<std::unique_ptr<Inbound>> inbound_;
};

}  // namespace guard
}  // namespace render

#endif
