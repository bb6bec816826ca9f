// Matrix-valued helpers of Kaldi used by the feature code.
#ifndef QIV_KALDI_MATRIX_MATRIX_FUNCTIONS_H_
#define QIV_KALDI_MATRIX_MATRIX_FUNCTIONS_H_

#include "matrix/kaldi-matrix.h"

namespace kaldi {

// Fills the K x N matrix M with the first K rows of the orthonormal N-point DCT-II: row 0 is sqrt(1/N),
// row k is sqrt(2/N) * cos(pi/N * (n + 0.5) * k). Requires K <= N.
template <typename Real>
void ComputeDctMatrix(Matrix<Real>* M);

}  // namespace kaldi

#endif  // QIV_KALDI_MATRIX_MATRIX_FUNCTIONS_H_
