// The digits split of examples/digits_demo.m, in C++: the UCI optical
// digits (data/digits.csv.gz), every third image of each class a test
// image, pixels standardised with the training images' mean and standard
// deviation (a constant pixel's deviation taken as 1), and the two Gram
// matrices the demos use on the training images.
#ifndef VEMO_TESTS_SUPPORT_DIGITS_PROBLEM_H
#define VEMO_TESTS_SUPPORT_DIGITS_PROBLEM_H

#include <string>
#include <vector>

struct DigitsSplit {
    int N = 0;                 // training images
    int d = 64;                // pixels
    std::vector<double> Z;     // N x d standardised pixels, row j at j * d
    std::vector<int> labels;   // digit + 1, in 1..10
};

// Reads the gzipped CSV through `gzip -dc` and splits it. False, with a
// message in *error, when the file cannot be read or holds no image.
bool read_digits_split(const std::string& path, DigitsSplit* out, std::string* error);

// The linear Gram matrix Z Z^T + 1 and the Gaussian exp(-|x - z|^2 / 64)
// of the training images (N x N, column-major, symmetric bit for bit).
std::vector<double> digits_linear_gram(const DigitsSplit& s);
std::vector<double> digits_rbf_gram(const DigitsSplit& s);

#endif
