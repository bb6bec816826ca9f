// The reshape operator on the CPU schedules. With the record's axis 8 the elements are reshaped in NHWC order: a
// 4-D input is first laid out as NHWC in the scratch, and a 4-D output is built as NHWC in the scratch and then
// converted to NCHW.
#ifndef QIV_ENGINE_RESHAPE_CPU_HPP
#define QIV_ENGINE_RESHAPE_CPU_HPP

#include "reshape.hpp"
#include "tensor_computing.h"
#include "tensor_transpose.h"

class ReshapeCPU : public Reshape {
public:
    ReshapeCPU(DataType dataType, ReshapeParamSpec paramSpec) : Reshape(dataType, paramSpec) {}

    std::shared_ptr<Operator> clone() override
    {
        std::shared_ptr<ReshapeCPU> mem = std::shared_ptr<ReshapeCPU>(new ReshapeCPU(this->dt, this->p));
        *mem = *this;
        return mem;
    }

    ReshapeCPU &operator=(const ReshapeCPU &) = default;

    void run() override
    {
        Tensor inputTensor = this->inputTensors[0];
        Tensor outputTensor = this->outputTensors[0];
        TensorDesc inputDesc = inputTensor.get_desc();
        TensorDesc outputDesc = outputTensor.get_desc();
        Tensor tmpInputTensor = inputTensor;
        Tensor tmpOutputTensor = outputTensor;
        bool nhwc = (this->p.axis == 8);
        if (nhwc && outputDesc.nDims == 4) {
            TensorDesc desc = outputDesc;
            desc.df = DF_NHWC;
            tmpOutputTensor = this->scratch_view(desc);
        }
        if (nhwc && inputDesc.nDims == 4) {
            TensorDesc desc = inputDesc;
            desc.df = DF_NHWC;
            tmpInputTensor = this->scratch_view(desc);
            transformToNHWC(inputDesc, get_ptr_from_tensor(inputTensor, this->archInfo.arch), desc,
                get_ptr_from_tensor(tmpInputTensor, this->archInfo.arch));
        }
        CHECK_STATUS(reshape(tmpInputTensor, this->temp, tmpOutputTensor, &this->archInfo));
        if (nhwc && outputDesc.nDims == 4) {
            transformToNCHW(tmpOutputTensor.get_desc(), get_ptr_from_tensor(tmpOutputTensor, this->archInfo.arch),
                outputDesc, get_ptr_from_tensor(outputTensor, this->archInfo.arch));
        }
        outputTensor.set_scale(inputTensor.get_scale());
    }

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override
    {
        if (inTensors.empty() || inTensors[0] == nullptr || outTensors.empty() || outTensors[0] == nullptr) {
            return NULL_POINTER;
        }
        CHECK_STATUS(reshape_infer_output_size(inTensors[0], this->p, outTensors[0], &this->archInfo));
        return SUCCESS;
    }

    U32 infer_tmp_bytes() override
    {
        U32 bytes = 0;
        CHECK_STATUS(
            reshape_infer_forward_tmp_bytes(this->inputTensors[0], this->outputTensors[0], &bytes, &this->archInfo));
        return bytes;
    }

private:
    // A tensor of `desc` over the start of the shared scratch (which holds the larger of the input and output).
    Tensor scratch_view(TensorDesc desc) const
    {
        CpuMemory *memory = static_cast<CpuMemory *>(this->temp.get_memory().get());
        U32 capacity = 0;
        memory->capacity(&capacity);
        if (tensorNumBytes(desc) > capacity || (tensorNumBytes(desc) > 0 && memory->get_ptr() == nullptr)) {
            UNI_ERROR_LOG("Reshape %s: the scratch of %u bytes can not hold %s.\n", this->name.c_str(), capacity,
                tensorDescToString(desc).c_str());
        }
        Tensor view(CPUMem);
        view.resize(desc);
        static_cast<CpuMemory *>(view.get_memory().get())->adopt_buffer(memory->get_shared_ptr());
        return view;
    }
};

#endif
