// The shared weight operator on the CPU schedules. The constant is always copied (it never points into the model
// bytes); a record that holds fewer bytes than its descriptor needs, or a graph without a tensor of the output
// name, is refused.
#ifndef QIV_ENGINE_SHARED_WEIGHT_CPU_HPP
#define QIV_ENGINE_SHARED_WEIGHT_CPU_HPP

#include <cstring>

#include "arm_cpu_info.h"
#include "shared_weight.hpp"

class SharedWeightCPU : public SharedWeight {
public:
    SharedWeightCPU(DataType dataType, TensorDesc desc, std::string outputName,
        std::map<std::string, std::shared_ptr<Tensor>> *tensorMap)
        : SharedWeight(dataType, desc, outputName, tensorMap)
    {}

    std::shared_ptr<Operator> clone() override
    {
        std::shared_ptr<SharedWeightCPU> mem = std::shared_ptr<SharedWeightCPU>(
            new SharedWeightCPU(this->dt, this->constantDesc, this->outputTensorName, this->tensorMapPtr));
        *mem = *this;
        return mem;
    }

    SharedWeightCPU &operator=(const SharedWeightCPU &) = default;

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override
    {
        (void)inTensors;
        if (outTensors.empty() || outTensors[0] == nullptr) {
            return NULL_POINTER;
        }
        // Without fp16 arithmetic the model reader has widened half-precision weights to the model's type.
        if (this->constantDesc.dt == DT_F16 && !cpu_supports_fp16()) {
            this->constantDesc.dt = this->dt;
        }
        this->check_desc();
        outTensors[0]->resize(this->constantDesc);
        return SUCCESS;
    }

    void run() override {}

    Status init_weight_bias_from_model(std::shared_ptr<U8> *modelPtr) override
    {
        this->check_desc();
        Tensor weight = make_tensor_from_desc(this->constantDesc);
        U32 bytes = weight.bytes();
        U8 *target = static_cast<U8 *>(static_cast<CpuMemory *>(weight.get_memory().get())->get_ptr());
        if (modelPtr == nullptr) {
            WeightSpec spec = this->get_weight_spec();
            if (spec.weight == nullptr || spec.weight_bytes < bytes) {
                UNI_ERROR_LOG("SharedWeight %s needs %u bytes for %s, but the model holds %u.\n", this->name.c_str(),
                    bytes, tensorDescToString(this->constantDesc).c_str(),
                    spec.weight == nullptr ? 0 : spec.weight_bytes);
            }
            std::memcpy(target, spec.weight, bytes);
        } else {
            if (modelPtr->get() == nullptr) {
                UNI_ERROR_LOG("SharedWeight %s: no model bytes to read the constant from.\n", this->name.c_str());
            }
            std::memcpy(target, modelPtr->get(), bytes);
            *modelPtr = std::shared_ptr<U8>(*modelPtr, modelPtr->get() + bytes);
        }
        this->weightTensors.push_back(weight);
        auto it = (this->tensorMapPtr == nullptr) ? std::map<std::string, std::shared_ptr<Tensor>>::iterator()
                                                  : this->tensorMapPtr->find(this->outputTensorName);
        if (this->tensorMapPtr == nullptr || it == this->tensorMapPtr->end() || it->second == nullptr) {
            UNI_ERROR_LOG("SharedWeight %s: the graph has no tensor %s to hold the constant.\n", this->name.c_str(),
                this->outputTensorName.c_str());
        }
        CHECK_STATUS(it->second->get_memory()->reuse(this->weightTensors[0].get_memory().get()));
        return SUCCESS;
    }

    Status transform_filter() override
    {
        return SUCCESS;
    }

private:
    // The record's descriptor: 1 to 6 dims, a known element type, a non-empty byte count of 32 bits.
    void check_desc() const
    {
        TensorDesc d = this->constantDesc;
        U64 bytes = tensorNumBytes64(d);
        if (d.nDims < 1 || d.nDims > DIM_LEN || dataTypeBytes(d.dt) == 0 || bytes == 0 || bytes > 0xFFFFFFFFull) {
            UNI_ERROR_LOG("SharedWeight %s: a constant of %s.\n", this->name.c_str(), tensorDescToString(d).c_str());
        }
    }
};

#endif
