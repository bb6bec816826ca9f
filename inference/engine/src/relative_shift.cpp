// The member functions of RelativeShift declared in relative_shift.hpp.
#include "relative_shift.hpp"

// Shifts the rows of a tensor against each other along one axis by copying byte ranges. The tensor
// is seen as outer slices of M rows with L positions, a split that geometry computes for both
// sizing and running. With a second input, a cut of N positions is taken from each row; with one
// input, the shape stays the same and zeros are put between rows. The bounds checks are made at
// sizing and repeated in run.
std::shared_ptr<Operator> RelativeShift::clone()
{
    std::shared_ptr<RelativeShift> mem = std::shared_ptr<RelativeShift>(new RelativeShift(this->dt, this->p));
    *mem = *this;
    return mem;
}

Status RelativeShift::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    if (inTensors.empty() || nullptr == inTensors[0] || outTensors.empty() || nullptr == outTensors[0]) {
        CHECK_STATUS(NULL_POINTER);
    }
    TensorDesc outputDesc = inTensors[0]->get_desc();
    U32 n = outputDesc.nDims;
    // geometry takes the axis modulo the rank, so a rank of 0 would divide by zero.
    if (n < 1 || n > DIM_LEN) {
        UNI_ERROR_LOG("RelativeShift %s: an input of %u dimensions.\n", this->name.c_str(), n);
    }
    Geometry geometry = this->geometry(outputDesc);
    if (inTensors.size() >= 2 && nullptr != inTensors[1]) {
        // The cut length comes from input 1, read at the same axis: both inputs must have the same rank.
        TensorDesc lengthDesc = inTensors[1]->get_desc();
        if (lengthDesc.nDims != n) {
            UNI_ERROR_LOG("RelativeShift %s: input 1 %s has another rank than input 0 %s.\n", this->name.c_str(),
                tensorDescToString(lengthDesc).c_str(), tensorDescToString(outputDesc).c_str());
        }
        // dims is stored innermost first, so axis 2 of a rank 3 tensor is dims[0].
        U32 j = n - 1 - geometry.axis;
        outputDesc.dims[j] = lengthDesc.dims[j];
        // For axis 0 geometry leaves L and M at 0, so there are no rows to check against.
        if (geometry.axis != 0) {
            this->check_cut(geometry, lengthDesc.dims[j]);
        }
    } else if (geometry.axis != 0) {
        this->check_shift(geometry);
    }
    outTensors[0]->resize(outputDesc);
    return SUCCESS;
}

void RelativeShift::run()
{
    Arch arch = this->archInfo.arch;
    Tensor x = this->inputTensors[0];
    TensorDesc desc = x.get_desc();
    const U8 *in = static_cast<const U8 *>(get_ptr_from_tensor(x, arch));
    U8 *out = static_cast<U8 *>(get_ptr_from_tensor(this->outputTensors[0], arch));
    Geometry g = this->geometry(desc);
    if (g.axis == 0) {
        std::memcpy(out, in, x.bytes());
        return;
    }
    U64 s = this->p.shift_length;
    U64 R = g.positionBytes;
    U64 slice = g.M * g.L * R;
    if (this->inputTensors.size() >= 2) {
        U64 N = this->inputTensors[1].get_desc().dims[desc.nDims - 1 - g.axis];
        this->check_cut(g, N);
        for (U64 o = 0; o < g.outer; o++) {
            const U8 *src = in + o * slice;
            for (U64 r = 0; r < g.M && N != 0; r++) {
                // Row r starts at position s*M + r*(L-s). With M=2, L=4, s=1 and N=2, row 0 copies
                // positions 2 and 3, and row 1 copies 5 and 6, out of 8.
                std::memcpy(out, src + (s * g.M + r * (g.L - s)) * R, N * R);
                out += N * R;
            }
        }
        return;
    }
    this->check_shift(g);
    for (U64 o = 0; o < g.outer; o++) {
        const U8 *src = in + o * slice;
        // The head ends exactly where row s begins, as s*(M-s) + s*(s+L-M) = s*L. With M=3, L=3
        // and s=1 the output is position 2, a zero, positions 3 to 5, a zero, and positions 6 to
        // 8: nine positions, as in the input.
        U64 head = s * (s + g.L - g.M) * R;
        std::memcpy(out, src + s * (g.M - s) * R, head);
        out += head;
        for (U64 r = s; r < g.M; r++) {
            std::memset(out, 0, s * R);
            out += s * R;
            std::memcpy(out, src + r * g.L * R, g.L * R);
            out += g.L * R;
        }
    }
}

RelativeShift::Geometry RelativeShift::geometry(TensorDesc desc) const
{
    Geometry g = {0, 0, 0, 0, 0};
    I64 n = desc.nDims;
    // Maps a negative axis into range: -1 with rank 3 gives (-1 + 3) % 3 = 2.
    g.axis = static_cast<U32>(((static_cast<I64>(this->p.axis) % n) + n) % n);
    // Axis 0 has no dimension outside it to act as rows, so dims[k + 1] would lie beyond the rank.
    if (g.axis == 0) {
        return g;
    }
    U32 k = desc.nDims - 1 - g.axis;
    g.L = desc.dims[k];
    g.M = desc.dims[k + 1];
    U64 inner = 1;
    for (U32 i = 0; i < k; i++) {
        inner *= desc.dims[i];
    }
    g.outer = 1;
    for (U32 i = k + 2; i < desc.nDims; i++) {
        g.outer *= desc.dims[i];
    }
    // One position spans the dimensions inside the axis, so this is the byte size of the unit that
    // run copies.
    g.positionBytes = inner * bytesOf(desc.dt);
    return g;
}

void RelativeShift::check_shift(const Geometry &g) const
{
    U64 s = this->p.shift_length;
    // Both tests keep unsigned differences in run from wrapping: M-s, and s+L-M. With M=5 and L=3
    // a shift of 1 is refused, while 2 fits with an empty head.
    if (s > g.M || s + g.L < g.M) {
        UNI_ERROR_LOG("RelativeShift %s: a shift of %llu does not fit slices of %llu rows of %llu positions.\n",
            this->name.c_str(), static_cast<unsigned long long>(s), static_cast<unsigned long long>(g.M),
            static_cast<unsigned long long>(g.L));
    }
}

void RelativeShift::check_cut(const Geometry &g, U64 N) const
{
    U64 s = this->p.shift_length;
    // The sum is the end of the last row's cut and must stay inside the slice. M of 0 is let
    // through first, because M-1 would wrap; s <= L does the same for L-s.
    bool fits = (s <= g.L) && (g.M == 0 || s * g.M + (g.M - 1) * (g.L - s) + N <= g.M * g.L);
    if (!fits) {
        UNI_ERROR_LOG("RelativeShift %s: cuts of %llu positions shifted by %llu do not fit slices of %llu rows of "
                      "%llu positions.\n",
            this->name.c_str(), static_cast<unsigned long long>(N), static_cast<unsigned long long>(s),
            static_cast<unsigned long long>(g.M), static_cast<unsigned long long>(g.L));
    }
}
