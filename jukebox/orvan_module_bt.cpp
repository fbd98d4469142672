#include "jukebox/orvan_module_bt.h"

#include <errno.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "jukebox/main.h"
#include "jukebox/mediaplay.h"
#include "jukebox/netservice.h"
#include "platform/ini.h"
#include "platform/util.h"

bt_aec_callback bt_ac;

af_resample_t *avk_resample_t = nullptr;
af_channels_t *avk_channel_t = nullptr;
char *avk_resample_outbuf = nullptr;
char *avk_channel_outbuf = nullptr;
int avk_resample_outlen = 0;
int avk_channel_outlen = 0;
int avk_resample_max_outlen = 0;
int avk_channel_max_outlen = 0;

namespace {

// A start-up thread still waiting when the services are stopped must not
// bring them up afterwards: stop_bt moves the generation on, and the thread
// makes its calls under the same lock only while its generation is current.
pthread_mutex_t start_mu = PTHREAD_MUTEX_INITIALIZER;
unsigned start_gen = 0;

bool Current(unsigned gen) {
    pthread_mutex_lock(&start_mu);
    bool cur = gen == start_gen;
    pthread_mutex_unlock(&start_mu);
    return cur;
}

bool Exists(const char *path) {
    return access(path, F_OK) == 0;
}

// Grows buf to need bytes; cap is its capacity. Buffers never shrink, so a
// steady stream allocates once. False when memory runs out (buf unchanged).
bool Reserve(char **buf, int *cap, int need, const char *first, const char *grow) {
    if (*buf && *cap >= need)
        return true;
    printf("%s\n", *buf ? grow : first);
    char *p = static_cast<char *>(realloc(*buf, static_cast<size_t>(need)));
    if (!p)
        return false;
    *buf = p;
    *cap = need;
    return true;
}

// Channel conversion of in/len into the channel buffer; its length, or -1.
int ConvertChannels(const avk_data_cback_msg *msg, const char *in, int len, const char *first,
                    const char *grow) {
    if (!avk_channel_t) {
        avk_channel_t = orvan_channels_init(static_cast<int>(msg->recv_channel),
                                            static_cast<int>(msg->cfg_channel));
        if (!avk_channel_t) {
            printf("Error: orvan resample init channel failed\n");
            return -1;
        }
    }
    int need = orvan_channels_get_outlen(avk_channel_t, len);
    if (need <= 0 || !Reserve(&avk_channel_outbuf, &avk_channel_max_outlen, need, first, grow))
        return -1;
    int n = orvan_channels(avk_channel_t, static_cast<int>(msg->recv_bits / 8), 1,
                           ORVAN_CHANNELS_MIX, in, len, avk_channel_outbuf);
    if (n < 0)
        return -1;
    avk_channel_outlen = n;
    return n;
}

}  // namespace

void bt_info_init(bt_init_info *info, char *name) {
    info->bt_name = name;
    info->bt_ble_name = const_cast<char *>(kBtBleName);
    info->discoverable = 0;
    info->connectable = 0;
    memset(info->out_bd_addr, 0, sizeof info->out_bd_addr);
}

void *thr_fn(void *arg) {
    const unsigned gen = static_cast<unsigned>(reinterpret_cast<uintptr_t>(arg));
    bool up = false;
    for (int i = 0; i < kBtWaitChecks && Current(gen); i++) {
        if (Exists(BT_DAEMON_SOCKET) && Exists(BT_AVK_FIFO)) {
            up = true;
            break;
        }
        usleep(kBtWaitStepUs);
    }
    if (!up) {
        if (Current(gen))
            printf("%s or %s not exists, please check !!\n", BT_AVK_FIFO, BT_DAEMON_SOCKET);
        return nullptr;
    }

    static char name[64];
    char value[ORVAN_INI_VALUE_MAX + 1];
    if (orvan_ini_getkey(kSystemIni, "machname", "names", value) != 0) {
        printf("failed to parse /usr/data/system.ini, get machname on bt error.\n");
        value[0] = '\0';
    }
    pthread_mutex_lock(&start_mu);
    if (gen != start_gen) {
        pthread_mutex_unlock(&start_mu);
        return nullptr;
    }
    snprintf(name, sizeof name, "%s", value[0] ? value : kBtDefaultName);
    bt_init_info info;
    bt_info_init(&info, name);
    printf("Bluetooth name is: %s\n", name);
    avk_cback_init_data cb = {orvan_avk_event_cback, orvan_avk_data_cback};
    if (orvan_bluetooth_init(&info) != 0) {
        printf("bluetooth init failed.\n");
    } else if (orvan_bluetooth_hs_start_service() != 0) {
        printf("hs service start failed.\n");
    } else {
        orvan_bluetooth_avk_int_callback(&cb);
        if (orvan_bluetooth_avk_start_service() != 0) {
            printf("avk service start failed.\n");
        } else {
            orvan_bluetooth_set_visibility(1, 1);
            orvan_bluetooth_dg_callback(nullptr);
        }
    }
    pthread_mutex_unlock(&start_mu);
    return nullptr;
}

int start_bt() {
    orvan_system(kBtScriptStart);
    bt_ac.aec_enable = webrtc_aec_enable;
    bt_ac.aec_get_buffer_length = webrtc_aec_get_buffer_length;
    bt_ac.aec_calculate = webrtc_aec_calculate;
    bt_ac.aec_init = kestrel_apm_init;
    bt_ac.aec_destroy = kestrel_apm_destroy;
    orvan_aec_callback(&bt_ac);
    orvan_bluetooth_ble_callback(nullptr);

    pthread_mutex_lock(&start_mu);
    unsigned gen = start_gen;
    pthread_mutex_unlock(&start_mu);
    pthread_t tid;
    int err = pthread_create(&tid, nullptr, thr_fn,
                             reinterpret_cast<void *>(static_cast<uintptr_t>(gen)));
    if (err != 0)
        printf("can't create thread: %s\n", strerror(err));
    else
        pthread_detach(tid);
    return 0;
}

int stop_bt() {
    pthread_mutex_lock(&start_mu);
    start_gen++;
    pthread_mutex_unlock(&start_mu);
    orvan_bluetooth_disconnect(0);
    orvan_bluetooth_hs_stop_service();
    orvan_bluetooth_avk_stop_service();
    orvan_bluetooth_uninit();
    orvan_system(kBtScriptStop);
    return 0;
}

void orvan_avk_event_cback(int event, void *) {
    if (event != BT_AVK_STOP_EVT) {
        printf("[AVK] %s Not handle this event: %d\n", "orvan_avk_event_cback", event);
        return;
    }
    if (avk_resample_t) {
        orvan_resample_uninit(avk_resample_t);
        avk_resample_t = nullptr;
    }
    if (avk_channel_t) {
        orvan_channels_uninit(avk_channel_t);
        avk_channel_t = nullptr;
    }
    free(avk_resample_outbuf);
    avk_resample_outbuf = nullptr;
    free(avk_channel_outbuf);
    avk_channel_outbuf = nullptr;
    avk_resample_outlen = avk_channel_outlen = 0;
    avk_resample_max_outlen = avk_channel_max_outlen = 0;
}

void orvan_avk_data_cback(avk_data_cback_msg *msg) {
    const bool same_rate = msg->recv_rate == msg->cfg_rate;
    const bool same_channels = msg->recv_channel == msg->cfg_channel;
    if (same_rate && same_channels && msg->recv_bits == msg->cfg_bits) {
        msg->out_buffer = msg->in_buffer;
        msg->out_len = msg->in_len;
        return;
    }
    const int in_len = static_cast<int>(msg->in_len);
    if (same_rate && !same_channels) {
        int n = ConvertChannels(msg, msg->in_buffer, in_len, "avk_channel_outbuf == NULL !",
                                "realloc !");
        if (n < 0)
            return;
        msg->out_buffer = avk_channel_outbuf;
        msg->out_len = static_cast<UINT32>(n);
    } else if (!same_rate) {
        const int rate = static_cast<int>(msg->recv_rate);
        const int channels = static_cast<int>(msg->recv_channel);
        const int bits = static_cast<int>(msg->recv_bits);
        if (!avk_resample_t) {
            avk_resample_t =
                orvan_resample_init(rate, channels, bits / 8, static_cast<int>(msg->cfg_rate));
            if (!avk_resample_t) {
                printf("Error: orvan resample init rate failed\n");
                return;
            }
        }
        int need = orvan_resample_get_outlen(in_len, rate, channels, bits,
                                             static_cast<int>(msg->cfg_rate));
        if (need <= 0 || !Reserve(&avk_resample_outbuf, &avk_resample_max_outlen, need,
                                  "malloc avk_resample_outbuf!", "realloc avk_resample_outbuf!"))
            return;
        int n = orvan_resample(avk_resample_t, channels, bits, msg->in_buffer, in_len,
                               avk_resample_outbuf);
        if (n < 0)
            return;
        avk_resample_outlen = n;
        if (same_channels) {
            msg->out_buffer = avk_resample_outbuf;
            msg->out_len = static_cast<UINT32>(n);
        } else {
            n = ConvertChannels(msg, avk_resample_outbuf, n, "malloc avk_channel_outbuf!",
                                "realloc avk_channel_outbuf!");
            if (n < 0)
                return;
            msg->out_buffer = avk_channel_outbuf;
            msg->out_len = static_cast<UINT32>(n);
        }
    }
    if (msg->recv_bits != msg->cfg_bits) {
        printf("Resample format: recv_format: %d, cfg_format: %d\n",
               static_cast<int>(msg->recv_bits), static_cast<int>(msg->cfg_bits));
        printf("Error: not handle format !!\n");
    }
}

void bt_service_start() {
    if (tbt_started)
        bt_service_stop();
    start_bt();
    tbt_started = true;
    pmplay->UpdateBTStatus();
}

void bt_service_stop() {
    if (tbt_started)
        stop_bt();
    tbt_started = false;
    pmplay->UpdateBTStatus();
}
