// A call of vemo_train once its inputs have passed the checks, and what its
// training leaves for the answer. vemo_train.cpp reads the call and answers
// it; each model's training (on a Gram matrix here, on centres in
// train_centres.cpp) fills a Ctraining.
#ifndef VEMO_TRAIN_REQUEST_H
#define VEMO_TRAIN_REQUEST_H

#include "mexapi.h"
#include "report.h"
#include "train_options.h"
#include "train_report.h"
#include "train_settings.h"

#include "folds.h"
#include "libvemo.h"

// Everything a call needs once its inputs have passed the checks.
struct Request {
    const double* K;           // host data, N x N (on centres: the N x d points)
    bool K_symmetric;          // then K is trained on as given (set by the training)
    int N;
    const double* label_values;
    int C;
    Train_settings settings;   // inputs 3 and 4, and those of input 6
    const double* weights;     // host data (N values), or null for 1/N; with
                               // options.Folds N x nweight, a column a setting
    int nweight;               // the columns of weights, 1 but with Folds
    bool weights_ignored;      // a weight vector of the wrong size was given
    bool want_info;            // a second output was asked for
    Train_options options;     // the rest of input 6
    // A model on centres (options.Centers): input 1 is the N x d points.
    int d;
    const double* Z;           // host data, m x d, or null
    int m;
};

// How a call ended.
enum class Outcome { trained, refused, interrupted };

// What a training gave, kept until the call has answered: the trainer's
// results and what the report is made of.
struct Ctraining {
    bool ok;                   // a model was given
    Result res;                // the trainer's results (status, gap, ...)
    Ctrain_record record;      // one problem's record
    Cfold_result* result;      // with folds: one entry a problem, or null (owned)
    bool stored;               // on centres: K_mn was stored
    double jitter;             // on centres: added to the centres' kernel

    Ctraining();
    ~Ctraining();
    Ctraining(const Ctraining&) = delete;
    Ctraining& operator=(const Ctraining&) = delete;
};

// The results of trainer after a training; out_of_memory when its
// buffers could not all be had (allocated false).
Result result_of(const Clibvemo& trainer, bool allocated);

// The trainings on centres (train_centres.cpp). One problem: alpha C x m.
// Folds: alpha C x m x F (x L along options.LambdaPath), heldout C x N (x L).
void train_on_centres(const Request& r, mxArray* alpha, Ctraining& t);
void train_centre_folds(const Request& r, mxArray* alpha, mxArray* heldout, Ctraining& t);

// The refusal of a training on centres that gave no model.
void report_centres_no_model(const Request& r, Clibvemo::Status status, Reporter& rep);

#endif
