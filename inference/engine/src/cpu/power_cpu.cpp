// The member functions of PowerCPU declared in power_cpu.hpp.
#include "power_cpu.hpp"

// Runs the power operation on one tensor. Quantised 8-bit input does not reach the kernel: run()
// folds the factor into the output's scale and copies the bytes, while other types go to power().
std::shared_ptr<Operator> PowerCPU::clone()
{
    std::shared_ptr<PowerCPU> mem = std::shared_ptr<PowerCPU>(new PowerCPU(this->dt, this->p));
    *mem = *this;
    return mem;
}

void PowerCPU::run()
{
    Tensor inputTensor = this->inputTensors[0];
    Tensor outputTensor = this->outputTensors[0];
    TensorDesc inputDesc = inputTensor.get_desc();
    if (inputDesc.dt == DT_I8 || inputDesc.dt == DT_U8_Q) {
        // The codes stay; only their scale moves (value = code / scale).
        CHECK_REQUIREMENT(0 == this->p.shift);
        CHECK_REQUIREMENT(0 != this->p.scale);
        // Codes at scale 10 with a factor of 2 get scale 5, so code 50, which stood for 5, now
        // reads as 10.
        outputTensor.set_scale(inputTensor.get_scale() / this->p.scale);
        U8 *input = static_cast<U8 *>(get_ptr_from_tensor(inputTensor, this->archInfo.arch));
        U8 *output = static_cast<U8 *>(get_ptr_from_tensor(outputTensor, this->archInfo.arch));
        U32 bytes = tensorNumBytes(inputDesc);
        // With a shared buffer the codes are already in place, and memcpy must not be given
        // overlapping ranges.
        if (output != input && bytes > 0) {
            CHECK_REQUIREMENT(outputTensor.bytes() >= bytes && input != nullptr && output != nullptr);
            std::memcpy(output, input, bytes);
        }
        return;
    }
    CHECK_STATUS(power(inputTensor, this->p, outputTensor, &this->archInfo));
}
