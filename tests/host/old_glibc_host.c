/*
 * A host in plain C that loads the two modules of one flavour and trains
 * and predicts with them, for running the release's modules on another
 * system (an older glibc) than the one they were built on;
 * tests/host/old_glibc_check.sh builds and runs it inside a Debian 11 root,
 * whose glibc is 2.31.
 *
 *   old_glibc_host <host library folder> <module folder> .mexa64|.mex
 *
 * For .mexa64 the host folder holds the MATLAB-shaped stand-ins libmx.so
 * and libmex.so, loaded RTLD_LOCAL; for .mex it holds the Octave-shaped
 * stand-in libvemo_standin.so, loaded RTLD_GLOBAL as Octave's own API is.
 * Each module is opened RTLD_NOW | RTLD_LOCAL. vemo_train trains on a small
 * problem, vemo_predict gives the probabilities of the training points, and
 * both results are printed as hexadecimal floating point, so that two
 * systems' outputs can be compared bit for bit.
 */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct mxArray_tag mxArray;
typedef void (*Entry)(int, mxArray**, int, const mxArray**);

static void* must_open(const char* path, int flags)
{
    void* h = dlopen(path, flags);
    if (h == NULL) {
        fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        exit(1);
    }
    return h;
}

static void* must_find(void* h, const char* name)
{
    void* f = dlsym(h, name);
    if (f == NULL) {
        fprintf(stderr, "%s not found\n", name);
        exit(1);
    }
    return f;
}

static mxArray* (*create)(size_t, size_t, int);
static double* (*data)(const mxArray*);
static size_t (*rows)(const mxArray*);
static size_t (*columns)(const mxArray*);

/* Calls module <folder>/<name><suffix> with two inputs; prints and
 * answers its first output, which must be rows x cols. */
static mxArray* call(const char* folder, const char* name, const char* suffix,
                     mxArray* a, mxArray* b, size_t m, size_t n)
{
    char path[4096];
    snprintf(path, sizeof path, "%s/%s%s", folder, name, suffix);
    void* module = must_open(path, RTLD_NOW | RTLD_LOCAL);
    Entry entry = (Entry)must_find(module, "mexFunction");
    const char* (*version)(void) = (const char* (*)(void))must_find(module, "mexVersion");
    const mxArray* in[2] = {a, b};
    mxArray* out[1] = {NULL};
    entry(1, out, 2, in);
    if (out[0] == NULL || rows(out[0]) != m || columns(out[0]) != n) {
        fprintf(stderr, "%s%s: no %zu x %zu result\n", name, suffix, m, n);
        exit(1);
    }
    printf("%s%s (%s):\n", name, suffix, version());
    for (size_t i = 0; i < m * n; i++)
        printf("%a\n", data(out[0])[i]);
    return out[0];
}

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: old_glibc_host <host library folder> <module folder> .mexa64|.mex\n");
        return 2;
    }
    char path[4096];
    const int matlab = strcmp(argv[3], ".mexa64") == 0;
    void* api;
    if (matlab) {
        snprintf(path, sizeof path, "%s/libmx.so", argv[1]);
        api = must_open(path, RTLD_NOW | RTLD_LOCAL);
        snprintf(path, sizeof path, "%s/libmex.so", argv[1]);
        must_open(path, RTLD_NOW | RTLD_LOCAL);
    } else {
        snprintf(path, sizeof path, "%s/libvemo_standin.so", argv[1]);
        api = must_open(path, RTLD_NOW | RTLD_GLOBAL);
    }
    create = (mxArray* (*)(size_t, size_t, int))must_find(
        api, matlab ? "mxCreateDoubleMatrix_730" : "mxCreateDoubleMatrix");
    data = (double* (*)(const mxArray*))must_find(api, "mxGetPr");
    rows = (size_t (*)(const mxArray*))must_find(api, "mxGetM");
    columns = (size_t (*)(const mxArray*))must_find(api, "mxGetN");

    /* 24 points on a line in 3 classes, polynomial kernel (1 + x y)^2 / 16. */
    enum { N = 24, C = 3 };
    mxArray* K = create(N, N, 0);
    mxArray* labels = create(N, 1, 0);
    for (int i = 0; i < N; i++) {
        const double xi = (i % C) + 0.05 * i;
        data(labels)[i] = (double)(i % C + 1);
        for (int j = 0; j < N; j++) {
            const double xj = (j % C) + 0.05 * j;
            data(K)[i + j * N] = (1.0 + xi * xj) * (1.0 + xi * xj) / 16.0;
        }
    }
    mxArray* alpha = call(argv[2], "vemo_train", argv[3], K, labels, C, N);
    call(argv[2], "vemo_predict", argv[3], alpha, K, C, N);
    return 0;
}
