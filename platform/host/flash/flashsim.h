/* Simulated flash partitions for tests in the device sandbox: regular files
 * at the device's partition paths, with the erase sizes the kernel would
 * publish in sysfs. (The simulated device's lasting flash is made by the
 * program flashset from the same images.) */
#ifndef PLATFORM_HOST_FLASH_FLASHSIM_H
#define PLATFORM_HOST_FLASH_FLASHSIM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Moves the calling process (single-threaded, in the sandbox) into mount and
 * user namespaces of its own where /sys/devices/virtual/mtd can be written;
 * its children inherit them. In a sandbox started with --flash-sim (the
 * tests' FLASH option), whose folder is writable already, it does nothing.
 * 0 or -1. */
int flashsim_enter(void);

/* Creates /dev/mtdblockN of size bytes, all 0xFF (erased flash), with
 * /dev/mtdN as the same file and erasesize published for mtdN. 0 or -1. */
int flashsim_make_mtd(int n, int64_t size, int erasesize);

/* Creates path as an erased partition image: size bytes, all 0xFF. 0 or -1. */
int flashsim_make_image(const char *path, int64_t size);

/* Creates path (for example "/dev/mmcblk0p3") of size zero bytes. 0 or -1. */
int flashsim_make_file(const char *path, int64_t size);

#ifdef __cplusplus
}
#endif

#endif
