// The convolution-family operators see 3-D activations [d0, d1, d2] as 4-D [1, d0, d1, d2]. A WidenedTensors object
// gives the tensors it is handed the 4-D view in place (their shared memories' descriptors change) and restores the
// descriptors they had when it is destroyed.
#ifndef QIV_ENGINE_WIDENED_TENSORS_HPP
#define QIV_ENGINE_WIDENED_TENSORS_HPP

#include <vector>

#include "tensor_computing.h"

class WidenedTensors {
public:
    explicit WidenedTensors(std::vector<Tensor> toWiden);
    ~WidenedTensors();
    WidenedTensors(const WidenedTensors &) = delete;
    WidenedTensors &operator=(const WidenedTensors &) = delete;

private:
    std::vector<Tensor> tensors;
    std::vector<TensorDesc> saved;
};

#endif
