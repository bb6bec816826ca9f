// The member functions of FullyConnectedCPU declared in fully_connected_cpu.hpp.
#include "fully_connected_cpu.hpp"

// Multiplies the input rows by a weight matrix, adds a bias, and can carry out a following ReLU
// and normalisation along with the product. infer_output_tensors_size() finds the row length and
// whether there is a single row, build_weight_descs() uses that length to describe the stored
// weight, and transform_filter() then quantises and packs it for the matrix-vector or
// matrix-matrix product. run() works on the result. The weight and bias may also come as inputs,
// and these are not transformed ahead of the run.
FullyConnectedCPU::FullyConnectedCPU(DataType dataType, FullyConnectedParamSpec paramSpec, U32 inputCount)
    : FullyConnected(dataType)
{
    this->p = paramSpec;
    this->numInputs = inputCount;
    this->singleRow = false;
}

std::shared_ptr<Operator> FullyConnectedCPU::clone()
{
    std::shared_ptr<FullyConnectedCPU> mem =
        std::shared_ptr<FullyConnectedCPU>(new FullyConnectedCPU(this->dt, this->p, this->numInputs));
    *mem = *this;
    return mem;
}

Tensor FullyConnectedCPU::get_weight_tensor()
{
    if (!this->weightTensors.empty()) {
        return this->weightTensors[0];
    }
    CHECK_REQUIREMENT(1 < this->inputTensors.size());
    Tensor weightTensor = this->inputTensors[1];
    TensorDesc desc = weightTensor.get_desc();
    // A weight input is marked DF_TRANSPOSE for one input row and DF_NORMAL for several. A stored
    // weight is marked the other way round: it starts as DF_TRANSPOSE and transform_filter_by()
    // changes it to DF_NORMAL for one row.
    desc.df = this->singleRow ? DF_TRANSPOSE : DF_NORMAL;
    weightTensor.resize(desc);
    return weightTensor;
}

Tensor FullyConnectedCPU::get_bias_tensor()
{
    if (!this->biasTensors.empty()) {
        return this->biasTensors[0];
    }
    // A weight given as an input takes position 1 and moves the bias to position 2; with a stored
    // weight the bias is at 1. If there is no such input either, an empty tensor stands for no
    // bias.
    size_t index = this->weightTensors.empty() ? 2 : 1;
    if (index < this->inputTensors.size()) {
        return this->inputTensors[index];
    }
    return Tensor(CPUMem);
}

void FullyConnectedCPU::run()
{
    ActivationParamSpec none;
    std::memset(&none, 0, sizeof(none));
    none.mode = AM_None;
    this->run_with_activation(none);
}

// Returns false only if rowsOfA was given and the product cannot use it; nothing has been written
// then and the caller must supply the rows differently. In the other cases it returns true with
// the output complete, including the folded steps.
bool FullyConnectedCPU::run_with_activation(ActivationParamSpec activationDesc, const MmmRowsOfA *rowsOfA)
{
    Tensor inputTensor = this->inputTensors[0];
    TensorDesc inputDesc = inputTensor.get_desc();
    Tensor weightTensor = this->get_weight_tensor();
    Tensor biasTensor = this->get_bias_tensor();
    Tensor outputTensor = this->outputTensors[0];
    TensorDesc outputDesc = outputTensor.get_desc();
    F32 value;
    // The first stored scale belongs to the input and is set only if it is positive and the input
    // is not quantised yet; a quantised input keeps the scale it came with.
    if (this->featureScale.size() >= 2 && first_value(this->featureScale, 0, &value) && value > 0.0f &&
        inputDesc.dt != DT_I8 && inputDesc.dt != DT_U8_Q) {
        inputTensor.set_scale(value);
    }
    if (outputDesc.dt == DT_I8 || outputDesc.dt == DT_U8_Q) {
        F32 outputScale = QUANT_SCALE_MEASURED;
        // Entry 1 is taken as the output's scale only in a list of three or more. With two entries
        // the output keeps QUANT_SCALE_MEASURED.
        if (this->featureScale.size() >= 3 && first_value(this->featureScale, 1, &value)) {
            outputScale = value;
        }
        outputTensor.set_scale(outputScale);
    }
    std::vector<Tensor> tmpTensor(1, this->temp);
    // Without folded steps and without a row source, the product and the layer's activation go
    // into one call.
    if (!this->folds_store_epilogue() && rowsOfA == nullptr) {
        CHECK_STATUS(fully_connected_activation(
            inputTensor, weightTensor, biasTensor, tmpTensor, outputTensor, activationDesc, &this->archInfo));
        return true;
    }
    // A layer's own activation and a taken-over ReLU and normalisation never meet (the graph folds none then).
    CHECK_REQUIREMENT(activationDesc.mode == AM_None || !this->folds_store_epilogue());
    // The epilogue knows a plain ReLU alone. One with a slope of, say, 0.1 is left out here and
    // applied after the product.
    bool reluOfSlope0 = activationDesc.mode == AM_Relu && activationDesc.value[0] == 0.0f;
    bool relu = this->foldedRelu || reluOfSlope0;
    const F32 *factor = nullptr, *term = nullptr;
    if (this->foldedNorm != nullptr) {
        Tensor alpha = this->foldedNorm->factor(), beta = this->foldedNorm->term();
        U64 needed = static_cast<U64>(this->p.num_outputs) * sizeof(F32);
        // The normalisation computes in the output's type (the graph folds it only then): fp32 factors here.
        if (outputDesc.dt == DT_F32 && alpha.bytes() >= needed && beta.bytes() >= needed) {
            factor = static_cast<const F32 *>(get_ptr_from_tensor(alpha, this->archInfo.arch));
            term = static_cast<const F32 *>(get_ptr_from_tensor(beta, this->archInfo.arch));
        }
    }
    bool applied = false;
    // The epilogue is tried if there is no normalisation or if its factors can be used directly.
    // Otherwise the plain product runs and the folded steps follow one by one, a way that has no
    // place for rowsOfA.
    if (this->foldedNorm == nullptr || factor != nullptr) {
        Status status = fully_connected_epilogue(inputTensor, weightTensor, biasTensor, tmpTensor, outputTensor, relu,
            factor, term, &applied, &this->archInfo, rowsOfA);
        if (status == NOT_SUPPORTED && rowsOfA != nullptr) {
            return false;  // nothing written: the caller gives the rows another way
        }
        CHECK_STATUS(status);
    } else if (rowsOfA != nullptr) {
        return false;
    } else {
        CHECK_STATUS(fully_connected(inputTensor, weightTensor, biasTensor, tmpTensor, outputTensor, &this->archInfo));
    }
    // If applied is still false, the output holds the bare product, and the folded steps are made
    // up for here: first the ReLU, then the normalisation below. Swapping them would change the
    // result. The zeroed descriptor gives the ReLU slope 0.
    if (!applied && relu) {
        ActivationParamSpec reluDesc;
        std::memset(&reluDesc, 0, sizeof(reluDesc));
        reluDesc.mode = AM_Relu;
        CHECK_STATUS(activation(outputTensor, reluDesc, outputTensor, &this->archInfo));
    }
    // A ReLU of slope 0 is already covered by relu, so it must not be counted as a separate
    // activation here.
    if (activationDesc.mode != AM_None && !reluOfSlope0) {
        CHECK_STATUS(activation(outputTensor, activationDesc, outputTensor, &this->archInfo));
    }
    if (!applied && this->foldedNorm != nullptr) {
        this->foldedNorm->apply(outputTensor, outputTensor);
    }
    return true;
}

// Hands the steps that follow this layer over to it. The shared pointer keeps the normalisation
// operator alive for as long as this layer applies it.
void FullyConnectedCPU::fold_store_epilogue(bool relu, std::shared_ptr<BatchNormCPU> norm)
{
    this->foldedRelu = relu;
    this->foldedNorm = norm;
}

Status FullyConnectedCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    if (inTensors.empty() || inTensors[0] == nullptr || outTensors.empty() || outTensors[0] == nullptr) {
        return NULL_POINTER;
    }
    TensorDesc inputDesc = inTensors[0]->get_desc();
    U32 N = this->p.num_outputs;
    if (N == 0) {
        UNI_ERROR_LOG("FC %s: the layer has 0 outputs.\n", this->name.c_str());
    }
    // The conversion may change the type and byte counts in spec as well as this->dt, so it has to
    // come before the row length is worked out from them.
    WeightSpec spec = this->get_weight_spec();
    if (spec.weight_bytes > 0) {
        this->convert_weight_precision(inputDesc.dt, &spec);
    }
    U32 K;
    if (spec.weight_bytes != 0) {
        U32 size = bytesOf(spec.dt);
        // A type for which bytesOf() gives 0 is counted as one byte per value, which keeps the
        // division below valid.
        size = (size == 0) ? 1 : size;
        // 131072 bytes of a 4-byte type for 256 outputs give rows of 128 values. The division
        // drops a remainder, so the check multiplies back to find byte counts that do not divide
        // evenly.
        K = spec.weight_bytes / N / size;
        if (K == 0 || static_cast<U64>(K) * N * size != spec.weight_bytes) {
            UNI_ERROR_LOG("FC %s: %u weight bytes are not %u rows of %s values.\n", this->name.c_str(),
                spec.weight_bytes, N, DataTypeName[spec.dt]);
        }
    } else {
        // With the weight coming as an input, a row is the innermost dimension of the data.
        K = inputDesc.dims[0];
    }
    if (K == 0) {
        UNI_ERROR_LOG("FC %s: rows of 0 input values.\n", this->name.c_str());
    }
    this->numInputs = K;
    // An input of 128 x 1 with K = 128 is one row, while 128 x 10 makes ten. The division relies
    // on the test for K == 0 above.
    this->singleRow = (tensorNumElements(inputDesc) / K == 1);
    this->check_rows(inputDesc, K);
    // Must follow the assignment of singleRow, which it compares with the form the weight was
    // packed in.
    this->check_packed_form();

    // This descriptor serves shape inference alone: N rows of K values in the input's type,
    // whatever type the stored weight has.
    TensorDesc filterDesc = tensor2df(inputDesc.dt, DF_TRANSPOSE, N, K);
    Tensor tmpFilter(CPUMem);
    tmpFilter.resize(filterDesc);
    CHECK_STATUS(fully_connected_infer_output_size(inTensors[0], tmpFilter, outTensors[0], &this->archInfo));
    if (this->p.num_slices != 1) {
        UNI_ERROR_LOG("FC merge is deprecated\n");
    }
    this->set_quantised_product_output_type(outTensors[0]);
    return SUCCESS;
}

U32 FullyConnectedCPU::infer_tmp_bytes()
{
    U32 bytes = 0;
    // Needs singleRow from infer_output_tensors_size(), because get_weight_tensor() marks a weight
    // input by it.
    Tensor tmpFilter = this->get_weight_tensor();
    CHECK_STATUS(fully_connected_infer_forward_tmp_bytes(
        this->inputTensors[0], tmpFilter, this->outputTensors[0], &bytes, &this->archInfo));
    return bytes;
}

Status FullyConnectedCPU::build_weight_descs()
{
    U32 N = this->p.num_outputs;
    // A record without bytes leaves the list of tensors as it is; while that is empty, the getters
    // look for the weight or bias among the inputs. The row length numInputs must have been
    // inferred by now.
    if (this->weightSpec.weight_bytes != 0) {
        Tensor weight(CPUMem);
        weight.resize(tensor2df(this->weightSpec.dt, DF_TRANSPOSE, N, this->numInputs));
        this->weightTensors = std::vector<Tensor>{weight};
    }
    if (this->weightSpec.vec_bytes != 0) {
        // The stored bias must be exactly N values of the bias type: a record in another type would fill
        // only part of every output row.
        DataType biasDt = this->bias_type();
        // 256 outputs with a DT_F16 bias need exactly 512 bytes. The product is formed in 64 bits
        // so that a large output count cannot wrap to a matching value.
        U64 need = static_cast<U64>(N) * bytesOf(biasDt);
        if (need == 0 || this->weightSpec.vec_bytes != need) {
            UNI_ERROR_LOG("%s %s: the model holds %u bias bytes, but %u outputs of %s need %llu.\n",
                this->op_type() == OT_Tdnn ? "Tdnn" : "FC", this->name.c_str(), this->weightSpec.vec_bytes, N,
                DataTypeName[biasDt], static_cast<unsigned long long>(need));
        }
        Tensor bias(CPUMem);
        bias.resize(tensor1df(biasDt, DF_NCHW, N));
        this->biasTensors = std::vector<Tensor>{bias};
    }
    return SUCCESS;
}

Status FullyConnectedCPU::transform_filter()
{
    // A weight that arrives as an input has no stored tensor to prepare.
    if (this->weightTensors.empty()) {
        return SUCCESS;
    }
    return this->transform_filter_by(this->inputTensors[0].get_desc());
}

// Takes the weight through up to four stages: int8 codes are dequantised where they cannot be
// kept, the weight is re-laid for input in 8-channel blocks, quantised for int8 layers, and
// finally packed or transformed for the product. The result replaces weightTensors[0], and
// packedSingleRow records which kind of product it suits. The input's descriptor is a parameter,
// so a caller may prepare the weight for a shape other than that of the current input.
Status FullyConnectedCPU::transform_filter_by(TensorDesc inputDesc)
{
    if (this->weightTensors.empty()) {
        UNI_ERROR_LOG("FC %s has no stored weight to transform.\n", this->name.c_str());
    }
    if (matrix_matrix_multiply_rhs_is_packed(this->weightTensors[0].get_desc(), this->archInfo.arch)) {
        return SUCCESS;  // packed for the matrix-matrix product already
    }
    bool int8Layer = (this->dt == DT_F16_8Q || this->dt == DT_F32_8Q);
    // An int8 layer whose first list of feature scales ends in 0 keeps its weight in floating
    // point and skips the quantising below.
    bool keepFloat = int8Layer && this->featureScale.size() >= 2 && !this->featureScale[0].empty() &&
        this->featureScale[0].back() == 0.0f;
    F32 value;
    // The stored scale of the weight; measured where the model holds no positive one.
    F32 storedScale = (first_value(this->weightScale, 0, &value) && value > 0.0f) ? value : QUANT_SCALE_MEASURED;
    // Tells whether weightTensors[0] or tmpFilter is memory of the layer's own. It becomes true
    // with each new tensor below and decides whether the portable path may keep the tensor without
    // another copy.
    bool ownCopy = this->weightsCopied;
    // An input in 8-channel blocks has the float weight re-laid before it is quantised.
    bool relaid = inputDesc.nDims >= 3 && inputDesc.df == DF_NCHWC8 && inner_product(inputDesc) >= 2;
    // Int8 codes with a positive stored scale are the weight of an int8 layer as they stand: quantising their
    // dequantised values with that scale again would give the same codes. Other int8 weights are dequantised here.
    bool keepCodes = int8Layer && !keepFloat && storedScale > 0.0f;
    if (this->weightTensors[0].get_desc().dt == DT_I8 && keepCodes && relaid) {
        // Those values, as the model reader gives them, re-laid and quantised again below.
        TensorDesc desc = this->weightTensors[0].get_desc();
        desc.dt = this->bias_type();
        Tensor dFilter = make_tensor_from_desc(desc);
        mt_dequantise_int8_codes(
            static_cast<const U8 *>(get_ptr_from_tensor(this->weightTensors[0], this->archInfo.arch)),
            tensorNumElements(desc), storedScale, desc.dt,
            static_cast<U8 *>(get_ptr_from_tensor(dFilter, this->archInfo.arch)));
        this->weightTensors[0] = dFilter;
        ownCopy = true;
    } else if (this->weightTensors[0].get_desc().dt == DT_I8 && !keepCodes) {
        // The codes can be turned back into values only with the scale they were made with, so
        // QUANT_SCALE_MEASURED is no substitute here.
        if (!first_value(this->weightScale, 0, &value)) {
            UNI_ERROR_LOG("FC %s: an INT8 weight without a weight scale in the model.\n", this->name.c_str());
        }
        F32 scale = value;
        TensorDesc desc = this->weightTensors[0].get_desc();
        desc.dt = this->bias_type();
        Tensor dFilter = make_tensor_from_desc(desc);
        Tensor bTensor(CPUMem);
        CHECK_STATUS(dequantize(this->weightTensors[0], &scale, bTensor, dFilter, &(this->archInfo)));
        this->weightTensors[0] = dFilter;
        ownCopy = true;
    }
    U32 wtm_bytes = 0;
    // Asked after any dequantising but before the quantising below, so both buffers made from this
    // size follow the weight's type at this point.
    CHECK_STATUS(fully_connected_transform_filter_bytes(this->weightTensors[0], &wtm_bytes, &this->archInfo));

    Tensor tmpFilter(CPUMem);
    if (relaid) {
        tmpFilter = make_tensor_from_desc(tensor1df(DT_U8, DF_NCHW, wtm_bytes));
        // The input's descriptor alone steers the new layout; its values are not needed.
        Tensor tmpInput(CPUMem);
        tmpInput.resize(inputDesc);
        CHECK_STATUS(fully_connected_transform_filter(tmpInput, weightTensors[0], &tmpFilter, &this->archInfo));
        ownCopy = true;
    } else {
        tmpFilter = this->weightTensors[0];
        // The format in the descriptor changes while the type and dimensions stay as they are.
        if (this->singleRow) {
            TensorDesc desc = tmpFilter.get_desc();
            desc.df = DF_NORMAL;
            tmpFilter.resize(desc);
        }
    }

    if (int8Layer && !keepFloat) {
        // The codes are kept as they stand and merely get their scale attached.
        if (tmpFilter.get_desc().dt == DT_I8) {
            tmpFilter.set_scale(storedScale);
        } else {
            // The call gets the stored scale or the marker for a measured one through the pointer,
            // and the value found there afterwards is attached to the quantised filter.
            F32 scale = storedScale;
            TensorDesc qDesc = tmpFilter.get_desc();
            qDesc.dt = DT_I8;
            Tensor qFilter = make_tensor_from_desc(qDesc);
            CHECK_STATUS(quantize(tmpFilter, &qFilter, &scale, &(this->archInfo)));
            qFilter.set_scale(scale);
            tmpFilter = qFilter;
            ownCopy = true;
        }
    }

    // A single row uses the matrix-vector product and is not packed here. A size of 0 leads on to
    // the paths below.
    U32 packedBytes =
        this->singleRow ? 0 : matrix_matrix_multiply_packed_rhs_bytes(tmpFilter.get_desc(), this->archInfo.arch);
    if (packedBytes != 0) {
        // The portable product's strips of B, packed here once instead of in every run.
        Tensor packed = make_tensor_from_desc(tensor1df(DT_U8, DF_NCHW, packedBytes));
        TensorDesc packedDesc;
        CHECK_STATUS(matrix_matrix_multiply_pack_rhs(tmpFilter.get_desc(),
            ((CpuMemory *)(tmpFilter.get_memory().get()))->get_ptr(), &packedDesc,
            ((CpuMemory *)(packed.get_memory().get()))->get_ptr(), this->archInfo.arch));
        packed.resize(packedDesc);
        // The packed tensor is a new one, so the quantisation scale has to be carried over by
        // hand; the same holds for wtm below.
        packed.set_scale(tmpFilter.get_scale());
        this->weightTensors[0] = packed;
        this->packedSingleRow = 0;
        return SUCCESS;
    }
    if (ownCopy && this->archInfo.arch == CPU_GENERAL) {
        // The portable product reads the weight as it is stored: one the layer already holds in a copy of its
        // own is kept instead of copied once more.
        this->weightTensors[0] = tmpFilter;
        // Records the form of the weight: 1 for a single input row, 0 for several.
        // check_packed_form() compares later inputs with it.
        this->packedSingleRow = this->singleRow ? 1 : 0;
        return SUCCESS;
    }

    Tensor wtm = make_tensor_from_desc(tensor1df(DT_U8, DF_NCHW, wtm_bytes));
    TensorDesc wtmDesc;
    // The two products read the weight in different forms, so the transform must match the one
    // that will run. Each reports the final descriptor in wtmDesc, which then replaces the plain
    // byte shape of the buffer.
    if (this->singleRow) {
        CHECK_STATUS(matrix_vector_multiply_transform_weight(tmpFilter.get_desc(),
            ((CpuMemory *)(tmpFilter.get_memory().get()))->get_ptr(), &wtmDesc,
            ((CpuMemory *)(wtm.get_memory().get()))->get_ptr(), this->archInfo.arch));
    } else {
        CHECK_STATUS(matrix_matrix_multiply_transform_rhs(tmpFilter.get_desc(),
            ((CpuMemory *)(tmpFilter.get_memory().get()))->get_ptr(), &wtmDesc,
            ((CpuMemory *)(wtm.get_memory().get()))->get_ptr(), this->archInfo.arch));
    }
    wtm.resize(wtmDesc);
    wtm.set_scale(tmpFilter.get_scale());
    this->weightTensors[0] = wtm;
    this->packedSingleRow = this->singleRow ? 1 : 0;
    return SUCCESS;
}

// The floating-point type behind a quantised layer type. It serves the bias and also the
// dequantised weights, so that both agree.
DataType FullyConnectedCPU::bias_type() const
{
    if (this->dt == DT_F16_8Q) {
        return DT_F16;
    }
    if (this->dt == DT_F32_8Q) {
        return DT_F32;
    }
    return this->dt;
}

// Multiplies all dimensions but the two outermost: 7, 7, 64, 1 gives 49, and a rank of 2 or less
// gives 1. A result of 2 or more tells transform_filter_by() that each channel has several values
// to re-lay.
U64 FullyConnectedCPU::inner_product(TensorDesc desc)
{
    U64 product = 1;
    for (U32 i = 0; i + 2 < desc.nDims && i < DIM_LEN; i++) {
        product *= desc.dims[i];
    }
    return product;
}

// A weight row must cover whole leading dimensions of the input. For 7, 7, 64, 1 the running
// products are 7, 49, 3136 and 3136, so K = 3136 fits and K = 64 does not.
void FullyConnectedCPU::check_rows(TensorDesc inputDesc, U32 K) const
{
    U64 product = 1;
    for (U32 i = 0; i < inputDesc.nDims && i < DIM_LEN; i++) {
        product *= inputDesc.dims[i];
        if (product == K) {
            return;
        }
        // Products of non-zero dimensions do not shrink, so once K is passed the search can end.
        if (product > K) {
            break;
        }
    }
    UNI_ERROR_LOG("FC %s: the weight rows of %u values do not fit the input %s.\n", this->name.c_str(), K,
        tensorDescToString(inputDesc).c_str());
}

void FullyConnectedCPU::check_packed_form()
{
    // A negative value means that nothing has been packed yet, and any input is accepted. After
    // that, an input that changes between one row and several no longer matches the stored form.
    if (this->packedSingleRow >= 0 && (this->packedSingleRow == 1) != this->singleRow) {
        UNI_ERROR_LOG("%s %s: the weight was packed for %s, the new input has %s.\n",
            this->op_type() == OT_Tdnn ? "Tdnn" : "FC", this->name.c_str(),
            this->packedSingleRow == 1 ? "one input row" : "several input rows", this->singleRow ? "one" : "several");
    }
}

// Brings a stored floating-point weight and bias to the input's type, DT_F16 or DT_F32. Int8
// weights, inputs of other types and weights that already match are left alone. On a conversion
// this->dt, the caller's spec and the stored record change together.
void FullyConnectedCPU::convert_weight_precision(DataType inputDt, WeightSpec *spec)
{
    DataType weightDt = spec->dt;
    if (weightDt == DT_I8 || (inputDt != DT_F16 && inputDt != DT_F32) || inputDt == weightDt) {
        return;
    }
    if (!((inputDt == DT_F16 && weightDt == DT_F32) || (inputDt == DT_F32 && weightDt == DT_F16))) {
        UNI_ERROR_LOG("Input data type is %s, but got %s weight .\n", DataTypeName[inputDt], DataTypeName[weightDt]);
    }
    // The layer's type is switched to the input's below, so it must have been the weight's type
    // before. A quantised layer type does not equal its float type and is refused here.
    if (this->dt != weightDt) {
        UNI_ERROR_LOG("Expected %s weight, but got %s .\n", DataTypeName[this->dt], DataTypeName[weightDt]);
        CHECK_REQUIREMENT(this->dt == weightDt);
    }
    if (spec->weight == nullptr || (spec->vec_bytes > 0 && spec->vec == nullptr)) {
        UNI_ERROR_LOG("FC %s: the weight record claims bytes it does not hold.\n", this->name.c_str());
    }
    bool narrow = (inputDt == DT_F16);
    U32 srcSize = bytesOf(weightDt);
    U32 dstSize = bytesOf(inputDt);
    // Counts are taken in the old type and sizes in the new one: 4096 bytes of DT_F32 are 1024
    // values and become 2048 bytes of DT_F16. The bias is read in the same type as the weight.
    U64 weightCount = spec->weight_bytes / srcSize;
    U64 biasCount = spec->vec_bytes / srcSize;
    U32 newWeightBytes = static_cast<U32>(weightCount * dstSize);
    U32 newBiasBytes = static_cast<U32>(biasCount * dstSize);
    if (newWeightBytes > 0) {
        // The new buffer is filled before weightBuffer takes it over, because spec->weight may
        // still point into weightBuffer from an earlier conversion. The bias below follows the
        // same order.
        U8 *buffer = static_cast<U8 *>(cpu_memory_alloc(newWeightBytes));
        narrow ? fc_convert_f32_to_f16(spec->weight, buffer, weightCount)
               : fc_convert_f16_to_f32(spec->weight, buffer, weightCount);
        this->weightBuffer.take(buffer, newWeightBytes);
    } else {
        this->weightBuffer.release();
    }
    if (newBiasBytes > 0) {
        U8 *buffer = static_cast<U8 *>(cpu_memory_alloc(newBiasBytes));
        narrow ? fc_convert_f32_to_f16(spec->vec, buffer, biasCount)
               : fc_convert_f16_to_f32(spec->vec, buffer, biasCount);
        this->biasBuffer.take(buffer, newBiasBytes);
    } else {
        this->biasBuffer.release();
    }
    // With both types set to the input's, a further call for the same input type returns at the
    // first test.
    this->dt = inputDt;
    spec->dt = inputDt;
    spec->weight_bytes = newWeightBytes;
    spec->vec_bytes = newBiasBytes;
    // The record points into buffers held by this layer, so it is valid only until they are
    // released or replaced.
    spec->weight = this->weightBuffer.ptr;
    spec->vec = this->biasBuffer.ptr;
    // The caller passes a copy of the record, so it is written back for build_weight_descs() to
    // see the converted type and sizes.
    this->set_weight_spec(*spec);
}
