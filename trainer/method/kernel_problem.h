// The full kernel model as a problem of the converging method
// (newton.h): the objective J(alpha) of libvemo.h in the metric
// <A, B>_K = tr(A K B^T), whose directions are C x N with images X K.
// Its products are all with K: the images of the gradient and of H(D), and
// the scores alpha K of a warm start or a rescoring; each is left pending
// as A (C x N) into AK. minimise (converging.cpp) runs newton_minimise on
// it; the lockstep folds (folds.cpp) run one per fold, their pending
// products made as one stacked product.
#ifndef VEMO_KERNEL_PROBLEM_H
#define VEMO_KERNEL_PROBLEM_H

#include "allocate.h"
#include "avx512_product.h"
#include "kernel_set.h"
#include "libvemo.h"
#include "newton.h"
#include "landmark_preconditioner.h"
#include "objective.h"
#include "training.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace vemo {

// The full model's problem: the current point alpha (the trainer's), its
// scores F = alpha K, probabilities P; a trial point AT, FT, PT beside it;
// and the set-up's Y, q and g. Owns every array but alpha.
class Ckernel_problem : public Cnewton_problem {
public:
    Clibvemo& t;
    Cgram gram;
    const int* labels;
    int C, N;
    double g = 0.0;      // the largest absolute row sum of K
    double* F = nullptr;
    double* P = nullptr;
    double* AT = nullptr;
    double* FT = nullptr;
    double* PT = nullptr;
    double* Y = nullptr;
    double* q = nullptr;      // C
    double* q_asked = nullptr;  // C: q of the asked lambda (regularise)
    double* r = nullptr;      // N
    double* sigma = nullptr;  // N
    double* At = nullptr;     // the products' scratch
    // The preconditioner (algorithm.md, section 3.5), when
    // build_preconditioner made one: the landmarks and the coupled system
    // of the point it was last factorised at; the passes of the solve
    // under way and of the first solve after that factorisation.
    Cnystrom ny;
    Cnystrom_system sys;
    int factorisations = 0;
    int passes = 0;
    int fresh_passes = -1;
    bool just_factored = false;
    bool dropped = false;  // a stalled solve: the method goes on without it
    bool scaled = false;   // q_asked holds the asked q (regularise)
    // The pending product: A K into AK.
    const double* wait_A = nullptr;
    double* wait_AK = nullptr;

    Ckernel_problem(Clibvemo& t, const double* K, const int* labels)
        : Cnewton_problem(t.nclass * t.ndata, t.nclass * t.ndata), t(t),
          gram{K, t.ndata, t.team, &t.products, nullptr}, labels(labels), C(t.nclass), N(t.ndata)
    {
        gram.own = true;
    }

    bool allocate()
    {
        double** matrices[] = {&F, &P, &AT, &FT, &PT, &Y, &At};
        bool ok = true;
        for (double** a : matrices)
            ok = (*a = Clibvemo::malloc_double(C * N)) != nullptr && ok;
        q = Clibvemo::malloc_double(C);
        q_asked = Clibvemo::malloc_double(C);
        r = Clibvemo::malloc_double(N);
        sigma = Clibvemo::malloc_double(N);
        gram.At = At;
        // The half read's partial sums (avx512_product.h), for a K its
        // caller found exactly symmetric.
        if (gram.K != nullptr && t.symmetric_K && kernel_set_own_products() &&
            avx512_half_read(C, N)) {
            gram.partials = static_cast<double*>(vemo_allocate(
                static_cast<std::size_t>(avx512_partials(C, N)) * sizeof(double)));
            ok = gram.partials != nullptr && ok;
        }
        return ok && q != nullptr && q_asked != nullptr && r != nullptr && sigma != nullptr;
    }

    void release()
    {
        void* buffers[] = {F, P, AT, FT, PT, Y, q, q_asked, r, sigma, At, gram.partials};
        vemo::release(buffers, sizeof(buffers) / sizeof(buffers[0]));
        sys.release();
        ny.release();
    }

    // The landmarks, when the Newton systems need them: when the
    // curvature bound w_max / 4 times K's largest diagonal entry exceeds
    // 4 q_min (q_min the least q_c; none when some q_c is 0, no gap to
    // reach). Up to kFullRank times that, only a K that its first
    // min(2 sqrt(N), landmark_cap) pivots exhaust (the largest diagonal
    // entry left at most 1e-10 of the first) keeps them: there the solves
    // are short without it, and the rebuilds would cost more than the
    // passes they save (measured: BENCHMARKS.md). Beyond it every K gets
    // landmark_cap landmarks, fewer when they exhaust it, unless the cap
    // is below kFewest (many classes: the storage leaves too few landmarks
    // to see K, and they cost more than they save). False when memory ran
    // out.
    static constexpr double kFullRank = 1e4;
    static constexpr int kFewest = 16;
    bool build_preconditioner()
    {
        // K, or with a source the part of a larger K that is this K.
        const double* K = gram.source != nullptr ? gram.source->whole : gram.K;
        const int ld = gram.source != nullptr ? gram.source->ld : N;
        const int* points = gram.source != nullptr ? gram.source->points : nullptr;
        double q_min = INFINITY, w_max = 0.0, top = 0.0;
        for (int c = 0; c < C; c++)
            q_min = std::fmin(q_min, q[c]);
        for (int j = 0; j < N; j++) {
            const long long i = points != nullptr ? points[j] : j;
            w_max = std::fmax(w_max, t.weight[j]);
            top = std::fmax(top, K[i + i * ld]);
        }
        const double curvature = 0.25 * w_max * top;
        if (!(q_min > 0.0) || !(curvature > 4.0 * q_min))
            return true;
        int m_max = landmark_cap(C, N);
        const bool low_rank_only = !(curvature > kFullRank * 4.0 * q_min) || m_max < kFewest;
        if (low_rank_only)
            m_max = std::min(m_max, static_cast<int>(2.0 * std::sqrt(static_cast<double>(N))));
        if (!ny.build(t.team, K, ld, points, N, 1e-10 * top, m_max))
            return false;
        if (low_rank_only && !(ny.eps <= 1e-10 * top))
            ny.release();
        if (ny.m == 0)
            return true;
        return sys.allocate(C, ny);
    }

    // The most landmarks: 8 sqrt(N / C) (by measurement: BENCHMARKS.md),
    // and no more than keep the preconditioner's storage (the factor and
    // K's columns, 2 N m; the coupled system, (C m)^2; the rebuild's and
    // the factorisation's scratch) within K's N^2 entries.
    static int landmark_cap(int C, int N)
    {
        int m = std::min(static_cast<int>(8.0 * std::sqrt(static_cast<double>(N) / C)), N);
        const long long budget = 8LL * N * N;
        while (m > 0 && preconditioner_bytes(C, N, m) > budget)
            m--;
        return m;
    }

    // The bytes of the preconditioner on m landmarks.
    static long long preconditioner_bytes(int C, int N, int m)
    {
        return 8 * (2LL * N * m + static_cast<long long>(m) * m) + 4LL * m +
               Cnystrom_system::bytes_for(C, N, m);
    }

    // A rebuild's cost in products with K: its flops, C^2 N m^2 for the
    // system and (C m)^3 / 3 for its factorisation, over kRebuildFlops
    // flops for each of the C N^2 multiply-adds of a product (dense
    // compute-bound work against a bandwidth-bound product: measured,
    // BENCHMARKS.md).
    static constexpr double kRebuildFlops = 20.0;
    double rebuild_products() const
    {
        const double Cm = static_cast<double>(C) * ny.m;
        return (Cm * Cm * N + Cm * Cm * Cm / 3.0) / (kRebuildFlops * C * static_cast<double>(N) * N);
    }

    // Whether to factorise again at this point: when there is no factor,
    // or when the last solve took more passes beyond those of the first
    // solve after the factorisation than a rebuild costs. Counts only, so
    // that the choice, and the result, is the same on every run.
    bool refactor()
    {
        if (!sys.factored)
            return true;
        if (just_factored) {
            fresh_passes = passes;
            just_factored = false;
        }
        return passes - fresh_passes > rebuild_products();
    }

    // The product A K into AK, pending: true.
    bool wait(const double* A, double* AK)
    {
        wait_A = A;
        wait_AK = AK;
        return true;
    }

    void product() override
    {
        times_K(gram, wait_A, wait_AK, C);
    }

    // The start: alpha as the caller filled it, whose scores alpha K are
    // then made, or 0 (no product).
    bool start() override
    {
        if (t.warm_start)
            return wait(t.alpha, F);
        for (int i = 0; i < C * N; i++)
            t.alpha[i] = F[i] = 0.0;
        return false;
    }

    // The probabilities from F and the objective.
    double objective() override
    {
        for (int i = 0; i < C * N; i++)
            P[i] = F[i];
        return softmax_objective(P, t.alpha, q, labels, t.weight, C, N);
    }

    // B, and its image unless B is zero.
    bool gradient(double* B, double* BK) override
    {
        gradient(B);
        if (!all_zero(B, C * N))
            return wait(B, BK);
        for (int i = 0; i < C * N; i++)
            BK[i] = 0.0;
        return false;
    }

    // With the preconditioner, its coupled system at this point too
    // (unless the last factor still serves: refactor).
    void gradient(double* B)
    {
        metric_gradient(P, Y, t.weight, q, t.alpha, B, C, N);
        if (ny.m == 0 || dropped)
            return;
        if (refactor()) {
            factorisations++;
            nystrom_update(t.team, ny, P, t.weight, q, sys);
            just_factored = true;
        }
        passes = 0;
        if (t.record != nullptr) {
            t.record->landmarks = ny.m;
            t.record->preconditioner_bytes = preconditioner_bytes(C, N, ny.m);
            t.record->factorisations = factorisations;
        }
    }

    // The gap's own measure (algorithm.md, section 3.2): sum_c (1 / (2
    // q_c)) R_c K R_c^T, or the plain <R, R>_K when some q_c is 0.
    double measure(const double* R, const double* RK) override
    {
        double sum = 0.0;
        for (int c = 0; c < C; c++) {
            if (!(q[c] > 0.0))
                return dot(R, RK, C, N);
            sum += row_dot(R, RK, c, C, N) / (2.0 * q[c]);
        }
        return sum;
    }

    bool image(const double* A, double* AK) override
    {
        return wait(A, AK);
    }

    double gap(const double* B, const double* BK) override
    {
        return gap_from(B, BK, q, g, C, N);
    }

    double inner(const double* A, const double*, const double* ZK) override
    {
        return dot(A, ZK, C, N);
    }

    double rounding(const double* A) override
    {
        return metric_rounding_all(A, g, C, N);
    }

    // H(D) = Psi(D K) + Q D, from D K.
    bool hessian(const double* D, const double* DK, double* HD) override
    {
        curvature(P, DK, t.weight, sigma, HD, C, N);
        for (int j = 0; j < N; j++)
            for (int c = 0; c < C; c++) {
                int i = c + j * C;
                HD[i] = HD[i] + q[c] * D[i];
            }
        return false;
    }

    bool precondition(const double* R, const double* RK, double* Z, double* ZK) override
    {
        if (ny.m == 0 || dropped || !sys.factored)
            return false;
        passes++;
        nystrom_apply(t.team, ny, sys, R, RK, Z, ZK);
        return true;
    }

    // A step that stalled with the preconditioner: the method goes on
    // without it.
    bool drop_preconditioner() override
    {
        if (ny.m == 0 || dropped || !sys.factored)
            return false;
        dropped = true;
        if (t.record != nullptr)
            t.record->preconditioner_dropped = true;
        return true;
    }

    // The objective at alpha - step X, whose scores are F - step X K.
    double trial(double step, const double* X, const double* XK) override
    {
        const int n = C * N;
        for (int i = 0; i < n; i++) {
            AT[i] = t.alpha[i] - step * X[i];
            FT[i] = F[i] - step * XK[i];
            PT[i] = FT[i];
        }
        return softmax_objective(PT, AT, q, labels, t.weight, C, N);
    }

    void accept() override
    {
        for (int i = 0; i < C * N; i++)
            t.alpha[i] = AT[i];
        std::swap(F, FT);
        std::swap(P, PT);
    }

    // q_c = scale times the asked q_c (the set-up's, kept at the first
    // call). The preconditioner's system holds Q: it is factorised again.
    bool regularise(double scale) override
    {
        sys.factored = false;
        if (!scaled) {
            for (int c = 0; c < C; c++)
                q_asked[c] = q[c];
            scaled = true;
        }
        for (int c = 0; c < C; c++)
            q[c] = scale == 1.0 ? q_asked[c] : scale * q_asked[c];
        return true;
    }

    // F = alpha K made again.
    bool rescore() override
    {
        return wait(t.alpha, F);
    }
};

} // namespace vemo

#endif
