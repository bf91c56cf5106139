#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

namespace powell {

// A dense row-major matrix whose storage is allocated once, at construction.
class Matrix {
 public:
  Matrix() = default;
  Matrix(std::size_t rows, std::size_t cols) : rows_(rows), cols_(cols), data_(rows * cols, 0.0) {}

  std::size_t rows() const { return rows_; }
  std::size_t cols() const { return cols_; }

  double& operator()(std::size_t i, std::size_t j) { return data_[i * cols_ + j]; }
  double operator()(std::size_t i, std::size_t j) const { return data_[i * cols_ + j]; }

  std::span<double> row(std::size_t i) { return {data_.data() + i * cols_, cols_}; }
  std::span<const double> row(std::size_t i) const { return {data_.data() + i * cols_, cols_}; }

  void fill(double value) {
    for (double& entry : data_) {
      entry = value;
    }
  }

 private:
  std::size_t rows_ = 0;
  std::size_t cols_ = 0;
  std::vector<double> data_;
};

// The sum of a[i] * b[i] in index order, each product rounded before it is added.
inline double dot(std::span<const double> a, std::span<const double> b) {
  double sum = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    sum = sum + a[i] * b[i];
  }
  return sum;
}

// sums[i] = sums[i] + Σ_k a(i, firstCol + k) v[k], the terms added in index
// order and each product rounded first, exactly as a loop of dot() would
// (from sums[i] = 0). Four rows go together: their four chains of additions
// overlap in the processor instead of each waiting on its last addition,
// which is what bounds a single dot product's speed.
inline void accumulateRowDots(const Matrix& a, std::size_t firstCol, std::span<const double> v,
                              std::span<double> sums) {
  const std::size_t rows = sums.size();
  const std::size_t terms = v.size();
  std::size_t i = 0;
  for (; i + 4 <= rows; i += 4) {
    const double* r0 = a.row(i).data() + firstCol;
    const double* r1 = a.row(i + 1).data() + firstCol;
    const double* r2 = a.row(i + 2).data() + firstCol;
    const double* r3 = a.row(i + 3).data() + firstCol;
    double s0 = sums[i];
    double s1 = sums[i + 1];
    double s2 = sums[i + 2];
    double s3 = sums[i + 3];
    for (std::size_t k = 0; k < terms; ++k) {
      s0 = s0 + r0[k] * v[k];
      s1 = s1 + r1[k] * v[k];
      s2 = s2 + r2[k] * v[k];
      s3 = s3 + r3[k] * v[k];
    }
    sums[i] = s0;
    sums[i + 1] = s1;
    sums[i + 2] = s2;
    sums[i + 3] = s3;
  }
  for (; i < rows; ++i) {
    const double* r = a.row(i).data() + firstCol;
    double s = sums[i];
    for (std::size_t k = 0; k < terms; ++k) {
      s = s + r[k] * v[k];
    }
    sums[i] = s;
  }
}

// outs[v][j] = Σ_k (points(j, k) - base[k]) vs[v][k] in index order, for
// every row j and each of the Count vectors, four rows together as in
// accumulateRowDots and reading the points once for all the vectors.
template <std::size_t Count>
void displacementDots(const Matrix& points, std::span<const double> base,
                      const std::array<std::span<const double>, Count>& vs,
                      const std::array<std::span<double>, Count>& outs) {
  constexpr std::size_t block = 4;
  const std::size_t rows = outs[0].size();
  const std::size_t terms = base.size();
  std::size_t j = 0;
  for (; j + block <= rows; j += block) {
    const double* p[block];
    double sums[Count][block] = {};
    for (std::size_t b = 0; b < block; ++b) {
      p[b] = points.row(j + b).data();
    }
    for (std::size_t k = 0; k < terms; ++k) {
      for (std::size_t b = 0; b < block; ++b) {
        const double y = p[b][k] - base[k];
        for (std::size_t v = 0; v < Count; ++v) {
          sums[v][b] = sums[v][b] + y * vs[v][k];
        }
      }
    }
    for (std::size_t v = 0; v < Count; ++v) {
      for (std::size_t b = 0; b < block; ++b) {
        outs[v][j + b] = sums[v][b];
      }
    }
  }
  for (; j < rows; ++j) {
    const double* p = points.row(j).data();
    double sums[Count] = {};
    for (std::size_t k = 0; k < terms; ++k) {
      const double y = p[k] - base[k];
      for (std::size_t v = 0; v < Count; ++v) {
        sums[v] = sums[v] + y * vs[v][k];
      }
    }
    for (std::size_t v = 0; v < Count; ++v) {
      outs[v][j] = sums[v];
    }
  }
}

inline void displacementDots(const Matrix& points, std::span<const double> base, std::span<const double> v,
                             std::span<double> out) {
  displacementDots<1>(points, base, {v}, {out});
}

// out[c] = out[c] + a(firstRow + r, c) coefs[r] for r = 0, 1, ... in turn,
// as a loop of axpys would, but four rows per pass over out, so that out is
// loaded and stored a quarter as often.
inline void accumulateRowCombination(const Matrix& a, std::size_t firstRow, std::span<const double> coefs,
                                     std::span<double> out) {
  const std::size_t count = coefs.size();
  const std::size_t cols = out.size();
  std::size_t r = 0;
  for (; r + 4 <= count; r += 4) {
    const double* a0 = a.row(firstRow + r).data();
    const double* a1 = a.row(firstRow + r + 1).data();
    const double* a2 = a.row(firstRow + r + 2).data();
    const double* a3 = a.row(firstRow + r + 3).data();
    const double c0 = coefs[r];
    const double c1 = coefs[r + 1];
    const double c2 = coefs[r + 2];
    const double c3 = coefs[r + 3];
    for (std::size_t c = 0; c < cols; ++c) {
      double sum = out[c];
      sum = sum + a0[c] * c0;
      sum = sum + a1[c] * c1;
      sum = sum + a2[c] * c2;
      sum = sum + a3[c] * c3;
      out[c] = sum;
    }
  }
  for (; r < count; ++r) {
    const double* row = a.row(firstRow + r).data();
    const double coef = coefs[r];
    for (std::size_t c = 0; c < cols; ++c) {
      out[c] = out[c] + row[c] * coef;
    }
  }
}

// out[k] = out[k] + coefs[i] (points(rows[i], k) - base[k]) for i = 0, 1, ...
// in turn, four points per pass over out as in accumulateRowCombination.
inline void accumulateDisplacements(const Matrix& points, std::span<const double> base,
                                    std::span<const std::size_t> rows, std::span<const double> coefs,
                                    std::span<double> out) {
  const std::size_t count = rows.size();
  const std::size_t vars = out.size();
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const double* p0 = points.row(rows[i]).data();
    const double* p1 = points.row(rows[i + 1]).data();
    const double* p2 = points.row(rows[i + 2]).data();
    const double* p3 = points.row(rows[i + 3]).data();
    const double c0 = coefs[i];
    const double c1 = coefs[i + 1];
    const double c2 = coefs[i + 2];
    const double c3 = coefs[i + 3];
    for (std::size_t k = 0; k < vars; ++k) {
      double sum = out[k];
      sum = sum + c0 * (p0[k] - base[k]);
      sum = sum + c1 * (p1[k] - base[k]);
      sum = sum + c2 * (p2[k] - base[k]);
      sum = sum + c3 * (p3[k] - base[k]);
      out[k] = sum;
    }
  }
  for (; i < count; ++i) {
    const double* p = points.row(rows[i]).data();
    const double coef = coefs[i];
    for (std::size_t k = 0; k < vars; ++k) {
      out[k] = out[k] + coef * (p[k] - base[k]);
    }
  }
}

// The largest |v[i]|, NaN entries ignored (0 for none). Four running maxima
// rather than one, so that the comparisons need not wait on each other;
// the largest of a set does not depend on the order it is taken in.
inline double largestMagnitude(std::span<const double> v) {
  double m0 = 0.0;
  double m1 = 0.0;
  double m2 = 0.0;
  double m3 = 0.0;
  std::size_t i = 0;
  for (; i + 4 <= v.size(); i += 4) {
    m0 = std::max(m0, std::fabs(v[i]));
    m1 = std::max(m1, std::fabs(v[i + 1]));
    m2 = std::max(m2, std::fabs(v[i + 2]));
    m3 = std::max(m3, std::fabs(v[i + 3]));
  }
  for (; i < v.size(); ++i) {
    m0 = std::max(m0, std::fabs(v[i]));
  }
  return std::max(std::max(m0, m1), std::max(m2, m3));
}

// True when no entry is NaN or infinite.
inline bool allFinite(std::span<const double> x) {
  return std::all_of(x.begin(), x.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace powell
