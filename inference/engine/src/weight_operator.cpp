// The member functions of WeightOperator declared in weight_operator.hpp.
#include "weight_operator.hpp"

// Binds a layer's weights and biases to memory and keeps the scales and record that describe them.
// The bytes come either from the pointers in weightSpec or from one running model pointer, where
// biases follow the weights. build_weight_descs has to set the tensor shapes first, since they
// determine how many bytes are read. Depending on the operator type, weights are used in place or
// copied, while missing ones share a zeroed block.
WeightSpec WeightOperator::get_weight_spec()
{
    WeightSpec spec;
    std::memcpy(&spec, &this->weightSpec, sizeof(WeightSpec));
    return spec;
}

void WeightOperator::set_weight_scale(U32 count, QuantSpec *specs)
{
    // A count of 0 keeps the scales already stored, whereas set_feature_scale clears its lists in
    // that case.
    if (count == 0) {
        return;
    }
    if (specs == nullptr) {
        UNI_ERROR_LOG("operator %s has %u weight scale lists but no list array.\n", this->name.c_str(), count);
    }
    copy_scale_lists(count, specs, &this->weightScale, "weight");
}

bool WeightOperator::reads_weight_type(DataType stored) const
{
    DataType computed = this->dt;
    // A quantised layer reads its weights in the matching float type: DT_F16_8Q accepts a DT_F16
    // record and refuses DT_F32.
    if (computed == DT_F32_8Q) {
        computed = DT_F32;
    } else if (computed == DT_F16_8Q) {
        computed = DT_F16;
    }
    return stored == computed;
}

void WeightOperator::check_weight_type()
{
    const WeightSpec &spec = this->weightSpec;
    // A record without bytes has nothing to read, so its type does not matter.
    bool stored = spec.weight_bytes != 0 || spec.vec_bytes != 0;
    if (stored && !this->reads_weight_type(spec.mdt)) {
        UNI_ERROR_LOG("layer %s (%s), computing in %s, can not read its weight record of %s values.\n",
            this->name.c_str(), OperatorTypeName[this->op_type()], DataTypeName[this->dt], DataTypeName[spec.mdt]);
    }
}

Status WeightOperator::init_weight_bias_from_model(std::shared_ptr<U8> *modelPtr)
{
    // Comes first because the byte needs below are summed over the shapes it sets.
    Status status = this->build_weight_descs();
    if (status != SUCCESS) {
        return status;
    }
    WeightSpec spec = this->get_weight_spec();
    U64 weightNeed = descs_bytes(this->weightTensors);
    U64 biasNeed = this->hasBias ? descs_bytes(this->biasTensors) : 0;
    // A record without weight bytes gives zero-filled weight tensors (as a layer without bias bytes gets zero
    // biases) instead of uninitialised ones.
    bool zeroWeights = (modelPtr == nullptr && spec.weight_bytes == 0 && spec.weight == nullptr);
    if (modelPtr == nullptr) {
        // Sizes can be checked for the record alone, as it states its byte counts; a model pointer
        // carries no length, so there just a null is caught.
        check_record_bytes("weight", weightNeed, spec.weight_bytes, spec.weight, zeroWeights);
        if (this->hasBias) {
            check_record_bytes("bias", biasNeed, spec.vec_bytes, spec.vec, false);
        }
    } else if (modelPtr->get() == nullptr && weightNeed + biasNeed > 0) {
        UNI_ERROR_LOG("operator %s: no model bytes to bind its weights from.\n", this->name.c_str());
    }

    std::shared_ptr<U8> weightBase, biasBase;
    if (modelPtr == nullptr) {
        // The deleter does nothing because the record's memory is not owned here. Weights bound in
        // place therefore need that memory to outlive them.
        weightBase = std::shared_ptr<U8>(spec.weight, [](U8 *) {});
        biasBase = std::shared_ptr<U8>(spec.vec, [](U8 *) {});
    } else {
        weightBase = *modelPtr;
        biasBase = *modelPtr;
    }

    OperatorType type = this->op_type();
    // These types take the weight bytes where they lie; other types get a copy of their own, which
    // weightsCopied records.
    bool inPlace = (type == OT_Conv || type == OT_Deconvolution || type == OT_FC || type == OT_RNN);
    U64 offset = 0;
    CpuMemory zeroMemory;
    this->weightsCopied = !inPlace && !zeroWeights && !this->weightTensors.empty();
    for (auto &tensor : this->weightTensors) {
        TensorDesc desc = tensor.get_desc();
        if (zeroWeights) {
            bind_zero(tensor, desc, &zeroMemory);
            // Skipping the offset is harmless: zero weights occur only without a model pointer,
            // and then the biases start at 0 of their own block.
            continue;
        }
        CpuMemory view;
        view.resize(desc);
        // The aliasing pointer shares ownership with weightBase but points at this tensor's bytes,
        // so a view into a model block keeps the whole block alive.
        view.adopt_buffer(std::shared_ptr<U8>(weightBase, weightBase.get() + offset));
        if (inPlace) {
            CHECK_STATUS(tensor.get_memory()->reuse(&view));
        } else {
            CHECK_STATUS(tensor.get_memory()->copy_from(&view));
        }
        offset += tensorNumBytes(desc);
    }

    // The record has a separate pointer for biases, but in model bytes they follow the weights:
    // after 600 weight bytes they start at 600.
    U64 biasOffset = (modelPtr == nullptr) ? 0 : offset;
    if (this->hasBias) {
        for (auto &tensor : this->biasTensors) {
            TensorDesc desc = tensor.get_desc();
            CpuMemory view;
            view.resize(desc);
            view.adopt_buffer(std::shared_ptr<U8>(biasBase, biasBase.get() + biasOffset));
            CHECK_STATUS(tensor.get_memory()->copy_from(&view));
            biasOffset += tensorNumBytes(desc);
        }
    } else {
        for (auto &tensor : this->biasTensors) {
            bind_zero(tensor, tensor.get_desc(), &zeroMemory);
        }
    }
    // Moves the caller's pointer past what was read, so the next layer continues there. A layer
    // without bias advances by its weights alone.
    if (modelPtr != nullptr) {
        *modelPtr = std::shared_ptr<U8>(biasBase, biasBase.get() + biasOffset);
    }
    return SUCCESS;
}

WeightOperator &WeightOperator::operator=(const WeightOperator &other)
{
    Operator::operator=(other);
    if (this != &other) {
        this->weightScale = other.weightScale;
        this->weightTensors = other.weightTensors;
        this->biasTensors = other.biasTensors;
    }
    this->hasBias = other.hasBias;
    this->weightsCopied = other.weightsCopied;
    // A bytewise copy takes the pointers too, so both operators refer to the same weight and bias
    // bytes.
    std::memcpy(&this->weightSpec, &other.weightSpec, sizeof(WeightSpec));
    // Borrowing shares the holder, so the block stays alive for the copy even after the other
    // operator is gone.
    this->weightBuffer.borrow_from(other.weightBuffer);
    this->biasBuffer.borrow_from(other.biasBuffer);
    return *this;
}

U64 WeightOperator::descs_bytes(const std::vector<Tensor> &tensors)
{
    U64 bytes = 0;
    for (auto &tensor : tensors) {
        bytes += tensorNumBytes(tensor.get_desc());
    }
    return bytes;
}

void WeightOperator::check_record_bytes(const char *kind, U64 need, U32 have, const U8 *pointer, bool zeroFill)
{
    if (zeroFill) {
        return;
    }
    // A record larger than needed is accepted; the surplus is not read.
    if (need > have) {
        UNI_ERROR_LOG("operator %s needs %llu %s bytes, but the model holds %u.\n", this->name.c_str(),
            static_cast<unsigned long long>(need), kind, have);
    }
    if (have > 0 && pointer == nullptr) {
        UNI_ERROR_LOG("operator %s: the model claims %u %s bytes but holds none.\n", this->name.c_str(), have, kind);
    }
}

void WeightOperator::bind_zero(Tensor &tensor, TensorDesc desc, CpuMemory *zeroMemory)
{
    U32 capacity = 0;
    zeroMemory->capacity(&capacity);
    U32 bytes = tensorNumBytes(desc);
    // One block serves several tensors and is cleared when it has to grow. After a tensor of 64
    // bytes, one of 32 uses it as it is, while one of 128 needs more room and a new clearing.
    bool grow = bytes > capacity;
    zeroMemory->resize(desc);
    zeroMemory->alloc();
    if (grow && zeroMemory->get_ptr() != nullptr) {
        std::memset(zeroMemory->get_ptr(), 0, bytes);
    }
    CHECK_STATUS(tensor.get_memory()->reuse(zeroMemory));
}
