// The matrix multiply operator on the CPU schedules; the shapes, the products and the INT8 form are the front-end's,
// the class hands it the transpose flags, the optional bias input, the scratch and the quantisation scales.
#ifndef QIV_ENGINE_MATMUL_CPU_HPP
#define QIV_ENGINE_MATMUL_CPU_HPP

#include "matmul.hpp"
#include "tensor_computing.h"

class MatMulCPU : public MatMul {
public:
    using MatMul::MatMul;

    std::shared_ptr<Operator> clone() override
    {
        return clone_record_operator(*this);
    }

    MatMulCPU &operator=(const MatMulCPU &) = default;

    void run() override
    {
        Tensor inputTensorA = this->inputTensors[0];
        Tensor inputTensorB = this->inputTensors[1];
        Tensor inputTensorC = (this->inputTensors.size() >= 3) ? this->inputTensors[2] : Tensor(CPUMem);
        Tensor outputTensor = this->outputTensors[0];
        if (this->dt == DT_F32_8Q || this->dt == DT_F16_8Q) {
            F32 value;
            size_t lists = this->featureScale.size();
            if (lists == 4) {
                DataType adt = inputTensorA.get_desc().dt;
                DataType bdt = inputTensorB.get_desc().dt;
                if (first_value(this->featureScale, 0, &value) && value > 0.0f && adt != DT_I8 && adt != DT_U8_Q) {
                    inputTensorA.set_scale(value);
                }
                if (first_value(this->featureScale, 1, &value) && value > 0.0f && bdt != DT_I8 && bdt != DT_U8_Q) {
                    inputTensorB.set_scale(value);
                }
            }
            if (lists >= 4) {
                if (first_value(this->featureScale, 2, &value)) {
                    outputTensor.set_scale(value);
                }
            } else {
                outputTensor.set_scale(-1.0f);
            }
        }
        std::vector<Tensor> tmpTensor(1, this->temp);
        CHECK_STATUS(matmul(inputTensors[0], this->p.transpose_a, inputTensors[1], this->p.transpose_b, inputTensorC,
            tmpTensor, outputTensors[0], &this->archInfo));
    }

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override
    {
        if (inTensors.size() < 2 || nullptr == inTensors[0] || nullptr == inTensors[1] || outTensors.empty() ||
            nullptr == outTensors[0]) {
            UNI_ERROR_LOG("MatMul %s: the product needs two inputs and an output.\n", this->name.c_str());
        }
        CHECK_STATUS(matmul_infer_output_size(
            inTensors[0], this->p.transpose_a, inTensors[1], this->p.transpose_b, outTensors[0], &this->archInfo));
        this->set_quantised_product_output_type(outTensors[0]);
        return SUCCESS;
    }

    U32 infer_tmp_bytes() override
    {
        U32 bytes = 0;
        CHECK_STATUS(matmul_infer_forward_tmp_bytes(inputTensors[0], this->p.transpose_a, inputTensors[1],
            this->p.transpose_b, outputTensors[0], &bytes, &this->archInfo));
        return bytes;
    }
};

#endif
