// The member functions of SharedWeight and SharedWeightCPU declared in shared_weight.hpp and shared_weight_cpu.hpp.
#include "shared_weight_cpu.hpp"

// Puts a constant of the model into the graph as the content of a named tensor. Shape inference
// gives the output the constant's description; loading copies the bytes into a weight tensor of
// the operator and lets the graph's tensor of that name reuse its memory. Both work on
// constantDesc, whose type shape inference may replace, so loading copies the right number of
// bytes only once that type is settled. The tensor map is held by plain pointer and must still
// exist when the weights are loaded.
SharedWeight::SharedWeight(DataType dataType, TensorDesc desc, std::string outputName,
    std::map<std::string, std::shared_ptr<Tensor>> *tensorMap)
{
    this->dt = dataType;
    this->constantDesc = desc;
    this->outputTensorName = outputName;
    this->tensorMapPtr = tensorMap;
}

std::shared_ptr<Operator> SharedWeightCPU::clone()
{
    std::shared_ptr<SharedWeightCPU> mem = std::shared_ptr<SharedWeightCPU>(
        new SharedWeightCPU(this->dt, this->constantDesc, this->outputTensorName, this->tensorMapPtr));
    *mem = *this;
    return mem;
}

Status SharedWeightCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    (void)inTensors;
    if (outTensors.empty() || outTensors[0] == nullptr) {
        return NULL_POINTER;
    }
    // Without fp16 arithmetic the model reader has widened half-precision weights to the model's type.
    if (this->constantDesc.dt == DT_F16 && !cpu_supports_fp16()) {
        // This changes the byte count too: 100 half-precision values take 200 bytes, but 400 once
        // the type is a 32-bit float.
        this->constantDesc.dt = this->dt;
    }
    this->check_desc();
    outTensors[0]->resize(this->constantDesc);
    return SUCCESS;
}

Status SharedWeightCPU::init_weight_bias_from_model(std::shared_ptr<U8> *modelPtr)
{
    // The byte count is held in 32 bits below, so the 64-bit check has to come before the
    // allocation.
    this->check_desc();
    Tensor weight = make_tensor_from_desc(this->constantDesc);
    U32 bytes = weight.bytes();
    U8 *target = static_cast<U8 *>(static_cast<CpuMemory *>(weight.get_memory().get())->get_ptr());
    if (modelPtr == nullptr) {
        WeightSpec spec = this->get_weight_spec();
        if (spec.weight == nullptr || spec.weight_bytes < bytes) {
            UNI_ERROR_LOG("SharedWeight %s needs %u bytes for %s, but the model holds %u.\n", this->name.c_str(), bytes,
                tensorDescToString(this->constantDesc).c_str(), spec.weight == nullptr ? 0 : spec.weight_bytes);
        }
        std::memcpy(target, spec.weight, bytes);
    } else {
        if (modelPtr->get() == nullptr) {
            UNI_ERROR_LOG("SharedWeight %s: no model bytes to read the constant from.\n", this->name.c_str());
        }
        // Here modelPtr is a cursor into the model's bytes. After the copy it moves on by the same
        // count, sharing ownership of the buffer, so that the next reader starts behind this
        // constant.
        std::memcpy(target, modelPtr->get(), bytes);
        *modelPtr = std::shared_ptr<U8>(*modelPtr, modelPtr->get() + bytes);
    }
    this->weightTensors.push_back(weight);
    auto it = (this->tensorMapPtr == nullptr) ? std::map<std::string, std::shared_ptr<Tensor>>::iterator()
                                              : this->tensorMapPtr->find(this->outputTensorName);
    // The null map is tested first because the iterator is then only a placeholder that must not
    // be compared.
    if (this->tensorMapPtr == nullptr || it == this->tensorMapPtr->end() || it->second == nullptr) {
        UNI_ERROR_LOG("SharedWeight %s: the graph has no tensor %s to hold the constant.\n", this->name.c_str(),
            this->outputTensorName.c_str());
    }
    CHECK_STATUS(it->second->get_memory()->reuse(this->weightTensors[0].get_memory().get()));
    return SUCCESS;
}

void SharedWeightCPU::check_desc() const
{
    TensorDesc d = this->constantDesc;
    U64 bytes = tensorNumBytes64(d);
    // A size of 2^32 bytes would wrap to 0 in a U32, so sizes are computed in 64 bits and refused
    // above 0xFFFFFFFF.
    if (d.nDims < 1 || d.nDims > DIM_LEN || dataTypeBytes(d.dt) == 0 || bytes == 0 || bytes > 0xFFFFFFFFull) {
        UNI_ERROR_LOG("SharedWeight %s: a constant of %s.\n", this->name.c_str(), tensorDescToString(d).c_str());
    }
}
