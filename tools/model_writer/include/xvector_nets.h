// The x-vector fixture networks: a frame-level stack of TDNN layers (each followed by ReLU and batch
// normalisation), statistics pooling (mean and standard deviation over all frames), then two fully connected
// layers, the first followed by ReLU and batch normalisation. The input "feat" holds the features as the
// voiceprint pipeline hands them, coefficient-major (40 x 400); the network starts with a transpose to
// frame-major. The output "xvector" holds the 192-value embedding.
#ifndef QIV_TOOLS_XVECTOR_NETS_H
#define QIV_TOOLS_XVECTOR_NETS_H

#include <cstdint>
#include <vector>

#include "model_writer.h"

namespace qiv_model_writer {

struct XvectorLayer {
    std::vector<int32_t> context;  // frame offsets of the TDNN layer
    uint32_t width;                // output values per frame
};

struct XvectorShape {
    uint32_t features = 40;
    uint32_t frames = 400;
    std::vector<XvectorLayer> layers;
    uint32_t segmentWidth;    // the first fully connected layer after pooling
    uint32_t embeddingWidth;  // the output
    float varianceFloor = 1e-6f;
};

// XV-small: widths 128, 128, 128, 128, 384; FC 768->256; FC 256->192.
XvectorShape xv_small_shape();
// XV-full: widths 512, 512, 512, 512, 1500; FC 3000->512; FC 512->192.
XvectorShape xv_full_shape();

// How the weights are stored.
enum class XvectorWeights {
    F32,       // fp32 model: every weight and bias in fp32
    F16,       // fp16 model (DT_F16): every weight, bias, mean and variance in fp16, the input in fp16
    INT8,      // DT_F32_8Q model: the TDNN and FC weights in int8 with one scale each (quantize_int8), their biases and
               // the batch normalisations in fp32; every TDNN and FC layer has the feature scale list {-2}: its input
               // is quantised at run time and its output is fp32
    INT8_F16,  // DT_F16_8Q model: the same with fp16 in place of fp32 (biases, batch normalisations, input, outputs)
};

// The network with weights drawn from `seed`. With `spliceForm` every TDNN layer is written as a splice layer
// followed by a fully connected layer with the same weights, which computes the same function. The weights are
// drawn alike for every form: the fp16 and int8 forms store the fp32 form's values rounded.
ModelDescription xvector_model(
    const XvectorShape &shape, uint32_t seed, bool spliceForm, XvectorWeights form = XvectorWeights::F32);

}  // namespace qiv_model_writer

#endif
