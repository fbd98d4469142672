// The Bluetooth sink's side of this program: the stack daemon and the
// manager's services, the device's Bluetooth identity, the stream callbacks
// that convert received audio to the output's format, and the switch that
// the Bluetooth view turns.
#ifndef JUKEBOX_ORVAN_MODULE_BT_H
#define JUKEBOX_ORVAN_MODULE_BT_H

#include "platform/bluetooth.h"
#include "platform/resample.h"

constexpr const char *kBtScriptStart = "/usr/fs/etc/init.d/S04bsa.sh start";
constexpr const char *kBtScriptStop = "/usr/fs/etc/init.d/S04bsa.sh stop";
constexpr const char *kBtDefaultName = "qx-r58";
constexpr const char *kBtBleName = "BSA_BLE";
// Checks of the daemon's endpoints, 50 ms apart.
constexpr int kBtWaitChecks = 100;
constexpr int kBtWaitStepUs = 50 * 1000;

extern bt_aec_callback bt_ac;

// Conversion state of the stream under way: used by the data callback and
// released by the stream-stop event, both on the manager's one thread.
extern af_resample_t *avk_resample_t;
extern af_channels_t *avk_channel_t;
extern char *avk_resample_outbuf;
extern char *avk_channel_outbuf;
extern int avk_resample_outlen;
extern int avk_channel_outlen;
extern int avk_resample_max_outlen;  // capacity of avk_resample_outbuf
extern int avk_channel_max_outlen;   // capacity of avk_channel_outbuf

// Starts the daemon and, on a detached thread, the manager's services: 0.
int start_bt();
// Stops everything start_bt started, in order: 0.
int stop_bt();
// The start-up thread.
void *thr_fn(void *arg);
void bt_info_init(bt_init_info *info, char *name);
void orvan_avk_event_cback(int event, void *data);
void orvan_avk_data_cback(avk_data_cback_msg *msg);

void bt_service_start();
void bt_service_stop();

#endif
