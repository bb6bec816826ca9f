// An independent computation of the x-vector fixture networks: plain loops in double precision over the
// weights stored in the model description, following the layer definitions (TDNN, ReLU, batch normalisation,
// statistics pooling, fully connected).
#ifndef QIV_TESTS_E2E_XVECTOR_REFERENCE_H
#define QIV_TESTS_E2E_XVECTOR_REFERENCE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "xvector_nets.h"

namespace xvector_reference {

using qiv_model_writer::ModelDescription;
using qiv_model_writer::XvectorShape;

// Recomputes the embedding that the engine should give, with matrices of one row per frame passed
// from layer to layer. The features are turned to that layout, and every TDNN layer then splices
// its context frames and runs dense and relu_bn. What is left is pooled into a single row of means
// and deviations, which the segment and embedding layers finish. Weights are found in the model
// description by layer name and read as native floats, while sums are kept in double precision.
inline std::vector<float> floats_of(const qiv_model_writer::Bytes &bytes)
{
    std::vector<float> v(bytes.size() / sizeof(float));
    memcpy(v.data(), bytes.data(), v.size() * sizeof(float));
    return v;
}

// The first record with that owner wins. An unknown name throws, so a layer renamed in the fixture
// stops the test instead of being computed with wrong weights. The result refers into m, which
// must outlive it.
inline const qiv_model_writer::WeightRecord &weight_of(const ModelDescription &m, const std::string &owner)
{
    for (const auto &w : m.weights) {
        if (w.owner == owner) {
            return w;
        }
    }
    throw std::runtime_error("no weight record for " + owner);
}

// frames x width, row-major.
struct Frames {
    size_t count, width;
    std::vector<double> v;
    double &at(size_t t, size_t f)
    {
        return v[t * width + f];
    }
};

// Works in place. The record keeps the means in weight and the variances in vec; nothing is added
// to the variance before the division, so it must be above zero. An input of -2 with mean 0.5 and
// variance 4 becomes 0, then -0.25.
inline void relu_bn(const ModelDescription &m, const std::string &bn, Frames *x)
{
    std::vector<float> mean = floats_of(weight_of(m, bn).weight);
    std::vector<float> variance = floats_of(weight_of(m, bn).vec);
    for (size_t t = 0; t < x->count; t++) {
        for (size_t f = 0; f < x->width; f++) {
            double y = std::max(0.0, x->at(t, f));
            x->at(t, f) = (y - mean[f]) / std::sqrt((double)variance[f]);
        }
    }
}

inline Frames dense(const ModelDescription &m, const std::string &owner, const Frames &in, size_t outputs)
{
    std::vector<float> w = floats_of(weight_of(m, owner).weight);
    std::vector<float> b = floats_of(weight_of(m, owner).vec);
    Frames out{in.count, outputs, std::vector<double>(in.count * outputs)};
    for (size_t t = 0; t < in.count; t++) {
        for (size_t n = 0; n < outputs; n++) {
            double s = b[n];
            for (size_t k = 0; k < in.width; k++) {
                // Weights lie one row per output, each as long as the input is wide. The input is
                // read through v because at() is not const.
                s += (double)w[n * in.width + k] * in.v[t * in.width + k];
            }
            out.at(t, n) = s;
        }
    }
    return out;
}

// The embedding for coefficient-major features (features x frames).
inline std::vector<double> embedding(
    const ModelDescription &m, const XvectorShape &shape, const std::vector<float> &features)
{
    Frames h{shape.frames, shape.features, std::vector<double>(shape.frames * shape.features)};
    for (size_t t = 0; t < shape.frames; t++) {
        for (size_t f = 0; f < shape.features; f++) {
            h.at(t, f) = features[f * shape.frames + t];
        }
    }
    for (size_t i = 0; i < shape.layers.size(); i++) {
        const auto &layer = shape.layers[i];
        int lo = *std::min_element(layer.context.begin(), layer.context.end());
        int hi = *std::max_element(layer.context.begin(), layer.context.end());
        // Only frames with their whole context inside the input are kept: offsets -2 to 2 turn 400
        // frames into 396. The input needs at least hi - lo + 1 frames, as the unsigned
        // subtraction would wrap below that.
        size_t outFrames = h.count - (hi - lo);
        Frames spliced{
            outFrames, h.width * layer.context.size(), std::vector<double>(outFrames * h.width * layer.context.size())};
        for (size_t t = 0; t < outFrames; t++) {
            for (size_t j = 0; j < layer.context.size(); j++) {
                // Output frame 0 stands for input frame -lo, so the lowest offset reads input
                // frame t itself.
                size_t source = t - lo + layer.context[j];
                for (size_t f = 0; f < h.width; f++) {
                    spliced.at(t, j * h.width + f) = h.at(source, f);
                }
            }
        }
        std::string n = std::to_string(i + 1);
        h = dense(m, "tdnn" + n, spliced, layer.width);
        relu_bn(m, "bn" + n, &h);
    }
    Frames stats{1, 2 * h.width, std::vector<double>(2 * h.width)};
    for (size_t f = 0; f < h.width; f++) {
        double s = 0, q = 0;
        for (size_t t = 0; t < h.count; t++) {
            s += h.at(t, f);
            q += h.at(t, f) * h.at(t, f);
        }
        double mean = s / h.count;
        // Population variance: values 1 and 3 give mean 2 and 10 / 2 - 4 = 1. A single frame gives
        // about 0, and the floor below also keeps a slightly negative rounding result out of the
        // square root.
        double var = q / h.count - mean * mean;
        stats.at(0, f) = mean;
        stats.at(0, h.width + f) = std::sqrt(std::max(var, (double)shape.varianceFloor));
    }
    Frames segment = dense(m, "segment", stats, shape.segmentWidth);
    relu_bn(m, "segment_bn", &segment);
    // The last layer has no ReLU or normalisation; its plain sums are the embedding.
    Frames out = dense(m, "embedding", segment, shape.embeddingWidth);
    return out.v;
}

}  // namespace xvector_reference

#endif
