/* Ini access of the device platform: settings files of "[section]" and
 * "key=value" lines; lines starting with ';' or '#' are comments. Every write
 * replaces the file atomically, so a reader sees the old or the new file whole;
 * writers of one file exclude each other through "<file>.lock" beside it, so
 * concurrent writers never lose each other's keys. */
#ifndef PLATFORM_INI_H
#define PLATFORM_INI_H

#ifdef __cplusplus
extern "C" {
#endif

/* Longest value (without its NUL) that orvan_ini_getkey copies; the caller's
 * buffer holds at least ORVAN_INI_VALUE_MAX + 1 bytes. */
#define ORVAN_INI_VALUE_MAX 511

/* Copies the value of key in section of file into value (cut to
 * ORVAN_INI_VALUE_MAX bytes). Names and values are read without surrounding
 * blanks, and without one pair of enclosing double quotes: setkey quotes a
 * value that has surrounding blanks or starts with '"', so what was set reads
 * back unchanged. 0 when found, -1 when the file, section or key is missing;
 * value is untouched then. */
int orvan_ini_getkey(const char *file, const char *section, const char *key, char *value);

/* Sets key in section of file to value, creating file, section and key as
 * needed; every other line of the file stays as it was. 0 on success, -1 on
 * failure: also for a value longer than ORVAN_INI_VALUE_MAX or holding a line
 * break, a key that is empty, holds '=' or a line break or starts with '[', ';'
 * or '#' or a byte-order mark (reading skips one at the start of a line), and
 * a section that is empty or holds ']' or a line break (names with
 * leading or trailing blanks are refused too, since reading trims them). */
int orvan_ini_setkey(const char *file, const char *section, const char *key, const char *value);

/* Longest section name (without its NUL) that orvan_ini_get_sections copies;
 * longer names are cut. */
#define ORVAN_INI_SECTION_MAX 63

/* Copies the names of the first max distinct sections of file, in file order,
 * into names[0..max). Returns the number copied (0 when the file has no
 * section), -1 when the file cannot be read. */
int orvan_ini_get_sections(const char *file, char names[][ORVAN_INI_SECTION_MAX + 1], int max);

#ifdef __cplusplus
}
#endif

#endif
