// The CPU operator factory and the operator questions of the graph's store-epilogue fusion (fusion_cpu.hpp).
#include "cpu/fusion_cpu.hpp"

#include "cpu/factory_cpu.hpp"

// Creates the CPU factory and answers what a graph pass asks before moving a store epilogue (an
// optional batch norm and relu) into a fully connected operator. store_epilogue_foldable tests the
// operator, while is_plain_relu and innermost_batch_norm test the candidates. fold_store_epilogue
// then records the choice, and its cast is unchecked, so the operator must have passed the first
// test.
std::shared_ptr<Factory> make_cpu_factory()
{
    return std::make_shared<FactoryCPU>();
}

bool store_epilogue_foldable(Operator *op)
{
    if (op->op_type() != OT_FC && op->op_type() != OT_Tdnn) {
        return false;
    }
    FullyConnectedCPU *fc = dynamic_cast<FullyConnectedCPU *>(op);
    if (fc == nullptr || fc->folds_store_epilogue()) {
        return false;
    }
    if (op->op_type() == OT_Tdnn) {
        TdnnFullyConnectedCPU *tdnn = dynamic_cast<TdnnFullyConnectedCPU *>(op);
        if (tdnn == nullptr || tdnn->keeps_output() || tdnn->get_tdnn_param().activation_type != AM_None) {
            return false;
        }
    }
    return true;
}

// A null operator gives false through the failed cast. A relu whose first value is not zero, such
// as 0.1, is refused.
bool is_plain_relu(Operator *op)
{
    Activation *activation = dynamic_cast<Activation *>(op);
    return activation != nullptr && op->op_type() == OT_Relu && activation->get_activation_desc().value[0] == 0.0f;
}

std::shared_ptr<BatchNormCPU> innermost_batch_norm(const std::shared_ptr<Operator> &op, TensorDesc desc)
{
    // A null or different operator leaves norm null, which short-circuits the tests below.
    std::shared_ptr<BatchNormCPU> norm = std::dynamic_pointer_cast<BatchNormCPU>(op);
    I32 n = static_cast<I32>(desc.nDims);
    I32 axis = (norm != nullptr) ? norm->get_param().axis : 0;
    bool innermost = norm != nullptr && (axis == -1 || axis == n - 1) &&
        norm->factor().bytes() >= static_cast<U64>(desc.dims[0]) * bytesOf(desc.dt) &&
        norm->term().bytes() >= static_cast<U64>(desc.dims[0]) * bytesOf(desc.dt);
    return innermost ? norm : nullptr;
}

void fold_store_epilogue(Operator *op, bool relu, std::shared_ptr<BatchNormCPU> norm)
{
    dynamic_cast<FullyConnectedCPU *>(op)->fold_store_epilogue(relu, norm);
}
