// The member functions of Scale and ScaleCPU declared in scale.hpp and scale_cpu.hpp.
#include "scale_cpu.hpp"

// Multiplies a tensor by factors and adds offsets along one axis. The values come from the model's
// weights when there is one input, or from the smaller of two inputs. Shape inference decides
// which input is the data, how long the axis is and which axis it is; run() reuses dataID and the
// axis from there, so it must follow shape inference.
Scale::Scale(DataType dataType, ScaleParamSpec paramSpec, U32 axisLength)
{
    this->dt = dataType;
    this->p = paramSpec;
    this->axisLen = axisLength;
    this->dataID = 0;
}

std::shared_ptr<Operator> ScaleCPU::clone()
{
    std::shared_ptr<ScaleCPU> mem = std::shared_ptr<ScaleCPU>(new ScaleCPU(this->dt, this->p, this->axisLen));
    *mem = *this;
    return mem;
}

void ScaleCPU::run()
{
    Tensor inputTensor = this->inputTensors[this->dataID];
    Tensor outputTensor = this->outputTensors[0];
    void *alpha = nullptr;
    void *beta = nullptr;
    if (this->inputTensors.size() == 1) {
        alpha = get_ptr_from_tensor(this->weightTensors[0], this->archInfo.arch);
        beta = get_ptr_from_tensor(this->biasTensors[0], this->archInfo.arch);
    } else {
        // With two inputs the indices are 0 and 1, so 1 - dataID is the one that is not the data.
        Tensor vector = this->inputTensors[1 - this->dataID];
        if (vector.get_desc().dt != inputTensor.get_desc().dt) {
            UNI_ERROR_LOG("Scale %s: the factors %s are not of the data's type %s.\n", this->name.c_str(),
                tensorDescToString(vector.get_desc()).c_str(), DataTypeName[inputTensor.get_desc().dt]);
        }
        // Beta stays null on this path, since a second input supplies factors only.
        alpha = get_ptr_from_tensor(vector, this->archInfo.arch);
    }
    CHECK_STATUS(scale(inputTensor, alpha, beta, this->p, outputTensor, &this->archInfo));
}

Status ScaleCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    CHECK_REQUIREMENT(!inTensors.empty() && inTensors.size() <= 2 && !outTensors.empty());
    // The data input is the larger one, decided again at every shape inference.
    this->dataID = 0;
    // The comparison is strict, so inputs of equal size leave input 0 as the data.
    if (inTensors.size() >= 2 &&
        tensorNumElements(inTensors[0]->get_desc()) < tensorNumElements(inTensors[1]->get_desc())) {
        this->dataID = 1;
    }
    // This call may also change p.axis, so it has to come before the output size is inferred from
    // p.
    U32 len = this->infer_axis_len(inTensors);
    CHECK_STATUS(scale_infer_output_size(inTensors[this->dataID], this->p, len, outTensors[0], &this->archInfo));
    return SUCCESS;
}

Status ScaleCPU::build_weight_descs()
{
    WeightSpec spec = this->get_weight_spec();
    U32 e = element_size(spec.mdt);
    Tensor weight(CPUMem);
    // Byte counts become element counts: 256 bytes of a 4-byte type describe 64 factors.
    weight.resize(tensor1df(spec.mdt, DF_NCHW, spec.weight_bytes / e));
    Tensor bias(CPUMem);
    bias.resize(tensor1df(spec.mdt, DF_NCHW, spec.vec_bytes / e));
    this->weightTensors = std::vector<Tensor>{weight};
    this->biasTensors = std::vector<Tensor>{bias};
    return SUCCESS;
}

// Finds the number of positions along the scaled axis, from the stored factors, else the stored
// offsets, else the second input. If the configured axis does not have that length, the one dim
// that does replaces it in p.axis.
U32 ScaleCPU::infer_axis_len(const std::vector<Tensor *> &inTensors)
{
    WeightSpec spec = this->get_weight_spec();
    U32 e = element_size(spec.mdt);
    U32 weights = spec.weight_bytes / e;
    U32 biases = spec.vec_bytes / e;
    this->axisLen = (weights != 0) ? weights : biases;
    // Both value lists are read at every position along the axis.
    if (weights != 0 && biases != 0 && weights != biases) {
        UNI_ERROR_LOG("Scale %s: %u factors but %u offsets.\n", this->name.c_str(), weights, biases);
    }
    if (this->axisLen != 0 && bytesOf(spec.mdt) != bytesOf(inTensors[this->dataID]->get_desc().dt)) {
        UNI_ERROR_LOG("Scale %s: values of type %s for data of type %s.\n", this->name.c_str(), DataTypeName[spec.mdt],
            DataTypeName[inTensors[this->dataID]->get_desc().dt]);
    }
    if (this->axisLen == 0) {
        // With no stored values and no second input there is nothing to scale by.
        if (inTensors.size() == 1) {
            CHECK_STATUS(NOT_MATCH);
        }
        this->axisLen = tensorNumElements(inTensors[1 - this->dataID]->get_desc());
    }
    TensorDesc desc = inTensors[this->dataID]->get_desc();
    U32 n = desc.nDims;
    CHECK_REQUIREMENT(n >= 1 && n <= DIM_LEN);
    // Negative axes count from the end. For n = 4 and axis -1 the unsigned sum wraps to 3, the
    // last axis.
    U32 axis = (n + static_cast<U32>(this->p.axis)) % n;
    if (desc.dims[n - 1 - axis] != this->axisLen) {
        I32 found = -1;
        // For a shape of 1, 64, 7, 7 (outermost first) with 64 factors and axis 3, the length 7
        // does not fit, and the search settles on axis 1.
        for (U32 i = 0; i < n; i++) {
            if (desc.dims[n - 1 - i] != this->axisLen) {
                continue;
            }
            // Two dims of that size leave the axis undecided.
            if (found >= 0) {
                UNI_ERROR_LOG("Scale %s: axis %d of %s does not have %u positions, and more than one dim "
                              "does.\n",
                    this->name.c_str(), this->p.axis, tensorDescToString(desc).c_str(), this->axisLen);
            }
            found = static_cast<I32>(i);
        }
        // If no dim matches, the axis stays as configured and the length is still returned.
        if (found >= 0) {
            this->p.axis = found;
        }
    }
    return this->axisLen;
}
