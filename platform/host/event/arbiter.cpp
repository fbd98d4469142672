#include "platform/host/event/arbiter.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "libs/statusmem/statusmem.h"
#include "platform/ini.h"

namespace arbiter {

namespace {

struct Source {
    const char *name;
    int domain;
};

// The event names by which the sources announce themselves.
constexpr Source kSources[] = {
    {"dlna", RENDER_DOMAIN},   {"airplay", AIRPLAY_DOMAIN},
    {"atalk", ATALK_DOMAIN},   {"localplayer", LOCALPLAYER_DOMAIN},
    {"vr", VR_DOMAIN},         {"bt_hs", BT_HS_DOMAIN},
    {"bt_avk", BT_AVK_DOMAIN}, {"lapsule", LAPSULE_DOMAIN},
    {"tone", TONE_DOMAIN},     {"musicplayer", MUSICPLAYER_DOMAIN},
};

// The answer of the current policy; -1 to leave the request unanswered.
int Answer(const char *settings) {
    char policy[ORVAN_INI_VALUE_MAX + 1];
    if (orvan_ini_getkey(settings, "arbiter", "policy", policy) != 0 ||
        strcasecmp(policy, "done") == 0 || strcasecmp(policy, "grant") == 0) {
        return RESPONSE_DONE;
    }
    if (strcasecmp(policy, "pause") == 0) {
        return RESPONSE_PAUSE;
    }
    if (strcasecmp(policy, "cancel") == 0) {
        return RESPONSE_CANCEL;
    }
    if (strcasecmp(policy, "silent") == 0) {
        return -1;
    }
    fprintf(stderr, "eventd: unknown arbiter policy \"%s\" in %s, answering done\n", policy,
            settings);
    return RESPONSE_DONE;
}

}  // namespace

int DomainOf(const char *name) {
    for (const Source &s : kSources) {
        if (strcasecmp(s.name, name) == 0) {
            return s.domain;
        }
    }
    return -1;
}

void OnEvent(const orvan_event &ev, const char *settings) {
    if (ev.type != EVENT_MISC || strcasecmp(ev.event.misc.type, "play") != 0) {
        return;
    }
    int domain = DomainOf(ev.event.misc.name);
    // The registry is joined only when a source first asks, so a daemon
    // that never arbitrates never touches it; a failed join is retried.
    if (domain < 0 || share_mem_init() != 0) {
        return;
    }
    int status;
    if (share_mem_get(domain, &status) != 0 || status != WAIT_RESPONSE) {
        return;
    }
    int answer = Answer(settings);
    if (answer < 0) {
        fprintf(stderr, "eventd: %s asks to play, left unanswered\n", ev.event.misc.name);
        return;
    }
    if (share_mem_set(domain, answer) != 0) {
        fprintf(stderr, "eventd: could not answer %s in %s\n", ev.event.misc.name,
                memory_domain_str[domain]);
        return;
    }
    fprintf(stderr, "eventd: %s asks to play, answered %s\n", ev.event.misc.name,
            module_status_str[answer]);
}

}  // namespace arbiter
