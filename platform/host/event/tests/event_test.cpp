// The event service end to end: a private eventd, subscribers and senders
// through the client library, eventsend, and raw clients that misbehave.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/event.h"
#include "platform/host/event/wire.h"
#include "service.h"

namespace {

// Seconds of the clock key events are stamped from: time() reads a coarser
// one that can still show the previous second just after a stamp.
time_t StampSeconds() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    return tv.tv_sec;
}

using eventtest::Daemon;
using eventtest::Misc;
using eventtest::Recorder;

class EventService : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(daemon_.Start(StartOptions())) << daemon_.Log();
        setenv(eventwire::kSocketEnv, daemon_.socket().c_str(), 1);
    }
    void TearDown() override { unsetenv(eventwire::kSocketEnv); }
    virtual std::vector<std::string> StartOptions() { return {"--no-input"}; }

    // A marker sent after the events under test: once it has arrived, so has
    // everything sent before it.
    static orvan_event Marker() { return Misc("test", "marker"); }
    static bool IsMarker(const orvan_event &ev) {
        return ev.type == EVENT_MISC && strcmp(ev.event.misc.type, "marker") == 0;
    }

    Daemon daemon_;
};

bool SameRecord(const orvan_event &a, const orvan_event &b) {
    return memcmp(&a, &b, sizeof a) == 0;
}

// Runs eventsend with args; its status, what it printed in *out.
int EventSend(std::vector<std::string> args, std::string *out = nullptr) {
    args.insert(args.begin(), EVENTSEND_PATH);
    return eventtest::Run(args, out);
}

TEST_F(EventService, EverySubscriberGetsEveryEventInTheOrderTheServiceTookThem) {
    constexpr int kSenders = 2, kEach = 2500;
    // The senders are processes of their own, forked before any thread
    // exists here; they start sending when the subscribers are in place.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> senders;
    for (int s = 0; s < kSenders; s++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            char c;
            close(go[1]);
            if (read(go[0], &c, 1) != 1) {
                _exit(3);
            }
            for (int i = 0; i < kEach; i++) {
                if (orvan_event_send(Misc("sender", "seq", s, i)) != 0) {
                    _exit(1);
                }
            }
            _exit(0);
        }
        senders.push_back(pid);
    }
    close(go[0]);
    Recorder subs[3];
    for (Recorder &r : subs) {
        ASSERT_TRUE(r.ok());
    }
    ASSERT_EQ(write(go[1], "gg", kSenders), kSenders);
    close(go[1]);
    for (pid_t pid : senders) {
        EXPECT_EQ(eventtest::Wait(pid), 0) << "a sender's orvan_event_send failed";
    }
    for (Recorder &r : subs) {
        ASSERT_TRUE(r.WaitFor(kSenders * kEach));
    }
    std::vector<orvan_event> first = subs[0].events();
    ASSERT_EQ(first.size(), size_t{kSenders * kEach});
    int next[kSenders] = {};
    for (const orvan_event &ev : first) {
        int s = ev.event.misc.value[0];
        ASSERT_TRUE(s >= 0 && s < kSenders);
        ASSERT_EQ(ev.event.misc.value[1], next[s]) << "sender " << s << " out of order";
        next[s]++;
    }
    for (Recorder &r : subs) {
        std::vector<orvan_event> got = r.events();
        ASSERT_EQ(got.size(), first.size());
        for (size_t i = 0; i < got.size(); i++) {
            ASSERT_TRUE(SameRecord(got[i], first[i])) << "subscribers disagree at event " << i;
        }
    }
}

TEST_F(EventService, RecordsArriveByteForByte) {
    std::vector<orvan_event> sent;
    auto blank = [] {
        orvan_event ev;
        memset(&ev, 0xa5, sizeof ev);  // padding included: it must travel too
        return ev;
    };
    struct KeyCase {
        long sec, usec;
        unsigned short type, code;
        int value;
    } keys[] = {
        {0, 0, EV_KEY, 0, 0},
        {1766000000, 999999, EV_KEY, 116, 1},
        {INT32_MAX, 1, EV_KEY, 0xffff, 2},
        {-1, -1, EV_ABS, 0x8000, INT_MIN},
        {12345, 678, EV_SYN, 1, INT_MAX},
    };
    for (const KeyCase &k : keys) {
        orvan_event ev = blank();
        ev.type = EVENT_KEY;
        ev.event.key.type = EVENT_KEY;
        ev.event.key.key.time.tv_sec = k.sec;
        ev.event.key.key.time.tv_usec = k.usec;
        ev.event.key.key.type = k.type;
        ev.event.key.key.code = k.code;
        ev.event.key.key.value = k.value;
        sent.push_back(ev);
    }
    {
        // Longest name and type, extreme values.
        orvan_event ev = blank();
        ev.type = EVENT_MISC;
        memset(ev.event.misc.name, 'n', 31);
        ev.event.misc.name[31] = '\0';
        memset(ev.event.misc.type, 't', 31);
        ev.event.misc.type[31] = '\0';
        int values[4] = {INT_MIN, -1, 0, INT_MAX};
        memcpy(ev.event.misc.value, values, sizeof values);
        sent.push_back(ev);
    }
    {
        // Bytes after the NUL of name and type are part of the record.
        orvan_event ev = blank();
        ev.type = EVENT_MISC;
        strcpy(ev.event.misc.name, "dlna");
        strcpy(ev.event.misc.type, "");
        sent.push_back(ev);
    }
    {
        // A type the service does not know still reaches subscribers, who
        // report it themselves.
        orvan_event ev = blank();
        ev.type = static_cast<EventType>(1024);
        for (size_t i = 0; i < sizeof ev.event; i++) {
            reinterpret_cast<unsigned char *>(&ev.event)[i] = static_cast<unsigned char>(i * 7);
        }
        sent.push_back(ev);
    }
    Recorder r;
    ASSERT_TRUE(r.ok());
    for (const orvan_event &ev : sent) {
        ASSERT_EQ(orvan_event_send(ev), 0);
    }
    ASSERT_TRUE(r.WaitFor(sent.size()));
    std::vector<orvan_event> got = r.events();
    ASSERT_EQ(got.size(), sent.size());
    for (size_t i = 0; i < sent.size(); i++) {
        EXPECT_TRUE(SameRecord(got[i], sent[i])) << "record " << i << " changed on the way";
    }
}

TEST_F(EventService, EventsendBuildsTheRecordsItIsAskedFor) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::pair<int, int>> keys;  // (code, value) of each key event
        const char *name, *type;
        int values[4];
    } cases[] = {
        {{"key", "116"}, {{116, 1}, {116, 0}}, nullptr, nullptr, {}},
        {{"key", "60", "2"}, {{60, 2}}, nullptr, nullptr, {}},
        {{"key", "0x44", "0"}, {{68, 0}}, nullptr, nullptr, {}},
        {{"misc", "tfcard", "plugout"}, {}, "tfcard", "plugout", {0, 0, 0, 0}},
        {{"misc", "bt_avk", "set_abs_vol", "63", "-1"},
         {},
         "bt_avk",
         "set_abs_vol",
         {63, -1, 0, 0}},
        {{"misc", "n", "t", "-2147483648", "2147483647", "1", "-1"},
         {},
         "n",
         "t",
         {INT_MIN, INT_MAX, 1, -1}},
        {{"misc", std::string(31, 'x'), std::string(31, 'y')},
         {},
         "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
         "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy",
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        Recorder r;
        ASSERT_TRUE(r.ok());
        time_t before = StampSeconds();
        std::string out;
        ASSERT_EQ(EventSend(c.args, &out), 0) << out;
        ASSERT_EQ(orvan_event_send(Marker()), 0);
        size_t expect = c.name ? 1 : c.keys.size();
        ASSERT_TRUE(r.WaitFor(expect + 1));
        std::vector<orvan_event> got = r.events();
        ASSERT_EQ(got.size(), expect + 1);
        EXPECT_TRUE(IsMarker(got.back()));
        if (c.name) {
            const orvan_event &ev = got[0];
            EXPECT_EQ(ev.type, EVENT_MISC);
            EXPECT_STREQ(ev.event.misc.name, c.name);
            EXPECT_STREQ(ev.event.misc.type, c.type);
            EXPECT_EQ(memcmp(ev.event.misc.value, c.values, sizeof c.values), 0);
            continue;
        }
        for (size_t i = 0; i < c.keys.size(); i++) {
            const orvan_event &ev = got[i];
            EXPECT_EQ(ev.type, EVENT_KEY);
            EXPECT_EQ(ev.event.key.type, EVENT_KEY);
            EXPECT_EQ(ev.event.key.key.type, EV_KEY);
            EXPECT_EQ(ev.event.key.key.code, c.keys[i].first);
            EXPECT_EQ(ev.event.key.key.value, c.keys[i].second);
            // Stamped with the time of sending, as the kernel stamps a key.
            EXPECT_GE(ev.event.key.key.time.tv_sec, before);
            EXPECT_LE(ev.event.key.key.time.tv_sec, StampSeconds());
        }
    }
}

TEST_F(EventService, EventsendRefusesBadCommandLinesAndSendsNothing) {
    std::vector<std::vector<std::string>> bad = {
        {},
        {"key"},
        {"key", "abc"},
        {"key", "116", "3"},
        {"key", "116", "-1"},
        {"key", "1000"},
        {"key", "116", "1", "1"},
        {"misc", "n"},
        {"misc", std::string(32, 'x'), "t"},
        {"misc", "n", std::string(32, 'y')},
        {"misc", "n", "t", "1", "2", "3", "4", "5"},
        {"misc", "n", "t", "2147483648"},
        {"misc", "n", "t", "12abc"},
        {"--bogus", "misc", "n", "t"},
        {"sound", "n", "t"},
    };
    Recorder r;
    ASSERT_TRUE(r.ok());
    for (const auto &args : bad) {
        std::string out;
        EXPECT_EQ(EventSend(args, &out), 2) << (args.empty() ? "" : args[0]);
        EXPECT_FALSE(out.empty());
    }
    ASSERT_EQ(orvan_event_send(Marker()), 0);
    ASSERT_TRUE(r.WaitFor(1));
    std::vector<orvan_event> got = r.events();
    EXPECT_TRUE(IsMarker(got[0])) << "a refused command line sent an event";
}

TEST_F(EventService, WaitReturnsOnlyAfterEveryCallbackHasReturned) {
    std::atomic<int> slow_done{0};
    // "held" events stay in the callback until the test lets them go.
    std::mutex gate_mu;
    std::condition_variable gate_cv;
    bool gate_open = false;
    Recorder slow([&](const orvan_event &ev) {
        if (ev.type == EVENT_MISC && strcmp(ev.event.misc.type, "held") == 0) {
            std::unique_lock<std::mutex> lock(gate_mu);
            gate_cv.wait(lock, [&] { return gate_open; });
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        slow_done++;
    });
    Recorder fast;
    ASSERT_TRUE(slow.ok() && fast.ok());

    ASSERT_EQ(EventSend({"--wait", "misc", "test", "slow"}), 0);
    EXPECT_EQ(slow_done.load(), 1) << "eventsend --wait returned before the slow callback did";

    // Both events of a bare key are waited for.
    ASSERT_EQ(EventSend({"--wait", "key", "88"}), 0);
    EXPECT_EQ(slow_done.load(), 3);

    // Without --wait it returns once the service has the event.
    ASSERT_EQ(EventSend({"misc", "test", "held"}), 0);
    EXPECT_EQ(slow_done.load(), 3);
    {
        std::lock_guard<std::mutex> lock(gate_mu);
        gate_open = true;
    }
    gate_cv.notify_all();
    ASSERT_TRUE(slow.WaitFor(4));
    ASSERT_TRUE(fast.WaitFor(4));

    // With nobody subscribed there is nothing to wait for.
    slow.Release();
    fast.Release();
    EXPECT_EQ(EventSend({"--wait", "--timeout", "5", "misc", "test", "alone"}), 0);
}

TEST_F(EventService, WaitGivesUpAfterItsTimeout) {
    Recorder stuck([](const orvan_event &ev) {
        if (strcmp(ev.event.misc.type, "stuck") == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        }
    });
    ASSERT_TRUE(stuck.ok());
    std::string out;
    EXPECT_EQ(EventSend({"--wait", "--timeout", "1", "misc", "test", "stuck"}, &out), 3);
    EXPECT_NE(out.find("not every subscriber handled the event within 1 s"), std::string::npos)
        << out;
}

// A raw client of the service, speaking its messages directly.
class RawClient {
  public:
    explicit RawClient(const std::string &path) : fd_(eventwire::Connect(path.c_str())) {}
    ~RawClient() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    bool ok() const { return fd_ >= 0; }
    bool SendBytes(const std::string &bytes) {
        return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    // The next message (its header and the text after it); op 0 when none
    // came within two seconds or the service hung up.
    eventwire::Header Receive(std::string *rest = nullptr) {
        eventwire::Header h{0, 0, 0};
        timeval tv{2, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buf[512];
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n >= static_cast<ssize_t>(sizeof h)) {
            memcpy(&h, buf, sizeof h);
            if (rest) {
                rest->assign(buf + sizeof h, n - sizeof h);
            }
        }
        return h;
    }

  private:
    int fd_;
};

std::string SendMessageBytes(size_t record_len) {
    eventwire::Header h{eventwire::kSend, 0, 0};
    std::string m(reinterpret_cast<const char *>(&h), sizeof h);
    m.append(record_len, 'r');
    return m;
}

TEST_F(EventService, RecordsOfTheWrongSizeAreRefusedAndTheServiceKeepsServing) {
    Recorder r;
    ASSERT_TRUE(r.ok());
    const size_t good = sizeof(orvan_event);
    struct Case {
        std::string bytes;
        std::string reason;
    } cases[] = {
        {SendMessageBytes(good - 4), "an event record of " + std::to_string(good - 4) +
                                         " bytes, expected " + std::to_string(good)},
        {SendMessageBytes(good + 1), "an event record of " + std::to_string(good + 1) +
                                         " bytes, expected " + std::to_string(good)},
        {SendMessageBytes(0), "an event record of 0 bytes, expected " + std::to_string(good)},
        {SendMessageBytes(4000), "an event record of 4000 bytes, expected " + std::to_string(good)},
        {std::string(7, 'h'), "a message of 7 bytes is shorter than its 16-byte header"},
    };
    RawClient raw(daemon_.socket());
    ASSERT_TRUE(raw.ok());
    for (const Case &c : cases) {
        ASSERT_TRUE(raw.SendBytes(c.bytes));
        std::string reason;
        eventwire::Header h = raw.Receive(&reason);
        EXPECT_EQ(h.op, eventwire::kRefused);
        EXPECT_EQ(reason, c.reason);
        EXPECT_NE(daemon_.Log().find("refused a message of client"), std::string::npos);
        EXPECT_NE(daemon_.Log().find(c.reason), std::string::npos) << daemon_.Log();
    }
    // The same connection still sends a good record.
    orvan_event ev = Misc("raw", "good");
    eventwire::Header h{eventwire::kSend, 0, 0};
    std::string msg(reinterpret_cast<const char *>(&h), sizeof h);
    msg.append(reinterpret_cast<const char *>(&ev), sizeof ev);
    ASSERT_TRUE(raw.SendBytes(msg));
    EXPECT_EQ(raw.Receive().op, eventwire::kAccepted);

    // A message the service does not know costs the client its connection,
    // and no one else anything.
    RawClient rogue(daemon_.socket());
    eventwire::Header unknown{99, 0, 0};
    ASSERT_TRUE(
        rogue.SendBytes(std::string(reinterpret_cast<const char *>(&unknown), sizeof unknown)));
    EXPECT_EQ(rogue.Receive().op, 0u);
    EXPECT_NE(daemon_.Log().find("sent unknown message 99"), std::string::npos);

    ASSERT_EQ(orvan_event_send(Marker()), 0);
    ASSERT_TRUE(r.WaitFor(2));
    std::vector<orvan_event> got = r.events();
    ASSERT_EQ(got.size(), 2u) << "a refused record was delivered";
    EXPECT_TRUE(SameRecord(got[0], ev));
    EXPECT_TRUE(IsMarker(got[1]));
}

TEST_F(EventService, MessagesWithoutTheirNulAreRefused) {
    Recorder r;
    ASSERT_TRUE(r.ok());
    orvan_event name = Misc("", "play");
    memset(name.event.misc.name, 'n', MISC_EVENT_NAME_LEN);
    orvan_event type = Misc("dlna", "");
    memset(type.event.misc.type, 't', MISC_EVENT_TYPE_LEN);
    EXPECT_NE(orvan_event_send(name), 0);
    EXPECT_NE(orvan_event_send(type), 0);
    EXPECT_NE(daemon_.Log().find("a misc event whose name or type lacks its NUL"),
              std::string::npos);
    // A key event's bytes are not text: the same bytes there pass.
    orvan_event key = name;
    key.type = EVENT_KEY;
    EXPECT_EQ(orvan_event_send(key), 0);
    ASSERT_EQ(orvan_event_send(Marker()), 0);
    ASSERT_TRUE(r.WaitFor(2));
    std::vector<orvan_event> got = r.events();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(SameRecord(got[0], key));
    EXPECT_TRUE(IsMarker(got[1]));
}

TEST_F(EventService, AStalledOrDeadSubscriberHoldsUpNobodyElse) {
    // The stalled subscriber is a process of its own, forked before any
    // thread exists here; it never returns from its first callback.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t stalled = fork();
    ASSERT_GE(stalled, 0);
    if (stalled == 0) {
        close(ready[0]);
        event_handler *h = orvan_event_handler_get([](orvan_event, void *) { pause(); }, nullptr);
        char ok = h ? 'y' : 'n';
        if (write(ready[1], &ok, 1) != 1) {
            _exit(1);
        }
        for (;;) {
            pause();
        }
    }
    close(ready[1]);
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    close(ready[0]);
    ASSERT_EQ(ok, 'y');

    Recorder live;
    ASSERT_TRUE(live.ok());
    constexpr int kEvents = 3000;
    for (int i = 0; i < kEvents; i++) {
        ASSERT_EQ(orvan_event_send(Misc("test", "seq", i)), 0);
    }
    EXPECT_TRUE(live.WaitFor(kEvents)) << "the live subscriber got " << live.count();

    // A wait covers the stalled subscriber too, until it dies.
    std::string out = daemon_.dir() + "/eventsend.out";
    pid_t waiter = eventtest::Spawn({EVENTSEND_PATH, "--wait", "misc", "test", "last"}, out);
    ASSERT_GT(waiter, 0);
    ASSERT_TRUE(live.WaitFor(kEvents + 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(waitpid(waiter, nullptr, WNOHANG), 0) << "--wait did not wait for the stalled one";
    kill(stalled, SIGKILL);
    eventtest::Wait(stalled);
    EXPECT_EQ(eventtest::Wait(waiter), 0) << eventtest::ReadFile(out);
    unlink(out.c_str());

    ASSERT_EQ(orvan_event_send(Marker()), 0);
    ASSERT_TRUE(live.WaitFor(kEvents + 2));
    std::vector<orvan_event> got = live.events();
    for (int i = 0; i < kEvents; i++) {
        ASSERT_EQ(got[i].event.misc.value[0], i);
    }
    EXPECT_TRUE(IsMarker(got.back()));
}

TEST_F(EventService, ASubscriberThatNeverReadsIsDroppedOnceFarBehind) {
    // A raw subscriber that never reads: the service keeps its backlog up to
    // a bound, then lets it go instead of growing without end.
    RawClient deaf(daemon_.socket());
    eventwire::Header sub{eventwire::kSubscribe, 0, 0};
    ASSERT_TRUE(deaf.SendBytes(std::string(reinterpret_cast<const char *>(&sub), sizeof sub)));
    ASSERT_EQ(deaf.Receive().op, eventwire::kSubscribed);
    Recorder live;
    ASSERT_TRUE(live.ok());
    constexpr int kEvents = 70000;
    for (int i = 0; i < kEvents; i++) {
        ASSERT_EQ(orvan_event_send(Misc("test", "seq", i)), 0);
    }
    ASSERT_TRUE(live.WaitFor(kEvents));
    EXPECT_NE(daemon_.Log().find("messages behind, dropped it"), std::string::npos)
        << daemon_.Log();
    // What reached its socket before it was dropped is there, in order;
    // the backlog went with it.
    int next = 0;
    std::string rest;
    for (eventwire::Header h = deaf.Receive(&rest); h.op == eventwire::kDeliver;
         h = deaf.Receive(&rest)) {
        orvan_event ev;
        ASSERT_EQ(rest.size(), sizeof ev);
        memcpy(&ev, rest.data(), sizeof ev);
        ASSERT_EQ(ev.event.misc.value[0], next);
        next++;
    }
    EXPECT_GT(next, 0);
    EXPECT_LT(next, kEvents);
}

TEST_F(EventService, ReleasedSubscriptionsGetNoMoreCallbacks) {
    EXPECT_EQ(orvan_event_handler_get(nullptr, nullptr), nullptr);
    orvan_event_handler_put(nullptr);

    std::atomic<int> calls{0};
    event_handler *h = orvan_event_handler_get(
        [](orvan_event, void *p) { (*static_cast<std::atomic<int> *>(p))++; }, &calls);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->param, &calls);
    EXPECT_GE(h->sockfd, 0);
    Recorder witness;
    ASSERT_TRUE(witness.ok());
    std::thread sender([] {
        for (int i = 0; i < 2000; i++) {
            orvan_event_send(Misc("test", "seq", i));
        }
    });
    while (calls.load() < 100) {
        std::this_thread::yield();
    }
    orvan_event_handler_put(h);
    int at_release = calls.load();
    sender.join();
    ASSERT_TRUE(witness.WaitFor(2000));
    EXPECT_EQ(calls.load(), at_release) << "a callback ran after its release";

    // Releasing from inside the callback ends it too.
    struct Self {
        event_handler *h = nullptr;
        std::atomic<int> calls{0};
        // Set once the callback is done with this record, which lives on the
        // test's stack while the released thread ends on its own.
        std::atomic<bool> released{false};
    } self;
    self.h = orvan_event_handler_get(
        [](orvan_event, void *p) {
            Self *s = static_cast<Self *>(p);
            if (s->calls++ == 0) {
                orvan_event_handler_put(s->h);
                s->released.store(true);
            }
        },
        &self);
    ASSERT_NE(self.h, nullptr);
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(orvan_event_send(Marker()), 0);
    }
    ASSERT_TRUE(witness.WaitFor(2003));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(self.released.load());
    EXPECT_EQ(self.calls.load(), 1);
}

TEST_F(EventService, SubscribersComeBackWhenTheServiceRestarts) {
    Recorder r;
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(orvan_event_send(Misc("test", "before")), 0);
    ASSERT_TRUE(r.WaitFor(1));

    EXPECT_EQ(daemon_.Stop(), 0) << "SIGTERM is a clean end";
    struct stat st;
    EXPECT_NE(stat(daemon_.socket().c_str(), &st), 0) << "the socket outlived the service";
    EXPECT_NE(orvan_event_send(Misc("test", "nobody")), 0);
    std::string out;
    EXPECT_EQ(EventSend({"misc", "test", "nobody"}, &out), 1);
    EXPECT_NE(out.find("cannot reach the event service at " + daemon_.socket()), std::string::npos)
        << out;
    EXPECT_EQ(orvan_event_handler_get([](orvan_event, void *) {}, nullptr), nullptr);

    ASSERT_TRUE(daemon_.Start());
    // Resubscribing takes the library a moment: send until it is back.
    bool back = false;
    for (int i = 0; i < 100 && !back; i++) {
        ASSERT_EQ(orvan_event_send(Misc("test", "after", i)), 0);
        back = r.WaitFor(2, 50);
    }
    ASSERT_TRUE(back);
    std::vector<orvan_event> got = r.events();
    EXPECT_STREQ(got[0].event.misc.type, "before");
    EXPECT_STREQ(got[1].event.misc.type, "after");
}

TEST_F(EventService, ASecondServiceLeavesTheFirstAlone) {
    std::string out;
    EXPECT_EQ(eventtest::Run({EVENTD_PATH, "--no-input", "--socket", daemon_.socket()}, &out), 1);
    EXPECT_NE(out.find("another event service is serving " + daemon_.socket()), std::string::npos)
        << out;
    Recorder r;
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(orvan_event_send(Marker()), 0);
    EXPECT_TRUE(r.WaitFor(1));
}

// Keys of Linux input devices: the devices here are FIFOs in a folder of the
// test's own, fed with the kernel's records.
class InputDevices : public EventService {
  protected:
    std::vector<std::string> StartOptions() override {
        dir_ = eventtest::TempDir();
        EXPECT_EQ(mkfifo((dir_ + "/event0").c_str(), 0600), 0);
        EXPECT_EQ(mkfifo((dir_ + "/mouse0").c_str(), 0600), 0);
        return {"--input-dir", dir_};
    }
    void TearDown() override {
        for (const char *f : {"event0", "event1", "mouse0"}) {
            unlink((dir_ + "/" + f).c_str());
        }
        rmdir(dir_.c_str());
        EventService::TearDown();
    }
    // Opens a device for writing once the service reads it.
    int OpenDevice(const std::string &name) {
        for (int i = 0; i < 500; i++) {
            int fd = open((dir_ + "/" + name).c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                return fd;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    static input_event Record(long sec, long usec, unsigned short type, unsigned short code,
                              int value) {
        input_event ie;
        memset(&ie, 0, sizeof ie);
        ie.time.tv_sec = sec;
        ie.time.tv_usec = usec;
        ie.type = type;
        ie.code = code;
        ie.value = value;
        return ie;
    }
    std::string dir_;
};

TEST_F(InputDevices, KeysOfInputDevicesReachSubscribersUnchanged) {
    Recorder r;
    ASSERT_TRUE(r.ok());
    int fd = OpenDevice("event0");
    ASSERT_GE(fd, 0);
    input_event recs[] = {
        Record(1000, 5, EV_KEY, 116, 1), Record(1000, 5, EV_SYN, 0, 0),
        Record(1000, 9, EV_MSC, 4, 7),   Record(1001, 6, EV_KEY, 116, 0),
        Record(1001, 7, EV_KEY, 67, 2),
    };
    // Split mid-record: the service puts records back together.
    const char *bytes = reinterpret_cast<const char *>(recs);
    size_t half = sizeof(input_event) / 2;
    ASSERT_EQ(write(fd, bytes, half), static_cast<ssize_t>(half));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(write(fd, bytes + half, sizeof recs - half),
              static_cast<ssize_t>(sizeof recs - half));
    close(fd);

    // A device that appears while the service runs is read too.
    ASSERT_EQ(mkfifo((dir_ + "/event1").c_str(), 0600), 0);
    int fd1 = OpenDevice("event1");
    ASSERT_GE(fd1, 0);
    input_event late = Record(2000, 1, EV_KEY, 60, 1);
    ASSERT_EQ(write(fd1, &late, sizeof late), static_cast<ssize_t>(sizeof late));
    close(fd1);

    ASSERT_TRUE(r.WaitFor(4));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<orvan_event> got = r.events();
    ASSERT_EQ(got.size(), 4u) << "only EV_KEY records are keys";
    input_event expect[] = {recs[0], recs[3], recs[4], late};
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(got[i].type, EVENT_KEY);
        EXPECT_EQ(got[i].event.key.type, EVENT_KEY);
        EXPECT_EQ(memcmp(&got[i].event.key.key, &expect[i], sizeof(input_event)), 0) << i;
    }
    // Devices not named event* are not keyboards of the panel.
    int mouse = open((dir_ + "/mouse0").c_str(), O_WRONLY | O_NONBLOCK);
    EXPECT_LT(mouse, 0) << "the service opened mouse0";
}

}  // namespace
