// The member functions of WidenedTensors declared in widened_tensors.hpp.
#include "widened_tensors.hpp"

// Holds each tensor in the shape tensor_3d_as_4d gives while the object lives; saved[i] keeps the
// earlier descriptor of tensors[i], which the destructor puts back.
WidenedTensors::WidenedTensors(std::vector<Tensor> toWiden) : tensors(toWiden)
{
    for (Tensor &tensor : this->tensors) {
        TensorDesc desc = tensor.get_desc();
        this->saved.push_back(desc);
        tensor.resize(tensor_3d_as_4d(desc));
    }
}

WidenedTensors::~WidenedTensors()
{
    for (size_t i = 0; i < this->tensors.size(); i++) {
        this->tensors[i].resize(this->saved[i]);
    }
}
