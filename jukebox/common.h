// Character sets of the front panel: UTF-8, GBK (as GB18030) and wide strings.
#ifndef JUKEBOX_COMMON_H
#define JUKEBOX_COMMON_H

#include <stddef.h>

// Converts inlen bytes from one iconv character set to another. outbuf is
// zero-filled first, so a conversion that leaves room ends in NUL; after a
// failure it holds what was converted before the stop. 0 or -1.
int code_convert(const char *from_charset, const char *to_charset, const char *inbuf, size_t inlen,
                 char *outbuf, size_t outlen);
int utf2gbk(const char *inbuf, size_t inlen, char *outbuf, size_t outlen);
int gbk2utf(const char *inbuf, size_t inlen, char *outbuf, size_t outlen);

// Wide string (4 bytes a character, inlen in bytes, low 16 bits used) to
// UTF-8. Returns the bytes written, or -1 once the output is full.
int ws2utf(const void *inbuf, size_t inlen, char *outbuf, size_t outlen);

// One code point to UTF-8 (up to 6 bytes). Bytes written, 0 when p is null.
int UnicodetoUTF8(unsigned int unicode, char *p);

// 1 when most multi-byte sequences of the NUL-terminated string are UTF-8.
int is_utf8(const char *pstr);
int is_utf8_special_byte(unsigned char c);

// Removes trailing blanks in place.
void StrRTrim(char *pStr);

#endif
