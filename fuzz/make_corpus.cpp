// Writes the seed corpus of the fuzz target: one file per call shape worth
// starting from (valid training runs of each input count, every array class
// in every input slot, the special values, the size edges, the options of
// the sixth input and quiet mode, the settings query).
//
//   make_corpus <directory>
#include "encoding.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using namespace fuzz_encoding;

namespace {

using Seed = std::vector<std::uint8_t>;

// The index of a name in one of the tables of encoding.h.
template <int n>
int index_of(const char* const (&table)[n], const std::string& name)
{
    // The comparison is exact, letter case included, so "Method", "method" and "QUIET" each need
    // an entry of their own in the table.
    for (int i = 0; i < n; i++)
        if (name == table[i])
            return i;
    // A missing name does not stop the run: the seed is still written, with the first table entry
    // in place of the name, and this message is the only sign of it.
    std::fprintf(stderr, "make_corpus: %s is not in the table\n", name.c_str());
    return 0;
}

// One field of an options struct: its name and the bytes of its value.
struct Field {
    // Becomes a table index when the field is written, so it must be spelled as in kOptionNames.
    std::string name;
    // Starts with the value kind; what follows depends on that kind. Call::options copies these
    // bytes unchanged.
    std::vector<int> value;
};

Field scalar_field(const std::string& name, int code) { return {name, {kValueScalar, code}}; }
Field logical_field(const std::string& name, bool v) { return {name, {kValueLogical, v ? 1 : 0}}; }
Field text_field(const std::string& name, const std::string& text)
{
    // Stores the position of the text in kTexts, not its characters, so a text outside that table
    // cannot be expressed here.
    return {name, {kValueText, index_of(kTexts, text)}};
}
// rows x N values of one code.
Field matrix_field(const std::string& name, int rows, int N, int code)
{
    // The row count is stored less one and N is not stored at all: 3 rows with N = 6 give the
    // kind, the byte 2 and then 18 code bytes.
    Field f{name, {kValueMatrix, rows - 1}};
    for (int i = 0; i < rows * N; i++)
        f.value.push_back(code);
    return f;
}

// Builds the bytes of one seed. The constructor puts down two header bytes, the input count and N,
// and each further method appends the record of one input. The order of the chained calls is
// therefore the order of the inputs. Nothing checks that the number of records agrees with nrhs;
// the caller has to keep them in step.
struct Call {
    // The input count sits in the low three bits and the info flag in bit 3, so nrhs must stay
    // below 8: 6 inputs with info give 14, 7 give 15.
    Seed bytes;
    // nrhs inputs; two outputs ([alpha, info]) when info is set.
    Call(int nrhs, int N, bool info = false)
        : bytes{static_cast<std::uint8_t>(nrhs | (info ? 8 : 0)), static_cast<std::uint8_t>(N)}
    {
    }
    // Each int is cut to its low eight bits. The returned reference is what lets the record
    // methods be chained.
    Call& add(std::initializer_list<int> b)
    {
        for (int x : b)
            bytes.push_back(static_cast<std::uint8_t>(x));
        return *this;
    }
    Call& kernel(int width) { return add({kKernelGram, width}); }
    Call& gram(int kind, int N, int code)
    {
        // Each element takes two bytes, a value code and a small number from 0 to 4. Only elements
        // 0, 3, 6 and so on get the code under test and the others kSmallInt, so for N = 6 it
        // appears in 12 of 36 elements.
        add({kind});
        for (int i = 0; i < N * N; i++)
            add({i % 3 == 0 ? code : kSmallInt, i % 5});
        return *this;
    }
    Call& labels(int N, int spread, bool fractions = false)
    {
        // One byte per label: the class j % spread, with the top bit set on odd j when fractions
        // is true. N = 6 and spread 4 with fractions give 0, 0x81, 2, 0x83, 0, 0x81. spread must
        // not be zero unless N is.
        add({kLabels});
        for (int j = 0; j < N; j++)
            add({(j % spread) | (fractions && j % 2 ? 0x80 : 0)});
        return *this;
    }
    Call& scalar(int code) { return add({kScalar, code}); }
    Call& weights(int N, bool row, int code = kFraction)
    {
        // The orientation byte comes first, then a pair per weight: the code and 3 + j, so that
        // weights of one code still differ in their second byte (3 to 8 for N = 6).
        add({kWeights, row ? 1 : 0});
        for (int j = 0; j < N; j++)
            add({code, 3 + j});
        return *this;
    }
    Call& text(const std::string& t) { return add({kText, index_of(kTexts, t)}); }
    Call& options(const std::vector<Field>& fields)
    {
        // The field count comes first, then for each field its name index and its value bytes, in
        // the order given. Repeated names are kept.
        add({kOptions, static_cast<int>(fields.size())});
        for (const Field& f : fields) {
            add({index_of(kOptionNames, f.name)});
            for (int b : f.value)
                add({b});
        }
        return *this;
    }
    // A free-form array; its data bytes follow from `fill` (a value code for
    // doubles, a raw byte for the rest).
    Call& array(int cls, int flags, std::initializer_list<int> dims, int fill)
    {
        // The number of dimensions is stored less two, so a matrix writes 0 and a 3 x 3 x 2 array
        // writes 1. At least two dimensions are needed.
        add({kFreeForm, cls, flags, static_cast<int>(dims.size()) - 2});
        int count = 1;
        for (int d : dims) {
            add({d});
            count *= d;
        }
        // Eight fill bytes per element whatever the class: 2 x 2 gives 32 bytes, and a zero
        // dimension gives none.
        for (int i = 0; i < count * 8; i++)
            add({fill});
        return *this;
    }
};

void write(const std::string& dir, const std::string& name, const Call& call)
{
    // The directory must already exist, since fopen does not create it. An existing seed of the
    // same name is overwritten.
    std::string path = dir + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        // A seed that cannot be opened is reported and skipped, and the remaining ones are still
        // tried.
        std::perror(path.c_str());
        return;
    }
    std::fwrite(call.bytes.data(), 1, call.bytes.size(), f);
    std::fclose(f);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_corpus <directory>\n");
        return 2;
    }
    const std::string dir = argv[1];
    // The size used by most seeds. Free-form arrays carry their own dimensions and need not agree
    // with it.
    const int N = 6;

    // Input counts around the edges.
    write(dir, "no-inputs", Call(0, N));
    write(dir, "one-input", Call(1, N).kernel(4));
    write(dir, "six-inputs", Call(6, N).kernel(4).labels(N, 3).scalar(kOne).scalar(kSmallInt)
                                 .weights(N, false).scalar(kNaN));

    // Training runs.
    write(dir, "train-kernel", Call(2, N).kernel(4).labels(N, 3));
    write(dir, "train-unsymmetric", Call(2, N).gram(kGram, N, kFraction).labels(N, 2));
    write(dir, "train-symmetric-special", Call(2, N).gram(kSymmetricGram, N, kNaN).labels(N, 2));
    write(dir, "train-inf", Call(2, N).gram(kGram, N, kPlusInf).labels(N, 2));
    write(dir, "train-huge", Call(2, N).gram(kSymmetricGram, N, kHuge).labels(N, 3));
    write(dir, "train-one-class", Call(2, N).kernel(2).labels(N, 1));
    write(dir, "train-fraction-labels", Call(2, N).kernel(3).labels(N, 4, true));
    write(dir, "train-lambda", Call(3, N).kernel(4).labels(N, 3).scalar(kMinusHuge));
    write(dir, "train-newton", Call(4, N).kernel(4).labels(N, 3).scalar(kOne).scalar(kTwoPointNine));
    write(dir, "train-no-newton", Call(4, N).kernel(4).labels(N, 3).scalar(kOne).scalar(kMinusTwoPointFive));
    write(dir, "train-weights-column", Call(5, N).kernel(4).labels(N, 3).scalar(kOne).scalar(kOne)
                                           .weights(N, false));
    write(dir, "train-weights-row", Call(5, N).kernel(4).labels(N, 3).scalar(kOne).scalar(kOne)
                                        .weights(N, true, kMinusOne));
    // Four weights in a 2 x 2 array against six labels, so both the shape and the count are off.
    write(dir, "train-weights-wrong", Call(5, N).kernel(4).labels(N, 3).scalar(kOne).scalar(kOne)
                                          .array(kDouble, 0, {2, 2}, kOne));
    write(dir, "train-large", Call(5, kMaxSize).kernel(9).labels(kMaxSize, 6).scalar(kOne)
                                  .scalar(kSmallInt).weights(kMaxSize, true));

    // Size edges.
    write(dir, "size-0", Call(2, 0).kernel(1).labels(0, 1));
    write(dir, "size-2", Call(2, 2).kernel(1).labels(2, 2));
    write(dir, "size-3", Call(2, 3).kernel(1).labels(3, 2));
    write(dir, "not-square", Call(2, N).array(kDouble, 0, {3, 4}, kOne).labels(3, 2));
    write(dir, "gram-3d", Call(2, N).array(kDouble, 0, {3, 3, 2}, kOne).labels(3, 2));
    write(dir, "labels-wrong-count", Call(2, N).kernel(4).labels(N - 1, 2));

    // Every class in every slot.
    const int classes[] = {kDouble, kSingle, kInt32, kLogical, kChar, kCell};
    // Runs parallel to classes: both need kClassCount entries in the same order.
    const char* class_names[] = {"double", "single", "int32", "logical", "char", "cell"};
    for (int slot = 0; slot < 5; slot++)
        for (int c = 0; c < kClassCount; c++)
            for (int flags : {0, 1, 2}) {
                // Double is written plain, complex and sparse, single plain and complex, the other
                // classes plain only. The test compares the index c with class codes, so classes
                // must list the codes in numeric order from zero.
                if (flags != 0 && c != kDouble && !(flags == 1 && c == kSingle))
                    continue;
                Call call(5, N);
                // The slot under test gets the free-form array, N x N for the first, N x 1 for the
                // second and 1 x 1 for the rest, while the other four slots keep ordinary inputs.
                for (int s = 0; s < 5; s++) {
                    if (s == slot) {
                        if (s == 0)
                            call.array(classes[c], flags, {N, N}, 0x3f);
                        else
                            call.array(classes[c], flags, {s == 1 ? N : 1, 1}, kOne);
                    } else if (s == 0) {
                        call.kernel(4);
                    } else if (s == 1) {
                        call.labels(N, 3);
                    } else if (s == 4) {
                        call.weights(N, false);
                    } else {
                        call.scalar(kOne);
                    }
                }
                // Slots are numbered from one in the file names, as the inputs of the call are.
                std::string name = "slot" + std::to_string(slot + 1) + "-" + class_names[c] +
                                   (flags == 1 ? "-complex" : flags == 2 ? "-sparse" : "");
                write(dir, name, call);
            }

    // Empty arrays in each slot, and labels with rows but no data.
    for (int slot = 0; slot < 5; slot++) {
        Call call(5, N);
        call.kernel(4).labels(N, 3).scalar(kOne).scalar(kOne).weights(N, false);
        Call empty(5, N);
        for (int s = 0; s < 5; s++) {
            if (s == slot)
                empty.array(kDouble, 0, {0, 0}, kOne);
            else if (s == 0)
                empty.kernel(4);
            else if (s == 1)
                empty.labels(N, 3);
            else if (s == 4)
                empty.weights(N, false);
            else
                empty.scalar(kOne);
        }
        write(dir, "slot" + std::to_string(slot + 1) + "-empty", empty);
    }
    // N x 0 has a product of zero, so the dimensions are written but no data bytes follow.
    write(dir, "labels-rows-no-columns", Call(2, N).kernel(4).array(kDouble, 0, {N, 0}, kOne));

    // Labels the trainer cannot use.
    for (int code : {kZero, kMinusOne, kNaN, kPlusInf, kHuge, kIntMax, kFraction, kPastIntRange})
        write(dir, "labels-value-" + std::to_string(code),
              Call(2, N).kernel(4).array(kDouble, 0, {N, 1}, code));
    // Newton counts at and past the int range, -Inf among them.
    for (int code : {kNaN, kPlusInf, kMinusInf, kMinusHuge, kIntMax, kPastIntRange})
        write(dir, "newton-value-" + std::to_string(code),
              Call(4, N).kernel(4).labels(N, 3).scalar(kOne).scalar(code));

    // Scales the arithmetic cannot train on: a subnormal K, weights whose
    // sum overflows.
    write(dir, "train-subnormal", Call(2, N).gram(kSymmetricGram, N, kDenormal).labels(N, 2));
    write(dir, "train-weights-huge", Call(5, N).kernel(4).labels(N, 3).scalar(kOne).scalar(kOne)
                                         .weights(N, false, kHuge));

    // The sixth input: options, one or two outputs; [] for inputs 3 to 5.
    auto with_options = [&](const std::string& name, const std::vector<Field>& fields, bool info) {
        // Input 3 is the 0 x 0 array, input 4 a scalar and input 5 a weight column, so these seeds
        // differ only in the option fields and the info bit.
        Call call(6, N, info);
        call.kernel(4).labels(N, 3).array(kDouble, 0, {0, 0}, kOne).scalar(kTwoPointNine)
            .weights(N, false).options(fields);
        write(dir, name, call);
    };
    with_options("options-none", {}, false);
    with_options("options-converge", {text_field("Method", "converge")}, true);
    with_options("options-converge-capped", {text_field("method", "Converge"),
                                             scalar_field("MaxIterations", kSmallInt),
                                             scalar_field("Tolerance", kFraction)}, true);
    // The labels take three values, 0 to 2. This Start has three rows, the one in the next seed
    // only two.
    with_options("options-start", {text_field("Method", "converge"), matrix_field("Start", 3, N, kFraction)},
                 true);
    with_options("options-start-wrong", {text_field("Method", "converge"), matrix_field("Start", 2, N, kOne)},
                 true);
    with_options("options-certificate", {logical_field("Certificate", true)}, true);
    with_options("options-quiet", {logical_field("Quiet", true), text_field("Method", "newton")}, true);
    with_options("options-quiet-one-output", {logical_field("QUIET", true), scalar_field("Tolerance", kNaN)},
                 false);
    // Quiet is a numeric scalar here rather than a logical; the kernel is the same as in the other
    // option seeds.
    with_options("options-quiet-refused-gram", {scalar_field("Quiet", kOne)}, true);
    with_options("options-unknown", {scalar_field("Newton", kOne), logical_field("Quiet", true)}, true);
    // The two names differ only in letter case and carry conflicting values.
    with_options("options-twice", {text_field("Method", "schedule"), text_field("method", "converge")}, true);
    with_options("options-bad-flag", {scalar_field("Certificate", kTwoPointNine)}, true);
    // A text stands in the sixth slot, where the other seeds put an options struct.
    write(dir, "options-not-a-struct", Call(6, N, true).kernel(4).labels(N, 3).scalar(kOne).scalar(kOne)
                                           .weights(N, false).text("converge"));
    write(dir, "options-not-psd", Call(6, N, true).gram(kSymmetricGram, N, kMinusOne).labels(N, 2)
                                      .scalar(kOne).scalar(kOne).weights(N, false)
                                      .options({text_field("Method", "converge")}));
    // Seven is the largest count that the three low header bits can hold.
    write(dir, "seven-inputs", Call(7, N, true).kernel(4).labels(N, 3).scalar(kOne).scalar(kSmallInt)
                                   .weights(N, true).options({}).text("newton"));
    write(dir, "two-outputs", Call(2, N, true).kernel(4).labels(N, 3));
    write(dir, "two-outputs-refused", Call(2, N, true).array(kDouble, 0, {3, 4}, kOne).labels(3, 2));

    // One input: the settings query, and texts that are not it.
    write(dir, "defaults", Call(1, N).text("defaults"));
    write(dir, "defaults-two-outputs", Call(1, N, true).text("defaults"));
    write(dir, "defaults-capitalised", Call(1, N).text("Defaults"));
    // The status is 0 even when a seed could not be opened or a name was missing from its table,
    // so stderr has to be read.
    return 0;
}
