// Prints how close the trainer runs to the machine's memory bandwidth:
//   1. read bandwidth of a multi-threaded streaming sum,
//   2. one C x N by N x N product as the trainer calls it, against that,
//   3. whole training calls, with the number of products with K they made
//      and the share of their time spent outside those products; the time
//      of one row-sum sweep over K on one thread and split by rows over the
//      thread team, the way the trainer makes it;
//   4. the product for the largest N on one thread, against one thread's
//      read bandwidth.
//
//   vemo_bench [--products-only] [--threads T] [--sizes 2000,5000,10000] [--classes 2,3,10,30]
//              [--buffer-mib 2048] [--ways jc,ic,jr]
#include "dgemm_counter.h"
#include "gram_problem.h"

#include "blas_threads.h"
#include "libvemo.h"

#include <blis.h>
#include <cblas.h>
#include <omp.h>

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
    std::vector<int> ways;  // jc, ic, jr: BLIS's split of the loops, if given
    bool train = true;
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
    }
    for (; i + 1 < argc; i += 2) {
        const char* value = argv[i + 1];
        if (!std::strcmp(argv[i], "--threads"))
            o->threads = std::atoi(value);
        else if (!std::strcmp(argv[i], "--sizes"))
            o->sizes = parse_list(value);
        else if (!std::strcmp(argv[i], "--classes"))
            o->classes = parse_list(value);
        else if (!std::strcmp(argv[i], "--ways"))
            o->ways = parse_list(value);
        else if (!std::strcmp(argv[i], "--buffer-mib"))
            o->buffer_mib = std::atol(value);
        else
            return false;
    }
    return i == argc && !o->sizes.empty() && !o->classes.empty() && o->buffer_mib > 0;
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
    std::printf("machine: %d processors online, CPU %s\n",
                omp_get_num_procs(), cpu_model().c_str());
    std::printf("threads: %d (BLIS %s, kernels for %s, OpenMP)\n\n", threads,
                bli_info_get_version_str(), bli_arch_string(bli_arch_query_id()));
}

// One streaming pass: the sum of every element, read once. The simd
// reduction lets the compiler keep vector partial sums per thread, so that
// the adds stay off the critical path and only memory limits the rate.
double stream_sum(const double* buf, long n, int threads)
{
    double total = 0.0;
#pragma omp parallel for simd num_threads(threads) schedule(static) reduction(+ : total)
    for (long i = 0; i < n; i++)
        total += buf[i];
    return total;
}

// Median read bandwidth in bytes per second over several passes.
double read_bandwidth(long mib, int threads)
{
    const long n = mib * (1024 * 1024 / 8);
    double* buf = static_cast<double*>(std::malloc(n * sizeof(double)));
    if (buf == nullptr)
        return 0.0;
    // First touch by the same static schedule, so pages sit near the
    // threads that read them.
#pragma omp parallel for num_threads(threads) schedule(static)
    for (long b = 0; b < n / 8; b++)
        for (int i = 0; i < 8; i++)
            buf[8 * b + i] = 1.0;
    volatile double sink = stream_sum(buf, n, threads);
    std::vector<double> rates;
    for (int run = 0; run < 9; run++) {
        double t0 = now();
        sink = stream_sum(buf, n, threads);
        rates.push_back(static_cast<double>(n) * 8.0 / (now() - t0));
    }
    (void)sink;
    std::free(buf);
    return median(rates);
}

// The product with K exactly as the trainer makes it.
void product(const double* A, const double* K, double* D, int C, int N)
{
    cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, C, N, N,
                1.0, A, C, K, N, 0.0, D, C);
}

// Median time of one product, over enough repeats to fill about a second.
double time_product(const double* K, int C, int N)
{
    std::vector<double> A(static_cast<std::size_t>(C) * N), D(A.size());
    for (std::size_t i = 0; i < A.size(); i++)
        A[i] = 1.0 / static_cast<double>(1 + i % 7);
    double t0 = now();
    product(A.data(), K, D.data(), C, N);
    double first = now() - t0;
    int reps = std::clamp(static_cast<int>(1.0 / std::max(first, 1e-6)), 5, 200);
    std::vector<double> times;
    for (int r = 0; r < reps; r++) {
        t0 = now();
        product(A.data(), K, D.data(), C, N);
        times.push_back(now() - t0);
    }
    return median(times);
}

// Sums |K| by rows, each row in column order 0..N-1, as the trainer does
// once per call for its step bound: in one sweep on one thread, or with the
// rows split into one band per thread as the trainer does (the same sums,
// bit for bit).
void row_sums(const double* K, double* r, int N, int threads)
{
    if (threads == 1) {
        std::fill(r, r + N, 0.0);
        for (int j = 0; j < N; j++)
            for (int i = 0; i < N; i++)
                r[i] += std::fabs(K[i + static_cast<std::size_t>(j) * N]);
        return;
    }
    const int block = (N + threads - 1) / threads;
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int first = 0; first < N; first += block) {
        const int last = std::min(first + block, N);
        for (int i = first; i < last; i++)
            r[i] = 0.0;
        for (int j = 0; j < N; j++) {
            const double* col = K + static_cast<std::size_t>(j) * N;
            for (int i = first; i < last; i++)
                r[i] += std::fabs(col[i]);
        }
    }
}

// Median time of three row-sum sweeps.
double time_row_sums(const double* K, int N, int threads)
{
    std::vector<double> r(N);
    std::vector<double> times;
    for (int rep = 0; rep < 3; rep++) {
        double t0 = now();
        row_sums(K, r.data(), N, threads);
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
TrainResult time_training(GramProblem& p)
{
    Clibvemo trainer(p.C, p.N);
    trainer.grad_iter = 10;
    trainer.newton_iter = 3;
    trainer.cg_iter = 500;
    trainer.cg_tol = 0.001;
    trainer.lambda = 0.01;
    dgemm_counter_reset(p.N);
    double t0 = now();
    bool ok = trainer.train(p.K.data(), p.labels.data());
    TrainResult r;
    r.seconds = now() - t0;
    r.products = dgemm_counter_calls();
    r.product_seconds = dgemm_counter_seconds();
    dgemm_counter_reset(-1);
    if (!ok)
        r.seconds = -1.0;
    return r;
}

void print_rows(int N, const std::vector<int>& classes, double bandwidth, bool train,
                int threads)
{
    for (int C : classes) {
        GramProblem p = make_gram_problem(N, C);
        double t_product = time_product(p.K.data(), C, N);
        double rate = 8.0 * N * static_cast<double>(N) / t_product;
        if (!train) {
            std::printf("%6d %4d | %9.3f %7.1f %6.0f%% |\n", N, C, t_product * 1e3,
                        rate / 1e9, 100.0 * rate / bandwidth);
            continue;
        }
        TrainResult t = time_training(p);
        double rows = time_row_sums(p.K.data(), N, 1);
        double rows_team = time_row_sums(p.K.data(), N, threads);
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
void print_single_thread(int N, const std::vector<int>& classes, long mib, int threads)
{
    bli_thread_set_num_threads(1);
    double bandwidth = read_bandwidth(mib, 1);
    std::printf("\none product on one thread, N = %d (read bandwidth %.1f GB/s)\n", N,
                bandwidth / 1e9);
    std::printf("%6s %4s | %9s %7s %7s\n", "N", "C", "prod ms", "GB/s", "of bw");
    for (int C : classes) {
        GramProblem p = make_gram_problem(N, C);
        double t = time_product(p.K.data(), C, N);
        double rate = 8.0 * N * static_cast<double>(N) / t;
        std::printf("%6d %4d | %9.3f %7.1f %6.0f%%\n", N, C, t * 1e3, rate / 1e9,
                    100.0 * rate / bandwidth);
        std::fflush(stdout);
    }
    bli_thread_set_num_threads(threads);
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parse_options(argc, argv, &o)) {
        std::fprintf(stderr, "usage: vemo_bench [--products-only] [--threads T] [--sizes N,N,...] "
                             "[--classes C,C,...] [--buffer-mib MIB] [--ways JC,IC,JR]\n");
        return 2;
    }
    int threads = o.threads > 0 ? o.threads : blas_threads_wanted();
    bli_thread_set_num_threads(threads);
    if (o.ways.size() == 3) {
        bli_thread_set_ways(o.ways[0], 1, o.ways[1], o.ways[2], 1);
        threads = o.ways[0] * o.ways[1] * o.ways[2];
    }
    omp_set_num_threads(threads);
    print_machine(threads);

    double bandwidth = read_bandwidth(o.buffer_mib, threads);
    std::printf("read bandwidth (%d threads, %ld MiB buffer, median of 9): %.1f GB/s\n\n",
                threads, o.buffer_mib, bandwidth / 1e9);

    std::printf("one product alpha*K (median) and whole training calls\n");
    std::printf("%6s %4s | %9s %7s %7s | %9s %6s %9s %9s | %7s %8s\n", "N", "C",
                "prod ms", "GB/s", "of bw", "train s", "K-prod", "t/(n*tp)", "outside",
                "rows1 ms", "rowsT ms");
    for (int N : o.sizes)
        print_rows(N, o.classes, bandwidth, o.train, threads);
    if (threads > 1)
        print_single_thread(o.sizes.back(), o.classes, o.buffer_mib, threads);
    return 0;
}
