// The trainer run directly, set up as the vemo_train entry is expected to
// set it up: the coefficients that the module must give bit for bit.
#ifndef VEMO_TESTS_SUPPORT_ENTRY_TRAINING_H
#define VEMO_TESTS_SUPPORT_ENTRY_TRAINING_H

#include "libvemo.h"
#include "train_settings.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <utility>
#include <vector>

namespace vemo_test {

// The inputs 3 to 5 of a call, and the settings of its options (input 6).
struct Settings {
    double lambda = kLambda;
    int newton_iter = kNewtonIter;
    std::vector<double> weights = {};  // empty: 1/N each
    Clibvemo::Method method = kMethod;
    double tolerance = kTolerance;
    int max_iter = kMaxIter;
    std::vector<double> start = {};    // C x N; empty: from 0
    bool certificate = false;
};

// What the trainer reported besides alpha.
struct Training {
    std::vector<double> alpha;
    Clibvemo::Status status = Clibvemo::short_steps;
    double objective = 0.0;
    double gap = 0.0;
    int iterations = 0;
    long long products = 0;
};

// K (N x N, the matrix the method trains on) and the labels as the host
// passes them, as doubles; the trainer keeps its record in *record when one
// is given.
inline Training training(std::vector<double> K, const std::vector<double>& label_values, int C,
                         const Settings& s, Ctrain_record* record = nullptr)
{
    const int N = static_cast<int>(label_values.size());
    std::vector<int> labels;
    for (double v : label_values)
        labels.push_back(static_cast<int>(v));
    Clibvemo t(C, N);
    for (int j = 0; j < N; j++)
        t.weight[j] = s.weights.empty() ? 1.0 / static_cast<double>(N) : s.weights[j];
    set_module_settings(t, Train_settings{s.lambda, s.newton_iter, s.method, s.tolerance, s.max_iter});
    t.want_gap = s.certificate;
    t.warm_start = !s.start.empty();
    for (std::size_t i = 0; i < s.start.size(); i++)
        t.alpha[i] = s.start[i];
    t.record = record;
    const bool ok = s.method == Clibvemo::converging ? t.minimise(K.data(), labels.data())
                                                     : t.train(K.data(), labels.data());
    EXPECT_TRUE(ok);
    Training r;
    r.alpha.assign(t.alpha, t.alpha + static_cast<std::size_t>(C) * N);
    r.status = t.status;
    r.objective = t.objective;
    r.gap = t.gap;
    r.iterations = t.iterations;
    r.products = t.products;
    return r;
}

inline std::vector<double> trained(std::vector<double> K, const std::vector<double>& label_values,
                                   int C, const Settings& s)
{
    return training(std::move(K), label_values, C, s).alpha;
}

}  // namespace vemo_test

#endif
