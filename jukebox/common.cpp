#include "jukebox/common.h"

#include <errno.h>
#include <iconv.h>
#include <stdio.h>
#include <string.h>

int code_convert(const char *from_charset, const char *to_charset, const char *inbuf, size_t inlen,
                 char *outbuf, size_t outlen) {
    iconv_t cd = iconv_open(to_charset, from_charset);
    if (cd == (iconv_t)-1) {
        printf("error on iconv_open\n");
        return -1;
    }
    memset(outbuf, 0, outlen);
    char *in = const_cast<char *>(inbuf);
    char *out = outbuf;
    size_t inleft = inlen;
    size_t outleft = outlen;
    if (iconv(cd, &in, &inleft, &out, &outleft) == (size_t)-1) {
        // The input need not be NUL-terminated: print only what is left of it.
        int left = inleft > 0x7fffffff ? 0x7fffffff : (int)inleft;
        switch (errno) {
            case E2BIG:
                printf("E2BIG  error %.*s\n", left, in);
                break;
            case EILSEQ:
                printf("EILSEQ error %.*s\n", left, in);
                break;
            case EINVAL:
                printf("EINVAL error %.*s\n", left, in);
                break;
            default:
                printf("OTHERS error %.*s\n", left, in);
                break;
        }
        iconv_close(cd);
        return -1;
    }
    iconv_close(cd);
    return 0;
}

int utf2gbk(const char *inbuf, size_t inlen, char *outbuf, size_t outlen) {
    return code_convert("utf-8", "gb18030", inbuf, inlen, outbuf, outlen);
}

int gbk2utf(const char *inbuf, size_t inlen, char *outbuf, size_t outlen) {
    return code_convert("gb18030", "utf-8", inbuf, inlen, outbuf, outlen);
}

int UnicodetoUTF8(unsigned int unicode, char *p) {
    if (p == nullptr) {
        return 0;
    }
    unsigned char *out = reinterpret_cast<unsigned char *>(p);
    int len;
    unsigned char first;
    if (unicode <= 0x7F) {
        out[0] = (unsigned char)unicode;
        return 1;
    } else if (unicode <= 0x7FF) {
        len = 2;
        first = 0xC0;
    } else if (unicode <= 0xFFFF) {
        len = 3;
        first = 0xE0;
    } else if (unicode <= 0x1FFFFF) {
        len = 4;
        first = 0xF0;
    } else if (unicode <= 0x3FFFFFF) {
        len = 5;
        first = 0xF8;
    } else {
        len = 6;
        first = 0xFC;
    }
    for (int i = len - 1; i > 0; i--) {
        out[i] = (unsigned char)(0x80 | (unicode & 0x3F));
        unicode >>= 6;
    }
    // What is left are the lead byte's bits; for 6 bytes only bit 30 remains.
    out[0] = (unsigned char)(first | (unicode & (len == 6 ? 0x01 : 0x3F)));
    return len;
}

int ws2utf(const void *inbuf, size_t inlen, char *outbuf, size_t outlen) {
    const unsigned char *in = static_cast<const unsigned char *>(inbuf);
    size_t written = 0;
    for (size_t i = 0; i + 4 <= inlen; i += 4) {
        unsigned int ch = (unsigned int)in[i] | ((unsigned int)in[i + 1] << 8);
        char seq[6];
        int n = UnicodetoUTF8(ch, seq);
        // Never write past the output, even when it is shorter than one character.
        if (written + (size_t)n > outlen) {
            return -1;
        }
        memcpy(outbuf + written, seq, (size_t)n);
        written += (size_t)n;
        if (written + 2 >= outlen) {
            return -1;
        }
    }
    if (written + 2 > outlen) {
        return -1;
    }
    outbuf[written] = 0;
    outbuf[written + 1] = 0;
    return (int)written;
}

int is_utf8_special_byte(unsigned char c) {
    return (c & 0xC0) == 0x80 ? 1 : 0;
}

int is_utf8(const char *pstr) {
    if (pstr == nullptr) {
        return 0;
    }
    const unsigned char *s = reinterpret_cast<const unsigned char *>(pstr);
    int good = 0;
    int bad = 0;
    while (*s) {
        unsigned char c = *s;
        if (c < 0x80) {
            s++;
            continue;
        }
        int follow;
        if ((c & 0xE0) == 0xC0) {
            follow = 1;
        } else if ((c & 0xF0) == 0xE0) {
            follow = 2;
        } else if ((c & 0xF8) == 0xF0) {
            follow = 3;
        } else if ((c & 0xFC) == 0xF8) {
            follow = 4;
        } else if ((c & 0xFE) == 0xFC) {
            follow = 5;
        } else {
            bad++;
            s++;
            continue;
        }
        // The NUL is no continuation byte, so the look-ahead stops there.
        int k = 1;
        while (k <= follow && is_utf8_special_byte(s[k])) {
            k++;
        }
        if (k > follow) {
            good++;
            s += follow + 1;
        } else {
            bad++;
            s++;
        }
    }
    if (good + bad == 0) {
        return 0;
    }
    return (long long)good * 100 / (good + bad) >= 91 ? 1 : 0;
}

void StrRTrim(char *pStr) {
    if (pStr == nullptr) {
        return;
    }
    size_t n = strlen(pStr);
    while (n > 0 && pStr[n - 1] == ' ') {
        pStr[--n] = 0;
    }
}
