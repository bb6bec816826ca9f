// Graph attention of the CPU operator layer: edge scores from the node and edge terms, a softmax over the edges
// that end in the same node, and the coefficients scattered into a dense node-by-node matrix per head.
#include <cstring>
#include <limits>
#include <vector>

#include "cpu_functions.h"

namespace {

// The shapes of a graph attention call: N nodes, E edges, G heads, the element type and its size.
struct GatShapes {
    U32 N, E, G;
    DataType dt;
    U32 e;
};

// The per-edge values (E x G) as the element-wise and activation calls see them.
TensorDesc edge_view(const GatShapes &g)
{
    return tensor2df(g.dt, DF_NORMAL, g.E, g.G);
}

// Row e of X = the G values of node nodes[e].
void gather_rows(const GatShapes &g, const void *features, const I32 *nodes, void *X)
{
    for (U32 e = 0; e < g.E; e++) {
        std::memcpy(static_cast<U8 *>(X) + (U64)e * g.G * g.e,
            static_cast<const U8 *>(features) + (U64)nodes[e] * g.G * g.e, (size_t)g.G * g.e);
    }
}

// S = activation(X + Y + edge terms) over the edges, X and Y the gathered node terms of the two ends.
void gat_edge_scores(const GatShapes &g, void *nodeFeatures0, const I32 *nodes0, void *nodeFeatures1, const I32 *nodes1,
    void *edgeFeature, ActivationParamSpec activationDesc, void *S, void *X, void *Y, Arch arch)
{
    gather_rows(g, nodeFeatures0, nodes0, X);
    gather_rows(g, nodeFeatures1, nodes1, Y);
    TensorDesc outputDesc = edge_view(g);
    std::vector<TensorDesc> inputDescs = {outputDesc, outputDesc, outputDesc};
    std::vector<void *> inputs = {X, Y, edgeFeature};
    EltwiseParamSpec eltwiseDesc;
    std::memset(&eltwiseDesc, 0, sizeof(eltwiseDesc));
    eltwiseDesc.mode = ELTWISE_SUM;
    eltwiseDesc.fused_activation = AM_None;
    void *output = S;
    CHECK_STATUS(eltwise_cpu(inputDescs, inputs, eltwiseDesc, 0, nullptr, outputDesc, output, arch));
    CHECK_STATUS(activation_cpu(outputDesc, output, activationDesc, outputDesc, output, arch));
}

// A = e^(S - m) / (sum over the edges into the same node of e^(S - m)), m the largest score into that node: the
// same softmax as without m, but no exponent overflows. The maxima and then the sums live in `sums` (N x G).
template <typename T>
void gat_attention_softmax(
    const GatShapes &g, void *scores, const I32 *nodes1, void *sumsBlock, void *coefficients, Arch arch)
{
    T *S = static_cast<T *>(scores);
    T *sums = static_cast<T *>(sumsBlock);
    T *A = static_cast<T *>(coefficients);
    U64 NG = (U64)g.N * g.G;
    for (U64 k = 0; k < NG; k++) {
        sums[k] = T(-std::numeric_limits<F32>::infinity());
    }
    for (U32 e = 0; e < g.E; e++) {
        for (U32 h = 0; h < g.G; h++) {
            T &m = sums[(U64)nodes1[e] * g.G + h];
            if ((F32)S[(U64)e * g.G + h] > (F32)m) {
                m = S[(U64)e * g.G + h];
            }
        }
    }
    for (U32 e = 0; e < g.E; e++) {
        for (U32 h = 0; h < g.G; h++) {
            T &s = S[(U64)e * g.G + h];
            s = T((F32)s - (F32)sums[(U64)nodes1[e] * g.G + h]);
        }
    }
    TensorDesc inputDesc = edge_view(g);
    void *input = scores, *out0 = scores;
    ActivationParamSpec activationDesc;
    std::memset(&activationDesc, 0, sizeof(activationDesc));
    activationDesc.mode = AM_Exp;
    CHECK_STATUS(activation_cpu(inputDesc, input, activationDesc, inputDesc, out0, arch));
    for (U64 k = 0; k < NG; k++) {
        sums[k] = T(0.0f);
    }
    for (U32 e = 0; e < g.E; e++) {
        for (U32 h = 0; h < g.G; h++) {
            T &sum = sums[(U64)nodes1[e] * g.G + h];
            sum = T((F32)sum + (F32)S[(U64)e * g.G + h]);
        }
    }
    for (U32 e = 0; e < g.E; e++) {
        std::memcpy(A + (U64)e * g.G, sums + (U64)nodes1[e] * g.G, (size_t)g.G * sizeof(T));
    }
    std::vector<TensorDesc> inputDescs = {inputDesc, inputDesc};
    std::vector<void *> inputs = {scores, coefficients};
    EltwiseParamSpec eltwiseDesc;
    std::memset(&eltwiseDesc, 0, sizeof(eltwiseDesc));
    eltwiseDesc.mode = ELTWISE_DIV;
    eltwiseDesc.fused_activation = AM_None;
    void *output = coefficients;
    CHECK_STATUS(eltwise_cpu(inputDescs, inputs, eltwiseDesc, 0, nullptr, inputDesc, output, arch));
}

// Every node number of the edge list names a node of the graph.
void check_nodes(const I32 *nodes, const GatShapes &g, const char *end)
{
    for (U32 e = 0; e < g.E; e++) {
        if (nodes[e] < 0 || (U32)nodes[e] >= g.N) {
            UNI_ERROR_LOG("GAT: the %s node %d of edge %u is not a node of the %u.\n", end, nodes[e], e, g.N);
        }
    }
}

}  // namespace

Status gat_infer_output_size_cpu(TensorDesc inputDesc, GATParamSpec p, TensorDesc *outputDesc)
{
    if (nullptr == outputDesc) {
        CHECK_STATUS(NULL_POINTER);
    }
    TensorDesc out = tensor0d();
    out.dt = inputDesc.dt;
    out.df = DF_NCHW;
    out.nDims = 3;
    out.dims[0] = out.dims[1] = inputDesc.dims[1];
    out.dims[2] = p.num_heads;
    out.dims[3] = 1;
    *outputDesc = out;
    return SUCCESS;
}

Status gat_infer_forward_tmp_bytes_cpu(TensorDesc nodeFeatureDesc, TensorDesc edgeDesc, GATParamSpec p, U32 *bytes)
{
    if (nullptr == bytes) {
        CHECK_STATUS(NULL_POINTER);
    }
    U64 total =
        4 * tensorNumBytes64(edgeDesc) + (U64)nodeFeatureDesc.dims[1] * p.num_heads * dataTypeBytes(edgeDesc.dt);
    if (total > UINT32_MAX) {
        UNI_ERROR_LOG("GAT: the scratch of %llu bytes does not fit 32 bits.\n", (unsigned long long)total);
    }
    *bytes = (U32)total;
    return SUCCESS;
}

Status gat_cpu(TensorDesc nodeFeatureDesc, TensorDesc nodeDesc, TensorDesc edgeDesc, void *nodeFeatures0, void *nodes0,
    void *nodeFeatures1, void *nodes1, void *edgeFeature, GATParamSpec p, void *tmp, TensorDesc outputDesc,
    void *output, Arch arch)
{
    DataType dt = outputDesc.dt;
    if (dt != DT_F32 && dt != DT_F16) {
        return NOT_SUPPORTED;
    }
    GatShapes g;
    g.N = nodeFeatureDesc.nDims >= 2 ? nodeFeatureDesc.dims[1] : 0;
    g.E = edgeDesc.nDims >= 2 ? edgeDesc.dims[1] : 0;
    g.G = p.num_heads;
    g.dt = dt;
    g.e = dataTypeBytes(dt);
    // G values a node and an edge, E node numbers at each end, all terms and the output of one type.
    if (nodeFeatureDesc.dt != dt || edgeDesc.dt != dt || tensorNumElements64(nodeFeatureDesc) != (U64)g.N * g.G ||
        tensorNumElements64(edgeDesc) != (U64)g.E * g.G) {
        UNI_ERROR_LOG("GAT: node terms %s and edge terms %s are not %u %s values a node and an edge.\n",
            tensorDescToString(nodeFeatureDesc).c_str(), tensorDescToString(edgeDesc).c_str(), g.G, DataTypeName[dt]);
    }
    if (nodeDesc.dt != DT_I32 || tensorNumElements64(nodeDesc) != g.E) {
        UNI_ERROR_LOG(
            "GAT: the node lists %s are not %u DT_I32 node numbers.\n", tensorDescToString(nodeDesc).c_str(), g.E);
    }
    if (tensorNumElements64(outputDesc) < (U64)g.G * g.N * g.N) {
        UNI_ERROR_LOG("GAT: the output %s does not hold %u x %u x %u values.\n", tensorDescToString(outputDesc).c_str(),
            g.G, g.N, g.N);
    }
    U64 outputBytes = (U64)g.G * g.N * g.N * g.e;
    if (outputBytes == 0) {
        return SUCCESS;
    }
    if (nullptr == output) {
        CHECK_STATUS(NULL_POINTER);
    }
    std::memset(output, 0, outputBytes);
    if (g.E == 0) {
        return SUCCESS;
    }
    if (nullptr == nodeFeatures0 || nullptr == nodes0 || nullptr == nodeFeatures1 || nullptr == nodes1 ||
        nullptr == edgeFeature || nullptr == tmp) {
        CHECK_STATUS(NULL_POINTER);
    }
    const I32 *n0 = static_cast<const I32 *>(nodes0);
    const I32 *n1 = static_cast<const I32 *>(nodes1);
    check_nodes(n0, g, "source");
    check_nodes(n1, g, "target");
    U64 n = (U64)g.E * g.G * g.e;
    U8 *S = static_cast<U8 *>(tmp), *A = S + n, *X = S + 2 * n, *Y = S + 3 * n;
    gat_edge_scores(g, nodeFeatures0, n0, nodeFeatures1, n1, edgeFeature, p.edge_activation, S, X, Y, arch);
    if (dt == DT_F32) {
        gat_attention_softmax<F32>(g, S, n1, X, A, arch);
    } else {
        gat_attention_softmax<F16>(g, S, n1, X, A, arch);
    }
    U64 NN = (U64)g.N * g.N;
    for (U32 e = 0; e < g.E; e++) {
        for (U32 h = 0; h < g.G; h++) {
            std::memcpy(static_cast<U8 *>(output) + (h * NN + (U64)n1[e] * g.N + n0[e]) * g.e,
                A + ((U64)e * g.G + h) * g.e, g.e);
        }
    }
    return SUCCESS;
}
