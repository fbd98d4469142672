// The AirPlay receiver's side of this program: its argument list and its
// one-byte control client on 127.0.0.1:13578.
#ifndef JUKEBOX_ORVAN_MODULE_AIRPLAY_H
#define JUKEBOX_ORVAN_MODULE_AIRPLAY_H

constexpr const char *kAirplayAddr = "127.0.0.1";
constexpr int kAirplayPort = 13578;
constexpr char kAirplayShutdown = '7';
// Longest wait for the reply byte of a command, in seconds.
constexpr int kAirplayReplySec = 1;

extern char apname[64];    // the name the receiver announces: the device name
extern char ao_type[32];   // "alsa", or "oss:" and the playback device
extern char *cmdline[32];  // the receiver's arguments, ended by a null entry

// A TCP socket connected to ipaddr:port, or -1.
int connect_to_tcp_server(const char *ipaddr, int port);
// Sends the one command byte and waits for the one reply byte: 0 or -1.
int orvan_airplay_control(char cmd);
int orvan_airplay_shutdown();
// Builds ao_type, apname and cmdline from the settings: 0.
int orvan_airplay_init();
// Starts the receiver (it puts itself in the background): the exit status of
// its start, 128 + n when signal n ended it, -1 when it could not be run.
int orvan_airplay_start_service();

#endif
