// The singular value decompositions of dynamic double matrices, compiled once
// (eigen_svd.cpp) for the whole program. A file that decomposes includes this
// header instead of Eigen's own, so that it uses that one copy rather than
// building the decompositions again: each copy costs tens of seconds to
// compile, in every build.
#pragma once

#include <Eigen/Dense>
#include <Eigen/SVD>

extern template class Eigen::BDCSVD<Eigen::MatrixXd>;
extern template class Eigen::JacobiSVD<Eigen::MatrixXd>;
