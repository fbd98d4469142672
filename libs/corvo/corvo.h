/* Cloud voice-command client: a recognised command text goes to the
 * language service, then to the device service, until one answers with
 * music; the songs are kept as a JSON array for the caller to fetch.
 *
 * Settings, section [corvo] of CORVO_SETTINGS (a missing key takes its
 * default):
 *   nlp_host     base URL of the language service  default CORVO_DEFAULT_NLP_HOST
 *   device_host  base URL of the device service    default CORVO_DEFAULT_DEVICE_HOST
 *   device_port  port of the device service        default CORVO_DEFAULT_DEVICE_PORT
 *   app_id, robot_key, user_id, sn, device_id      the service credentials
 */
#ifndef LIBS_CORVO_CORVO_H
#define LIBS_CORVO_CORVO_H

#ifdef __cplusplus
extern "C" {
#endif

#define CORVO_SETTINGS "/usr/data/corvo.ini"
#define CORVO_DEFAULT_NLP_HOST "http://nlp.corvo-cloud.com"
#define CORVO_DEFAULT_DEVICE_HOST "http://device.corvo-cloud.com"
#define CORVO_DEFAULT_DEVICE_PORT 8680
#define CORVO_DEFAULT_APP_ID "orvanbox"
#define CORVO_DEFAULT_ROBOT_KEY "9d4e1c7a2b8f40d6a3e5c1b7f9082d6e"
#define CORVO_DEFAULT_USER_ID "13800001234"
#define CORVO_DEFAULT_SN "OV10A20261224"
#define CORVO_DEFAULT_DEVICE_ID "100001"
/* Longest answer taken from a service (a real one is a few kilobytes): a
 * longer one fails that service's request ("answer longer than ..."). */
#define CORVO_ANSWER_MAX (4 * 1024 * 1024)

/* Queries the services with text. Returns "music" (heap, the caller frees
 * it) when one of them answered with songs, which then replace the music
 * list; NULL otherwise (a round where neither answered frees the list). */
char *orvan_corvo_sem(const char *text);

/* The music list as JSON text: an array of objects with "artist",
 * "songName", "url" and "songID" where the service gave them. Heap copy
 * (the caller frees it), or NULL when there is no list. */
char *orvan_corvo_get_musiclist(void);

#ifdef __cplusplus
}
#endif

#endif
