// The slice operator on the CPU schedules.
#ifndef QIV_ENGINE_SLICE_CPU_HPP
#define QIV_ENGINE_SLICE_CPU_HPP

#include "shape_checks.h"
#include "slice.hpp"
#include "tensor_computing.h"

// Cuts the first input into the output tensors by the record's parameters; shape inference sizes
// every output first, and run then fills them and hands on the input's scale.
class SliceCPU : public Slice {
public:
    using Slice::Slice;

    std::shared_ptr<Operator> clone() override
    {
        return clone_record_operator(*this);
    }

    void run() override
    {
        check_input_count(this->name, this->inputTensors.size(), 1);
        CHECK_STATUS(slice(inputTensors[0], this->p, this->temp, outputTensors, &this->archInfo));
        // Slicing picks values without rescaling them, so each output carries the scale of the
        // input it was cut from.
        for (auto &tensor : this->outputTensors) {
            tensor.set_scale(this->inputTensors[0].get_scale());
        }
    }

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override
    {
        if (inTensors.empty() || inTensors[0] == nullptr || outTensors.empty()) {
            return NULL_POINTER;
        }
        CHECK_STATUS(slice_infer_output_size(inTensors[0], this->p, outTensors, &this->archInfo));
        // A first output of 1 x 1 x w is a matrix of one row.
        TensorDesc desc = outTensors[0]->get_desc();
        if (desc.nDims == 3 && desc.dims[1] == 1 && desc.dims[2] == 1) {
            // Dims are innermost first: {5, 1, 1} becomes the 2-D {5, 1}, with the same 5
            // elements; the dropped third dim is cleared.
            desc.nDims = 2;
            desc.df = DF_NORMAL;
            desc.dims[2] = 0;
            outTensors[0]->resize(desc);
        }
        return SUCCESS;
    }
};

#endif
