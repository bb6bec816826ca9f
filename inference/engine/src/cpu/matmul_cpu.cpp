// The member functions of MatMulCPU declared in matmul_cpu.hpp.
#include "matmul_cpu.hpp"

// Multiplies two inputs, each optionally transposed, with an optional third input. For the
// quantised types, run first picks scales according to how many feature scale lists the operator
// has. Size inference settles the output's shape and then its type, and the scratch size is
// computed from that output.
void MatMulCPU::run()
{
    Tensor inputTensorA = this->inputTensors[0];
    Tensor inputTensorB = this->inputTensors[1];
    // An empty tensor takes the place of an absent third input.
    Tensor inputTensorC = (this->inputTensors.size() >= 3) ? this->inputTensors[2] : Tensor(CPUMem);
    Tensor outputTensor = this->outputTensors[0];
    if (this->dt == DT_F32_8Q || this->dt == DT_F16_8Q) {
        F32 value;
        size_t lists = this->featureScale.size();
        if (lists == 4) {
            DataType adt = inputTensorA.get_desc().dt;
            DataType bdt = inputTensorB.get_desc().dt;
            // An input that is already INT8 or DT_U8_Q is left alone, and a scale that is not
            // positive is ignored.
            if (first_value(this->featureScale, 0, &value) && value > 0.0f && adt != DT_I8 && adt != DT_U8_Q) {
                inputTensorA.set_scale(value);
            }
            if (first_value(this->featureScale, 1, &value) && value > 0.0f && bdt != DT_I8 && bdt != DT_U8_Q) {
                inputTensorB.set_scale(value);
            }
        }
        // List 2 gives the output scale, with no test for a positive value. With five lists the
        // inputs are skipped but the output is still set, and with three or fewer its scale is
        // marked as measured.
        if (lists >= 4) {
            if (first_value(this->featureScale, 2, &value)) {
                outputTensor.set_scale(value);
            }
        } else {
            outputTensor.set_scale(QUANT_SCALE_MEASURED);
        }
    }
    std::vector<Tensor> tmpTensor(1, this->temp);
    CHECK_STATUS(matmul(inputTensors[0], this->p.transpose_a, inputTensors[1], this->p.transpose_b, inputTensorC,
        tmpTensor, outputTensors[0], &this->archInfo));
}

Status MatMulCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    if (inTensors.size() < 2 || nullptr == inTensors[0] || nullptr == inTensors[1] || outTensors.empty() ||
        nullptr == outTensors[0]) {
        UNI_ERROR_LOG("MatMul %s: the product needs two inputs and an output.\n", this->name.c_str());
    }
    CHECK_STATUS(matmul_infer_output_size(
        inTensors[0], this->p.transpose_a, inTensors[1], this->p.transpose_b, outTensors[0], &this->archInfo));
    // Comes last because it adjusts the output that the size inference has just filled in.
    this->set_quantised_product_output_type(outTensors[0]);
    return SUCCESS;
}

U32 MatMulCPU::infer_tmp_bytes()
{
    U32 bytes = 0;
    CHECK_STATUS(matmul_infer_forward_tmp_bytes(inputTensors[0], this->p.transpose_a, inputTensors[1],
        this->p.transpose_b, outputTensors[0], &bytes, &this->archInfo));
    return bytes;
}
