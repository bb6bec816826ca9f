// The member functions of RNNCPU declared in rnn_cpu.hpp.
#include "rnn_cpu.hpp"

// Runs a recurrent layer over a sequence, with one scratch buffer carrying the state. run() zeroes
// the state block at the start of this->temp, loads the initial state from inputs 1 and 2 if
// given, calls the kernel on that same buffer and copies the final state to the extra outputs.
// Shape inference has to come first, since it checks the record and sets xDim.
std::shared_ptr<Operator> RNNCPU::clone()
{
    std::shared_ptr<RNNCPU> mem = std::shared_ptr<RNNCPU>(new RNNCPU(this->dt, this->p));
    *mem = *this;
    return mem;
}

void RNNCPU::run()
{
    Arch arch = this->archInfo.arch;
    TensorDesc inputDesc = this->inputTensors[0].get_desc();
    U64 B = inputDesc.dims[inputDesc.nDims - 1];
    U64 e = bytesOf(inputDesc.dt);
    U64 g = this->cell_width();
    // Bytes of one state row, cell values and output values together. With 4-byte values, 3
    // outputs and g = 4, R is 28; two directions and a batch of 2 make blockBytes 112.
    U64 R = e * (this->p.numOutput + g);
    U64 D = this->p.biDirection ? 2 : 1;
    U64 blockBytes = D * B * R;
    U8 *state = static_cast<U8 *>(get_ptr_from_tensor(this->temp, arch));
    if (state == nullptr || this->temp.bytes() < blockBytes) {
        UNI_ERROR_LOG("RNN %s: the scratch of %u bytes cannot hold the state of %llu.\n", this->name.c_str(),
            this->temp.bytes(), static_cast<unsigned long long>(blockBytes));
    }
    // The state block: zeros, then the initial state where the layer has one.
    std::memset(state, 0, blockBytes);
    size_t inputs = this->inputTensors.size();
    if (inputs == 2 || inputs == 3) {
        if (this->p.biDirection) {
            UNI_ERROR_LOG("currently not support to set bi-direction RNN's h or c.\n");
        }
    }
    if (inputs == 2) {
        Tensor initial = this->inputTensors[1];
        this->check_initial_state(initial, blockBytes, "state");
        std::memcpy(state, get_ptr_from_tensor(initial, arch), initial.bytes());
    } else if (inputs == 3) {
        Tensor h = this->inputTensors[1];
        Tensor c = this->inputTensors[2];
        // An empty batch would otherwise divide by zero.
        U64 hRow = (B == 0) ? 0 : h.bytes() / B;
        U64 cRow = (B == 0) ? 0 : c.bytes() / B;
        this->check_initial_state(c, B * e * g, "cell state");
        this->check_initial_state(h, B * e * this->p.numOutput, "output");
        const U8 *hData = static_cast<const U8 *>(get_ptr_from_tensor(h, arch));
        const U8 *cData = static_cast<const U8 *>(get_ptr_from_tensor(c, arch));
        // The two inputs are separate matrices, but the state wants them interleaved: each batch
        // row holds its cell values first and its output values right behind them.
        for (U64 b = 0; b < B; b++) {
            std::memcpy(state + b * R, cData + b * cRow, cRow);
            std::memcpy(state + b * R + cRow, hData + b * hRow, hRow);
        }
    }
    // The kernel gets the buffer that was just filled, so it starts from this state; the copies
    // below read the final state from the same place.
    std::vector<Tensor> tmpTensor(1, this->temp);
    CHECK_STATUS(rnn(this->inputTensors, this->weightTensors, this->biasTensors, this->p, tmpTensor,
        this->outputTensors, &this->archInfo));
    // The final state of every direction and batch row: c (g values, LSTM) then h (numOutput values).
    U64 H = this->p.numOutput;
    U64 w = this->state_width();
    if (this->outputTensors.size() == 3) {
        U8 *hOut = static_cast<U8 *>(get_ptr_from_tensor(this->outputTensors[1], arch));
        U8 *cOut = static_cast<U8 *>(get_ptr_from_tensor(this->outputTensors[2], arch));
        for (U64 b = 0; b < B; b++) {
            for (U64 d = 0; d < D; d++) {
                // The state is ordered by direction, then batch row. With B = 2, H = 3, g = 4 and
                // w = 7, direction 1 of row 1 starts at value 1 * 2 * 7 + 1 * 7 = 21.
                const U8 *s = state + (d * B * (H + g) + b * w) * e;
                // The outputs are ordered by batch row, then direction, so the same entry lands at
                // cell value 1 * 2 * 4 + 1 * 4 = 12.
                std::memcpy(cOut + (b * D * g + d * g) * e, s, g * e);
                std::memcpy(hOut + (b * D * H + d * H) * e, s + g * e, H * e);
            }
        }
    } else if (this->outputTensors.size() == 2) {
        // With two outputs the state is handed out whole, w values per direction, without
        // splitting it.
        U8 *out = static_cast<U8 *>(get_ptr_from_tensor(this->outputTensors[1], arch));
        for (U64 b = 0; b < B; b++) {
            for (U64 d = 0; d < D; d++) {
                std::memcpy(out + (b * D + d) * w * e, state + (d * B * (H + g) + b * w) * e, w * e);
            }
        }
    }
}

Status RNNCPU::infer_output_tensors_size(std::vector<Tensor *> inTensors, std::vector<Tensor *> outTensors)
{
    if (inTensors.empty() || nullptr == inTensors[0]) {
        CHECK_STATUS(NULL_POINTER);
    }
    this->check_record();
    TensorDesc inDim = inTensors[0]->get_desc();
    if (inDim.nDims < 3 || inDim.nDims > DIM_LEN) {
        CHECK_STATUS(NOT_MATCH);
    }
    U64 rowValues = 1;
    // Multiplies every dim except the two outermost, so a rank 4 input with dims 8, 10, 100, 1
    // (innermost first) has rows of 80 values. The product is kept in 64 bits because xDim holds
    // only 32.
    for (U32 i = 0; i + 2 < inDim.nDims; i++) {
        rowValues *= inDim.dims[i];
    }
    if (rowValues > 0xFFFFFFFFull) {
        UNI_ERROR_LOG(
            "RNN %s: input rows of %llu values.\n", this->name.c_str(), static_cast<unsigned long long>(rowValues));
    }
    this->xDim = static_cast<U32>(rowValues);
    // A GRU state is h alone: there is no cell state to take in or to hand out.
    if (this->p.mode != 1 && (inTensors.size() == 3 || outTensors.size() == 3)) {
        UNI_ERROR_LOG("RNN %s: a GRU has no cell state, but the layer has %zu inputs and %zu outputs.\n",
            this->name.c_str(), inTensors.size(), outTensors.size());
    }
    CHECK_STATUS(rnn_infer_output_size(inTensors, this->p, outTensors, &this->archInfo));
    return SUCCESS;
}

U32 RNNCPU::infer_tmp_bytes()
{
    U32 bytes = 0;
    CHECK_STATUS(rnn_infer_forward_tmp_bytes(
        this->inputTensors[0], this->gate_filter(), this->outputTensors[0], this->p, &bytes, &this->archInfo));
    return bytes;
}

// Room is an upper limit, not an exact size: a smaller tensor passes. The type must equal the
// input's, because the state is copied as raw bytes without conversion.
void RNNCPU::check_initial_state(const Tensor &initial, U64 room, const char *what) const
{
    if (initial.bytes() > room || initial.get_desc().dt != this->inputTensors[0].get_desc().dt) {
        UNI_ERROR_LOG("RNN %s: the initial %s %s does not fit the %llu bytes of the layer's state.\n",
            this->name.c_str(), what, tensorDescToString(initial.get_desc()).c_str(),
            static_cast<unsigned long long>(room));
    }
}
