/* Local stream: another process pushes an audio stream to its owner over a
 * Unix-domain stream socket. A listener thread serves one client at a time,
 * answers its requests and hands the received bytes to buffers the owner
 * supplies through its callback table.
 *
 * Wire format, both ways, host byte order: a 4-byte head (type, then reply
 * flag: 0 in requests, 1 in replies), then by type:
 *   16 init     request 28 bytes more (32 in all); reply the 32 bytes with the
 *               words at offsets 24 and 28 holding the buffer size
 *   48 stream   request stream_length (32-bit) and that many bytes; reply the
 *               head and the received byte count
 *   52 stop     request and reply: the head alone
 *   56 o_space  request the head; reply the head and the free space
 *   60          no reply */
#ifndef LIBS_PIPESTREAM_PIPESTREAM_H
#define LIBS_PIPESTREAM_PIPESTREAM_H

#include <pthread.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    LOSTREAM_INIT = 16,
    LOSTREAM_STREAM = 48,
    LOSTREAM_STOP = 52,
    LOSTREAM_O_SPACE = 56,
    LOSTREAM_NOP = 60,
};

typedef struct lostream_head {
    uint16_t type;
    uint16_t flag; /* 0 request, 1 reply */
} lostream_head;

/* Every message as it is on the wire; which member applies follows head.type. */
typedef union lostream_header {
    lostream_head head;
    struct {
        lostream_head head;
        int32_t param[5];       /* the client's stream parameters, for the owner */
        int32_t buffer_size[2]; /* reply: the buffer size, twice */
    } init;
    struct {
        lostream_head head;
        int32_t stream_length; /* request: bytes that follow; reply: bytes received */
    } stream;
    struct {
        lostream_head head;
        int32_t space; /* reply: bytes the owner can take now */
    } o_space;
    unsigned char raw[32];
} lostream_header;

/* The next receive buffer, as get_buffer hands it over. */
typedef struct lostream_buffer {
    void *addr;       /* out */
    int32_t expected; /* in: bytes of the block still to come */
    int32_t granted;  /* out: bytes addr can take, at most expected; 0: none now */
} lostream_buffer;

/* Every callback runs on the listener thread and gets the owner's param last.
 * Any but get_buffer may be null. */
typedef struct lostream_callbacks {
    /* A client's init request; may change the reply. */
    int (*init)(lostream_header *header, void *param);
    /* Supplies the next buffer; a negative result aborts the transfer. */
    int (*get_buffer)(lostream_buffer *buffer, void *param);
    /* Sets header->o_space.space to the bytes the owner can take now. */
    int (*o_space)(lostream_header *header, void *param);
    /* A block of count bytes has arrived; changing header->stream.stream_length
     * refuses it (the client is closed). */
    int (*stream)(lostream_header *header, int32_t count, void *param);
    /* The client stopped or went away; header is null in every case. */
    int (*stop)(lostream_header *header, void *param);
} lostream_callbacks;

typedef struct lostream {
    int listen_fd; /* -1 when none */
    char *path;
    int32_t buffer_size;
    int client_fd; /* -1 when none */
    int quit_pipe[2];
    pthread_t thread;
    lostream_callbacks callbacks;
    void *param;
} lostream;

/* A new stream object for the socket path (null for a null path). */
lostream *orvan_local_stream_create(const char *path, int32_t buffer_size);
/* Frees the object; call orvan_local_stream_uninit first if it was started. */
void orvan_local_stream_release(lostream *stream);
/* Opens the socket and starts the listener. 0 or -1. */
int orvan_local_stream_init(lostream *stream, const lostream_callbacks *callbacks, void *param);
/* Stops the listener and waits for it. */
void orvan_local_stream_uninit(lostream *stream);

#ifdef __cplusplus
}
#endif

#endif
