#include "train_report.h"

#include "host_arrays.h"
#include "kernel_set.h"
#include "train_status.h"

#include <cstddef>

namespace {

// A 1 x n row of doubles holding the n values (counts, or flags as 0 and
// 1), or null when the host could not create it.
template <typename T>
mxArray* row_of(int n, const T* values)
{
    mxArray* a = mxCreateDoubleMatrix(1, static_cast<std::size_t>(n), mxREAL);
    if (a == nullptr)
        return nullptr;
    double* out = mxGetPr(a);
    for (int k = 0; k < n; k++)
        out[k] = static_cast<double>(values[k]);
    return a;
}

// An L x F matrix of one field of the folds' results (fold f of lambda l
// at result[f + l F]), or null.
template <typename Field>
mxArray* fold_row(const Cfold_result* result, int F, int L, Field field)
{
    mxArray* a = mxCreateDoubleMatrix(static_cast<std::size_t>(L), static_cast<std::size_t>(F), mxREAL);
    if (a == nullptr)
        return nullptr;
    for (int l = 0; l < L; l++)
        for (int f = 0; f < F; f++)
            mxGetPr(a)[l + static_cast<std::size_t>(f) * L] =
                static_cast<double>(field(result[f + static_cast<std::size_t>(l) * F]));
    return a;
}

// An L x F cell array of the folds' status words, or null.
mxArray* fold_statuses(const Cfold_result* result, int F, int L)
{
    mxArray* a = mxCreateCellMatrix(static_cast<std::size_t>(L), static_cast<std::size_t>(F));
    if (a == nullptr)
        return nullptr;
    for (int l = 0; l < L; l++)
        for (int f = 0; f < F; f++) {
            mxArray* word = mxCreateString(status_word(result[f + static_cast<std::size_t>(l) * F].status));
            if (word == nullptr) {
                mxDestroyArray(a);
                return nullptr;
            }
            mxSetCell(a, l + static_cast<std::size_t>(f) * L, word);
        }
    return a;
}

} // namespace

mxArray* folds_info_struct(const Cfold_result* result, int F, mxArray* heldout, const char* message,
                           const char* identifier, int L, const char* const* extra_names,
                           mxArray* const* extra_values, int extra)
{
    const char* names[] = {"objective", "gap", "status", "iterations", "products", "heldout",
                           "method", "kernels", "message", "identifier", "continuation"};
    mxArray* values[] = {fold_row(result, F, L, [](const Cfold_result& r) { return r.objective; }),
                         fold_row(result, F, L, [](const Cfold_result& r) { return r.gap; }),
                         fold_statuses(result, F, L),
                         fold_row(result, F, L, [](const Cfold_result& r) { return r.iterations; }),
                         fold_row(result, F, L, [](const Cfold_result& r) { return r.products; }),
                         heldout,
                         mxCreateString("converge"),
                         mxCreateString(kernel_set_name()),
                         mxCreateString(message),
                         mxCreateString(identifier),
                         fold_row(result, F, L, [](const Cfold_result& r) { return r.continuation; })};
    const int common = sizeof(names) / sizeof(names[0]);
    const char* all_names[common + 4];
    mxArray* all_values[common + 4];
    for (int k = 0; k < common; k++) {
        all_names[k] = names[k];
        all_values[k] = values[k];
    }
    for (int k = 0; k < extra && k < 4; k++) {
        all_names[common + k] = extra_names[k];
        all_values[common + k] = extra_values[k];
    }
    return struct_of(all_names, all_values, common + (extra < 4 ? extra : 4));
}

mxArray* info_struct(const Ctrain_record& rec, const Result& res, Clibvemo::Method method,
                     const char* message, const char* identifier, const char* const* extra_names,
                     mxArray* const* extra_values, int extra)
{
    const int S = rec.steps;
    mxArray* objective = mxCreateDoubleMatrix(1, static_cast<std::size_t>(S) + 1, mxREAL);
    if (objective != nullptr) {
        mxGetPr(objective)[0] = rec.gradient_objective;
        for (int k = 0; k < S; k++)
            mxGetPr(objective)[k + 1] = rec.objective[k];
    }
    const char* names[] = {"objective", "cg_passes", "cg_capped", "halvings", "status", "gap",
                           "iterations", "products", "method", "kernels", "message", "identifier",
                           "continuation"};
    mxArray* values[] = {objective,
                         row_of(S, rec.cg_passes),
                         row_of(S, rec.cg_capped),
                         row_of(S, rec.halvings),
                         mxCreateString(status_word(res.status)),
                         scalar_of(res.gap),
                         scalar_of(res.iterations),
                         scalar_of(static_cast<double>(res.products)),
                         mxCreateString(method == Clibvemo::converging ? "converge" : "schedule"),
                         mxCreateString(kernel_set_name()),
                         mxCreateString(message),
                         mxCreateString(identifier),
                         scalar_of(rec.continuation)};
    const int common = sizeof(names) / sizeof(names[0]);
    const char* all_names[common + 4];
    mxArray* all_values[common + 4];
    if (extra > 4)
        extra = 4;
    for (int f = 0; f < common; f++) {
        all_names[f] = names[f];
        all_values[f] = values[f];
    }
    for (int f = 0; f < extra; f++) {
        all_names[common + f] = extra_names[f];
        all_values[common + f] = extra_values[f];
    }
    return struct_of(all_names, all_values, common + extra);
}


mxArray* converging_info(const Ctrain_record& rec, const Result& res, const char* message,
                         const char* identifier, Clibvemo::Method method)
{
    if (method != Clibvemo::converging)
        return info_struct(rec, res, method, message, identifier);
    const char* names[] = {"landmarks", "bytes", "factorisations", "dropped"};
    mxArray* values[] = {scalar_of(rec.landmarks), scalar_of(static_cast<double>(rec.preconditioner_bytes)),
                         scalar_of(rec.factorisations), scalar_of(rec.preconditioner_dropped ? 1.0 : 0.0)};
    const char* extra_names[] = {"preconditioner"};
    mxArray* extra_values[] = {struct_of(names, values, 4)};
    if (extra_values[0] == nullptr)
        return nullptr;
    return info_struct(rec, res, method, message, identifier, extra_names, extra_values, 1);
}
