#include "digits_problem.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kPixels = 64;

// One CSV line of 64 pixels and the digit; false if it is not one.
bool parse_row(const char* line, std::vector<double>* row)
{
    row->clear();
    const char* p = line;
    while (*p != '\0' && *p != '\n' && *p != '\r') {
        char* end = nullptr;
        double v = std::strtod(p, &end);
        if (end == p)
            return false;
        row->push_back(v);
        p = end;
        if (*p == ',')
            p++;
    }
    return row->size() == kPixels + 1;
}

// The shell's single-quoted form of s.
std::string quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

} // namespace

bool read_digits_split(const std::string& path, DigitsSplit* out, std::string* error)
{
    FILE* in = popen(("gzip -dc " + quoted(path) + " 2>/dev/null").c_str(), "r");
    if (in == nullptr) {
        *error = "cannot run gzip on " + path;
        return false;
    }
    std::vector<std::vector<double>> rows;
    std::vector<double> row;
    char line[4096];
    while (std::fgets(line, sizeof line, in) != nullptr)
        if (parse_row(line, &row))
            rows.push_back(row);
    const int status = pclose(in);
    if (status != 0 || rows.empty()) {
        *error = "no digits read from " + path;
        return false;
    }

    // Every third image of each class, in file order, is a test image.
    const int M = static_cast<int>(rows.size());
    std::vector<int> seen(10, 0);
    std::vector<int> train;
    for (int i = 0; i < M; i++) {
        const int digit = static_cast<int>(rows[i][kPixels]);
        if (digit < 0 || digit > 9) {
            *error = "a digit outside 0..9 in " + path;
            return false;
        }
        if (++seen[digit] % 3 != 0)
            train.push_back(i);
    }
    const int N = static_cast<int>(train.size());
    std::vector<double> mean(kPixels, 0.0), sd(kPixels, 0.0);
    for (int k = 0; k < kPixels; k++) {
        for (int i : train)
            mean[k] += rows[i][k];
        mean[k] /= N;
        for (int i : train)
            sd[k] += (rows[i][k] - mean[k]) * (rows[i][k] - mean[k]);
        sd[k] = std::sqrt(sd[k] / (N - 1));
        if (sd[k] == 0.0)
            sd[k] = 1.0;
    }
    out->N = N;
    out->d = kPixels;
    out->Z.assign(static_cast<std::size_t>(N) * kPixels, 0.0);
    out->labels.assign(N, 0);
    for (int j = 0; j < N; j++) {
        for (int k = 0; k < kPixels; k++)
            out->Z[static_cast<std::size_t>(j) * kPixels + k] = (rows[train[j]][k] - mean[k]) / sd[k];
        out->labels[j] = static_cast<int>(rows[train[j]][kPixels]) + 1;
    }
    return true;
}

namespace {

// K(i, j) = f(z_i, z_j) for i <= j, mirrored.
template <typename F>
std::vector<double> gram(const DigitsSplit& s, F f)
{
    const int N = s.N;
    std::vector<double> K(static_cast<std::size_t>(N) * N);
    for (int j = 0; j < N; j++)
        for (int i = 0; i <= j; i++) {
            const double v = f(&s.Z[static_cast<std::size_t>(i) * s.d],
                               &s.Z[static_cast<std::size_t>(j) * s.d], s.d);
            K[i + static_cast<std::size_t>(j) * N] = v;
            K[j + static_cast<std::size_t>(i) * N] = v;
        }
    return K;
}

} // namespace

std::vector<double> digits_linear_gram(const DigitsSplit& s)
{
    return gram(s, [](const double* x, const double* z, int d) {
        double v = 0.0;
        for (int k = 0; k < d; k++)
            v += x[k] * z[k];
        return v + 1.0;
    });
}

std::vector<double> digits_rbf_gram(const DigitsSplit& s)
{
    return gram(s, [](const double* x, const double* z, int d) {
        double v = 0.0;
        for (int k = 0; k < d; k++)
            v += (x[k] - z[k]) * (x[k] - z[k]);
        return std::exp(-v / 64.0);
    });
}
