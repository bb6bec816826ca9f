// The member functions of TfSliceCPU declared in tfslice_cpu.hpp.
#include "tfslice_cpu.hpp"

// Cuts a slice from a tensor whose start or end may arrive as further inputs at run time. Shape
// inference works with the limits stored in p; during the run, take_dynamic_values first writes
// the values of inputs 1 and 2 into p, from which the output shape is then inferred again and the
// slice taken. The masks in p tell which limits are dynamic and are left unchanged, so each new
// value can replace the previous one.
void TfSliceCPU::run()
{
    run_with_run_time_shape(
        this->name, this->inputTensors, this->outputTensors,
        [&](Tensor &inputTensor, Tensor &outputTensor) {
            // The new limits must be in p before the shape is inferred from it.
            this->take_dynamic_values();
            CHECK_STATUS(tfslice_infer_output_size(&inputTensor, this->p, &outputTensor, &this->archInfo));
        },
        [&](Tensor &inputTensor, Tensor &outputTensor) {
            CHECK_STATUS(tfslice(inputTensor, this->p, this->temp, outputTensor, &this->archInfo));
            outputTensor.set_scale(inputTensor.get_scale());
        });
}

Status TfSliceCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    if (!first_tensors_given(inTensors, outTensors)) {
        return NULL_POINTER;
    }
    CHECK_STATUS(tfslice_infer_output_size(inTensors[0], this->p, outTensors[0], &this->archInfo));
    // Further inputs carry limits that may replace those used here, so the size just inferred is
    // not final.
    if (inTensors.size() >= 2) {
        outTensors[0]->get_memory()->mark();
    }
    return SUCCESS;
}

I32 TfSliceCPU::dynamic_value(const Tensor &tensor) const
{
    if (tensor.length() < 1) {
        UNI_ERROR_LOG("Op: %s error: a dynamic start or end input holds no value.\n", this->name.c_str());
    }
    F32 value = tensor.element(0);
    F32 scale = tensor.get_scale();
    // A positive scale means that the stored number is the real one multiplied by it: 50 with a
    // scale of 10 stands for 5.
    if (scale > 0) {
        value /= scale;
    }
    // Written as a negated comparison so that NaN ends up as 0 together with negative values.
    if (!(value > 0)) {
        return 0;
    }
    // As a float this constant is rounded to 2^31, which no longer fits an I32; such values are
    // capped because converting them would be undefined.
    if (value >= 2147483647.0f) {
        return 2147483647;
    }
    return static_cast<I32>(value);
}

I32 TfSliceCPU::dynamic_axis(U32 i, U32 nDims) const
{
    I32 axis_idx = this->p.axes[i];
    // An entry of -1 means no axis and is skipped by the caller. Others index the begin and end
    // arrays, so they must lie below the rank.
    if (axis_idx != -1 && (axis_idx < 0 || axis_idx >= static_cast<I32>(nDims))) {
        UNI_ERROR_LOG("Op: %s error: the dynamic axis %d is not an axis of a %u-dim input.\n", this->name.c_str(),
            axis_idx, nDims);
    }
    return axis_idx;
}

void TfSliceCPU::take_dynamic_values()
{
    U32 nDims = this->inputTensors[0].get_desc().nDims;
    // At most 8 entries of axes are read, even if the rank is higher.
    U32 entries = nDims < 8 ? nDims : 8;
    if (this->inputTensors.size() == 2) {
        // The single value applies to every axis listed, as its start or its end depending on
        // which mask is dynamic.
        I32 value = this->dynamic_value(this->inputTensors[1]);
        for (U32 i = 0; i < entries; i++) {
            I32 axis_idx = this->dynamic_axis(i, nDims);
            if (axis_idx == -1) {
                continue;
            }
            if (this->p.begin_mask[axis_idx] == ATTRIBUTE_DYNAMIC) {
                this->p.begin[axis_idx] = value;
            } else if (this->p.end_mask[axis_idx] == ATTRIBUTE_DYNAMIC) {
                this->p.end[axis_idx] = value;
            } else {
                UNI_ERROR_LOG("Op: %s error: if only one of the attributes is dynamic, it must be either starts or "
                              "ends.\n",
                    this->name.c_str());
            }
        }
    } else if (this->inputTensors.size() == 3) {
        // With three inputs, input 1 is the start and input 2 the end, and both must be dynamic on
        // every axis listed.
        I32 begin = this->dynamic_value(this->inputTensors[1]);
        I32 end = this->dynamic_value(this->inputTensors[2]);
        for (U32 i = 0; i < entries; i++) {
            I32 axis_idx = this->dynamic_axis(i, nDims);
            if (axis_idx == -1) {
                continue;
            }
            CHECK_REQUIREMENT(
                this->p.begin_mask[axis_idx] == ATTRIBUTE_DYNAMIC && this->p.end_mask[axis_idx] == ATTRIBUTE_DYNAMIC);
            this->p.begin[axis_idx] = begin;
            this->p.end[axis_idx] = end;
        }
    } else {
        UNI_ERROR_LOG("Op: %s error: only support dynamic starts and ends attribute.\n", this->name.c_str());
    }
}
