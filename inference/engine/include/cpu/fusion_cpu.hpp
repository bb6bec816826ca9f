// What the graph's store-epilogue fusion asks of the CPU operator classes, and the CPU operator factory: kept in a
// unit of their own so that the graph does not see every operator class.
#ifndef QIV_ENGINE_CPU_FUSION_CPU_HPP
#define QIV_ENGINE_CPU_FUSION_CPU_HPP

#include <memory>

#include "factory.hpp"
#include "operator.hpp"
#include "tensor_desc.h"

class BatchNormCPU;

// The factory of the CPU operator classes.
std::shared_ptr<Factory> make_cpu_factory();

// A fully connected or TDNN layer whose results may take over a following ReLU and normalisation: it does not fold
// them yet, and a TDNN layer keeps no output of its own and has no activation.
bool store_epilogue_foldable(Operator *op);

// An activation layer of type OT_Relu with slope 0.
bool is_plain_relu(Operator *op);

// The normalisation of `op` when it is a batch normalisation over the innermost axis of `desc` whose factors and
// terms cover that axis; null otherwise.
std::shared_ptr<BatchNormCPU> innermost_batch_norm(const std::shared_ptr<Operator> &op, TensorDesc desc);

// Makes the fully connected or TDNN layer `op` (one that store_epilogue_foldable accepted) apply the ReLU and the
// normalisation when it stores its results.
void fold_store_epilogue(Operator *op, bool relu, std::shared_ptr<BatchNormCPU> norm);

#endif
