/* App control server: announces the device by UDP broadcast and serves an
 * encrypted JSON command channel for a phone app on TCP port 10086.
 *
 * Wire format of the channel, the same both ways: a 12-byte header (three
 * little-endian signed 32-bit words: 12, 1, body length N) and N bytes of
 * AES-128-CBC ciphertext of the JSON text, padded PKCS#7-style. Received
 * bodies may also be zero-padded: the last byte counts the pad bytes (0 or
 * anything below the body length) and the text ends at its first zero byte.
 * Every message is encrypted on its own from the same initialisation vector. Key and vector
 * are the settings "key" (16 characters) and "iv" (32 hex digits) of section
 * [aes] in APPSERVER_SETTINGS; missing or malformed values give the built-in
 * ones. Bodies must be 16 .. APPSERVER_MAX_BODY bytes and a multiple of 16, or
 * the sender is dropped. */
#ifndef LIBS_REMOTE_REMOTE_H
#define LIBS_REMOTE_REMOTE_H

#include <netinet/in.h>
#include <pthread.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define APPSERVER_TCP_PORT 10086
#define APPSERVER_UDP_PORT 10020
#define APPSERVER_SETTINGS "/usr/data/appserver.ini"
#define APPSERVER_MAX_BODY 65536
/* Device names are shorter than this. */
#define APPSERVER_NAME_MAX 32

/* One connected app. Two clients are the same when their IPv4 addresses are
 * equal (ports are ignored). */
typedef struct appserver_cli_info {
    struct sockaddr_in cli_in;
    int client_fd;
} appserver_cli_info;

/* The message header as it is on the wire (all words little-endian). */
typedef struct cmd_header {
    int32_t head[2]; /* 12, 1 */
    int32_t length;  /* body bytes that follow */
} cmd_header;

/* Called on the command thread for each command of a scope the server does
 * not serve itself: scope ("kestrelplayer" when the command names none), the
 * command (null when absent), the rest of the command object as JSON text,
 * and the sender. All four are freed by the library after the call; answer
 * with orvan_appserver_response(..., owner) or orvan_appserver_notify. */
typedef int (*appserver_callback)(char *scope, char *command, char *data,
                                  appserver_cli_info *owner);

extern pthread_t appserver_register_pthread;
extern pthread_t appserver_command_pthread;
extern pthread_t appserver_broadcast_pthread;

/* Starts the server's threads. max_cmd_len is not used. 0, or -1 for a null
 * callback, a server already running or a thread that could not be made. */
int orvan_appserver_register_callback(long max_cmd_len, appserver_callback callback);

/* Sends data with a "command" member added (data unchanged when command is
 * null; {"command": command} when data is null) to the client owner. 0 or -1. */
int orvan_appserver_response(char *command, char *data, appserver_cli_info *owner);

/* Sends the same message to every connected client; a client whose send fails
 * is dropped. 0 (also with no client), -1 when the message cannot be built. */
int orvan_appserver_notify(char *command, char *data);

/* Sets the announced name (null: "Harmovista-" and the last eight hex digits
 * of wlan0's MAC address). Returns the new announcement text, owned by the
 * library and valid until the next rename or shutdown, or null (name of
 * APPSERVER_NAME_MAX characters or more, no address on wlan0); the old text
 * stays then. */
char *orvan_appserver_rename(char *devicename);

/* Stops the server and joins its threads. 0. */
int orvan_appserver_shutdown(void);

#ifdef __cplusplus
}
#endif

#endif
