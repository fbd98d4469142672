// The events of a wireless-extensions scan result as entries of the Wi-Fi
// list: each cell's name and quality, then its encoding event adds it.
#ifndef JUKEBOX_SCANSTREAM_H
#define JUKEBOX_SCANSTREAM_H

#include "jukebox/wifilist.h"

struct stream_descr;
struct iw_event;

// libiw's walk state between the events of one scan.
struct iwscan_state {
    int ap_num;
    int val_index;
};

// Applies one event of stream to the record under construction; an encoding
// event adds the record to list when it has a name.
void ScanEvent(const struct stream_descr *stream, struct iw_event *event, wifi_inf *record,
               CWifiList *list);

// Whether libiw walks the results of a driver of this wireless-extensions
// version without writing outside its own records.
bool ScanVersionReadable(int we_version);

// Walks the len bytes of a scan result from a driver of wireless-extensions
// version we_version, applying every event to record and list. false (and
// nothing read) for a version ScanVersionReadable refuses.
bool ReadScanStream(const char *buffer, int len, int we_version, wifi_inf *record, CWifiList *list);

#endif
