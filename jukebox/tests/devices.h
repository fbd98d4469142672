// Stand-ins for the board's amplifier and power drivers in the test process:
// the device nodes are regular files, and their requests are answered here.
#ifndef JUKEBOX_TESTS_DEVICES_H
#define JUKEBOX_TESTS_DEVICES_H

#include <vector>

struct DeviceRequest {
    unsigned long request;
    int arg;
};

struct FakeDevice {
    const char *path;
    std::vector<DeviceRequest> requests;
    int answer = 0;     // written back by a read request
    bool fail = false;  // every request fails
};

extern FakeDevice g_amp;    // /dev/tas5711: 13 reads the volume
extern FakeDevice g_power;  // /dev/gpio_pm: 33 reads the power state

// Creates both nodes (regular files).
void CreateDeviceNodes();

#endif
