/* Coloured diagnostics of the NV store: "<file>:<function>:<line> [Error]"
 * white on red, "[Info]" white on blue, then a blank and the message, on
 * standard output. */
#ifndef LIBS_NVSTORE_NVLOG_H
#define LIBS_NVSTORE_NVLOG_H

#include <stdio.h>
#include <string.h>

#define NV_BASENAME (strrchr(__FILE__, '/') ? strrchr(__FILE__, '/') + 1 : __FILE__)

#define NV_ERR(fmt, ...)                                                               \
    printf("\033[41;37m%s:%s:%d [Error]\033[0m " fmt, NV_BASENAME, __func__, __LINE__, \
           ##__VA_ARGS__)
#define NV_INFO(fmt, ...) \
    printf("\033[44;37m%s:%s:%d [Info]\033[0m " fmt, NV_BASENAME, __func__, __LINE__, ##__VA_ARGS__)

#endif
