// The process-wide cache of convolution offset tables: for a convolution shape, the offset of every output pixel's
// first tap in the zero-padded input image, computed once per shape and shared by every later run and every model.
//
// The cache holds at most CONVOLUTION_OFFSET_CACHE_CAPACITY tables; inserting one more drops the oldest. A table is
// handed out as a shared pointer, so a kernel still using a dropped table keeps it alive. Every access takes one
// mutex, so engines prepared and run on several threads at once share the cache safely.
#ifndef QIV_COMPUTE_TENSOR_CPU_ARM_CONVOLUTION_OFFSET_CACHE_H
#define QIV_COMPUTE_TENSOR_CPU_ARM_CONVOLUTION_OFFSET_CACHE_H

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data_type.h"
#include "parameter_spec.h"
#include "tensor_desc.h"

constexpr size_t CONVOLUTION_OFFSET_CACHE_CAPACITY = 64;

typedef std::shared_ptr<const std::vector<I32>> ConvolutionOffsetTable;

// The key of a shape: the three descriptors, the padded input extents and every stride and padding of the record.
std::string convolution_offset_key(TensorDesc inputDesc, TensorDesc filterDesc, TensorDesc outputDesc,
    const ConvolutionParamSpec &p, U32 it_p, U32 ih_p, U32 iw_p);

// The table under `key`; when absent, a table of `count` zeros is filled by `fill` (outside the lock) and inserted.
ConvolutionOffsetTable convolution_offset_table(
    const std::string &key, size_t count, const std::function<void(std::vector<I32> &)> &fill);

// The number of tables the cache holds now.
size_t convolution_offset_cache_entries();

#endif
