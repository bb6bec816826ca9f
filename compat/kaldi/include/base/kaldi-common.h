// Basic types, math constants and error reporting of the Kaldi subset.
//
// Errors are reported the way Kaldi reports them: by throwing. Both KALDI_ERR and a failed KALDI_ASSERT throw
// kaldi::KaldiFatalError (a std::runtime_error); nothing here prints or ends the process.
#ifndef QIV_KALDI_BASE_KALDI_COMMON_H_
#define QIV_KALDI_BASE_KALDI_COMMON_H_

#include <cmath>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>

namespace kaldi {

typedef int8_t int8;
typedef int16_t int16;
typedef int32_t int32;
typedef int64_t int64;
typedef uint8_t uint8;
typedef uint16_t uint16;
typedef uint32_t uint32;
typedef uint64_t uint64;
typedef float BaseFloat;

#ifndef M_PI
#define M_PI 3.1415926535897932384626433832795
#endif
#ifndef M_SQRT2
#define M_SQRT2 1.4142135623730950488016887
#endif
#ifndef M_SQRT1_2
#define M_SQRT1_2 0.7071067811865475244008443621048490
#endif
#ifndef M_2PI
#define M_2PI 6.283185307179586476925286766559005
#endif

inline float Log(float x) { return logf(x); }
inline double Log(double x) { return log(x); }

// Thrown for every error of the subset. what() reads "ERROR (function():file.cpp:line) message".
class KaldiFatalError : public std::runtime_error {
 public:
  explicit KaldiFatalError(const std::string& message)
      : std::runtime_error(message) {}
};

// Collects the text of one KALDI_ERR statement and throws it when the statement ends.
class KaldiErrorMessage {
 public:
  KaldiErrorMessage(const char* func, const char* file, int32 line);
  ~KaldiErrorMessage() noexcept(false);
  std::ostream& stream() { return ss_; }

 private:
  std::ostringstream ss_;
  std::string where_;
};

[[noreturn]] void KaldiAssertFailure_(const char* func, const char* file,
                                      int32 line, const char* cond_str);

}  // namespace kaldi

#define KALDI_ERR \
  ::kaldi::KaldiErrorMessage(__func__, __FILE__, __LINE__).stream()

#define KALDI_ASSERT(cond)                                               \
  do {                                                                   \
    if (!(cond))                                                         \
      ::kaldi::KaldiAssertFailure_(__func__, __FILE__, __LINE__, #cond); \
  } while (0)

#endif  // QIV_KALDI_BASE_KALDI_COMMON_H_
