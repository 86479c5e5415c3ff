function model = vemo_raw_model(model, kernel, sigma, X, center, scale)
%VEMO_RAW_MODEL A model of raw points: what VEMO_CLASSIFY needs beside it.
%   MODEL = VEMO_RAW_MODEL(MODEL, KERNEL, SIGMA, X, CENTER, SCALE) keeps in
%   the model of VEMO_TRAIN_MODEL the kernel kind and width its Gram matrix
%   was built with, the (standardised) training points X and the
%   statistics CENTER and SCALE of the standardisation (empty without one),
%   so that VEMO_CLASSIFY builds the kernel values of new points itself.
model.kernel = kernel;
model.sigma = sigma;
model.points = X;
model.center = center;
model.scale = scale;
end
