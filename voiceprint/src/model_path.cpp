// The network model file, compiled in. The build sets QIV_MODEL_PATH; this is the only source that sees it.
#include "qiv_constants.h"

#ifndef QIV_MODEL_PATH
#error "QIV_MODEL_PATH must name the network model file (set by the build)"
#endif

namespace Tavrin {
namespace Qiv {

const char QIV_NNET_MODEL_PATH[] = QIV_MODEL_PATH;

}  // namespace Qiv
}  // namespace Tavrin
