// The Octave-shaped stand-in host linked into the test (host/standin.h in the test support),
// and builders of its arrays, all owned by the caller.
#ifndef VEMO_TESTS_SUPPORT_OCTAVE_HOST_H
#define VEMO_TESTS_SUPPORT_OCTAVE_HOST_H

#include "module.h"
#include "standin.h"

#include <string>
#include <utility>
#include <vector>

const Host& octave_host();

Array matrix(std::size_t m, std::size_t n, const std::vector<double>& values);
Array column(const std::vector<double>& values);
Array row(const std::vector<double>& values);
Array scalar(double value);
Array empty(std::size_t m, std::size_t n);
Array of_class(StandinClass cls, const std::vector<std::size_t>& dims,
               bool complex = false, bool sparse = false);
// Reports dims but holds one element (standin_unbacked).
Array unbacked(const std::vector<std::size_t>& dims);
// A 1 x 1 struct of options, owning the values.
Array options(const std::vector<std::pair<std::string, mxArray*>>& fields);

std::vector<double> values_of(const mxArray* a);

// True when a is a real double 1 x 1 array holding +0.
bool is_zero_result(const mxArray* a);

#endif
