// Error reporting of the Kaldi subset: every error becomes a thrown KaldiFatalError.
#include "base/kaldi-common.h"

#include <cstring>
#include <exception>

namespace kaldi {

namespace {

const char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

std::string Where(const char* func, const char* file, int32 line) {
  std::ostringstream os;
  os << func << "():" << BaseName(file) << ':' << line;
  return os.str();
}

}  // namespace

KaldiErrorMessage::KaldiErrorMessage(const char* func, const char* file,
                                     int32 line)
    : where_(Where(func, file, line)) {}

KaldiErrorMessage::~KaldiErrorMessage() noexcept(false) {
  std::string text = ss_.str();
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // Throwing while another exception unwinds would end the process; the subset never reports errors from
  // destructors, so this only guards against misuse.
  if (std::uncaught_exceptions() > 0) return;
  throw KaldiFatalError("ERROR (" + where_ + ") " + text);
}

void KaldiAssertFailure_(const char* func, const char* file, int32 line,
                         const char* cond_str) {
  throw KaldiFatalError("ASSERTION_FAILED (" + Where(func, file, line) +
                        ") Assertion failed: (" + std::string(cond_str) + ")");
}

}  // namespace kaldi
