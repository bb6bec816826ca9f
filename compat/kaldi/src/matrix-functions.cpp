// Matrix-valued helpers of Kaldi used by the feature code.
#include "matrix/matrix-functions.h"

#include <cmath>

namespace kaldi {

template <typename Real>
void ComputeDctMatrix(Matrix<Real>* M) {
  const MatrixIndexT K = M->NumRows();
  const MatrixIndexT N = M->NumCols();
  KALDI_ASSERT(K > 0 && N > 0 && K <= N);
  // The normalisers are rounded to Real before the products, which are formed in double.
  Real normalizer = std::sqrt(1.0 / static_cast<Real>(N));
  for (MatrixIndexT j = 0; j < N; j++) (*M)(0, j) = normalizer;
  normalizer = std::sqrt(2.0 / static_cast<Real>(N));
  for (MatrixIndexT k = 1; k < K; k++)
    for (MatrixIndexT n = 0; n < N; n++)
      (*M)(k, n) =
          normalizer * std::cos(static_cast<double>(M_PI) / N * (n + 0.5) * k);
}

template void ComputeDctMatrix(Matrix<float>* M);
template void ComputeDctMatrix(Matrix<double>* M);

}  // namespace kaldi
