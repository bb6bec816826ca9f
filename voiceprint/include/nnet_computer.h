// The network runner interface: runs the embedding network for one utterance.
#ifndef QIV_NNET_COMPUTER_H
#define QIV_NNET_COMPUTER_H

#include <cstdint>
#include <memory>
#include <string>

namespace Tavrin {
namespace Qiv {

// Slots of the runner's output array; the first EMBEDDING_DIM carry the embedding, the rest are zero.
constexpr int NNET_OUTPUT_SLOTS = 280;
// Values of the speaker embedding (the first values of the network's first output).
constexpr int EMBEDDING_DIM = 192;

struct NnetComputerParam {
    std::string modelPath;  // the network model file
};

class INnetComputer {
public:
    virtual ~INnetComputer() = default;
    virtual int Init(const NnetComputerParam &param) = 0;
    // Runs the network on size input values; out receives a new array of outSize values.
    virtual int Compute(const std::shared_ptr<float> &input, int size, std::shared_ptr<float> *out, int *outSize) = 0;
    virtual void Release() = 0;
};

// A new runner of the given kind (the CPU runner for every kind), or an empty pointer.
std::shared_ptr<INnetComputer> CreateNnetComputer(int32_t type);

}  // namespace Qiv
}  // namespace Tavrin

#endif
