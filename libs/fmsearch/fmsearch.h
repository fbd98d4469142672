/* Online track search on the Ximalaya open platform: one access token per
 * process (client-credentials grant, renewed ten minutes before it expires),
 * signed requests, the search answer as JSON and its play URLs.
 *
 * Settings, section [ximalaya] of FMSEARCH_SETTINGS (a missing key takes its
 * default):
 *   host        platform base URL          default FMSEARCH_DEFAULT_HOST
 *   app_key     application key            default FMSEARCH_DEFAULT_APP_KEY
 *   app_secret  key of the request signature  default FMSEARCH_DEFAULT_APP_SECRET
 */
#ifndef LIBS_FMSEARCH_FMSEARCH_H
#define LIBS_FMSEARCH_FMSEARCH_H

#include <pthread.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FMSEARCH_SETTINGS "/usr/data/fmsearch.ini"
#define FMSEARCH_DEFAULT_HOST "https://api.ximalaya.com"
#define FMSEARCH_DEFAULT_APP_KEY "4f0c5b1d8a3e47e2b6c9d2a17e5f3c80"
#define FMSEARCH_DEFAULT_APP_SECRET "Xm7qR2vL9sT4wZ8kP1nB6cF3hJ5dG0yA"
/* Longest answer taken from the platform (a search of 98 tracks is some
 * hundred kilobytes): a longer one fails the request ("answer longer than
 * ..."). */
#define FMSEARCH_ANSWER_MAX (4 * 1024 * 1024)
/* Longest token lifetime taken from the platform's "expires_in" (30 days);
 * a longer one is taken as this, a negative one as 0. */
#define FMSEARCH_TOKEN_LIFE_MAX (30 * 24 * 3600)

/* Play-URL kinds of orvan_ximalaya_parse_result. */
enum ximalaya_url_kind {
    XIMALAYA_PLAY_URL_32 = 0,     /* "play_url_32" */
    XIMALAYA_PLAY_URL_64 = 1,     /* "play_url_64" */
    XIMALAYA_PLAY_URL_24_M4A = 2, /* "play_url_24_m4a" */
    XIMALAYA_PLAY_URL_64_M4A = 3, /* "play_url_64_m4a" */
};

/* The process-wide token: text (heap, or NULL) and the time (seconds) from
 * which it must be renewed. Read and changed only under mutex. */
struct ximalaya_token {
    char *token;
    time_t expire;
    pthread_mutex_t mutex;
};
extern struct ximalaya_token ximalaya_access_token;

/* Searches tracks for text; count 1..98 asks for that many, anything else
 * for 20. Returns the answer's JSON text (heap, the caller frees it) or NULL. */
char *orvan_ximalaya_search_music(const char *text, int count);

/* Stores heap copies of the kind URL of the first tracks of a search answer
 * in urls (at most max), stopping at the first track without one. Returns
 * the number stored; the caller frees each. */
int orvan_ximalaya_parse_result(const char *json, int kind, char **urls, int max);

#ifdef __cplusplus
}
#endif

#endif
