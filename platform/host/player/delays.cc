#include "platform/host/player/delays.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/host/player/wire.h"
#include "platform/ini.h"
#include "platform/player.h"

namespace playerdelay {

namespace {

using namespace playerwire;

struct Named {
    int value;
    const char *name;
};

constexpr Named kRequests[] = {
    {kPlay, "play"},           {kCache, "cache"},
    {kPause, "pause"},         {kResume, "resume"},
    {kStop, "stop"},           {kSeek, "seek"},
    {kGetPos, "getpos"},       {kGetDuration, "getduration"},
    {kGetStatus, "getstatus"}, {kGetUuid, "getuuid"},
    {kStopAll, "stopall"},     {kVolGet, "volget"},
    {kVolSet, "volset"},
};

constexpr Named kStatuses[] = {
    {PLAYER_UNKNOWN, "unknown"}, {PLAYER_TRANSPORT, "transport"}, {PLAYER_PLAYING, "playing"},
    {PLAYER_PAUSED, "paused"},   {PLAYER_STOPPED, "stopped"},     {AOSWITCH_FAIL, "aoswitch_fail"},
};

const char *NameOf(const Named *table, size_t n, int value) {
    for (size_t i = 0; i < n; i++) {
        if (table[i].value == value)
            return table[i].name;
    }
    return nullptr;
}

bool SameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

void Delays::Refresh() {
    struct stat st;
    bool have = stat(path_.c_str(), &st) == 0;
    if (have == have_ && (!have || SameFile(st, seen_)))
        return;
    have_ = have;
    seen_ = {};
    if (have)
        seen_ = st;
    ms_.clear();
    controller_.clear();
    if (!have)
        return;
    char value[ORVAN_INI_VALUE_MAX + 1];
    if (orvan_ini_getkey(path_.c_str(), "delay", "controller", value) == 0)
        controller_ = value;
    auto read = [&](const std::string &key) {
        if (orvan_ini_getkey(path_.c_str(), "delay", key.c_str(), value) != 0)
            return;
        char *end = nullptr;
        long ms = strtol(value, &end, 10);
        if (end == value || *end != '\0' || ms < 0 || ms > kMaxDelayMs) {
            fprintf(stderr, "playerd: ignoring delay %s = \"%s\" in %s (0 to %d ms)\n", key.c_str(),
                    value, path_.c_str(), kMaxDelayMs);
            return;
        }
        ms_[key] = static_cast<int>(ms);
        fprintf(stderr, "playerd: test delay %s = %ld ms\n", key.c_str(), ms);
    };
    for (const Named &r : kRequests) read(std::string("reply.") + r.name);
    for (const Named &s : kStatuses) read(std::string("snapshot.") + s.name);
}

int Delays::Lookup(const std::string &key, const std::string &controller) {
    if (!controller_.empty() && controller_ != controller)
        return 0;
    auto it = ms_.find(key);
    return it == ms_.end() ? 0 : it->second;
}

int Delays::Reply(uint16_t op, const std::string &controller) {
    Refresh();
    const char *name = NameOf(kRequests, sizeof kRequests / sizeof kRequests[0], op);
    return name == nullptr || ms_.empty() ? 0 : Lookup(std::string("reply.") + name, controller);
}

int Delays::Snapshot(int status, const std::string &controller) {
    Refresh();
    const char *name = NameOf(kStatuses, sizeof kStatuses / sizeof kStatuses[0], status);
    return name == nullptr || ms_.empty() ? 0 : Lookup(std::string("snapshot.") + name, controller);
}

}  // namespace playerdelay
