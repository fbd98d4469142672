/* Prompts through the real player daemon of the simulated device. */
#include <gtest/gtest.h>
#include <string.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/player.h"
#include "platform/tone.h"

namespace {

struct Seen {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<player_snapshot_t> snaps;
};

int Observe(const player_snapshot_t *s, player_handler_t *, void *param) {
    Seen *seen = static_cast<Seen *>(param);
    std::lock_guard<std::mutex> l(seen->mu);
    seen->snaps.push_back(*s);
    seen->cv.notify_all();
    return 0;
}

bool IsTone(const player_snapshot_t &s) {
    return strncmp(s.uuid, "tone-", 5) == 0;
}

TEST(Tone, ReturnsOnceThePromptHasPlayed) {
    Seen seen;
    player_handler_t *observer = orvan_player_handler_get("tone-observer", Observe, &seen);
    ASSERT_NE(observer, nullptr);
    for (const char *name : {"update_found", "updating", "update_failed", "update_success"}) {
        SCOPED_TRACE(name);
        {
            std::lock_guard<std::mutex> l(seen.mu);
            seen.snaps.clear();
        }
        ASSERT_EQ(orvan_play_key_sync(name), 0);
        EXPECT_EQ(orvan_player_getstatus(observer), PLAYER_STOPPED) << "still playing";
        std::unique_lock<std::mutex> l(seen.mu);
        EXPECT_TRUE(seen.cv.wait_for(l, std::chrono::seconds(5), [&] {
            bool played = false, ended = false;
            for (const player_snapshot_t &s : seen.snaps) {
                played = played || (IsTone(s) && s.status == PLAYER_PLAYING);
                ended = ended ||
                        (IsTone(s) && s.status == PLAYER_STOPPED && s.st_code == PLAYER_ST_END);
            }
            return played && ended;
        }));
    }
    orvan_player_handler_put(observer);
}

TEST(Tone, NamesThatAreNoPromptFailAtOnce) {
    std::string longest(64, 'a');
    for (const char *name :
         {"", "no_such_prompt", "../tones/update_found", "update found", "a/b", longest.c_str()}) {
        EXPECT_EQ(orvan_play_key_sync(name), -1) << name;
    }
    EXPECT_EQ(orvan_play_key_sync(nullptr), -1);
}

TEST(ToneWithoutPlayer, FailsAtOnce) {
    ASSERT_EQ(orvan_player_handler_get("probe", nullptr, nullptr), nullptr) << "a player runs";
    EXPECT_EQ(orvan_play_key_sync("update_found"), -1);
}

}  // namespace
