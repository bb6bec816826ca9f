// Overloads that pick the single- or double-precision CBLAS routine for the vector and matrix templates.
#ifndef QIV_KALDI_SRC_CBLAS_WRAPPERS_H_
#define QIV_KALDI_SRC_CBLAS_WRAPPERS_H_

#include <cblas.h>

#include "matrix/matrix-common.h"

namespace kaldi {

// Overloading on the element type selects the single- or double-precision CBLAS routine, so code
// templated on Real can call cblas_Xdot or cblas_Xgemv under one name. The wrappers check nothing
// and forward sizes, increments and strides as given, so these must already fit the arrays.
inline float cblas_Xdot(const int N, const float* const X, const int incX,
                        const float* const Y, const int incY) {
  return cblas_sdot(N, X, incX, Y, incY);
}
inline double cblas_Xdot(const int N, const double* const X, const int incX,
                         const double* const Y, const int incY) {
  return cblas_ddot(N, X, incX, Y, incY);
}

// The cast works because MatrixTransposeType carries CBLAS's own values. num_rows and num_cols
// describe the matrix as stored, so with kTrans x has num_rows elements and y has num_cols. stride
// counts elements between row starts.
inline void cblas_Xgemv(MatrixTransposeType trans, MatrixIndexT num_rows,
                        MatrixIndexT num_cols, float alpha, const float* Mdata,
                        MatrixIndexT stride, const float* xdata,
                        MatrixIndexT incX, float beta, float* ydata,
                        MatrixIndexT incY) {
  cblas_sgemv(CblasRowMajor, static_cast<CBLAS_TRANSPOSE>(trans), num_rows,
              num_cols, alpha, Mdata, stride, xdata, incX, beta, ydata, incY);
}
inline void cblas_Xgemv(MatrixTransposeType trans, MatrixIndexT num_rows,
                        MatrixIndexT num_cols, double alpha,
                        const double* Mdata, MatrixIndexT stride,
                        const double* xdata, MatrixIndexT incX, double beta,
                        double* ydata, MatrixIndexT incY) {
  cblas_dgemv(CblasRowMajor, static_cast<CBLAS_TRANSPOSE>(trans), num_rows,
              num_cols, alpha, Mdata, stride, xdata, incX, beta, ydata, incY);
}

}  // namespace kaldi

#endif  // QIV_KALDI_SRC_CBLAS_WRAPPERS_H_
