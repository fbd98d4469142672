// A program around the renderer library for the tests: reads one command a
// line on standard input, calls the library and prints "= <command> <result>".
// The library's own diagnostics go to standard output as well.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "libs/render/render.h"
#include "libs/statusmem/statusmem.h"
#include "platform/event.h"
#include "platform/player.h"

namespace {

// Handlers for actions the library does not know, as the application has
// them: print and leave the request unanswered.
void AvFallback(const char *action, UpnpActionRequest *) {
    printf("Not support AVTransportAction: %s\n", action);
    fflush(stdout);
}
void CmFallback(const char *action, UpnpActionRequest *) {
    printf("Not support ConnectionManagerAction: %s\n", action);
    fflush(stdout);
}
void RcFallback(const char *action, UpnpActionRequest *) {
    printf("Not support RenderingControlAction: %s\n", action);
    fflush(stdout);
}

// Shows the messages other programs see, the renderer's among them.
void OnEvent(orvan_event ev, void *) {
    if (ev.type == EVENT_MISC) {
        printf("event %.32s %.32s\n", ev.event.misc.name, ev.event.misc.type);
        fflush(stdout);
    }
}

void Result(const char *cmd, int r) {
    printf("= %s %d\n", cmd, r);
    fflush(stdout);
}

}  // namespace

int main() {
    char line[4096];
    while (fgets(line, sizeof line, stdin)) {
        line[strcspn(line, "\n")] = '\0';
        std::string cmd = line;
        std::string arg;
        size_t sp = cmd.find(' ');
        if (sp != std::string::npos) {
            arg = cmd.substr(sp + 1);
            cmd.resize(sp);
        }
        if (cmd == "start") {
            render_device_info_t info;
            memset(&info, 0, sizeof info);
            if (!arg.empty()) {
                info.friendlyName = arg.c_str();
            }
            Result("start", orvan_render_start(&info));
        } else if (cmd == "start-null") {
            Result("start-null", orvan_render_start(nullptr));
        } else if (cmd == "fallbacks") {
            Result("fallbacks", orvan_render_action_callback(AvFallback, CmFallback, RcFallback));
        } else if (cmd == "refresh") {
            Result("refresh", orvan_render_refresh());
        } else if (cmd == "terminate") {
            Result("terminate", orvan_render_terminate());
        } else if (cmd == "terminate-fast") {
            Result("terminate-fast", orvan_render_terminate_fast());
        } else if (cmd == "play-pause") {
            Result("play-pause", orvan_render_play_pause());
        } else if (cmd == "stop-playback") {
            Result("stop-playback", orvan_render_stop_playback());
        } else if (cmd == "set-volume") {
            Result("set-volume", orvan_render_set_volume(atoi(arg.c_str())));
        } else if (cmd == "notify-volume") {
            Result("notify-volume", orvan_render_notify_current_volume());
        } else if (cmd == "controler") {
            control_point_info *cp = orvan_render_get_controler();
            printf("controler %s %s\n", cp ? cp->music_provider : "-", cp ? cp->ipaddr : "-");
            Result("controler", cp ? 0 : -1);
        } else if (cmd == "registry") {
            // The renderer's slot in the status registry.
            Result("registry", share_mem_init() == 0 ? share_mem_statusget(RENDER_DOMAIN) : -1);
        } else if (cmd == "player" || cmd == "player-volume") {
            // What the player service itself says, beside the renderer.
            static player_handler_t *observer =
                orvan_player_handler_get("render-probe", nullptr, nullptr);
            if (cmd == "player-volume") {
                Result("player-volume", observer ? orvan_player_volget(observer) : -1);
                continue;
            }
            char *owner = observer ? orvan_player_getuuid(observer) : nullptr;
            printf("player %d %s\n", observer ? orvan_player_getstatus(observer) : -1,
                   owner ? owner : "-");
            free(owner);
            Result("player", observer ? 0 : -1);
        } else if (cmd == "registry-set") {
            // Writes the slot as the arbiter does when it answers.
            Result("registry-set",
                   share_mem_init() == 0 ? share_mem_set(RENDER_DOMAIN, atoi(arg.c_str())) : -1);
        } else if (cmd == "listen") {
            Result("listen", orvan_event_handler_get(OnEvent, nullptr) ? 0 : -1);
        } else if (cmd == "quit") {
            break;
        } else {
            Result(cmd.c_str(), -100);
        }
    }
    return 0;
}
