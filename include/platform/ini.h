/* Ini access of the device platform: settings files of "[section]" and
 * "key=value" lines. Every write replaces the file atomically. */
#ifndef PLATFORM_INI_H
#define PLATFORM_INI_H

#ifdef __cplusplus
extern "C" {
#endif

/* Longest value (without its NUL) that orvan_ini_getkey copies; the caller's
 * buffer holds at least ORVAN_INI_VALUE_MAX + 1 bytes. */
#define ORVAN_INI_VALUE_MAX 511

/* Copies the value of key in section of file into value.
 * 0 when found, -1 when the file, section or key is missing. */
int orvan_ini_getkey(const char *file, const char *section, const char *key, char *value);

/* Sets key in section of file to value, creating file, section and key as
 * needed. 0 on success, -1 on failure. */
int orvan_ini_setkey(const char *file, const char *section, const char *key, const char *value);

#ifdef __cplusplus
}
#endif

#endif
