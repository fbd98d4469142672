/* Coloured diagnostics of the updater, on standard output:
 * "<file>:<function>:<line> [Error]" white on red, "[Info]" white on blue,
 * "[Warn]" white on yellow, then a blank and the message. */
#ifndef LIBS_UPDATER_ULOG_H
#define LIBS_UPDATER_ULOG_H

#include <stdio.h>
#include <string.h>

#define UPD_BASENAME (strrchr(__FILE__, '/') ? strrchr(__FILE__, '/') + 1 : __FILE__)
#define UPD_LOG(colour, level, fmt, ...)                                                         \
    printf("\033[" colour "m%s:%s:%d [" level "]\033[0m " fmt, UPD_BASENAME, __func__, __LINE__, \
           ##__VA_ARGS__)
#define UPD_ERR(fmt, ...) UPD_LOG("41;37", "Error", fmt, ##__VA_ARGS__)
#define UPD_INFO(fmt, ...) UPD_LOG("44;37", "Info", fmt, ##__VA_ARGS__)
#define UPD_WARN(fmt, ...) UPD_LOG("43;37", "Warn", fmt, ##__VA_ARGS__)

#endif
