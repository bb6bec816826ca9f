// An error-level engine log line that returns, for the places where an error line is followed by the failing
// check that ends the process (the check then writes its own line).
#ifndef QIV_COMPUTE_TENSOR_CPU_CPU_ERROR_LOG_H
#define QIV_COMPUTE_TENSOR_CPU_CPU_ERROR_LOG_H

#include <android/log.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "error.h"

__attribute__((format(printf, 3, 4))) inline void qiv_error_line_then_continue(
    const char *file, int line, const char *fmt, ...)
{
    char message[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(message, sizeof(message), fmt, args);
    va_end(args);
    char head[512];
    snprintf(head, sizeof(head), "[ERROR] tid %d %s:L%d ", static_cast<int>(syscall(SYS_gettid)),
        qiv_file_base_name(file), line);
    __android_log_print(ANDROID_LOG_DEBUG, QIV_LOG_TAG, "%s%s", head, message);
    fprintf(stdout, "%s: %s%s", QIV_LOG_TAG, head, message);
    fflush(stdout);
}

// Writes the error line with the source position; the caller's next statement is the failing check.
#define CPU_ERROR_LINE(...) qiv_error_line_then_continue(__FILE__, __LINE__, __VA_ARGS__)

#endif
