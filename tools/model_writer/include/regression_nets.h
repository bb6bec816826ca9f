// Small hostile networks: each is a model file that a crafted or corrupt file could be, built on a fixture network
// with one record, weight or wiring changed. The engine must run each to a defined result or refuse it with a clear
// message when it is prepared. Each is registered by its name, so `qiv_model make NAME FILE` writes the file that
// tests/data/regression keeps.
#ifndef QIV_TOOLS_REGRESSION_NETS_H
#define QIV_TOOLS_REGRESSION_NETS_H

#include <string>
#include <vector>

#include "model_writer.h"

namespace qiv_model_writer {

// One hostile network: the registered name, the model and the regular expression of the fatal message the engine
// ends with when the model is prepared (empty: the model must run).
struct RegressionNetwork {
    std::string name;
    ModelDescription model;
    std::string message;
};

// "regression-deconv-rule2-kernel-below-stride", "-bottom-pad", "regression-deconv-pads-above-kernel": deconv-small
// whose per-channel layer "deconv2" has the output size rule that multiplies by the stride and a 2 x 2 kernel at
// stride 3, a 3 x 3 kernel at stride 2 with paddings 1, or a 2 x 2 kernel at stride 2 with paddings 3: an output
// larger than the input reaches, or paddings above the kernel's k - 1. All run.
// "regression-deconv-on-model-input": the per-channel layer of deconv-small alone, on the NCHW model input.
ModelDescription deconvolution_on_model_input_model();

// "regression-deconv-relu6": deconv-small with ReLU6 after both layers and weights 8 times larger.
ModelDescription deconvolution_relu6_model();

// "regression-mean-pool-padding": a 3 x 3 mean pooling at stride 2 with padding 1 over {1, 8, 7, 9}; runs.
// "regression-pool-window-past-input": a 1 x 1 pooling at stride 3 over {1, 8, 4, 5} with the rounding up: its
// last column window begins at column 6, past the input; refused when prepared.

// "regression-dwpw-without-weights": dwpw-small (fp32) with no weight record at all: zero filters and biases of the
// layers' own type, so the output (1, 16, 5, 5) is all zeros.
ModelDescription dwpw_without_weights_model();

// "regression-matmul-empty-inner": a product of "a" (3 x 0) and "b" (0 x 5): an inner extent of 0.
ModelDescription matmul_empty_inner_model();

// "regression-jump-before-condition": the loop-jump body with its jump placed before the check that gives the
// jump's condition.
ModelDescription jump_before_condition_model();

// "regression-unproduced-input": a relative shift of "ghost", which no operator and no model input produces.
ModelDescription unproduced_input_model();

// "regression-roialign-sampling-ratio": detect-roialign with the sampling ratio 4294967295.
ModelDescription roialign_sampling_ratio_model();

// "regression-onehot-depth": a one-hot of depth 100000000 for 3 values (1.2 GB of output).
ModelDescription onehot_depth_model();

// "regression-yolov3-negative-mask-groups": detect-yolov3 with mask_group_num -1431655764 (3 times it wraps to 4).
ModelDescription yolov3_negative_mask_groups_model();

// "regression-binary-float-type": bnn-small whose binary layers are of convolution type 1 (ordinary, computing in
// the model's type): they run as type 0 does on the classes with half-precision feature maps (ARM_A55, ARM_A76)
// and are refused with the message where the feature maps are fp32 (the portable schedule, ARM_V8).
// "regression-binary-depthwise": bnn-small whose binary layers are depthwise ones, refused on every schedule.

// Every hostile network above and the record-field ones (gather axes 2, -3 and INT_MIN on rank-2 data, scatter
// axis 5, slice_size 4294967295, a strided slice of 9 axes, channel resizes of 0 groups with channel counts and to
// 1000 channels, a depthwise layer of 4 groups on 8 channels, an LSTM projection of -1, a GRU initial state of 47
// values for 48 outputs), the weight-record ones (dwpw-small's depthwise record typed DT_U8 and its
// depthwise-pointwise record typed DT_F32_8Q, one byte a value), a depthwise layer of 1 output channel on 24 input
// channels, an LSTM and a GRU state output at storage positions below -1 (no memory), and
// attention-bias with its 2-channel scores input declared DF_NCHWC8, in one list.
std::vector<RegressionNetwork> regression_networks();

}  // namespace qiv_model_writer

#endif
