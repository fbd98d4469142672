// updater: runs an over-the-air update across reboots. -p checks the server,
// stages what the first boot needs and marks the NV block as updating; each
// -u performs the next stage; every run ends with a reboot, and the block
// written before it decides what the next boot does.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "libs/nvstore/nvstore.h"
#include "libs/statusmem/statusmem.h"
#include "libs/updater/updater.h"
#include "platform/netmgr.h"
#include "platform/player.h"
#include "platform/tone.h"

namespace {

const int kAttempts = 12;
const int kRetryDelayS = 5;
const int kNetPolls = 1200;
const int kNetPollUs = 500 * 1000;
const int kAirplayPort = 13578;

void usage(const char *prog) {
    printf(
        "%s - a ota tool.\n"
        " -h - help (show this usage text)\n"
        " -p - process new version(check new version and start update)\n"
        " -u - update if in updating.\n"
        " -c - check if in updating\n",
        prog);
}

// The device goes down; nothing of this run continues after it.
[[noreturn]] void reboot_device(int status) {
    fflush(stdout);
    fflush(stderr);
    const char *argv[] = {"reboot", nullptr};
    if (nv_run("/sbin/reboot", argv) != 0) {
        printf("reboot fail.\n");
    }
    fflush(stdout);
    exit(status);
}

void sync_all() {
    const char *argv[] = {"sync", nullptr};
    nv_run("/bin/sync", argv);
}

void tone(const char *name) {
    fflush(stdout);
    orvan_play_key_sync(name);
}

nv_info *read_block() {
    int fd = orvan_nv_lock();
    nv_info *nv = orvan_nv_get_nvinfo();
    orvan_nv_unlock(fd);
    if (nv == nullptr) {
        fprintf(stderr, "Can't get nvinfo\n");
        return nullptr;
    }
    nv->storage[sizeof(nv->storage) - 1] = '\0';
    nv->current_version[sizeof(nv->current_version) - 1] = '\0';
    nv->update_version[sizeof(nv->update_version) - 1] = '\0';
    return nv;
}

void stop_airplay() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        printf("socket() error for connect to shairport failed: %s.\n", strerror(errno));
        printf("connect to airplay error.\n");
        return;
    }
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(kAirplayPort);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A receiver that never answers must not hold the update up.
    struct timeval tv = {3, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    char reply = 0;
    if (connect(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr)) != 0) {
        printf("connect() error for connect to shairport failed: %s.\n", strerror(errno));
        printf("connect to airplay error.\n");
    } else if (send(fd, "7", 1, MSG_NOSIGNAL) != 1) {
        printf("send stop command: %s\n", strerror(errno));
    } else if (recv(fd, &reply, 1, 0) != 1) {
        printf("recv res: %s\n", strerror(errno));
    }
    close(fd);
}

void silence() {
    player_handler_t *h = orvan_player_handler_get("updater", nullptr, nullptr);
    if (h != nullptr) {
        player_status_t st = orvan_player_getstatus(h);
        if (st == PLAYER_PLAYING || st == PLAYER_PAUSED) {
            orvan_player_stopall(h, 1);
        }
        orvan_player_handler_put(h);
    }
    if (share_mem_init() == 0) {
        int st = share_mem_statusget(AIRPLAY_DOMAIN);
        if (st == STATUS_PLAYING || st == STATUS_PAUSE) {
            stop_airplay();
        }
    }
}

int on_network_event(const char *) {
    return 0;
}

bool wait_network() {
    wifi_client_register client = {};
    client.pid = getpid();
    snprintf(client.name, sizeof(client.name), "updater");
    if (register_to_networkmanager(client, on_network_event) != 0) {
        printf("ERROR: [updater] register to Network Server Failed!!!!\n");
    }
    wifi_ctl_msg_t msg = {};
    msg.pid = getpid();
    snprintf(msg.name, sizeof(msg.name), "updater");
    msg.cmd = SW_STA;
    msg.force = true;
    if (!request_wifi_mode(msg)) {
        printf("ERROR: [updater] Request sta mode Failed, Please Register First!!!!\n");
    }
    for (int i = 0; i < kNetPolls; i++) {
        wifi_mode_t mode = get_wifi_mode().wifi_mode;
        if (mode == STA || mode == STANET) {
            return true;
        }
        printf("updater: waiting network ready!!\n");
        fflush(stdout);
        usleep(kNetPollUs);
    }
    return false;
}

// Downloads the block's current stage: up to kAttempts tries, kRetryDelayS
// apart.
bool download_with_retries(nv_info *nv) {
    for (int attempt = 1; attempt <= kAttempts; attempt++) {
        if (orvan_updater_download(nv) == 0) {
            return true;
        }
        printf("download error, #%d try left.\n", kAttempts - attempt);
        fflush(stdout);
        if (attempt < kAttempts) {
            sleep(kRetryDelayS);
        }
    }
    printf("update fail.\n");
    return false;
}

// Whether the update method suits the flash; refused combinations print why.
bool method_supported(const nv_info *nv) {
    if (strcmp(nv->storage, "spinand") == 0 || strcmp(nv->storage, "emmc") == 0) {
        if (nv->method != UPDATE_ONCE) {
            printf("%s CANOT support UPDATE_TIMES update method right now!!\n",
                   strcmp(nv->storage, "emmc") == 0 ? "mmc" : "spinand");
            return false;
        }
        return true;
    }
    if (strcmp(nv->storage, "spinor") == 0) {
        if (nv->method != UPDATE_TIMES) {
            printf("spinor CANOT support UPDATE_ONCE update method right now!!\n");
            return false;
        }
        return true;
    }
    printf("storage: %s Not support now.\n", nv->storage);
    return false;
}

int check_updating() {
    nv_info *nv = read_block();
    if (nv == nullptr) {
        return -1;
    }
    int rc = nv->update_flag != 0 ? 0 : -1;
    free(nv);
    return rc;
}

int prepare() {
    nv_info *installed = read_block();
    if (installed == nullptr) {
        return -1;
    }
    free(installed);
    nv_info *nv = nullptr;
    int found = orvan_updater_check(&nv);
    if (found == 0) {
        printf("No new version.\n");
        return 0;
    }
    if (found < 0) {
        printf(found == -2 ? "update refused.\n" : "check new version fail.\n");
        return -1;
    }
    // A combination the stages cannot carry out is refused before anything
    // is written, so the device never boots into an update it cannot finish.
    if (!method_supported(nv)) {
        free(nv);
        return -1;
    }
    // Every file is seen whole on the server before the device is marked or
    // anything erased: a release that cannot be finished is refused now.
    if (orvan_updater_verify(nv) != 0) {
        printf("update refused.\n");
        free(nv);
        return -1;
    }
    silence();
    tone("update_found");
    nv->update_process = 1;
    if (orvan_updater_update_uboot(nv) != 0) {
        free(nv);
        return -1;
    }
    if (strcmp(nv->storage, "spinand") == 0 || strcmp(nv->storage, "emmc") == 0) {
        if (!download_with_retries(nv)) {
            free(nv);
            return -1;
        }
        nv->update_process = 2;
    }
    nv->update_flag = 1;
    int stored = orvan_updater_nvstore(nv);
    free(nv);
    if (stored != 0) {
        printf("store nvinfo fail.\n");
        return -1;
    }
    sync_all();
    reboot_device(0);
}

int update_stage() {
    nv_info *nv = read_block();
    if (nv == nullptr) {
        return -1;
    }
    if (nv->update_flag != 1) {
        free(nv);
        return -1;
    }
    if (!method_supported(nv)) {
        free(nv);
        return -1;
    }
    if (!wait_network()) {
        printf("connect to wifi error, reboot.\n");
        reboot_device(-1);
    }
    tone("updating");
    if (!download_with_retries(nv)) {
        tone("update_failed");
        reboot_device(-1);
    }
    sync_all();
    if (nv->method == UPDATE_ONCE) {
        nv->update_process = 4;
        nv->update_flag = 0;
        memcpy(nv->current_version, nv->update_version, sizeof(nv->current_version));
        tone("update_success");
    } else {
        if (orvan_updater_update(nv) != 0) {
            printf("update error.\n");
            reboot_device(-1);
        }
        int stage = nv->update_process;
        nv->update_process = stage + 1;
        if (stage == 3) {
            nv->update_flag = 0;
            memcpy(nv->current_version, nv->update_version, sizeof(nv->current_version));
            tone("update_success");
        }
    }
    if (orvan_updater_nvstore(nv) != 0) {
        // The stored block still names this stage: the next boot repeats it.
        printf("store nvinfo fail.\n");
    }
    free(nv);
    sync_all();
    reboot_device(0);
}

}  // namespace

int main(int argc, char **argv) {
    bool c = false, p = false, u = false;
    int opt;
    while ((opt = getopt(argc, argv, "cpuh")) != -1) {
        switch (opt) {
            case 'c':
                c = true;
                break;
            case 'p':
                p = true;
                break;
            case 'u':
                u = true;
                break;
            case 'h':
                usage(argv[0]);
                return 0;
            default:
                usage(argv[0]);
                return -1;
        }
    }
    if ((c && (p || u)) || (p && u)) {
        printf("Too many args, Please use -c OR -p OR -u.\n");
        return -1;
    }
    if (c) {
        return check_updating();
    }
    if (u) {
        return update_stage();
    }
    return prepare();
}
