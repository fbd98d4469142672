/* The board's amplifier and power line on the PC.
 *
 * On the device "/dev/tas5711" (the TAS5711 amplifier) and "/dev/gpio_pm"
 * (the power line) are character devices whose drivers take ioctl()
 * requests with a pointer to an int. On the PC the device sandbox makes each
 * node a regular file that holds its device's state as text, one line
 * "<field> <decimal value>" a field, and this library, linked into the
 * program, answers requests on a descriptor of such a node as the driver
 * does, reading and changing the state in the node:
 *
 *   /dev/tas5711, fields "volume", "boost", "mask"
 *     11  the volume becomes the int         13  the int becomes the volume
 *     15  the bass boost level (dB)          19  the volume mask (non-zero mutes)
 *   /dev/gpio_pm, field "power" (1 on, 0 off)
 *     22  switches the power line on         11  switches it off
 *     33  the int becomes the line's state
 *
 * Another request fails with ENOTTY, a null int with EFAULT, and a node
 * whose state cannot be read, parsed or written with EIO. A request on any
 * other descriptor goes on to the next ioctl().
 *
 * Every request reads and rewrites its node whole under an exclusive flock()
 * of a descriptor of its own, so threads and processes take turns; a reader
 * of the state (the web panel) holds a shared one. */
#ifndef PLATFORM_HOST_BOARD_BOARD_PRIVATE_H
#define PLATFORM_HOST_BOARD_BOARD_PRIVATE_H

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when fd is a descriptor of one of the nodes, with the request's result
 * (0, or -1 with errno) in *result; 0 when the request is not the board's. */
int orvan_board_answer(int fd, unsigned long request, void *arg, int *result);

#ifdef __cplusplus
}
#endif

#endif
