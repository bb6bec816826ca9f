// The member functions of ShapeCPU declared in shape_cpu.hpp.
#include "shape_cpu.hpp"

// Writes the dimensions of the input as a vector of U32 values; the vector's length, the input's
// rank, is fixed at shape inference and the values are filled in at run time.
std::shared_ptr<Operator> ShapeCPU::clone()
{
    std::shared_ptr<ShapeCPU> mem = std::shared_ptr<ShapeCPU>(new ShapeCPU());
    *mem = *this;
    return mem;
}

Status ShapeCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    CHECK_REQUIREMENT(!inTensors.empty() && !outTensors.empty());
    U32 rank = inTensors[0]->get_desc().nDims;
    CHECK_REQUIREMENT(rank <= DIM_LEN);
    TensorDesc desc = tensor1df(DT_U32, DF_NCHW, rank);
    desc.dims[1] = 1;
    desc.dims[2] = 1;
    desc.dims[3] = 1;
    desc.dims[4] = 0;
    desc.dims[5] = 0;
    outTensors[0]->resize(desc);
    return SUCCESS;
}

void ShapeCPU::run()
{
    TensorDesc inputDesc = this->inputTensors[0].get_desc();
    Tensor outputTensor = this->outputTensors[0];
    U32 rank = inputDesc.nDims;
    // A tensor without dimensions has nothing to write, so its output pointer is not even looked
    // up.
    if (rank == 0) {
        return;
    }
    CHECK_REQUIREMENT(rank <= DIM_LEN && outputTensor.bytes() >= rank * sizeof(U32));
    U32 *output = static_cast<U32 *>(get_ptr_from_tensor(outputTensor, this->archInfo.arch));
    if (nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }
    // dims holds the innermost dimension first and the output lists the outermost first: dims {4,
    // 3, 2} become 2, 3, 4.
    for (U32 j = 0; j < rank; j++) {
        output[j] = inputDesc.dims[rank - 1 - j];
    }
}
