// The member functions of PoolingCPU declared in pooling_cpu.hpp.
#include "pooling_cpu.hpp"

std::shared_ptr<Operator> PoolingCPU::clone()
{
    std::shared_ptr<PoolingCPU> mem = std::shared_ptr<PoolingCPU>(new PoolingCPU(this->p));
    *mem = *this;
    return mem;
}

Status PoolingCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    if (inTensors.empty() || outTensors.empty()) {
        return NULL_POINTER;
    }
    // Global pooling slides by 1 (kept in the record, so that every run sees the same strides).
    if (this->p.kernel_h == 0 && this->p.kernel_w == 0) {
        this->p.stride_h = 1;
        this->p.stride_w = 1;
    }
    CHECK_STATUS(pooling_infer_output_size(inTensors[0], this->p, outTensors[0], &this->archInfo));
    // Every schedule refuses a window with no value of the input: there is no maximum or mean to give it.
    PoolingWindowPastInput past;
    if (pooling_window_past_input(inTensors[0]->get_desc(), this->p, outTensors[0]->get_desc(), &past)) {
        UNI_ERROR_LOG("pooling layer %s: its last %s window begins at %lld, past the input's %u positions (the "
                      "output extent is rounded up over the padding); such a window holds no value of the input.\n",
            this->get_name().c_str(), past.axis, static_cast<long long>(past.start), past.extent);
    }
    return SUCCESS;
}

U32 PoolingCPU::infer_tmp_bytes()
{
    U32 size = 0;
    CHECK_STATUS(
        pooling_infer_forward_tmp_bytes(this->inputTensors[0], this->outputTensors[0], &size, &this->archInfo));
    return size;
}
