/* Sample-rate and channel-count converters of the device platform, for
 * interleaved PCM streams handed over block by block (the Bluetooth sink
 * converts every received block to the output's format with them).
 *
 * A rate converter is made for one stream: it keeps its filter state and the
 * samples still in flight between blocks, so a stream cut into blocks sounds
 * the same as the whole stream converted at once. Its output runs a fixed
 * latency behind its input (filled with silence at the start of the stream),
 * and the number of output frames up to any block is exactly
 * floor(input frames so far * out_rate / in_rate): a 441-frame block at
 * 44,100 Hz gives 480 frames at 48,000 Hz, every time. */
#ifndef PLATFORM_RESAMPLE_H
#define PLATFORM_RESAMPLE_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct af_resample af_resample_t;
typedef struct af_channels af_channels_t;

/* Rates from 1,000 to 384,000 Hz; 1 to 8 channels; 2 (signed 16-bit) or 4
 * (signed 32-bit) bytes per sample, in host byte order. */
#define ORVAN_RESAMPLE_MIN_RATE 1000
#define ORVAN_RESAMPLE_MAX_RATE 384000
#define ORVAN_AUDIO_MAX_CHANNELS 8

/* A converter of a stream of in_channels channels of bytes_per_sample bytes
 * from in_rate to out_rate, or NULL for parameters outside the limits above
 * or when memory runs out. */
af_resample_t *orvan_resample_init(int in_rate, int in_channels, int bytes_per_sample,
                                   int out_rate);

/* Size in bytes of an output buffer that holds the result of converting
 * in_len bytes (in_bits bits per sample): never less than what
 * orvan_resample returns for a block of that size. 0 for parameters outside
 * the limits. */
int orvan_resample_get_outlen(int in_len, int in_rate, int in_channels, int in_bits, int out_rate);

/* Converts the block in_buffer/in_len and writes the output to out_buffer,
 * which holds at least orvan_resample_get_outlen(in_len, ...) bytes. Returns
 * the bytes written, or -1 when in_channels or in_bits differ from the
 * converter's stream or an argument is invalid (nothing is consumed then). A
 * trailing part of a frame is kept for the next block. */
int orvan_resample(af_resample_t *handle, int in_channels, int in_bits, const char *in_buffer,
                   int in_len, char *out_buffer);

void orvan_resample_uninit(af_resample_t *handle);

/* How orvan_channels maps channels. MIX: one input channel goes to every
 * output channel; many to one is their average (rounded towards zero);
 * otherwise channel i goes to channel i, extra input channels are dropped and
 * extra output channels are silent. */
#define ORVAN_CHANNELS_MIX 0

/* A converter from in_channels to out_channels (1 to 8 each), or NULL. */
af_channels_t *orvan_channels_init(int in_channels, int out_channels);

/* Bytes that orvan_channels produces from in_len bytes (at most; exactly for
 * whole frames). 0 for a null handle or a negative length. */
int orvan_channels_get_outlen(af_channels_t *handle, int in_len);

/* Converts the whole frames of in_buffer/in_len (bytes_per_sample 1, 2, 3 or
 * 4; 1 is unsigned 8-bit, the others signed, host byte order) into
 * out_buffer. interleaved must be 1 (planar blocks are not supported), mode
 * ORVAN_CHANNELS_MIX. Returns the bytes written, or -1 on invalid arguments.
 * The conversion holds no state between blocks. */
int orvan_channels(af_channels_t *handle, int bytes_per_sample, int interleaved, int mode,
                   const char *in_buffer, int in_len, char *out_buffer);

void orvan_channels_uninit(af_channels_t *handle);

#ifdef __cplusplus
}
#endif

#endif
