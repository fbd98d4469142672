/* Between the two doors into the simulated driver: orvan_wext_ioctl and the
 * library's ioctl(). */
#ifndef PLATFORM_HOST_WEXT_WEXT_PRIVATE_H
#define PLATFORM_HOST_WEXT_WEXT_PRIVATE_H

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when request is one the simulated driver answers, with its result (0 or
 * -1 with errno) in *result; 0 when it belongs to the kernel. */
int orvan_wext_answer(int fd, unsigned long request, void *arg, int *result);

/* The next ioctl() past this library's: another stand-in's, then the C
 * library's. */
int orvan_wext_kernel_ioctl(int fd, unsigned long request, void *arg);

#ifdef __cplusplus
}
#endif

#endif
