// Enumerations and forward declarations shared by the vector and matrix classes.
#ifndef QIV_KALDI_MATRIX_MATRIX_COMMON_H_
#define QIV_KALDI_MATRIX_MATRIX_COMMON_H_

#include "base/kaldi-common.h"

namespace kaldi {

// The values are CBLAS's (CblasTrans = 112, CblasNoTrans = 111), as in Kaldi.
typedef enum { kTrans = 112, kNoTrans = 111 } MatrixTransposeType;

typedef enum { kSetZero, kUndefined, kCopyData } MatrixResizeType;

typedef enum { kDefaultStride, kStrideEqualNumCols } MatrixStrideType;

typedef int32 MatrixIndexT;
typedef int32 SignedMatrixIndexT;
typedef uint32 UnsignedMatrixIndexT;

template <typename Real>
class VectorBase;
template <typename Real>
class Vector;
template <typename Real>
class SubVector;
template <typename Real>
class MatrixBase;
template <typename Real>
class Matrix;
template <typename Real>
class SubMatrix;
class CompressedMatrix;

}  // namespace kaldi

#endif  // QIV_KALDI_MATRIX_MATRIX_COMMON_H_
