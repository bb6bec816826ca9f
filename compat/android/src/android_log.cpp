/*
 * Stands in for Android logging elsewhere, discarding every message.
 */
#include "android/log.h"

#ifndef __ANDROID__
extern "C" int __android_log_print(int prio, const char *tag, const char *fmt, ...)
{
    (void)prio;
    (void)tag;
    (void)fmt;
    // Positive, so checks for negative errors pass.
    return 1;
}
#endif
