// The one compiled copy of the decompositions eigen_svd.h declares.
#include "eigen_svd.h"

template class Eigen::BDCSVD<Eigen::MatrixXd>;
template class Eigen::JacobiSVD<Eigen::MatrixXd>;
