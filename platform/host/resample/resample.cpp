/* The converters on libsoxr. soxr hands out its output in bursts (it filters
 * in large blocks), so each rate converter keeps a queue of converted frames,
 * started with a fixed stretch of silence, and hands out exactly the frames
 * due for the input received so far: block sizes stay steady and the total
 * length is exact. */
#include "platform/resample.h"

#include <limits.h>
#include <soxr.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace {

/* Silence queued at the start of a stream, in milliseconds of output: more
 * than soxr ever holds back with the settings below, so the queue never runs
 * dry in a steady stream. */
constexpr int kLeadMs = 25;

bool ValidRate(int rate) {
    return rate >= ORVAN_RESAMPLE_MIN_RATE && rate <= ORVAN_RESAMPLE_MAX_RATE;
}

bool ValidChannels(int channels) {
    return channels >= 1 && channels <= ORVAN_AUDIO_MAX_CHANNELS;
}

/* Grows *buf to hold at least need bytes; false when memory runs out. */
bool Reserve(char **buf, size_t *cap, size_t need) {
    if (need <= *cap) {
        return true;
    }
    size_t n = *cap ? *cap : 4096;
    while (n < need) {
        n *= 2;
    }
    char *p = static_cast<char *>(realloc(*buf, n));
    if (!p) {
        return false;
    }
    *buf = p;
    *cap = n;
    return true;
}

}  // namespace

struct af_resample {
    soxr_t soxr;
    int in_rate, out_rate, channels, bytes;
    size_t frame;       /* bytes per frame */
    uint64_t total_in;  /* frames received */
    uint64_t total_out; /* frames handed out */
    char *queue;        /* converted frames not yet handed out, from head */
    size_t queue_cap, head, tail;
    char carry[ORVAN_AUDIO_MAX_CHANNELS * 4]; /* a partial frame from the last block */
    size_t carry_len;
    /* soxr loads and stores whole words: it reads and writes only these
     * buffers of its own (malloc's alignment), never the caller's bytes or a
     * place inside the queue, which may sit at any byte. */
    char *in_stage, *out_stage;
    size_t in_stage_cap, out_stage_cap;
};

struct af_channels {
    int in_channels, out_channels;
};

extern "C" {

af_resample_t *orvan_resample_init(int in_rate, int in_channels, int bytes_per_sample,
                                   int out_rate) {
    if (!ValidRate(in_rate) || !ValidRate(out_rate) || !ValidChannels(in_channels) ||
        (bytes_per_sample != 2 && bytes_per_sample != 4)) {
        return nullptr;
    }
    af_resample_t *h = static_cast<af_resample_t *>(calloc(1, sizeof *h));
    if (!h) {
        return nullptr;
    }
    soxr_datatype_t type = bytes_per_sample == 2 ? SOXR_INT16_I : SOXR_INT32_I;
    soxr_io_spec_t io = soxr_io_spec(type, type);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    /* One thread: the converter runs inside the caller's audio callback. A
     * smaller transform size keeps soxr's bursts (and so the lead) short. */
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    runtime.log2_min_dft_size = 10;
    runtime.log2_large_dft_size = 10;
    soxr_error_t err = nullptr;
    h->soxr = soxr_create(in_rate, out_rate, static_cast<unsigned>(in_channels), &err, &io,
                          &quality, &runtime);
    h->in_rate = in_rate;
    h->out_rate = out_rate;
    h->channels = in_channels;
    h->bytes = bytes_per_sample;
    h->frame = static_cast<size_t>(in_channels) * static_cast<size_t>(bytes_per_sample);
    size_t lead = static_cast<size_t>(out_rate) * kLeadMs / 1000 * h->frame;
    if (err || !h->soxr || !Reserve(&h->queue, &h->queue_cap, lead * 2)) {
        orvan_resample_uninit(h);
        return nullptr;
    }
    memset(h->queue, 0, lead);
    h->tail = lead;
    return h;
}

int orvan_resample_get_outlen(int in_len, int in_rate, int in_channels, int in_bits, int out_rate) {
    if (in_len < 0 || !ValidRate(in_rate) || !ValidRate(out_rate) || !ValidChannels(in_channels) ||
        (in_bits != 16 && in_bits != 32)) {
        return 0;
    }
    uint64_t frame = static_cast<uint64_t>(in_channels) * (in_bits / 8);
    uint64_t frames = (static_cast<uint64_t>(in_len) + frame - 1) / frame;
    uint64_t out = (frames * static_cast<uint64_t>(out_rate) + in_rate - 1) / in_rate;
    uint64_t bytes = out * frame;
    return bytes > INT_MAX ? 0 : static_cast<int>(bytes);
}

/* Frames soxr gets at a time: bounds the staging buffers. */
constexpr size_t kSliceFrames = 4096;

/* Appends bytes to the queue, compacting it first when half is spent. */
static bool Queue(af_resample_t *h, const char *bytes, size_t n) {
    if (h->head > 0 && h->head >= h->queue_cap / 2) {
        memmove(h->queue, h->queue + h->head, h->tail - h->head);
        h->tail -= h->head;
        h->head = 0;
    }
    if (!Reserve(&h->queue, &h->queue_cap, h->tail + n)) {
        return false;
    }
    memcpy(h->queue + h->tail, bytes, n);
    h->tail += n;
    return true;
}

/* Runs frames of input through soxr and appends all it gives to the queue. */
static bool Feed(af_resample_t *h, const char *in, size_t frames) {
    size_t consumed = 0;
    for (;;) {
        size_t take = frames - consumed < kSliceFrames ? frames - consumed : kSliceFrames;
        /* Room for this input's share of output and a burst of held-back
         * frames; soxr says by filling it all that more is waiting. */
        size_t room = take * h->out_rate / h->in_rate + 4096;
        if (!Reserve(&h->in_stage, &h->in_stage_cap, take * h->frame + 1) ||
            !Reserve(&h->out_stage, &h->out_stage_cap, room * h->frame)) {
            return false;
        }
        memcpy(h->in_stage, in + consumed * h->frame, take * h->frame);
        size_t used = 0, made = 0;
        /* An empty input only collects output (a null one would tell soxr
         * the stream has ended). */
        if (soxr_process(h->soxr, h->in_stage, take, &used, h->out_stage, room, &made) != nullptr) {
            return false;
        }
        consumed += used;
        if (!Queue(h, h->out_stage, made * h->frame)) {
            return false;
        }
        if (consumed >= frames && made < room) {
            return true;
        }
        if (used == 0 && made == 0) {
            return false;
        }
    }
}

int orvan_resample(af_resample_t *h, int in_channels, int in_bits, const char *in_buffer,
                   int in_len, char *out_buffer) {
    if (!h || in_channels != h->channels || in_bits != h->bytes * 8 || in_len < 0 ||
        (in_len > 0 && !in_buffer) || !out_buffer) {
        return -1;
    }
    size_t len = static_cast<size_t>(in_len);
    const char *in = in_buffer;
    uint64_t frames = 0;
    if (h->carry_len > 0) {
        size_t take = h->frame - h->carry_len;
        if (take > len) {
            take = len;
        }
        memcpy(h->carry + h->carry_len, in, take);
        h->carry_len += take;
        in += take;
        len -= take;
        if (h->carry_len == h->frame) {
            if (!Feed(h, h->carry, 1)) {
                return -1;
            }
            h->carry_len = 0;
            frames++;
        }
    }
    size_t whole = len / h->frame;
    if (whole > 0 && !Feed(h, in, whole)) {
        return -1;
    }
    frames += whole;
    size_t rest = len - whole * h->frame;
    memcpy(h->carry + h->carry_len, in + whole * h->frame, rest);
    h->carry_len += rest;

    h->total_in += frames;
    uint64_t due = h->total_in * static_cast<uint64_t>(h->out_rate) / h->in_rate - h->total_out;
    size_t bytes = static_cast<size_t>(due) * h->frame;
    size_t have = h->tail - h->head;
    size_t give = bytes < have ? bytes : have;
    memcpy(out_buffer, h->queue + h->head, give);
    h->head += give;
    /* Only when soxr held back more than the lead: a gap of silence keeps
     * the length right. */
    memset(out_buffer + give, 0, bytes - give);
    h->total_out += due;
    return static_cast<int>(bytes);
}

void orvan_resample_uninit(af_resample_t *h) {
    if (!h) {
        return;
    }
    if (h->soxr) {
        soxr_delete(h->soxr);
    }
    free(h->queue);
    free(h->in_stage);
    free(h->out_stage);
    free(h);
}

af_channels_t *orvan_channels_init(int in_channels, int out_channels) {
    if (!ValidChannels(in_channels) || !ValidChannels(out_channels)) {
        return nullptr;
    }
    af_channels_t *h = static_cast<af_channels_t *>(calloc(1, sizeof *h));
    if (h) {
        h->in_channels = in_channels;
        h->out_channels = out_channels;
    }
    return h;
}

int orvan_channels_get_outlen(af_channels_t *h, int in_len) {
    if (!h || in_len < 0) {
        return 0;
    }
    int64_t out = static_cast<int64_t>(in_len / h->in_channels) * h->out_channels;
    return out > INT_MAX ? 0 : static_cast<int>(out);
}

static int64_t ReadSample(const unsigned char *p, int bytes) {
    switch (bytes) {
        case 1:
            return static_cast<int64_t>(p[0]) - 128;
        case 2: {
            int16_t v;
            memcpy(&v, p, 2);
            return v;
        }
        case 3: {
            /* Packed little-endian 24-bit. */
            int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) | p[1] << 8 |
                                             static_cast<uint32_t>(p[2]) << 16);
            return v >= 0x800000 ? v - 0x1000000 : v;
        }
        default: {
            int32_t v;
            memcpy(&v, p, 4);
            return v;
        }
    }
}

static void WriteSample(unsigned char *p, int bytes, int64_t v) {
    switch (bytes) {
        case 1:
            p[0] = static_cast<unsigned char>(v + 128);
            break;
        case 2: {
            int16_t s = static_cast<int16_t>(v);
            memcpy(p, &s, 2);
            break;
        }
        case 3: {
            uint32_t u = static_cast<uint32_t>(v);
            p[0] = static_cast<unsigned char>(u);
            p[1] = static_cast<unsigned char>(u >> 8);
            p[2] = static_cast<unsigned char>(u >> 16);
            break;
        }
        default: {
            int32_t s = static_cast<int32_t>(v);
            memcpy(p, &s, 4);
            break;
        }
    }
}

int orvan_channels(af_channels_t *h, int bytes_per_sample, int interleaved, int mode,
                   const char *in_buffer, int in_len, char *out_buffer) {
    if (!h || bytes_per_sample < 1 || bytes_per_sample > 4 || interleaved != 1 ||
        mode != ORVAN_CHANNELS_MIX || in_len < 0 || (in_len > 0 && (!in_buffer || !out_buffer))) {
        return -1;
    }
    const int bps = bytes_per_sample;
    const int ic = h->in_channels, oc = h->out_channels;
    const size_t in_frame = static_cast<size_t>(ic) * bps;
    const size_t out_frame = static_cast<size_t>(oc) * bps;
    const size_t frames = static_cast<size_t>(in_len) / in_frame;
    const unsigned char *src = reinterpret_cast<const unsigned char *>(in_buffer);
    unsigned char *dst = reinterpret_cast<unsigned char *>(out_buffer);
    if (ic == oc) {
        memmove(dst, src, frames * in_frame);
        return static_cast<int>(frames * in_frame);
    }
    for (size_t f = 0; f < frames; f++) {
        const unsigned char *s = src + f * in_frame;
        unsigned char *d = dst + f * out_frame;
        if (ic == 1) {
            int64_t v = ReadSample(s, bps);
            for (int c = 0; c < oc; c++) {
                WriteSample(d + c * bps, bps, v);
            }
        } else if (oc == 1) {
            int64_t sum = 0;
            for (int c = 0; c < ic; c++) {
                sum += ReadSample(s + c * bps, bps);
            }
            WriteSample(d, bps, sum / ic);
        } else {
            for (int c = 0; c < oc; c++) {
                WriteSample(d + c * bps, bps, c < ic ? ReadSample(s + c * bps, bps) : 0);
            }
        }
    }
    return static_cast<int>(frames * out_frame);
}

void orvan_channels_uninit(af_channels_t *h) {
    free(h);
}

}  // extern "C"
