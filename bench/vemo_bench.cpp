// Prints how close the trainer runs to the machine's memory bandwidth:
//   1. read bandwidth of a streaming sum shared out over a thread team,
//   2. one C x N by N x N product as the trainer calls it, against that,
//   3. whole training calls, with the number of products with K they made
//      and the share of their time spent outside those products; the time
//      of one row-sum sweep over K on one thread and split by rows over the
//      thread team, the way the trainer makes it;
//   4. the product for the largest N on one thread, against one thread's
//      read bandwidth;
//   5. the two training methods on the same problems: the schedule (train,
//      the module's settings) and the converging method (minimise, to its
//      certificate gap <= 1e-6 * objective), their times (median of
//      --reps runs), products with K, objectives and statuses, and the
//      ratio of their times; on the synthetic RBF problems of
//      --method-sizes x --method-classes (lambda 0.01) and on the digits
//      split of examples/digits_demo.m (linear Z Z' + 1 and RBF
//      exp(-|x - z|^2 / 64), lambda 1e-2 .. 1e-6);
//   6. (--kernels-only) the BLIS kernel sets against each other: the read
//      bandwidth as in 1, the product alpha*K for N = --kernel-size and
//      C = 3 and 10 with every set this processor runs, and a default
//      training (both methods, N = --kernel-train-size) with the set the
//      module chooses against the fastest AVX2 set; medians of
//      --kernel-reps interleaved runs (trainer/blas/kernel_set.h);
//   7. (--own-only) the module's own product kernel (avx512_product.h)
//      against BLIS: the product alpha*K for N = --own-size and C in
//      --own-classes by the single pass, the half read and BLIS's zen
//      kernels as the trainer runs them, and converging trainings
//      (--own-train-sizes x --own-train-classes) with the module's choice
//      against BLIS forced; medians of --own-reps interleaved runs, each
//      with the read bandwidth measured first.
//
//   vemo_bench [--products-only | --methods-only | --kernels-only] [--threads T]
//              [--sizes 2000,5000,10000] [--classes 2,3,10,30] [--buffer-mib 2048]
//              [--method-sizes 2000,5000,10000] [--method-classes 3,10] [--reps 3]
//              [--digits data/digits.csv.gz] [--kernel-size 10000]
//              [--kernel-train-size 2500] [--kernel-reps 5]
//   vemo_bench --own-only [--threads T] [--buffer-mib 2048] [--own-size 10000]
//              [--own-classes 1,2,3,...] [--own-train-sizes 2500,10000]
//              [--own-train-classes 3,10] [--own-reps 7]
//
// Without --threads, the team has the size the module's thread policy gives
// the largest problem (thread_policy.h).
#include "digits_problem.h"
#include "gram_problem.h"
#include "product_counter.h"

#include "avx512_product.h"
#include "kernel_set.h"
#include "libvemo.h"
#include "train_settings.h"
#include "train_status.h"
#include "team_product.h"
#include "thread_policy.h"
#include "thread_team.h"

#include <blis.h>
#include <cblas.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Options {
    int threads = 0;
    std::vector<int> sizes{2000, 5000, 10000};
    std::vector<int> classes{2, 3, 10, 30};
    long buffer_mib = 2048;
    bool train = true;
    bool products = true;  // sections 1 to 4
    bool kernels = false;  // section 6 alone
    int kernel_size = 10000;
    int kernel_train_size = 2500;
    int kernel_reps = 5;
    bool own = false;  // section 7 alone
    int own_size = 10000;
    std::vector<int> own_classes{1, 2, 3, 4, 6, 8, 10, 12, 15, 16, 20, 24, 30, 32, 48};
    std::vector<int> own_train_sizes{2500, 10000};
    std::vector<int> own_train_classes{3, 10};
    int own_reps = 7;
    std::vector<int> method_sizes{2000, 5000, 10000};
    std::vector<int> method_classes{3, 10};
    int reps = 3;
    std::string digits = VEMO_SOURCE_DIR "/data/digits.csv.gz";
};

double now()
{
    return std::chrono::duration<double>(
        std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

std::vector<int> parse_list(const char* text)
{
    std::vector<int> out;
    for (const char* p = text; *p;) {
        char* end = nullptr;
        long v = std::strtol(p, &end, 10);
        if (end == p || v < 1)
            break;
        out.push_back(static_cast<int>(v));
        p = (*end == ',') ? end + 1 : end;
    }
    return out;
}

bool parse_options(int argc, char** argv, Options* o)
{
    int i = 1;
    if (argc > 1 && !std::strcmp(argv[1], "--products-only")) {
        o->train = false;
        i = 2;
    } else if (argc > 1 && !std::strcmp(argv[1], "--methods-only")) {
        o->products = false;
        i = 2;
    } else if (argc > 1 && !std::strcmp(argv[1], "--kernels-only")) {
        o->kernels = true;
        i = 2;
    } else if (argc > 1 && !std::strcmp(argv[1], "--own-only")) {
        o->own = true;
        i = 2;
    }
    for (; i + 1 < argc; i += 2) {
        const char* value = argv[i + 1];
        if (!std::strcmp(argv[i], "--threads"))
            o->threads = std::atoi(value);
        else if (!std::strcmp(argv[i], "--sizes"))
            o->sizes = parse_list(value);
        else if (!std::strcmp(argv[i], "--classes"))
            o->classes = parse_list(value);
        else if (!std::strcmp(argv[i], "--buffer-mib"))
            o->buffer_mib = std::atol(value);
        else if (!std::strcmp(argv[i], "--method-sizes"))
            o->method_sizes = parse_list(value);
        else if (!std::strcmp(argv[i], "--method-classes"))
            o->method_classes = parse_list(value);
        else if (!std::strcmp(argv[i], "--reps"))
            o->reps = std::atoi(value);
        else if (!std::strcmp(argv[i], "--digits"))
            o->digits = value;
        else if (!std::strcmp(argv[i], "--kernel-size"))
            o->kernel_size = std::atoi(value);
        else if (!std::strcmp(argv[i], "--kernel-train-size"))
            o->kernel_train_size = std::atoi(value);
        else if (!std::strcmp(argv[i], "--kernel-reps"))
            o->kernel_reps = std::atoi(value);
        else if (!std::strcmp(argv[i], "--own-size"))
            o->own_size = std::atoi(value);
        else if (!std::strcmp(argv[i], "--own-classes"))
            o->own_classes = parse_list(value);
        else if (!std::strcmp(argv[i], "--own-train-sizes"))
            o->own_train_sizes = parse_list(value);
        else if (!std::strcmp(argv[i], "--own-train-classes"))
            o->own_train_classes = parse_list(value);
        else if (!std::strcmp(argv[i], "--own-reps"))
            o->own_reps = std::atoi(value);
        else
            return false;
    }
    return i == argc && !o->sizes.empty() && !o->classes.empty() && o->buffer_mib > 0 &&
           !o->method_sizes.empty() && !o->method_classes.empty() && o->reps >= 1 &&
           o->kernel_size >= 1 && o->kernel_train_size >= 1 && o->kernel_reps >= 1 &&
           o->own_size >= 1 && !o->own_classes.empty() && !o->own_train_sizes.empty() &&
           !o->own_train_classes.empty() && o->own_reps >= 1;
}

std::string cpu_model()
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("model name", 0) == 0)
            return line.substr(line.find(':') + 2);
    return "unknown";
}

void print_machine(int threads)
{
    std::printf("machine: %d processors available, CPU %s\n",
                affinity_processors(), cpu_model().c_str());
    std::printf("threads: a team of %d (BLIS %s single-threaded, kernels %s)\n\n", threads,
                bli_info_get_version_str(), kernel_set_name());
}

// A buffer cut into one part per 8 MiB, each summed on its own; the
// partial sums keep the adds off the critical path, so that only memory
// limits the rate.
struct Stream {
    double* buf;
    long n;
    int parts;
    std::vector<double> sums;
};

long part_begin(long n, int parts, int part)
{
    return n * part / parts;
}

void sum_part(void* data, int part)
{
    Stream& s = *static_cast<Stream*>(data);
    const double* x = s.buf + part_begin(s.n, s.parts, part);
    const long count = part_begin(s.n, s.parts, part + 1) - part_begin(s.n, s.parts, part);
    double lanes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (long i = 0; i + 8 <= count; i += 8)
        for (int l = 0; l < 8; l++)
            lanes[l] += x[i + l];
    double total = 0.0;
    for (double v : lanes)
        total += v;
    s.sums[part] = total;
}

void fill_part(void* data, int part)
{
    Stream& s = *static_cast<Stream*>(data);
    for (long i = part_begin(s.n, s.parts, part); i < part_begin(s.n, s.parts, part + 1); i++)
        s.buf[i] = 1.0;
}

// Median read bandwidth in bytes per second over several passes.
double read_bandwidth(long mib, Cthreadteam& team)
{
    Stream s;
    s.n = mib * (1024 * 1024 / 8);
    s.parts = static_cast<int>(mib / 8 > 0 ? mib / 8 : 1);
    s.sums.assign(static_cast<std::size_t>(s.parts), 0.0);
    s.buf = static_cast<double*>(std::malloc(s.n * sizeof(double)));
    if (s.buf == nullptr)
        return 0.0;
    // First touch by the team, so pages sit near the threads that read them.
    team.run(s.parts, fill_part, &s);
    team.run(s.parts, sum_part, &s);
    std::vector<double> rates;
    for (int run = 0; run < 9; run++) {
        double t0 = now();
        team.run(s.parts, sum_part, &s);
        rates.push_back(static_cast<double>(s.n) * 8.0 / (now() - t0));
    }
    std::free(s.buf);
    return median(rates);
}

// Median time of one product with K, made exactly as the trainer makes it
// (its left operand already transposed, N x C), over enough repeats to fill
// about a second.
double time_product(Cthreadteam& team, const double* K, int C, int N)
{
    std::vector<double> A(static_cast<std::size_t>(C) * N), D(A.size());
    for (std::size_t i = 0; i < A.size(); i++)
        A[i] = 1.0 / static_cast<double>(1 + i % 7);
    double t0 = now();
    team_product(team, C, N, N, A.data(), K, D.data());
    double first = now() - t0;
    int reps = std::clamp(static_cast<int>(1.0 / std::max(first, 1e-6)), 5, 200);
    std::vector<double> times;
    for (int r = 0; r < reps; r++) {
        t0 = now();
        team_product(team, C, N, N, A.data(), K, D.data());
        times.push_back(now() - t0);
    }
    return median(times);
}

// Median time of three sweeps of the row sums of |K| the trainer makes
// once per call for its step bound (row_magnitudes, as the trainer calls it).
double time_row_sums(Cthreadteam& team, const double* K, int N)
{
    std::vector<double> r(N);
    std::vector<double> times;
    for (int rep = 0; rep < 3; rep++) {
        double t0 = now();
        row_magnitudes(&team, K, r.data(), N);
        times.push_back(now() - t0);
    }
    return median(times);
}

struct TrainResult {
    double seconds = 0.0;
    long products = 0;
    double product_seconds = 0.0;
};

// One training call with the module's settings.
TrainResult time_training(Cthreadteam& team, GramProblem& p)
{
    Clibvemo trainer(p.C, p.N);
    trainer.team = &team;
    set_module_settings(trainer);
    product_counter_reset(p.N);
    double t0 = now();
    bool ok = trainer.train(p.K.data(), p.labels.data());
    TrainResult r;
    r.seconds = now() - t0;
    r.products = product_counter_calls();
    r.product_seconds = product_counter_seconds();
    product_counter_reset(-1);
    if (!ok)
        r.seconds = -1.0;
    return r;
}

void print_rows(int N, const std::vector<int>& classes, double bandwidth, bool train,
                Cthreadteam& team)
{
    for (int C : classes) {
        GramProblem p = make_gram_problem(N, C);
        double t_product = time_product(team, p.K.data(), C, N);
        double rate = 8.0 * N * static_cast<double>(N) / t_product;
        if (!train) {
            std::printf("%6d %4d | %9.3f %7.1f %6.0f%% |\n", N, C, t_product * 1e3,
                        rate / 1e9, 100.0 * rate / bandwidth);
            continue;
        }
        TrainResult t = time_training(team, p);
        Cthreadteam solo(1);
        double rows = time_row_sums(solo, p.K.data(), N);
        double rows_team = time_row_sums(team, p.K.data(), N);
        std::printf("%6d %4d | %9.3f %7.1f %6.0f%% | %9.3f %6ld %9.3f %8.1f%% | %7.1f %8.1f\n",
                    N, C, t_product * 1e3, rate / 1e9, 100.0 * rate / bandwidth,
                    t.seconds, t.products, t.seconds / (t.products * t_product),
                    100.0 * (1.0 - t.product_seconds / t.seconds), rows * 1e3,
                    rows_team * 1e3);
        std::fflush(stdout);
    }
}

// The same product on one thread against one thread's read bandwidth: a
// kernel that keeps up with memory on one core shows near 100% here.
void print_single_thread(int N, const std::vector<int>& classes, long mib)
{
    Cthreadteam solo(1);
    double bandwidth = read_bandwidth(mib, solo);
    std::printf("\none product on one thread, N = %d (read bandwidth %.1f GB/s)\n", N,
                bandwidth / 1e9);
    std::printf("%6s %4s | %9s %7s %7s\n", "N", "C", "prod ms", "GB/s", "of bw");
    for (int C : classes) {
        GramProblem p = make_gram_problem(N, C);
        double t = time_product(solo, p.K.data(), C, N);
        double rate = 8.0 * N * static_cast<double>(N) / t;
        std::printf("%6d %4d | %9.3f %7.1f %6.0f%%\n", N, C, t * 1e3, rate / 1e9,
                    100.0 * rate / bandwidth);
        std::fflush(stdout);
    }
}

// ---- 5. The two training methods on the same problems ----

struct MethodRun {
    bool ok = false;
    double seconds = 0.0;  // median over the repeats
    long long products = 0;
    double objective = NAN;
    double gap = NAN;
    int iterations = 0;
    Clibvemo::Status status = Clibvemo::short_steps;
};

// The module's word for a status, "failed" for one that gave no model.
const char* status_text(Clibvemo::Status s)
{
    const char* word = status_word(s);
    return *word != '\0' ? word : "failed";
}

// reps timed trainings with the module's settings and lambda: the
// schedule, or the converging method with its default tolerance and cap.
// The schedule runs once more first, untimed, for its gap (one product
// more than a training takes).
MethodRun run_method(Cthreadteam& team, std::vector<double>& K, const std::vector<int>& labels,
                     int C, double lambda, bool converging, int reps)
{
    const int N = static_cast<int>(labels.size());
    MethodRun run;
    std::vector<double> times;
    for (int rep = converging ? 0 : -1; rep < reps; rep++) {
        Clibvemo t(C, N);
        set_module_settings(t);
        t.lambda = lambda;
        t.team = &team;
        t.want_gap = rep < 0;
        std::vector<int> y = labels;
        double t0 = now();
        run.ok = converging ? t.minimise(K.data(), y.data()) : t.train(K.data(), y.data());
        const double seconds = now() - t0;
        if (rep < 0) {
            run.gap = t.gap;
            continue;
        }
        times.push_back(seconds);
        run.products = t.products;
        run.objective = t.objective;
        if (converging)
            run.gap = t.gap;
        run.iterations = t.iterations;
        run.status = t.status;
    }
    run.seconds = median(times);
    return run;
}

struct MethodRows {
    std::vector<double> ratios;
    bool all_optimal = true;
    bool all_at_or_below = true;
};

void print_method_row(const char* problem, int N, int C, double lambda, const MethodRun& s,
                      const MethodRun& c, MethodRows* rows)
{
    const double ratio = c.seconds / s.seconds;
    std::printf("%-12s %6d %3d %7.0e | %8.3f %6lld %11.5g %9.2e %-13s | %8.3f %6lld %4d %11.5g "
                "%9.2e %-10s | %6.3f\n",
                problem, N, C, lambda, s.seconds, s.products, s.objective, s.gap / s.objective,
                status_text(s.status), c.seconds, c.products, c.iterations, c.objective,
                c.gap / c.objective, c.ok ? status_text(c.status) : "failed", ratio);
    std::fflush(stdout);
    rows->ratios.push_back(ratio);
    rows->all_optimal = rows->all_optimal && c.ok && c.status == Clibvemo::optimal;
    rows->all_at_or_below = rows->all_at_or_below && c.objective <= s.objective;
}

void print_methods(const Options& o, Cthreadteam& team)
{
    std::printf("\nthe two methods on the same problems (team of %d, times: median of %d)\n",
                team.size, o.reps);
    std::printf("%-12s %6s %3s %7s | %8s %6s %11s %9s %-13s | %8s %6s %4s %11s %9s %-10s | %6s\n",
                "problem", "N", "C", "lambda", "sched s", "K-prod", "objective", "gap/obj",
                "status", "conv s", "K-prod", "iter", "objective", "gap/obj", "status",
                "ratio");
    MethodRows rows;
    for (int N : o.method_sizes)
        for (int C : o.method_classes) {
            GramProblem p = make_gram_problem(N, C);
            MethodRun s = run_method(team, p.K, p.labels, C, 0.01, false, o.reps);
            MethodRun c = run_method(team, p.K, p.labels, C, 0.01, true, o.reps);
            print_method_row("synthetic", N, C, 0.01, s, c, &rows);
        }
    DigitsSplit digits;
    std::string error;
    if (!read_digits_split(o.digits, &digits, &error)) {
        std::printf("digits: %s (rows skipped)\n", error.c_str());
    } else {
        for (int rbf = 0; rbf < 2; rbf++) {
            std::vector<double> K = rbf ? digits_rbf_gram(digits) : digits_linear_gram(digits);
            for (double lambda : {1e-2, 1e-3, 1e-4, 1e-5, 1e-6}) {
                MethodRun s = run_method(team, K, digits.labels, 10, lambda, false, o.reps);
                MethodRun c = run_method(team, K, digits.labels, 10, lambda, true, o.reps);
                print_method_row(rbf ? "digits rbf" : "digits lin", digits.N, 10, lambda, s, c,
                                 &rows);
            }
        }
    }
    if (rows.ratios.empty())
        return;
    const double worst = *std::max_element(rows.ratios.begin(), rows.ratios.end());
    std::printf("ratio converging / schedule: median %.3f, worst %.3f over %zu rows; converging "
                "optimal on every row: %s; its objective at or below the schedule's on every "
                "row: %s\n",
                median(rows.ratios), worst, rows.ratios.size(), rows.all_optimal ? "yes" : "no",
                rows.all_at_or_below ? "yes" : "no");
}

// ---- 6. The BLIS kernel sets against each other ----

const char* const kAllSets[] = {"generic", "haswell", "zen", "zen2", "zen3", "skx"};
const char* const kAvx2Sets[] = {"haswell", "zen", "zen2", "zen3"};

// One training with the module's settings by either method; its time.
double train_once(Cthreadteam& team, GramProblem& p, bool converging)
{
    Clibvemo t(p.C, p.N);
    set_module_settings(t);
    t.team = &team;
    std::vector<int> y = p.labels;
    const double t0 = now();
    const bool ok = converging ? t.minimise(p.K.data(), y.data()) : t.train(p.K.data(), y.data());
    return ok ? now() - t0 : NAN;
}

void print_kernel_sets(const Options& o, Cthreadteam& team)
{
    const std::string chosen = kernel_set_name();
    std::vector<const char*> sets;
    for (const char* s : kAllSets)
        if (kernel_set_runs(s))
            sets.push_back(s);
    const int N = o.kernel_size;
    // Each run: the read bandwidth (median of 9 passes), then the product
    // with every set; a set's share of the bandwidth is the median over the
    // runs of its rate against that run's bandwidth, so that a machine
    // whose load drifts compares like with like.
    std::printf("one product alpha*K, N = %d, team of %d, each set forced (module's choice: %s); "
                "median of %d interleaved runs, each with the read bandwidth (%ld MiB buffer, "
                "median of 9 passes) measured first\n",
                N, team.size, chosen.c_str(), o.kernel_reps, o.buffer_mib);
    std::printf("%-8s %4s | %9s %7s %7s | %9s | %7s\n", "kernels", "C", "prod ms", "GB/s", "of bw",
                "/ chosen", "bw GB/s");
    for (int C : {3, 10}) {
        GramProblem p = make_gram_problem(N, C);
        std::vector<std::vector<double>> times(sets.size()), shares(sets.size());
        std::vector<double> bandwidths;
        for (int rep = 0; rep < o.kernel_reps; rep++) {
            const double bandwidth = read_bandwidth(o.buffer_mib, team);
            bandwidths.push_back(bandwidth);
            for (std::size_t k = 0; k < sets.size(); k++) {
                kernel_set_force(sets[k]);
                const double t = time_product(team, p.K.data(), C, N);
                times[k].push_back(t);
                shares[k].push_back(8.0 * N * static_cast<double>(N) / t / bandwidth);
            }
            kernel_set_force(nullptr);
        }
        double t_chosen = NAN;
        for (std::size_t k = 0; k < sets.size(); k++)
            if (chosen == sets[k])
                t_chosen = median(times[k]);
        for (std::size_t k = 0; k < sets.size(); k++) {
            const double t = median(times[k]);
            const double rate = 8.0 * N * static_cast<double>(N) / t;
            std::printf("%-8s %4d | %9.3f %7.1f %6.0f%% | %9.3f | %7.1f\n", sets[k], C, t * 1e3,
                        rate / 1e9, 100.0 * median(shares[k]), t / t_chosen,
                        median(bandwidths) / 1e9);
        }
        std::fflush(stdout);
    }

    const int M = o.kernel_train_size;
    std::printf("\ndefault training, N = %d (module's settings, lambda 0.01), team of %d: the "
                "module's choice (%s) and each AVX2 set forced; median of %d interleaved runs "
                "(ch/fast: median of each run's ratio)\n",
                M, team.size, chosen.c_str(), o.kernel_reps);
    std::printf("%-9s %4s | %9s | %9s %9s %9s %9s | %-8s %9s\n", "method", "C", "chosen s",
                "haswell s", "zen s", "zen2 s", "zen3 s", "fastest", "ch/fast");
    const bool avx2 = kernel_set_runs("zen");
    for (int C : {3, 10}) {
        GramProblem p = make_gram_problem(M, C);
        for (bool converging : {false, true}) {
            std::vector<double> mine;
            std::vector<std::vector<double>> forced(4);
            for (int rep = 0; rep < o.kernel_reps; rep++) {
                mine.push_back(train_once(team, p, converging));
                for (int k = 0; k < 4 && avx2; k++) {
                    kernel_set_force(kAvx2Sets[k]);
                    forced[k].push_back(train_once(team, p, converging));
                    kernel_set_force(nullptr);
                }
            }
            std::printf("%-9s %4d | %9.4f |", converging ? "converge" : "schedule", C, median(mine));
            if (!avx2) {
                std::printf(" (no AVX2 and FMA on this processor)\n");
                continue;
            }
            int fastest = 0;
            for (int k = 0; k < 4; k++) {
                std::printf(" %9.4f", median(forced[k]));
                if (median(forced[k]) < median(forced[fastest]))
                    fastest = k;
            }
            // The ratio of each run's pair, median over the runs.
            std::vector<double> ratios;
            for (int rep = 0; rep < o.kernel_reps; rep++)
                ratios.push_back(mine[rep] / forced[fastest][rep]);
            std::printf(" | %-8s %9.3f\n", kAvx2Sets[fastest], median(ratios));
            std::fflush(stdout);
        }
    }
}

// ---- 7. The module's own product kernel against BLIS ----

// The three ways of one product alpha*K: BLIS's zen kernels as the trainer
// runs them (its operand transposed), the single pass and the half read.
enum class Way { blis, single, half };

// Median time of one product made one way, over enough repeats to fill
// about half a second.
double time_way(Cthreadteam& team, Way way, const double* K, int C, int N, const double* A,
                double* At, double* D, double* partials)
{
    auto once = [&]() {
        const double t0 = now();
        if (way == Way::blis) {
            transpose_operand(A, At, C, N);
            team_product(team, C, N, N, At, K, D);
        } else if (way == Way::single) {
            avx512_product(&team, C, N, N, A, K, D);
        } else {
            avx512_half_product(&team, C, N, A, K, D, partials);
        }
        return now() - t0;
    };
    const double first = once();
    const int reps = std::clamp(static_cast<int>(0.5 / std::max(first, 1e-6)), 3, 100);
    std::vector<double> times;
    for (int r = 0; r < reps; r++)
        times.push_back(once());
    return median(times);
}

// One converging training with the module's settings; its time.
double converge_once(Cthreadteam& team, GramProblem& p)
{
    Clibvemo t(p.C, p.N);
    set_module_settings(t);
    t.method = Clibvemo::converging;
    t.symmetric_K = true;
    t.team = &team;
    std::vector<int> y = p.labels;
    const double t0 = now();
    const bool ok = t.minimise(p.K.data(), y.data());
    return ok ? now() - t0 : NAN;
}

void print_own_kernel(const Options& o, Cthreadteam& team)
{
    if (!kernel_set_runs("avx512")) {
        std::printf("no AVX-512 on this processor: the module's own kernel does not run\n");
        return;
    }
    const int N = o.own_size;
    std::printf("one product alpha*K, N = %d, team of %d: BLIS's zen kernels as the trainer runs "
                "them, the module's single pass and its half read (avx512_product.h); median of %d "
                "interleaved runs, each with the read bandwidth (%ld MiB buffer, median of 9 "
                "passes) measured first; 'full read' = the time of one read of K at that "
                "bandwidth\n",
                N, team.size, o.own_reps, o.buffer_mib);
    std::printf("%4s | %9s %9s %9s | %9s | %7s %7s | %7s %7s | %-6s\n", "C", "zen ms", "single ms",
                "half ms", "full rd ms", "zen/sgl", "zen/hlf", "sgl %bw", "hlf %bw", "chosen");
    for (int C : o.own_classes) {
        GramProblem p = make_gram_problem(N, C);
        std::vector<double> A(static_cast<std::size_t>(C) * N), At(A.size()), D(A.size());
        for (std::size_t i = 0; i < A.size(); i++)
            A[i] = 1.0 / static_cast<double>(1 + i % 7);
        std::vector<double> partials(static_cast<std::size_t>(avx512_partials(C, N)));
        std::vector<double> t[3], bw, r_single, r_half, full;
        for (int rep = 0; rep < o.own_reps; rep++) {
            const double bandwidth = read_bandwidth(o.buffer_mib, team);
            bw.push_back(bandwidth);
            full.push_back(8.0 * N * static_cast<double>(N) / bandwidth);
            kernel_set_force("zen");
            t[0].push_back(time_way(team, Way::blis, p.K.data(), C, N, A.data(), At.data(), D.data(),
                                    nullptr));
            kernel_set_force(nullptr);
            t[1].push_back(time_way(team, Way::single, p.K.data(), C, N, A.data(), At.data(),
                                    D.data(), nullptr));
            t[2].push_back(time_way(team, Way::half, p.K.data(), C, N, A.data(), At.data(), D.data(),
                                    partials.data()));
            r_single.push_back(t[0].back() / t[1].back());
            r_half.push_back(t[0].back() / t[2].back());
        }
        const double f = median(full);
        std::printf("%4d | %9.3f %9.3f %9.3f | %9.3f | %7.2f %7.2f | %6.0f%% %6.0f%% | %-6s\n", C,
                    median(t[0]) * 1e3, median(t[1]) * 1e3, median(t[2]) * 1e3, f * 1e3,
                    median(r_single), median(r_half), 100.0 * f / median(t[1]),
                    100.0 * f / median(t[2]), avx512_half_read(C, N) ? "half" : "single");
        std::fflush(stdout);
    }

    std::printf("\nconverging training (module's settings, lambda 0.01, K exactly symmetric), "
                "team of %d: the module's choice (avx512) against BLIS's zen kernels forced; median "
                "of %d interleaved runs (ratio: median of each run's zen / avx512)\n",
                team.size, o.own_reps);
    std::printf("%6s %4s | %9s %9s | %7s\n", "N", "C", "avx512 s", "zen s", "ratio");
    for (int M : o.own_train_sizes)
        for (int C : o.own_train_classes) {
            GramProblem p = make_gram_problem(M, C);
            std::vector<double> mine, zen, ratios;
            for (int rep = 0; rep < o.own_reps; rep++) {
                mine.push_back(converge_once(team, p));
                kernel_set_force("zen");
                zen.push_back(converge_once(team, p));
                kernel_set_force(nullptr);
                ratios.push_back(zen.back() / mine.back());
            }
            std::printf("%6d %4d | %9.4f %9.4f | %7.3f\n", M, C, median(mine), median(zen),
                        median(ratios));
            std::fflush(stdout);
        }
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parse_options(argc, argv, &o)) {
        std::fprintf(stderr, "usage: vemo_bench [--products-only | --methods-only | --kernels-only | --own-only] "
                             "[--threads T] [--sizes N,N,...] [--classes C,C,...] [--buffer-mib MIB] "
                             "[--method-sizes N,N,...] [--method-classes C,C,...] [--reps R] "
                             "[--digits FILE] [--kernel-size N] [--kernel-train-size N] "
                             "[--kernel-reps R] [--own-size N] [--own-classes C,C,...] "
                             "[--own-train-sizes N,N,...] [--own-train-classes C,C,...] "
                             "[--own-reps R]\n");
        return 2;
    }
    const int largest = std::max(*std::max_element(o.sizes.begin(), o.sizes.end()),
                                 *std::max_element(o.method_sizes.begin(), o.method_sizes.end()));
    const int classes = *std::min_element(o.classes.begin(), o.classes.end());
    Cthreadteam team(o.threads > 0 ? o.threads : team_size_for(classes, largest, largest));
    print_machine(team.size);
    if (o.kernels) {
        print_kernel_sets(o, team);
        return 0;
    }
    if (o.own) {
        print_own_kernel(o, team);
        return 0;
    }
    if (!o.products) {
        print_methods(o, team);
        return 0;
    }

    double bandwidth = read_bandwidth(o.buffer_mib, team);
    std::printf("read bandwidth (%d threads, %ld MiB buffer, median of 9): %.1f GB/s\n\n",
                team.size, o.buffer_mib, bandwidth / 1e9);

    std::printf("one product alpha*K (median) and whole training calls\n");
    std::printf("%6s %4s | %9s %7s %7s | %9s %6s %9s %9s | %7s %8s\n", "N", "C",
                "prod ms", "GB/s", "of bw", "train s", "K-prod", "t/(n*tp)", "outside",
                "rows1 ms", "rowsT ms");
    for (int N : o.sizes)
        print_rows(N, o.classes, bandwidth, o.train, team);
    if (team.size > 1 && o.train)
        print_single_thread(o.sizes.back(), o.classes, o.buffer_mib);
    if (o.train)
        print_methods(o, team);
    return 0;
}
