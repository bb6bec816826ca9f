// The member functions of ByteBuffer and Operator declared in operator.hpp.
#include "operator.hpp"

// Holds the state that operators share: byte buffers with shared ownership, the data type, and the
// feature scales that steer quantisation. A buffer is either taken over, and then freed through
// its holder, or borrowed from another buffer, which keeps the memory alive as long as a holder
// remains. Feature scales set beforehand decide later whether an operator counts as quantizable
// and which type a quantised product's output gets.
void ByteBuffer::release()
{
    holder.reset();
    ptr = nullptr;
    size = 0;
    borrowed = false;
}

void ByteBuffer::take(U8 *buffer, U64 bytes)
{
    // Taking the same pointer again must keep the present holder. A second holder for one block
    // would free it twice, and release would free it before it is stored again.
    if (buffer != ptr || holder == nullptr) {
        release();
        holder = std::shared_ptr<U8>(buffer, [](U8 *p) { cpu_memory_free(p); });
    }
    ptr = buffer;
    size = bytes;
    borrowed = false;
}

void ByteBuffer::borrow_from(const ByteBuffer &source)
{
    // Equal pointers mean the block is already shared, or that source is this very buffer;
    // releasing first would then drop memory still in use.
    if (ptr != source.ptr) {
        release();
        holder = source.holder;
        ptr = source.ptr;
        size = source.size;
        borrowed = true;
    }
}

Operator::Operator() : temp(CPUMem)
{
    archInfo.arch = ARCH_UNKNOWN;
    archInfo.archPara = nullptr;
    dt = DT_F32;
    tempBytes = 0;
}

void Operator::set_feature_scale(U32 count, QuantSpec *specs)
{
    if (count > 0 && specs == nullptr) {
        UNI_ERROR_LOG("operator %s has %u feature scale lists but no list array.\n", this->name.c_str(), count);
    }
    // A single list starting with 0 switches quantisation off: DT_F16_8Q falls back to DT_F16, and
    // the list is not stored. A count of 0 passes this test and empties featureScale further down.
    if (count == 1 && specs[0].num_scale > 0 && specs[0].scale != nullptr && specs[0].scale[0] == 0.0f) {
        if (this->dt == DT_F32_8Q) {
            this->dt = DT_F32;
        } else if (this->dt == DT_F16_8Q) {
            this->dt = DT_F16;
        }
        return;
    }
    copy_scale_lists(count, specs, &this->featureScale, "feature");
}

void Operator::assign_feature_scale(std::vector<std::vector<F32>> scales)
{
    if (&scales != &this->featureScale) {
        this->featureScale = scales;
    }
}

bool Operator::quantizable()
{
    OperatorType type = this->op_type();
    if (type != OT_Conv && type != OT_FC && type != OT_MatMul) {
        return false;
    }
    F32 first;
    // With no scale recorded for the first input, nothing speaks against quantisation, so the type
    // alone decides.
    if (!first_value(this->featureScale, 0, &first)) {
        return true;
    }
    return first != 0.0f;
}

bool Operator::tensors_valid()
{
    for (auto &tensor : this->inputTensors) {
        if (!desc_valid(tensor.get_desc())) {
            return false;
        }
    }
    for (auto &tensor : this->outputTensors) {
        if (!desc_valid(tensor.get_desc())) {
            return false;
        }
    }
    return true;
}

void Operator::set_quantised_product_output_type(Tensor *output) const
{
    if (this->dt != DT_F32_8Q && this->dt != DT_F16_8Q) {
        return;
    }
    TensorDesc desc = output->get_desc();
    F32 last;
    // The last feature list belongs to the output. If it begins with the QUANT_SCALE_FLOAT_OUTPUT
    // marker the product stays in floating point; a missing or empty list gives DT_I8.
    if (!this->featureScale.empty() && first_value(this->featureScale, this->featureScale.size() - 1, &last) &&
        last == QUANT_SCALE_FLOAT_OUTPUT) {
        desc.dt = (this->dt == DT_F16_8Q) ? DT_F16 : DT_F32;
    } else {
        desc.dt = DT_I8;
    }
    output->resize(desc);
}

bool Operator::first_value(const std::vector<std::vector<F32>> &lists, size_t index, F32 *value)
{
    if (index >= lists.size() || lists[index].empty()) {
        return false;
    }
    *value = lists[index][0];
    return true;
}

void Operator::copy_scale_lists(
    U32 count, const QuantSpec *specs, std::vector<std::vector<F32>> *lists, const char *kind)
{
    lists->resize(count);
    for (U32 i = 0; i < count; i++) {
        I32 num = specs[i].num_scale;
        if (num < 0 || (num > 0 && specs[i].scale == nullptr)) {
            UNI_ERROR_LOG("operator %s: %s scale list %u has %d values and %s array.\n", this->name.c_str(), kind, i,
                num, specs[i].scale == nullptr ? "no" : "an");
        }
        (*lists)[i].assign(specs[i].scale, specs[i].scale + num);
    }
}

bool Operator::desc_valid(TensorDesc desc)
{
    // Compared as unsigned, a negative enum value becomes a huge one and fails this single upper
    // bound.
    if (static_cast<U32>(desc.dt) > static_cast<U32>(DT_F32_8Q)) {
        return false;
    }
    if (static_cast<U32>(desc.df) > static_cast<U32>(DF_NHWCN4)) {
        return false;
    }
    // This must precede the loop, which would otherwise read past the end of dims.
    if (desc.nDims > DIM_LEN) {
        return false;
    }
    for (U32 i = 0; i < desc.nDims; i++) {
        // Seen as signed, a size of 2^31 or more is negative, which catches sizes that come from a
        // negative number.
        if (static_cast<I32>(desc.dims[i]) < 0) {
            return false;
        }
    }
    return true;
}
