// Slice of the CPU operator layer: one input split along one axis into consecutive parts, one per output.
#include <cstring>
#include <vector>

#include "cpu_functions.h"
#include "shape_index.h"

namespace {

bool is_blocked(DataFormat df)
{
    return df == DF_NCHWC4 || df == DF_NCHWC8 || df == DF_NCHWC16;
}

}  // namespace

Status slice_cpu(TensorDesc inputDesc, void *input, SliceParamSpec *p, std::vector<TensorDesc> outputDesc,
    std::vector<void *> *output)
{
    if (nullptr == input || nullptr == output || nullptr == p) {
        CHECK_STATUS(NULL_POINTER);
    }
    if (outputDesc.empty()) {
        return NOT_MATCH;
    }
    CHECK_REQUIREMENT(outputDesc.size() == output->size());
    U32 n = inputDesc.nDims;
    U32 k = shape_axis_index(n, p->axis);
    U32 e = movable_element_bytes(inputDesc.dt);
    if (e == 0) {
        return NOT_SUPPORTED;
    }
    U64 d = inputDesc.dims[k];
    U64 inner = dims_product(inputDesc, 0, k);
    U64 tile = e * inner;
    U64 rows = dims_product(inputDesc, k + 1, n);
    if (rows * inner == 0) {
        return SUCCESS;
    }

    // Every output is a part of the input along the axis: the same type and, at the input's rank, the same dims off
    // the axis (an output of another rank holds whole parts); the parts together are no longer than the axis.
    std::vector<U64> part(outputDesc.size());
    U64 parts = 0;
    bool mismatch = false;
    for (size_t o = 0; o < outputDesc.size(); o++) {
        const TensorDesc &desc = outputDesc[o];
        bool fits = desc.dt == inputDesc.dt && desc.nDims >= 1 && desc.nDims <= DIM_LEN;
        if (fits && desc.nDims == n) {
            for (U32 i = 0; fits && i < n; i++) {
                fits = (i == k) || desc.dims[i] == inputDesc.dims[i];
            }
            part[o] = desc.dims[k];
        } else if (fits) {
            U64 elements = tensorNumElements64(desc);
            fits = elements % (rows * inner) == 0;
            part[o] = elements / (rows * inner);
        }
        if (!fits) {
            UNI_ERROR_LOG("slice: the output %s is not a part of the input %s along axis %d.\n",
                tensorDescToString(desc).c_str(), tensorDescToString(inputDesc).c_str(), p->axis);
        }
        parts += part[o];
        if (desc.df != inputDesc.df && (is_blocked(desc.df) || is_blocked(inputDesc.df))) {
            mismatch = true;
        }
    }
    if (parts > d) {
        UNI_ERROR_LOG("slice: the outputs take %llu positions of an axis of %llu.\n",
            static_cast<unsigned long long>(parts), static_cast<unsigned long long>(d));
    }
    const U8 *in = static_cast<const U8 *>(input);

    if (!mismatch) {
        if (inputDesc.df == DF_NCHWC8 && n >= 2) {
            // Blocked data holds whole blocks of 8 channels; a channel split must keep whole blocks.
            CHECK_REQUIREMENT(inputDesc.dims[n - 2] % 8 == 0);
            if (k < n - 2) {
                rows /= 8;
                tile *= 8;
            } else if (k == n - 2) {
                for (U64 channels : part) {
                    CHECK_REQUIREMENT(channels % 8 == 0);
                }
            }
        }
        // Each output takes its part of every input row; the parts start where the previous ones end.
        for (U64 r = 0; r < rows; r++) {
            U64 offset = r * tile * d;
            for (size_t i = 0; i < outputDesc.size(); i++) {
                U64 length = tile * part[i];
                if (length != 0) {
                    if (nullptr == (*output)[i]) {
                        CHECK_STATUS(NULL_POINTER);
                    }
                    std::memcpy(static_cast<U8 *>((*output)[i]) + r * length, in + offset, length);
                }
                offset += length;
            }
        }
        return SUCCESS;
    }

    // A blocked input dealt out into plain outputs: only along the channel axis.
    if (n < 2 || k != n - 2) {
        CHECK_STATUS(NOT_SUPPORTED);
    }
    if (inputDesc.df != DF_NCHWC8) {
        CHECK_STATUS(NOT_SUPPORTED);
    }
    for (const TensorDesc &desc : outputDesc) {
        if (desc.df == DF_NCHWC8) {
            CHECK_STATUS(NOT_SUPPORTED);
        }
    }
    CHECK_REQUIREMENT(d % 8 == 0);
    U64 spatial = tile / e;
    if (spatial < 1) {
        spatial = 1;
    }
    U64 first = 0;
    for (size_t i = 0; i < outputDesc.size(); i++) {
        U64 channels = part[i];
        if (channels != 0 && nullptr == (*output)[i]) {
            CHECK_STATUS(NULL_POINTER);
        }
        U8 *out = static_cast<U8 *>((*output)[i]);
        for (U64 o = 0; o < rows; o++) {
            for (U64 l = first; l < first + channels; l++) {
                for (U64 m = 0; m < spatial; m++) {
                    U64 target = o * spatial * channels + (l - first) * spatial + m;
                    U64 source = o * d * spatial + (l - l % 8) * spatial + 8 * m + l % 8;
                    std::memcpy(out + target * e, in + source * e, e);
                }
            }
        }
        first += channels;
    }
    return SUCCESS;
}
