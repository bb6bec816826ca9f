// Status codes, the engine log line and the fatal checks.
//
// Every engine message is written twice: to the Android log (priority 3, tag "Ternil: 1.3.0p6") and to standard
// output behind the prefix "Ternil: 1.3.0p6: ", which is then flushed. An error-level message always ends the
// process with exit status 1.
#ifndef QIV_COMMON_UNI_ERROR_H
#define QIV_COMMON_UNI_ERROR_H

#include <cstddef>
#include <cstdint>

typedef enum Status : int32_t {
    SUCCESS = 0,
    NULL_POINTER = 1,
    NOT_MATCH = 2,
    NOT_FOUND = 3,
    NOT_IMPLEMENTED = 50,
    NOT_SUPPORTED = 51,
    FILE_ERROR = 53,
} Status;

// The older name of the status type, used by some kernel interfaces.
typedef Status EE;

// Fixed text of a status: "SUCCESS", "Null Pointer", ..., "Unknown" for a value outside the table.
const char *status_text(Status status);

#define QIV_LOG_TAG "Ternil: 1.3.0p6"

// Log levels of the engine log line.
enum QivLogLevel { QIV_LOG_ERROR = 0, QIV_LOG_WARN = 1, QIV_LOG_INFO = 2 };

// The base name of a source path (the part after the last '/').
const char *qiv_file_base_name(const char *path);

// Writes the engine log line at level "[WARN]" or "[INFO]" (no source position) and returns.
void qiv_log_message(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Writes the engine log line at level "[ERROR]" with the base name of `file` and `line`, flushes standard output
// and ends the process with exit status 1.
[[noreturn]] void qiv_log_error(const char *file, int line, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

// Status check: when `status` is not SUCCESS, the error line
// "Invalid return code: Expected SUCCESS, but got (<status text>) = <expression>.\n" and exit status 1.
void fatal_status_check(Status status, const char *file, int line, const char *expression);

// Condition check: when `condition` is false, the error line "failed: Expected true = (<condition>), but got false.\n"
// and exit status 1.
void fatal_condition_check(bool condition, const char *file, int line, const char *condition_text);

// Plain conversion error: the formatted line (it begins "[ERROR] ") to standard output only, without prefix, thread
// id or source position; then exit status 1.
[[noreturn]] void qiv_plain_error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Test hook: a function called after an error line is written, just before the process ends. A hook that does not
// return (a fuzzer's, which throws to go on with the next input) keeps the process alive; null restores the default.
typedef void (*QivFatalHook)(void);
void qiv_set_fatal_hook(QivFatalHook hook);

// What the engine is computing on the calling thread, for the failed status check: while a describer is set, a status
// check that fails with NOT_SUPPORTED or NOT_MATCH first writes the describer's text for that status (at most
// `capacity` - 1 characters) as an error-level line of its own, then its own error line, and ends the process. The
// network graph sets it around each layer's work (the layer, its types and why); a null describer clears it. The
// describer runs only on failure.
typedef void (*QivStatusContextDescriber)(const void *subject, Status status, char *text, size_t capacity);
void qiv_set_status_context(QivStatusContextDescriber describe, const void *subject);

#define UNI_ERROR_LOG(...) qiv_log_error(__FILE__, __LINE__, __VA_ARGS__)
#define UNI_WARNING_LOG(...) qiv_log_message(QIV_LOG_WARN, __VA_ARGS__)
#define UNI_INFO_LOG(...) qiv_log_message(QIV_LOG_INFO, __VA_ARGS__)
#define UNI_PLAIN_ERROR(...) qiv_plain_error(__VA_ARGS__)

// The failing halves of the two checks, known not to return, so that the compiler sees every path after a failed
// check end there.
[[noreturn]] void fatal_status_failed(Status status, const char *file, int line, const char *expression);
[[noreturn]] void fatal_condition_failed(const char *file, int line, const char *condition_text);

#define CHECK_STATUS(expr)                                                                                             \
    do {                                                                                                               \
        Status qiv_check_status_ = static_cast<Status>(expr);                                                          \
        if (qiv_check_status_ != SUCCESS) {                                                                            \
            fatal_status_failed(qiv_check_status_, __FILE__, __LINE__, #expr);                                         \
        }                                                                                                              \
    } while (0)
#define CHECK_REQUIREMENT(cond)                                                                                        \
    do {                                                                                                               \
        if (!static_cast<bool>(cond)) {                                                                                \
            fatal_condition_failed(__FILE__, __LINE__, #cond);                                                         \
        }                                                                                                              \
    } while (0)

#endif
