// The gather operator on the CPU schedules. Stored data and indices come from the layer's weight record (the data
// as weight bytes, the index as bias bytes) and are always copied; stored DT_I8 data gathered into floats is
// expanded through a 255-entry dequantisation table.
#ifndef QIV_ENGINE_GATHER_CPU_HPP
#define QIV_ENGINE_GATHER_CPU_HPP

#include "arm_cpu_info.h"
#include "build_table.h"
#include "gather.hpp"
#include "tensor_computing.h"

class GatherCPU : public Gather {
public:
    GatherCPU(DataType dataType, GatherParamSpec paramSpec) : Gather(dataType, paramSpec) {}

    std::shared_ptr<Operator> clone() override;

    GatherCPU &operator=(const GatherCPU &other);

    Status infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors) override;

    U32 infer_tmp_bytes() override;

    void run() override
    {
        CHECK_STATUS(gather(get_data_tensor(), get_index_tensor(), this->p, this->temp, this->outputTensors[0],
            &this->archInfo, this->table.data()));
    }

    Status build_weight_descs() override;

    // A stored tensor must have its bytes in the model: a stored index without bias bytes is refused instead of
    // reading zeros.
    Status init_weight_bias_from_model(std::shared_ptr<U8> *modelPtr) override;

    // Reads its stored values by the record's own type (the tensors it binds take that type).
    bool reads_weight_type(DataType) const override
    {
        return true;
    }

    Status transform_filter() override;

private:
    // A descriptor from the record: at most six dims, a known element type and a byte count of 32 bits.
    TensorDesc checked_desc(TensorDesc desc, const char *what) const;
};

#endif
