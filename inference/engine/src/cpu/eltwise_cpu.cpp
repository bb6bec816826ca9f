// The member functions of Eltwise and EltwiseCPU declared in eltwise.hpp and eltwise_cpu.hpp.
#include "eltwise_cpu.hpp"

// Combines its inputs element by element, with a shorter way for a sum or product of two inputs
// where one holds a single value per channel. find_channel_vector() recognises that case from the
// descriptors, and both shape inference and run() ask it, so they agree on the way as long as the
// shapes do not change between them. The short way uses the scale operation; the other cases go to
// the general eltwise functions.
U32 Eltwise::infer_tmp_bytes()
{
    U32 bytes = 0;
    CHECK_STATUS(eltwise_infer_forward_tmp_bytes(this->inputTensors, this->outputTensors[0], &bytes, &this->archInfo));
    return bytes;
}

std::shared_ptr<Operator> EltwiseCPU::clone()
{
    std::shared_ptr<EltwiseCPU> mem = std::shared_ptr<EltwiseCPU>(new EltwiseCPU(this->dt, this->eltwiseDesc));
    *mem = *this;
    return mem;
}

// Writes vectorIndex only when it returns true. With dimensions 14, 14, 64, 1 and 1, 1, 64, 1,
// innermost first, the channel counts agree at 64 and the second input has 64 elements against
// 12544, so the index is 1. The vector must be strictly smaller: two inputs of equal size take the
// general way.
bool EltwiseCPU::find_channel_vector(const std::vector<TensorDesc> &descs, U32 *vectorIndex) const
{
    U32 mode = this->eltwiseDesc.mode;
    if ((mode != ELTWISE_SUM && mode != ELTWISE_PROD) || descs.size() != 2) {
        return false;
    }
    const TensorDesc &d0 = descs[0], &d1 = descs[1];
    // The ranks are tested first because dims[nDims - 2] would be read outside the array for a
    // rank below 2.
    if (d0.nDims < 2 || d1.nDims < 2 || d0.nDims > DIM_LEN || d1.nDims > DIM_LEN ||
        d0.dims[d0.nDims - 2] != d1.dims[d1.nDims - 2]) {
        return false;
    }
    if (is_channel_vector(d1) && tensorNumElements(d1) < tensorNumElements(d0)) {
        *vectorIndex = 1;
        return true;
    }
    if (is_channel_vector(d0) && tensorNumElements(d0) < tensorNumElements(d1)) {
        *vectorIndex = 0;
        return true;
    }
    return false;
}

Status EltwiseCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    CHECK_REQUIREMENT(!outTensors.empty());
    std::vector<TensorDesc> descs = get_desc_from_tensor_ptrs(inTensors);
    U32 v = 0;
    if (this->find_channel_vector(descs, &v)) {
        // With two inputs, 1 - v is the one that is not the vector; it gives the output its shape.
        Tensor *inputTensor = inTensors[1 - v];
        ScaleParamSpec scaleParam = channel_scale_param();
        U32 axisLen = descs[v].dims[descs[v].nDims - 2];
        CHECK_STATUS(scale_infer_output_size(inputTensor, scaleParam, axisLen, outTensors[0], &this->archInfo));
        return SUCCESS;
    }
    CHECK_STATUS(eltwise_infer_output_size(inTensors, outTensors[0], &this->archInfo));
    TensorDesc outputDesc = outTensors[0]->get_desc();
    // An int8 result type is replaced by the layer's own type; the dimensions stay.
    if (outputDesc.dt == DT_I8) {
        outputDesc.dt = this->dt;
        outTensors[0]->resize(outputDesc);
    }
    return SUCCESS;
}

void EltwiseCPU::run()
{
    std::vector<TensorDesc> descs = get_desc_from_tensors(this->inputTensors);
    U32 v = 0;
    if (this->find_channel_vector(descs, &v)) {
        Tensor inputTensor = this->inputTensors[1 - v];
        // The vector's values are read in the data's type.
        if (descs[v].dt != descs[1 - v].dt) {
            UNI_ERROR_LOG("Eltwise %s: the channel vector %s and the data %s differ in type.\n", this->name.c_str(),
                tensorDescToString(descs[v]).c_str(), tensorDescToString(descs[1 - v]).c_str());
        }
        void *alpha = get_ptr_from_tensor(this->inputTensors[v], this->archInfo.arch);
        ScaleParamSpec scaleParam = channel_scale_param();
        // The vector goes in as the factor for a product and as the added term for a sum; the
        // other argument is null.
        if (this->eltwiseDesc.mode == ELTWISE_PROD) {
            CHECK_STATUS(scale(inputTensor, alpha, nullptr, scaleParam, this->outputTensors[0], &this->archInfo));
        } else {
            CHECK_STATUS(scale(inputTensor, nullptr, alpha, scaleParam, this->outputTensors[0], &this->archInfo));
        }
        // The scale call is not told of the fused activation, so it follows as a step of its own,
        // in place on the output.
        if (this->eltwiseDesc.fused_activation != AM_None) {
            ActivationParamSpec p;
            std::memset(&p, 0, sizeof(p));
            p.mode = this->eltwiseDesc.fused_activation;
            CHECK_STATUS(activation(this->outputTensors[0], p, this->outputTensors[0], &this->archInfo));
        }
        return;
    }
    CHECK_STATUS(eltwise(this->inputTensors, this->eltwiseDesc, this->temp, this->outputTensors[0], &this->archInfo));
}

bool EltwiseCPU::is_channel_vector(const TensorDesc &d)
{
    U32 n = d.nDims;
    if (n < 2 || n > 4 || d.dims[n - 1] != 1) {
        return false;
    }
    // Every dimension inside the channel one must be 1. For rank 4 this tests dims[0] and dims[1];
    // for rank 2 it tests nothing, so 64, 1 is a vector of 64 channels. Writing i + 2 < n avoids
    // an unsigned subtraction.
    for (U32 i = 0; i + 2 < n; i++) {
        if (d.dims[i] != 1) {
            return false;
        }
    }
    return true;
}

ScaleParamSpec EltwiseCPU::channel_scale_param()
{
    ScaleParamSpec p;
    // Axis 1 is counted from the outermost dimension and so names dims[nDims - 2], the one
    // compared in find_channel_vector().
    p.axis = 1;
    p.num_concat = 0;
    return p;
}
