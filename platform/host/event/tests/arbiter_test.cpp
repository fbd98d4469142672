// The device's own event service, as the sandbox starts it: reached at its
// default socket, and answering play requests in the status registry by the
// policy of /usr/data/arbiter.ini.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "libs/statusmem/statusmem.h"
#include "platform/event.h"
#include "platform/host/event/wire.h"
#include "platform/ini.h"
#include "service.h"

namespace {

using eventtest::Misc;
using eventtest::Recorder;

constexpr const char *kSettings = "/usr/data/arbiter.ini";

class Arbiter : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv(eventwire::kSocketEnv);
        ASSERT_EQ(share_mem_init(), 0);
        ASSERT_EQ(share_mem_clear(), 0);
        unlink(kSettings);
    }
    void SetPolicy(const char *policy) {
        if (policy) {
            ASSERT_EQ(orvan_ini_setkey(kSettings, "arbiter", "policy", policy), 0);
        } else {
            unlink(kSettings);
        }
    }
    static int Slot(int domain) {
        int status = -100;
        EXPECT_EQ(share_mem_get(domain, &status), 0);
        return status;
    }
};

TEST_F(Arbiter, TheDeviceServiceIsAtItsDefaultSocket) {
    Recorder r;
    ASSERT_TRUE(r.ok()) << "no event service at " << eventwire::kDefaultSocket;
    std::string out;
    ASSERT_EQ(eventtest::Run({EVENTSEND_PATH, "--wait", "misc", "tfcard", "plugin"}, &out), 0)
        << out;
    ASSERT_TRUE(r.WaitFor(1));
    EXPECT_STREQ(r.events()[0].event.misc.name, "tfcard");
}

TEST_F(Arbiter, AnswersEachRequestByThePolicyOfThatMoment) {
    struct Case {
        const char *policy;  // null: no settings file
        const char *source;
        int domain;
        int answer;
    } cases[] = {
        {nullptr, "dlna", RENDER_DOMAIN, RESPONSE_DONE},
        {"done", "localplayer", LOCALPLAYER_DOMAIN, RESPONSE_DONE},
        {"pause", "dlna", RENDER_DOMAIN, RESPONSE_PAUSE},
        {"pause", "localplayer", LOCALPLAYER_DOMAIN, RESPONSE_PAUSE},
        {"cancel", "localplayer", LOCALPLAYER_DOMAIN, RESPONSE_CANCEL},
        {"cancel", "dlna", RENDER_DOMAIN, RESPONSE_CANCEL},
        {"silent", "dlna", RENDER_DOMAIN, WAIT_RESPONSE},
        {"silent", "localplayer", LOCALPLAYER_DOMAIN, WAIT_RESPONSE},
        {"PAUSE", "DLNA", RENDER_DOMAIN, RESPONSE_PAUSE},
        {"grant", "airplay", AIRPLAY_DOMAIN, RESPONSE_DONE},
        {"done", "musicplayer", MUSICPLAYER_DOMAIN, RESPONSE_DONE},
        {"nonsense", "bt_avk", BT_AVK_DOMAIN, RESPONSE_DONE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.policy ? c.policy : "(no file)") + " " + c.source);
        SetPolicy(c.policy);
        ASSERT_EQ(share_mem_set(c.domain, WAIT_RESPONSE), 0);
        // The answer is in the slot by the time the send returns.
        ASSERT_EQ(orvan_event_send(Misc(c.source, "play")), 0);
        EXPECT_EQ(Slot(c.domain), c.answer);
    }
}

TEST_F(Arbiter, ASourcePollingAsTheRendererDoesGetsItsAnswer) {
    SetPolicy("pause");
    ASSERT_EQ(share_mem_set(RENDER_DOMAIN, WAIT_RESPONSE), 0);
    ASSERT_EQ(orvan_event_send(Misc("dlna", "play")), 0);
    int status = -1;
    for (int i = 0; i < 1000; i++) {
        if (share_mem_get(RENDER_DOMAIN, &status) == 0 &&
            (status == RESPONSE_DONE || status == RESPONSE_PAUSE)) {
            break;
        }
        usleep(10000);
    }
    EXPECT_EQ(status, RESPONSE_PAUSE);
}

TEST_F(Arbiter, OnlyAPlayRequestOfASourceIsAnswered) {
    SetPolicy("cancel");
    struct Case {
        const char *source, *type;
        int domain, before;
    } cases[] = {
        // Not waiting: a play message alone changes nothing.
        {"dlna", "play", RENDER_DOMAIN, STATUS_PLAYING},
        {"localplayer", "play", LOCALPLAYER_DOMAIN, STATUS_RUNNING},
        // Waiting, but the message is not a play request.
        {"dlna", "pause", RENDER_DOMAIN, WAIT_RESPONSE},
        {"localplayer", "playing", LOCALPLAYER_DOMAIN, WAIT_RESPONSE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.source) + " " + c.type);
        ASSERT_EQ(share_mem_set(c.domain, c.before), 0);
        ASSERT_EQ(orvan_event_send(Misc(c.source, c.type)), 0);
        EXPECT_EQ(Slot(c.domain), c.before);
    }
    // A program that is no audio source touches no slot.
    for (int d = 0; d < MAX_DOMAIN; d++) {
        ASSERT_EQ(share_mem_set(d, WAIT_RESPONSE), 0);
    }
    ASSERT_EQ(orvan_event_send(Misc("jukebox", "play")), 0);
    for (int d = 0; d < MAX_DOMAIN; d++) {
        EXPECT_EQ(Slot(d), WAIT_RESPONSE) << memory_domain_str[d];
    }
}

TEST_F(Arbiter, SubscribersStillSeeThePlayRequest) {
    Recorder r;
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(share_mem_set(LOCALPLAYER_DOMAIN, WAIT_RESPONSE), 0);
    ASSERT_EQ(orvan_event_send(Misc("localplayer", "play")), 0);
    ASSERT_TRUE(r.WaitFor(1));
    EXPECT_STREQ(r.events()[0].event.misc.name, "localplayer");
    EXPECT_STREQ(r.events()[0].event.misc.type, "play");
    EXPECT_EQ(Slot(LOCALPLAYER_DOMAIN), RESPONSE_DONE);
}

}  // namespace
