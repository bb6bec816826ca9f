// Status texts, the engine log line and the fatal checks.
#include "error.h"

#include <android/log.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Formats log lines and ends the process when a check fails. The fatal paths build a message,
// write it through error_line or straight to standard output, and meet in end_process, which
// flushes, runs the optional hook and exits with 1. The hook is shared by the whole process, while
// the status describer and its subject are kept per thread, so a failing check sees only the
// context its own thread set.
QivFatalHook g_fatal_hook = nullptr;
thread_local QivStatusContextDescriber t_status_describer = nullptr;
thread_local const void *t_status_subject = nullptr;

[[noreturn]] void end_process()
{
    fflush(stdout);
    // A hook that returns does not save the process, since exit follows.
    if (g_fatal_hook != nullptr) {
        g_fatal_hook();
    }
    exit(1);
}

int kernel_thread_id()
{
    return static_cast<int>(syscall(SYS_gettid));
}

std::string format_message(const char *fmt, va_list args)
{
    char small[512];
    va_list copy;
    // The first vsnprintf uses up its argument list, so it works on a copy and `args` stays fresh
    // for the second pass.
    va_copy(copy, args);
    int n = vsnprintf(small, sizeof(small), fmt, copy);
    va_end(copy);
    if (n < 0) {
        return std::string();
    }
    // The count leaves out the terminator, so 511 characters fit in `small` and 512 do not. A
    // 600-character message gets 601 bytes and is then cut back to 600.
    if (static_cast<size_t>(n) < sizeof(small)) {
        return std::string(small, static_cast<size_t>(n));
    }
    std::string text(static_cast<size_t>(n) + 1, '\0');
    vsnprintf(&text[0], text.size(), fmt, args);
    text.resize(static_cast<size_t>(n));
    return text;
}

// Writes "<head><message>" to the Android log and behind the prefix to standard output, then flushes.
void write_line(const std::string &head, const std::string &message)
{
    // The texts go in as %s arguments, so a percent sign inside a message is not read as a format.
    __android_log_print(ANDROID_LOG_DEBUG, QIV_LOG_TAG, "%s%s", head.c_str(), message.c_str());
    fprintf(stdout, "%s: %s%s", QIV_LOG_TAG, head.c_str(), message.c_str());
    fflush(stdout);
}

// The head of an error line: level, thread and source position.
std::string error_head(const char *file, int line)
{
    char head[512];
    snprintf(head, sizeof(head), "[ERROR] tid %d %s:L%d ", kernel_thread_id(), qiv_file_base_name(file), line);
    return head;
}

[[noreturn]] void error_line(const char *file, int line, const std::string &message)
{
    write_line(error_head(file, line), message);
    end_process();
}

}  // namespace

const char *status_text(Status status)
{
    switch (status) {
        case SUCCESS: return "SUCCESS";
        case NULL_POINTER: return "Null Pointer";
        case NOT_MATCH: return "Not Match";
        case NOT_FOUND: return "Not Found";
        case NOT_IMPLEMENTED: return "Not Implemented";
        case NOT_SUPPORTED: return "Not Supported";
        case FILE_ERROR: return "Error with file system";
        default: return "Unknown";
    }
}

const char *qiv_file_base_name(const char *path)
{
    if (path == nullptr) {
        return "";
    }
    const char *slash = strrchr(path, '/');
    // Points into `path` without copying: "src/a.cpp" gives "a.cpp", and a path without a slash
    // comes back whole.
    return slash ? slash + 1 : path;
}

void qiv_log_message(int level, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string message = format_message(fmt, args);
    va_end(args);
    char head[64];
    snprintf(head, sizeof(head), "%s tid %d ", level == QIV_LOG_WARN ? "[WARN]" : "[INFO]", kernel_thread_id());
    write_line(head, message);
}

void qiv_log_error(const char *file, int line, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string message = format_message(fmt, args);
    va_end(args);
    error_line(file, line, message);
}

void fatal_status_failed(Status status, const char *file, int line, const char *expression)
{
    // The context line has to come first, because error_line does not return. The buffer is zeroed
    // before the call and terminated after it, so a describer that fills it to the end still
    // yields a valid string.
    if ((status == NOT_SUPPORTED || status == NOT_MATCH) && t_status_describer != nullptr) {
        char context[1024] = {0};
        t_status_describer(t_status_subject, status, context, sizeof(context));
        context[sizeof(context) - 1] = '\0';
        write_line(error_head(file, line), std::string(context) + "\n");
    }
    std::string message = std::string("Invalid return code: Expected SUCCESS, but got (") + status_text(status) +
        ") = " + (expression ? expression : "") + ".\n";
    error_line(file, line, message);
}

void fatal_condition_failed(const char *file, int line, const char *condition_text)
{
    std::string message =
        std::string("failed: Expected true = (") + (condition_text ? condition_text : "") + "), but got false.\n";
    error_line(file, line, message);
}

void fatal_status_check(Status status, const char *file, int line, const char *expression)
{
    if (status != SUCCESS) {
        fatal_status_failed(status, file, line, expression);
    }
}

void fatal_condition_check(bool condition, const char *file, int line, const char *condition_text)
{
    if (!condition) {
        fatal_condition_failed(file, line, condition_text);
    }
}

void qiv_plain_error(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string message = format_message(fmt, args);
    va_end(args);
    // Skips the tag, the thread id and the Android log; end_process flushes the text.
    fputs(message.c_str(), stdout);
    end_process();
}

void qiv_set_status_context(QivStatusContextDescriber describe, const void *subject)
{
    // The subject is kept as a bare pointer, so it has to stay alive until the context is replaced
    // or cleared with a null describer.
    t_status_describer = describe;
    t_status_subject = describe ? subject : nullptr;
}

void qiv_set_fatal_hook(QivFatalHook hook)
{
    g_fatal_hook = hook;
}
