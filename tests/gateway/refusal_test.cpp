// Calls the modules refuse: each prints exactly one message, answers the
// 1 x 1 zero in every output the host will look at, creates no other host
// array and leaves no array behind. In quiet mode (options with Quiet true
// and the report asked for) the same calls print nothing and the report
// says what was refused: status 'refused', the message's text and its
// identifier. First vemo_train's table, then vemo_predict's.
#include "octave_host.h"

#include <gtest/gtest.h>

#include <strings.h>

#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <utility>

namespace {

// The path is a macro that the build has to define. All the training tests in this file reach the
// module through this one function, so they share the host that octave_host() returns.
const Module& train_module()
{
    return loaded_module(octave_host(), VEMO_MODULE_PATH);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A call the entry accepts, with N = 3 and C = 2; each case changes some
// inputs.
Array base_input(int index)
{
    // Input 6 has no entry here, because build makes it from the options of the case. The default
    // stands for input 5.
    switch (index) {
    // Symmetric, with the eigenvalues 2 and 2 plus or minus 1.414, so it is positive definite and
    // the converging method has a minimum to find. A case that changes another input can therefore
    // not be refused because of K.
    case 1: return matrix(3, 3, {2, 1, 0, 1, 2, 1, 0, 1, 2});
    // The largest label gives C = 2, and the three rows match N = 3. The sizes in the option
    // messages, such as C x N = 2 x 3, follow from this column.
    case 2: return column({1, 2, 1});
    case 3: return scalar(0.01);
    case 4: return scalar(1);
    // Three equal weights that sum to 1: finite, not negative and not all zero, so they pass the
    // checks that the weight cases break one at a time.
    default: return column({1.0 / 3, 1.0 / 3, 1.0 / 3});
    }
}

using Make = std::function<Array()>;
using Field = std::pair<std::string, Make>;

// One row of the tables below. The rows are brace lists in the order of these members, so a new
// member belongs at the end, with a default, or else every row has to change. Arrays are held as
// functions that make them, since a case runs several times and each run needs fresh inputs that
// it can destroy.
struct Refusal {
    // Becomes part of the test's name, so it may hold letters, digits and underscores only, and
    // must be unique over all the tables that all_refusals joins.
    std::string name;
    int count;                                  // nrhs
    // When one input appears twice the later entry wins, because build keeps the last match. The
    // cases on six samples rely on this to override their default weights.
    std::vector<std::pair<int, Make>> changes;  // 1-based input, replacement
    std::string message;                        // as printed
    std::string identifier;                     // as reported in quiet mode
    // Host arrays the call creates: the zero result, and before it the
    // output array when the refusal comes from the pass over K in training.
    std::size_t creates = 1;
    // The fields of the options struct (input 6), when the case has one.
    std::vector<Field> options = {};
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const Refusal& r, std::ostream* os)
{
    *os << r.name;
}

// Ignores case because the modules do: a field 'quiet' is the option Quiet. Both the building of
// the options and the expectations of the quiet test depend on this answer.
bool names_quiet(const std::vector<Field>& options)
{
    for (const Field& f : options)
        if (strcasecmp(f.first.c_str(), "quiet") == 0)
            return true;
    return false;
}

// Makes input 6 from the fields in their given order. An empty list gives a 1 x 1 struct without
// fields, which asks for nothing.
Array options_struct(const std::vector<Field>& options, bool quiet)
{
    std::vector<std::string> names;
    std::vector<mxArray*> values;
    for (const Field& f : options) {
        names.push_back(f.first);
        // release() gives up ownership, so nothing in this function destroys the value afterwards.
        // The live count that the first parameterized test compares after its inputs are gone
        // comes out even only if destroying the struct destroys its field values too.
        values.push_back(f.second().release());
    }
    // A case that sets Quiet itself keeps its own value. Adding a second one would make the module
    // refuse the repeated option, as in the case option_twice, and hide the refusal under test.
    if (quiet && !names_quiet(options)) {
        names.push_back("Quiet");
        values.push_back(standin_logical(true));
    }
    // The deleter calls the host's own destroy function, so the array goes back to the allocator
    // it came from and the count of live arrays drops with it.
    return Array(standin_struct(names, values), ArrayDeleter{mxDestroyArray});
}

// The inputs of the case; quiet adds Quiet true to its options, giving
// every input up to the sixth.
Inputs build(const Refusal& r, bool quiet = false)
{
    Inputs in;
    // Quiet can only be asked for in input 6, and inputs are positional, so the ones before it
    // must be given too. A case with count 2 becomes a call with six inputs, where 3 to 5 are the
    // accepted 0.01, 1 and thirds.
    const int count = quiet ? std::max(r.count, 6) : r.count;
    for (int i = 1; i <= count; i++) {
        // Only a maker is chosen here. The array is created once, at the end of the loop body, so
        // a base input that a change replaces is never allocated. The index is captured by value
        // because the loop variable moves on.
        Make make = [i] { return base_input(i); };
        // The copy of the options goes into the closure, which keeps the maker independent of the
        // case it was built from.
        if (i == 6) {
            std::vector<Field> options = r.options;
            make = [options, quiet] { return options_struct(options, quiet); };
        }
        // Changes come after the options, so a change of input 6 replaces the whole struct, the
        // added Quiet included. The quiet test accounts for that by expecting a printed refusal in
        // such cases. There is no break: the last matching change is the one used.
        for (const auto& change : r.changes)
            if (change.first == i)
                make = change.second;
        in.add(make());
    }
    return in;
}

// Checks output 0 alone; the callers look at the other slots themselves. A failing ASSERT in here
// leaves this function but not the calling test, which goes on with its remaining checks.
void expect_zero_result(const Reply& r)
{
    ASSERT_TRUE(r.set[0]) << "no output set";
    ASSERT_NE(r.out[0], nullptr);
    EXPECT_TRUE(mxIsDouble(r.out[0].get()));
    EXPECT_FALSE(mxIsComplex(r.out[0].get()));
    EXPECT_FALSE(mxIsSparse(r.out[0].get()));
    // The size has to be settled before the bytes are compared: an empty array has no element for
    // memcmp to read.
    ASSERT_EQ(mxGetM(r.out[0].get()), 1u);
    ASSERT_EQ(mxGetN(r.out[0].get()), 1u);
    double zero = 0.0;
    // Compares bits rather than values, because -0.0 == 0.0 is true and would let a negative zero
    // through.
    EXPECT_EQ(std::memcmp(mxGetPr(r.out[0].get()), &zero, sizeof zero), 0) << "result is not +0";
}

// The report of a refusal in quiet mode: exactly status, message and
// identifier, the message being the printed text without "Error: " and the
// newline.
void expect_refusal_report(const mxArray* info, const std::string& message, const std::string& identifier)
{
    // The test for null comes first and ends the function, since each lookup after it reads from
    // the struct.
    ASSERT_NE(info, nullptr);
    // Comparing whole vectors fixes the order of the fields as well as their names, and fails when
    // there is one too many.
    EXPECT_EQ(standin_field_names(info), (std::vector<std::string>{"status", "message", "identifier"}));
    const mxArray* status = standin_field(info, "status");
    const mxArray* text = standin_field(info, "message");
    const mxArray* id = standin_field(info, "identifier");
    ASSERT_TRUE(status != nullptr && text != nullptr && id != nullptr);
    EXPECT_EQ(standin_string(status), "refused");
    // "Error: " has 7 characters and the newline is one more, so a printed message needs more than
    // 8 to carry a text. It also keeps the subtraction on the next lines from wrapping below zero.
    ASSERT_GT(message.size(), 8u);
    // For the 40 characters of kSymmetric this is substr(7, 32): the text from 'Gram' to the full
    // stop, without the prefix and the newline.
    EXPECT_EQ(standin_string(text), message.substr(7, message.size() - 8));
    EXPECT_EQ(standin_string(id), identifier);
}

// Gives the part of the test name that tells one kind from another. The flags are asked before the
// class, since a sparse or complex double would otherwise be named "double" and collide with the
// plain one among the cases for input 6.
std::string kind_name(StandinClass cls, bool complex, bool sparse)
{
    if (sparse)
        return "sparse";
    if (complex)
        return cls == StandinClass::Double ? "complex" : "complex_single";
    switch (cls) {
    case StandinClass::Double: return "double";
    case StandinClass::Single: return "single";
    case StandinClass::Int32: return "int32";
    case StandinClass::Logical: return "logical";
    case StandinClass::Char: return "char";
    case StandinClass::Cell: return "cell";
    case StandinClass::Struct: return "struct";
    }
    // Reached only by a value outside the cases above. Leaving the switch without a default lets a
    // compiler warn when the enumeration gains a class that has no name here.
    return "other";
}

// Part of several expected messages, which are compared character by character, so the order and
// the separators count as much as the names. A new option of the training module has to be added
// here at its place in the printed list.
const std::string kOptionList = "Method, Tolerance, MaxIterations, Start, Certificate, Quiet, Centers, Kernel, Width, KernelStorage, Folds, LambdaPath, Verbose";
// Built from kOptionList, so it has to stay below it: strings in one file are initialised in the
// order of their definitions, and the other way round the list would be read before it exists.
const std::string kNotOptions =
    "Error: options (input 6) must be a 1 x 1 struct of options (" + kOptionList + ").\n";

// Every input of another kind than a real full double array, at its
// expected size, so that only its kind is wrong; and every sixth input that
// is not a struct (and not empty).
std::vector<Refusal> wrong_kinds()
{
    // The complex and sparse flags are separate from the class because both are properties of a
    // double array here: the class is the accepted one and only the flag is wrong.
    struct Kind {
        StandinClass cls;
        bool complex;
        bool sparse;
    };
    const Kind kinds[] = {
        {StandinClass::Double, false, true}, {StandinClass::Double, true, false},
        {StandinClass::Single, false, false}, {StandinClass::Int32, false, false},
        {StandinClass::Logical, false, false}, {StandinClass::Char, false, false},
        {StandinClass::Cell, false, false},
    };
    // This table, the identifiers and the sizes run in parallel and are read at input - 1. They
    // have to be extended together, or a case expects the message of one input with the identifier
    // of another.
    const char* what[] = {"Gram matrix (input 1)", "Labels (input 2)", "lambda (input 3)",
                          "Newton iteration count (input 4)", "Importance weights (input 5)"};
    const char* identifiers[] = {"vemo:badGram", "vemo:badLabels", "vemo:badLambda", "vemo:badNewton",
                                 "vemo:badWeights"};
    // Sizes for N = 3, matching base_input. With another size a count or shape refusal might come
    // first and the kind would go untested.
    const std::vector<std::size_t> dims[] = {{3, 3}, {3, 1}, {1, 1}, {1, 1}, {3, 1}};
    // Five inputs times seven kinds give 35 cases, and the sixth input adds 8, so 43 in all.
    std::vector<Refusal> cases;
    for (int input = 1; input <= 5; input++)
        for (const Kind& k : kinds) {
            // A copy of the sizes, like the kind below, goes into the closure. The tables are
            // local to this function, and the makers run long after it has returned, so a
            // reference would dangle.
            std::vector<std::size_t> d = dims[input - 1];
            Make make = [k, d] { return of_class(k.cls, d, k.complex, k.sparse); };
            // The count of 5 gives the later inputs their accepted values, so exactly one thing is
            // wrong. The creates member keeps its default of 1, which says that kinds are checked
            // before the output array is made.
            cases.push_back({"input" + std::to_string(input) + "_" + kind_name(k.cls, k.complex, k.sparse),
                             5,
                             {{input, make}},
                             std::string("Error: ") + what[input - 1] +
                                 " must be a real, full (not sparse) double array.\n",
                             identifiers[input - 1]});
        }
    std::vector<Kind> sixth(std::begin(kinds), std::end(kinds));
    // A real full double is right for inputs 1 to 5 and wrong for the sixth, so it joins the list
    // only here.
    sixth.push_back({StandinClass::Double, false, false});
    for (const Kind& k : sixth) {
        // A single element, because a struct of options is 1 x 1 as well: the size is right and
        // the array is not empty, which leaves the class as the reason for the refusal.
        Make make = [k] { return of_class(k.cls, {1, 1}, k.complex, k.sparse); };
        cases.push_back({"input6_" + kind_name(k.cls, k.complex, k.sparse), 6, {{6, make}}, kNotOptions,
                         "vemo:badOptions"});
    }
    return cases;
}

// The values run down the columns, as the host stores them: in values(2, 3, {0, 0, x, 0, 0, 0})
// the x is entry (1, 2). The closure keeps its own copy of the data, so it can be called again for
// each run of the case.
Make values(std::size_t m, std::size_t n, std::vector<double> v)
{
    return [m, n, v] { return matrix(m, n, v); };
}

// For sizes that cannot be stored: 2^31 x 2^31 doubles would need 2^65 bytes. A refusal of such an
// array has to be decided from its dimensions, before any element is read.
Make unbacked_of(std::vector<std::size_t> dims)
{
    return [dims] { return unbacked(dims); };
}

// An empty array still has a shape, and the cases tell the shapes apart: 3 x 0 is refused as not
// square, 0 x 0 as too small.
Make empty_of(std::size_t m, std::size_t n)
{
    return [m, n] { return empty(m, n); };
}

Make three_d(std::vector<std::size_t> dims)
{
    return [dims] { return of_class(StandinClass::Double, dims); };
}

Make a_scalar(double x)
{
    return [x] { return scalar(x); };
}

Make a_logical(bool x)
{
    // The raw array gets an owner at once, so the maker can be called wherever an Array is
    // expected and nothing has to be freed by hand.
    return [x] { return Array(standin_logical(x), ArrayDeleter{mxDestroyArray}); };
}

Make a_text(std::string t)
{
    return [t] { return Array(mxCreateString(t.c_str()), ArrayDeleter{mxDestroyArray}); };
}

Make a_kind(StandinClass cls, std::vector<std::size_t> dims)
{
    return [cls, dims] { return of_class(cls, dims); };
}

// Labels 1, 2, 1, ... for n samples, with the last one replaced.
Make labels_ending(std::size_t n, double last)
{
    // All the labels are 1 but the last, so labels_ending(46340, 46341) has a single value to
    // object to and the message must name label 46340. n must be at least 1, since the last
    // element is written without a check.
    return [n, last] {
        std::vector<double> v(n, 1.0);
        v[n - 1] = last;
        return column(v);
    };
}

// The text speaks of symmetry, but the cases expect it, with the identifier vemo:notSquare, when
// rows and columns differ in number. A square matrix that is not symmetric gets past this check,
// as gram_minus_inf_not_symmetric shows.
const std::string kSymmetric = "Error: Gram matrix should be symmetric.\n";
// "Greater than 2" makes 3 the smallest accepted N, which is the size of the base inputs. The 2 x
// 2 case sits just below the limit.
const std::string kTooSmall = "Error: Gram matrix size should be greater than 2.\n";
const std::string kLabelCount = "Error: Numbers of Training and label samples are not same!\n";
const std::string kNotMatrix = "Error: Gram matrix (input 1) must be a 2-D matrix.\n";

// 46340 is the largest N whose square fits a 32-bit int: 46340^2 is 2147395600, while 46341^2 is
// 2147488281, past 2147483647. The size is passed as text so that counts beyond 32 bits are
// expected in full, as in 4294967299.
std::string too_large(const std::string& n)
{
    return "Error: Gram matrix is " + n + " x " + n + "; at most 46340 x 46340 is supported.\n";
}

// j counts from 1, as the caller of the module does. x is the value as the module prints it, which
// the case has to spell out, for example "0.999" or "-inf".
std::string bad_label(int j, const std::string& x)
{
    return "Error: Label " + std::to_string(j) + " is " + x +
           "; labels must be class numbers 1, 2, ..., C.\n";
}

// The limit stays 46340 whether the case has 3 samples or 46340. x carries six significant digits,
// so 2147483648 is expected as 2.14748e+09.
std::string large_label(int j, const std::string& x, int n)
{
    return "Error: Label " + std::to_string(j) + " is " + x + "; with " + std::to_string(n) +
           " samples the largest class number allowed is 46340.\n";
}

// The sentence about 'converge' is expected for +Inf and for counts that are too large, but not
// for NaN, which is why the case newton_nan passes false.
std::string bad_newton(const std::string& x, bool hint = true)
{
    return "Error: Newton iteration count (input 4) must be a number below 2147483648 (fractions are "
           "truncated; 0 or less: no Newton step); it is " + x + "." +
           (hint ? " To train until the minimum is certified, use options.Method 'converge' (input 6)." : "") +
           "\n";
}

// i and j are the row and column in K as the caller passed it, even where the training works on
// the transpose or on the symmetric part. A case therefore has to name the entry in the original
// matrix.
std::string not_finite(int i, int j, const std::string& x)
{
    return "Error: Gram matrix (input 1) must be finite; K(" + std::to_string(i) + ", " +
           std::to_string(j) + ") is " + x + ".\n";
}

std::string bad_lambda(const std::string& x)
{
    return "Error: lambda (input 3) must be a finite number, not negative; it is " + x + ".\n";
}

// The position counts along the vector whatever its orientation: the row {Inf, 0.5, 0.5} is
// expected to name weight 1 just as a column would.
std::string bad_weight(int j, const std::string& x)
{
    return "Error: Importance weights (input 5) must be finite numbers, not negative; weight " +
           std::to_string(j) + " is " + x + ".\n";
}

const std::string kTrainingOverflow =
    "Error: Training met a non-finite value and gave no model: the problem's scale overflows the "
    "arithmetic; rescale K and the weights, for instance K / max(abs(K(:))) and weights / sum(weights).\n";

// In the rows below, a 2 after the identifier says that the refusal comes after the output array
// was made, so that array and the zero result both count. Rows without it are refused while the
// inputs are checked. A row may end with its options, and then has to give that number as well.
std::vector<Refusal> shape_and_value_cases()
{
    const std::string kEmptyLambda = "Error: lambda (input 3) must not be empty.\n";
    const std::string kEmptyNewton = "Error: Newton iteration count (input 4) must not be empty.\n";
    const std::vector<double> K3{2, 1, 0, 1, 2, 1, 0, 1, 2};
    // Scales the accepted K, so that its structure stays and only its size or sign is at fault. A
    // factor of 1e-310 gives row sums of 3e-310 and 4e-310, below the smallest normal double,
    // 2.22507e-308. A factor of -1 turns all eigenvalues negative.
    auto scaled = [K3](double f) {
        std::vector<double> K = K3;
        for (double& v : K)
            v *= f;
        return K;
    };
    // The overflow cases sit on either side of the largest double, about 1.8e308. Two entries of
    // 1e308 are finite but their row sum is not; three weights of 1e308 overflow in the sum; three
    // of 1e307 sum to 3e307, which passes the check and fails later, in training. In
    // gram_inf_off_diagonal row 1 sums to 3, so the search goes on to row 2 and names K(2, 3), not
    // its mirror image K(3, 2).
    return {
        {"gram_3x4", 2, {{1, values(3, 4, std::vector<double>(12, 1.0))}}, kSymmetric, "vemo:notSquare"},
        {"gram_4x3", 2, {{1, values(4, 3, std::vector<double>(12, 1.0))}}, kSymmetric, "vemo:notSquare"},
        {"gram_3x0", 2, {{1, empty_of(3, 0)}}, kSymmetric, "vemo:notSquare"},
        {"gram_0x0", 2, {{1, empty_of(0, 0)}, {2, empty_of(0, 1)}}, kTooSmall, "vemo:tooSmall"},
        {"gram_0x0_labels_0x0", 5,
         {{1, empty_of(0, 0)}, {2, empty_of(0, 0)}, {5, empty_of(0, 0)}}, kTooSmall, "vemo:tooSmall"},
        {"gram_1x1", 2, {{1, values(1, 1, {1})}, {2, values(1, 1, {1})}}, kTooSmall, "vemo:tooSmall"},
        {"gram_2x2", 5,
         {{1, values(2, 2, {1, 0, 0, 1})}, {2, values(2, 1, {1, 2})}, {5, values(2, 1, {1, 1})}},
         kTooSmall, "vemo:tooSmall"},
        {"gram_3x3x2", 2, {{1, three_d({3, 3, 2})}}, kNotMatrix, "vemo:badGram"},
        // Rows and trailing columns agree, so only the dimension count tells.
        {"gram_3x1x3", 2, {{1, three_d({3, 1, 3})}}, kNotMatrix, "vemo:badGram"},
        {"gram_46341", 2, {{1, unbacked_of({46341, 46341})}}, too_large("46341"), "vemo:tooLarge"},
        {"gram_2pow31", 2, {{1, unbacked_of({2147483648u, 2147483648u})}}, too_large("2147483648"),
         "vemo:tooLarge"},
        // As 32-bit counts this would be a 3 x 3 matrix.
        {"gram_2pow32_plus_3", 2, {{1, unbacked_of({4294967299u, 4294967299u})}},
         too_large("4294967299"), "vemo:tooLarge"},

        {"labels_4_rows", 2, {{2, values(4, 1, {1, 2, 1, 2})}}, kLabelCount, "vemo:labelCount"},
        {"labels_2_rows", 2, {{2, values(2, 1, {1, 2})}}, kLabelCount, "vemo:labelCount"},
        {"labels_as_row", 2, {{2, values(1, 3, {1, 2, 1})}}, kLabelCount, "vemo:labelCount"},
        {"labels_0_rows", 2, {{2, empty_of(0, 1)}}, kLabelCount, "vemo:labelCount"},
        // The right row count, but no values to read.
        {"labels_3x0", 2, {{2, empty_of(3, 0)}}, "Error: Labels (input 2) must not be empty.\n",
         "vemo:badLabels"},
        {"label_nan", 2, {{2, values(3, 1, {1, kNaN, 2})}}, bad_label(2, "nan"), "vemo:badLabels"},
        {"label_inf", 2, {{2, values(3, 1, {1, kInf, 2})}}, bad_label(2, "inf"), "vemo:badLabels"},
        {"label_minus_inf", 2, {{2, values(3, 1, {1, -kInf, 2})}}, bad_label(2, "-inf"), "vemo:badLabels"},
        {"label_0_999", 2, {{2, values(3, 1, {1, 0.999, 2})}}, bad_label(2, "0.999"), "vemo:badLabels"},
        {"label_0", 2, {{2, values(3, 1, {0, 1, 2})}}, bad_label(1, "0"), "vemo:badLabels"},
        {"label_minus_2", 2, {{2, values(3, 1, {1, 2, -2})}}, bad_label(3, "-2"), "vemo:badLabels"},
        {"label_46341", 2, {{2, values(3, 1, {1, 2, 46341})}}, large_label(3, "46341", 3), "vemo:badLabels"},
        {"label_2pow31", 2, {{2, values(3, 1, {2147483648.0, 1, 2})}},
         large_label(1, "2.14748e+09", 3), "vemo:badLabels"},
        {"label_1e300", 2, {{2, values(3, 1, {1, 1e300, 2})}}, large_label(2, "1e+300", 3), "vemo:badLabels"},
        // The largest accepted N: C x N must stay an int count.
        {"label_46341_of_46340_samples", 2,
         {{1, unbacked_of({46340, 46340})}, {2, labels_ending(46340, 46341)}},
         large_label(46340, "46341", 46340), "vemo:badLabels"},

        {"lambda_0x0", 3, {{3, empty_of(0, 0)}}, kEmptyLambda, "vemo:badLambda"},
        {"lambda_1x0", 5, {{3, empty_of(1, 0)}}, kEmptyLambda, "vemo:badLambda"},
        {"newton_0x0", 4, {{4, empty_of(0, 0)}}, kEmptyNewton, "vemo:badNewton"},
        {"newton_0x1", 5, {{4, empty_of(0, 1)}}, kEmptyNewton, "vemo:badNewton"},
        // NaN, +Inf and counts past the int range; every negative count,
        // -Inf included, means no Newton step (a training row).
        {"newton_nan", 4, {{4, values(1, 1, {kNaN})}}, bad_newton("nan", false), "vemo:badNewton"},
        {"newton_inf", 4, {{4, values(1, 1, {kInf})}}, bad_newton("inf"), "vemo:badNewton"},
        {"newton_2pow31", 4, {{4, values(1, 1, {2147483648.0})}}, bad_newton("2.14748e+09"), "vemo:badNewton"},
        {"newton_1e300", 4, {{4, values(1, 1, {1e300})}}, bad_newton("1e+300"), "vemo:badNewton"},

        // Values that can only give a NaN model, each found in the pass over
        // K that the step bound makes: the first non-finite entry of the
        // first row whose magnitudes do not sum to a finite number.
        {"gram_nan", 2, {{1, values(3, 3, {2, 1, 0, 1, kNaN, 1, 0, 1, 2})}}, not_finite(2, 2, "nan"),
         "vemo:notFinite", 2},
        {"gram_inf_off_diagonal", 5, {{1, values(3, 3, {2, 1, 0, 1, 2, kInf, 0, kInf, 2})}},
         not_finite(2, 3, "inf"), "vemo:notFinite", 2},
        // Not symmetric, so the trainer works on the transpose: its row 1 is
        // column 1 of K.
        {"gram_minus_inf_not_symmetric", 2, {{1, values(3, 3, {2, 1, -kInf, 1, 2, 1, 0, 1, 2})}},
         not_finite(3, 1, "-inf"), "vemo:notFinite", 2},
        // The converging method works on (K + K')/2: its row 1 holds K(1, 3)
        // and K(3, 1), and the row of K is searched first.
        {"gram_inf_not_symmetric_converge", 6,
         {{1, values(3, 3, {2, 1, kInf, 1, 2, 1, 0, 1, 2})}}, not_finite(3, 1, "inf"), "vemo:notFinite", 2,
         {{"Method", a_text("converge")}}},
        // Scales the arithmetic cannot train on: refused before the training
        // steps, with what to rescale.
        {"gram_row_sum_overflows", 2, {{1, values(3, 3, {1e308, 1e308, 0, 1e308, 1e308, 0, 0, 0, 1})}},
         "Error: Gram matrix (input 1) is too large: the sum of the magnitudes in row 1 overflows; "
         "rescale K, for instance K / max(abs(K(:))).\n", "vemo:badScale", 2},
        {"gram_subnormal", 2, {{1, values(3, 3, scaled(1e-310))}},
         "Error: Gram matrix (input 1) is too small to train on: every sum of the magnitudes in a row is "
         "below 2.22507e-308 (subnormal); rescale K, for instance K / max(abs(K(:))).\n",
         "vemo:badScale", 2},
        {"gram_zero", 2, {{1, values(3, 3, std::vector<double>(9, 0.0))}},
         "Error: Gram matrix (input 1) is all zeros.\n", "vemo:gramZero", 2},
        {"lambda_nan", 3, {{3, values(1, 1, {kNaN})}}, bad_lambda("nan"), "vemo:badLambda"},
        {"lambda_inf", 4, {{3, values(1, 1, {kInf})}}, bad_lambda("inf"), "vemo:badLambda"},
        {"lambda_negative", 5, {{3, values(1, 1, {-1e-3})}}, bad_lambda("-0.001"), "vemo:badLambda"},
        {"weights_nan", 5, {{5, values(3, 1, {0.5, kNaN, 0.5})}}, bad_weight(2, "nan"), "vemo:badWeights"},
        {"weights_inf_row", 5, {{5, values(1, 3, {kInf, 0.5, 0.5})}}, bad_weight(1, "inf"), "vemo:badWeights"},
        {"weights_negative", 5, {{5, values(3, 1, {0.5, 0.5, -0.25})}}, bad_weight(3, "-0.25"),
         "vemo:badWeights"},
        {"weights_all_zero", 5, {{5, values(3, 1, {0, 0, 0})}},
         "Error: Importance weights (input 5) are all zero.\n", "vemo:badWeights"},
        {"weights_near_realmax", 5, {{5, values(3, 1, {1e308, 1e308, 1e308})}},
         "Error: Importance weights (input 5) are too large: their sum overflows; rescale them, for "
         "instance weights / max(weights).\n", "vemo:badScale"},
        // A sum the double range holds, but an objective it does not: found
        // in training.
        {"weights_1e307", 5, {{5, values(3, 1, {1e307, 1e307, 1e307})}}, kTrainingOverflow,
         "vemo:badScale", 2},
        // Every input is checked before the wrong-size warning is printed:
        // the refusal is the only message.
        {"weights_wrong_size_then_empty_lambda", 5, {{3, empty_of(0, 0)}, {5, values(2, 1, {1, 1})}},
         kEmptyLambda, "vemo:badLambda"},
        {"weights_wrong_size_then_nan_gram", 5,
         {{1, values(3, 3, {2, 1, 0, 1, kNaN, 1, 0, 1, 2})}, {5, values(2, 1, {1, 1})}},
         not_finite(2, 2, "nan"), "vemo:notFinite", 2},
        // Not positive semi-definite: the converging method finds negative
        // curvature (-K, and a K whose symmetric part has the eigenvalues
        // 5, -1, -1).
        {"gram_negative_definite_converge", 6, {{1, values(3, 3, scaled(-1.0))}},
         "Error: Gram matrix (input 1) is not positive semi-definite: the converging method found a "
         "direction of negative curvature, so the objective has no minimum; use the Gram matrix of a "
         "positive semi-definite kernel, or add a small multiple of the identity to K.\n",
         "vemo:notPSD", 2, {{"Method", a_text("converge")}}},
        {"gram_indefinite_not_symmetric_converge", 6,
         {{1, values(3, 3, {1, 1, 2, 3, 1, 2, 2, 2, 1})}},
         "Error: Gram matrix (input 1), trained on as its symmetric part (K + K')/2, is not positive "
         "semi-definite: the converging method found a direction of negative curvature, so the objective "
         "has no minimum; use the Gram matrix of a positive semi-definite kernel, or add a small multiple "
         "of the identity to K.\n",
         "vemo:notPSD", 2, {{"Method", a_text("converge")}}},
    };
}

std::string option_error(const std::string& text)
{
    return "Error: " + text + "\n";
}

// Bad options (input 6). The options are read after inputs 1 to 5, each
// field in the order of the option names.
std::vector<Refusal> option_cases()
{
    // The message parts shared by several cases are kept once, so that a change of the wording is
    // made in one place. The rows add the value or the shape that the module is expected to print.
    const std::string flag = " (input 6) must be true or false (a logical, or the double 1 or 0).";
    const std::string tolerance = "options.Tolerance (input 6) must be a number above 0 and below 1; it is ";
    const std::string max_iter =
        "options.MaxIterations (input 6) must be a whole number from 0 to 2147483647; it is ";
    const std::string start_size = "options.Start (input 6) is ";
    // The 2 x 3 comes from the base inputs, two classes and three samples. A 3 x 2 Start has the
    // right number of elements and is still refused, since the shape is compared and not the
    // count.
    const std::string start_tail = "; it must be C x N = 2 x 3, the coefficients to start from.";
    // No changes are given, so inputs 1 to 5 are the accepted ones and the refusal can only come
    // from input 6. The 1 says that it comes before any output array is made.
    auto opt = [](std::string name, std::vector<Field> fields, std::string message) {
        return Refusal{name, 6, {}, option_error(message), "vemo:badOptions", 1, std::move(fields)};
    };
    // As above, but for refusals of the fold vector itself, which carry an identifier of their
    // own. Errors in how Folds combines with the other options go through six instead.
    auto folds = [](std::string name, std::vector<Field> fields, std::string message) {
        return Refusal{name, 6, {}, option_error(message), "vemo:badFolds", 1, std::move(fields)};
    };
    // On 6 samples of 2 classes (the changes add the weights).
    auto six = [](std::string name, std::vector<std::pair<int, Make>> changes, std::vector<Field> fields,
                  std::string message, std::string identifier) {
        // Twice the 6 x 6 identity: entry (j, j) is at j + 6 * j, so the diagonal gets 2 and the
        // rest stays 0. It is positive definite and can give no reason for a refusal.
        std::vector<double> K(36, 0.0);
        for (int j = 0; j < 6; j++)
            K[j + 6 * j] = 2.0;
        // The defaults go in front because build lets the last entry for an input win. In
        // folds_training_weights_zero input 5 appears twice, and the weights of the case replace
        // the sixths given here. Appending the defaults instead would undo what the case sets up.
        changes.insert(changes.begin(), {{1, values(6, 6, K)}, {2, values(6, 1, {1, 2, 1, 2, 1, 2})},
                                         {5, values(6, 1, std::vector<double>(6, 1.0 / 6))}});
        return Refusal{name, 6, std::move(changes), option_error(message), std::move(identifier), 1,
                       std::move(fields)};
    };
    // Written by hand because values makes only 2-D arrays, and with 3 folds Start needs 2 x 6 x
    // 3.
    const Make start_with_nan = [] {
        Array a(standin_create(StandinClass::Double, {2, 6, 3}), ArrayDeleter{mxDestroyArray});
        // A page holds 2 * 6 = 12 elements, so 1 + 12 * 2 = 25 is row 2, column 1, page 3, counted
        // from 1: the Start(2, 1, 3) of the expected message.
        mxGetPr(a.get())[1 + 2 * 6 * 2] = std::numeric_limits<double>::quiet_NaN();
        return a;
    };
    // The fold cases turn on what is left when a fold is taken out. Folds {1, 2, 2} leave 2
    // samples once fold 1 is removed, one short of 3. With the weights {1, 1, 0, 0, 0, 0} and the
    // folds {2, 2, 1, 1, 3, 3}, removing fold 2 takes both positive weights away. In the matrix
    // case column 3 holds 5 at samples 3 and 4, which are exactly fold 2.
    return {
        {"options_struct_1x2", 6, {{6, a_kind(StandinClass::Struct, {1, 2})}}, kNotOptions, "vemo:badOptions"},
        {"options_struct_0x0", 6, {{6, a_kind(StandinClass::Struct, {0, 0})}}, kNotOptions, "vemo:badOptions"},
        opt("unknown_field", {{"Newton", a_scalar(3)}},
            "options (input 6) has the field 'Newton', which is not an option (" + kOptionList + ")."),
        opt("unknown_field_after_good_ones", {{"method", a_text("converge")}, {"Tolerances", a_scalar(1e-3)}},
            "options (input 6) has the field 'Tolerances', which is not an option (" + kOptionList + ")."),
        opt("option_twice", {{"Method", a_text("converge")}, {"METHOD", a_text("schedule")}},
            "options (input 6) gives the option Method twice, as 'Method' and as 'METHOD'."),
        opt("method_unknown", {{"Method", a_text("newton")}},
            "options.Method (input 6) must be 'schedule' or 'converge'; it is 'newton'."),
        opt("method_number", {{"Method", a_scalar(1)}},
            "options.Method (input 6) must be the text 'schedule' or 'converge'."),
        opt("method_prefix", {{"Method", a_text("conv")}},
            "options.Method (input 6) must be 'schedule' or 'converge'; it is 'conv'."),
        // A quoted newline would start a line that is not a message.
        opt("method_with_newline", {{"Method", a_text("converge\nError: ")}},
            "options.Method (input 6) must be 'schedule' or 'converge'; "
            "it is a text with unprintable characters."),
        opt("tolerance_zero", {{"Tolerance", a_scalar(0)}}, tolerance + "0."),
        opt("tolerance_negative", {{"tolerance", a_scalar(-1e-6)}}, tolerance + "-1e-06."),
        opt("tolerance_nan", {{"Tolerance", a_scalar(kNaN)}}, tolerance + "nan."),
        opt("tolerance_inf", {{"Tolerance", a_scalar(kInf)}}, tolerance + "inf."),
        opt("tolerance_one", {{"Tolerance", a_scalar(1)}}, tolerance + "1."),
        opt("tolerance_1e300", {{"Tolerance", a_scalar(1e300)}}, tolerance + "1e+300."),
        opt("tolerance_text", {{"Tolerance", a_text("1e-6")}},
            "options.Tolerance (input 6) must be a real double scalar."),
        opt("tolerance_two_values", {{"Tolerance", values(1, 2, {1e-6, 1e-3})}},
            "options.Tolerance (input 6) must be a real double scalar."),
        opt("max_iterations_negative", {{"MaxIterations", a_scalar(-1)}}, max_iter + "-1."),
        opt("max_iterations_fraction", {{"MaxIterations", a_scalar(2.5)}}, max_iter + "2.5."),
        opt("max_iterations_nan", {{"maxiterations", a_scalar(kNaN)}}, max_iter + "nan."),
        opt("max_iterations_inf", {{"MaxIterations", a_scalar(kInf)}}, max_iter + "inf."),
        opt("max_iterations_2pow31", {{"MaxIterations", a_scalar(2147483648.0)}}, max_iter + "2.14748e+09."),
        opt("max_iterations_logical", {{"MaxIterations", a_logical(true)}},
            "options.MaxIterations (input 6) must be a real double scalar."),
        opt("start_wrong_size", {{"Start", values(3, 3, std::vector<double>(9, 0.0))}},
            start_size + "3 x 3" + start_tail),
        opt("start_transposed", {{"Start", values(3, 2, std::vector<double>(6, 0.0))}},
            start_size + "3 x 2" + start_tail),
        opt("start_nan", {{"Start", values(2, 3, {0, 0, kNaN, 0, 0, 0})}},
            "options.Start (input 6) must be finite; Start(1, 2) is nan."),
        opt("start_inf", {{"Start", values(2, 3, {0, 0, 0, 0, 0, -kInf})}},
            "options.Start (input 6) must be finite; Start(2, 3) is -inf."),
        opt("start_int32", {{"Start", a_kind(StandinClass::Int32, {2, 3})}},
            "options.Start (input 6) must be a real, full (not sparse) double array."),
        opt("start_3d", {{"Start", a_kind(StandinClass::Double, {2, 3, 2})}},
            "options.Start (input 6) must be a 2-D matrix."),
        opt("certificate_2", {{"Certificate", a_scalar(2)}}, "options.Certificate" + flag),
        opt("certificate_text", {{"Certificate", a_text("yes")}}, "options.Certificate" + flag),
        opt("certificate_two_values", {{"Certificate", values(1, 2, {1, 1})}}, "options.Certificate" + flag),
        // A Quiet that is not a flag cannot ask for quiet mode: the refusal
        // is printed even with the report asked for.
        opt("quiet_nan", {{"Quiet", a_scalar(kNaN)}}, "options.Quiet" + flag),
        opt("quiet_text", {{"quiet", a_text("true")}}, "options.Quiet" + flag),
        // Folds: N = 3 leaves no fold vector that trains, so the cases that
        // get past the vector itself have 6 samples.
        folds("folds_wrong_length", {{"Folds", values(2, 1, {1, 2})}},
              "options.Folds (input 6) must be a vector of N = 3 fold numbers, one per sample; it is 2 x 1."),
        folds("folds_matrix", {{"Folds", values(3, 3, std::vector<double>(9, 1.0))}},
              "options.Folds (input 6) must be a vector of N = 3 fold numbers, one per sample; it is 3 x 3."),
        folds("folds_fraction", {{"Folds", values(3, 1, {1, 1.5, 2})}},
              "options.Folds (input 6) must hold fold numbers 1, 2, ..., F; Folds(2) is 1.5."),
        folds("folds_nan", {{"Folds", values(1, 3, {kNaN, 1, 2})}},
              "options.Folds (input 6) must hold fold numbers 1, 2, ..., F; Folds(1) is nan."),
        folds("folds_zero", {{"Folds", values(3, 1, {0, 1, 2})}},
              "options.Folds (input 6) must hold fold numbers 1, 2, ..., F; Folds(1) is 0."),
        folds("folds_beyond_n", {{"Folds", values(3, 1, {1, 2, 4})}},
              "options.Folds (input 6) must hold fold numbers 1, 2, ..., F; Folds(3) is 4."),
        folds("folds_single", {{"Folds", values(3, 1, {1, 1, 1})}},
              "options.Folds (input 6) names a single fold; cross-validation needs at least 2."),
        folds("folds_one_empty", {{"Folds", values(3, 1, {1, 3, 3})}},
              "options.Folds (input 6) names folds 1 to 3, but fold 2 holds no sample; number the folds 1, "
              "2, ..., F."),
        folds("folds_too_few_to_train", {{"Folds", values(3, 1, {1, 2, 2})}},
              "options.Folds (input 6): fold 1 holds 1 of the 3 samples, which leaves 2 to train on; "
              "training needs at least 3."),
        folds("folds_int32", {{"Folds", a_kind(StandinClass::Int32, {3, 1})}},
              "options.Folds (input 6) must be a real, full (not sparse) double array."),
        six("folds_with_the_schedule", {},
            {{"Method", a_text("schedule")}, {"Folds", values(6, 1, {1, 1, 2, 2, 3, 3})}},
            "options.Method (input 6) must be 'converge' with options.Folds: every fold is trained by "
            "the converging method.", "vemo:badOptions"),
        six("folds_start_two_dimensional", {},
            {{"Folds", values(6, 1, {1, 1, 2, 2, 3, 3})},
             {"Start", values(2, 6, std::vector<double>(12, 0.0))}},
            "options.Start (input 6) is 2 x 6; with options.Folds it must be C x N x F = 2 x 6 x 3, each "
            "fold's coefficients to start from.", "vemo:badOptions"),
        six("folds_start_nan", {},
            {{"Method", a_text("converge")}, {"Folds", values(6, 1, {1, 1, 2, 2, 3, 3})},
             {"Start", start_with_nan}},
            "options.Start (input 6) must be finite; Start(2, 1, 3) is nan.", "vemo:badOptions"),
        six("folds_training_weights_zero", {{5, values(6, 1, {1, 1, 0, 0, 0, 0})}},
            {{"Method", a_text("converge")}, {"Folds", values(6, 1, {2, 2, 1, 1, 3, 3})}},
            "Importance weights (input 5) of the training points of fold 2 (every sample not in it) are "
            "all zero.", "vemo:badWeights"),
        // An N x G matrix of weights with Folds: each column a weight vector.
        six("weight_matrix_negative", {{5, values(6, 2, {1, 1, 1, 1, 1, 1, 1, 1, 1, -2, 1, 1})}},
            {{"Folds", values(6, 1, {1, 1, 2, 2, 3, 3})}},
            "Importance weights (input 5) must be finite numbers, not negative; Weights(4, 2) is -2.",
            "vemo:badWeights"),
        six("weight_matrix_zero_column", {{5, values(6, 2, {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0})}},
            {{"Folds", values(6, 1, {1, 1, 2, 2, 3, 3})}},
            "Importance weights (input 5): column 2 is all zero.", "vemo:badWeights"),
        six("weight_matrix_training_weights_zero",
            {{5, values(6, 3, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 5, 5, 0, 0})}},
            {{"Folds", values(6, 1, {1, 1, 2, 2, 3, 3})}},
            "Importance weights (input 5) of column 3 of the training points of fold 2 (every sample not in "
            "it) are all zero.", "vemo:badWeights"),
        six("weight_matrix_start_of_one_column", {{5, values(6, 2, std::vector<double>(12, 1.0))}},
            {{"Folds", values(6, 1, {1, 1, 2, 2, 3, 3})}, {"Start", a_kind(StandinClass::Double, {2, 6, 3})}},
            "options.Start (input 6) is 2 x 6 x 3; with options.Folds and 2 columns of weights it must be "
            "C x N x F x G = 2 x 6 x 3 x 2, the coefficients of each fold and column to start from.",
            "vemo:badOptions"),
        // Inputs 1 to 5 are read first.
        {"bad_lambda_before_bad_options", 6, {{3, values(1, 1, {-1})}}, bad_lambda("-1"), "vemo:badLambda",
         1, {{"Unknown", a_scalar(1)}}},
    };
}

// Joins the three tables into one list, from which both parameterized suites are made. A case
// added to a table is therefore also run in quiet mode, unless quiet_refusals drops it.
std::vector<Refusal> all_refusals()
{
    std::vector<Refusal> cases = shape_and_value_cases();
    // The temporary vector lives until the loop ends, so its elements can be moved from rather
    // than copied.
    for (Refusal& r : wrong_kinds())
        cases.push_back(std::move(r));
    for (Refusal& r : option_cases())
        cases.push_back(std::move(r));
    return cases;
}

// Holds no state; the case is the parameter. Its tests run under the prefix Inputs/, which keeps
// them apart from the plain tests of the same suite name further down.
class EntryRefuses : public testing::TestWithParam<Refusal> {};

// Each case is built and run afresh for one and for two outputs. Two counts frame the call: one
// taken before the inputs exist and one after, so a leak in the call can be told from one in the
// inputs.
TEST_P(EntryRefuses, WithOneMessageAndTheZeroResult)
{
    // With two outputs, [alpha, info], both are the zero: the report is
    // built only for a training that ran.
    for (int nlhs : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "nlhs " << nlhs);
        const std::size_t live_before = standin_live_arrays();
        {
            Inputs in = build(GetParam());
            // Counts the inputs in, so a match after the call also shows that the module did not
            // destroy an array that belongs to its caller.
            const std::size_t held = standin_live_arrays();
            // The error stream is captured because the check below wants it empty: these refusals
            // go to the ordinary output.
            Reply r = train_module().call(nlhs, in.pointers(), Stderr::Capture);
            EXPECT_EQ(r.printed, GetParam().message);
            EXPECT_EQ(r.errout, "");
            expect_zero_result(r);
            if (nlhs == 2) {
                EXPECT_TRUE(r.set[1] && is_zero_result(r.out[1].get())) << "info is not the zero";
            }
            // The slot just past those asked for must stay untouched, since a host provides no
            // place for it.
            EXPECT_FALSE(r.set[nlhs]);
            // One more zero for the second output: gram_3x4 creates 1 and then 2 arrays, gram_nan,
            // which also made its output array, 2 and then 3.
            EXPECT_EQ(r.creates, GetParam().creates + (nlhs - 1)) << "a refused call creates only its zero results";
            // Assigning an empty Reply destroys the outputs. Without it they would still be alive
            // and the count below would be too high.
            r = Reply();
            EXPECT_EQ(standin_live_arrays(), held) << "host arrays leaked";
        }
        // By now the inputs are gone as well, so this catches arrays left over from building them.
        EXPECT_EQ(standin_live_arrays(), live_before);
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, EntryRefuses, testing::ValuesIn(all_refusals()),
                         [](const testing::TestParamInfo<Refusal>& info) { return info.param.name; });

// The cases with Quiet true in their options (every input up to the sixth
// given), but those with an empty third to fifth input: with options given,
// an empty one means its default.
std::vector<Refusal> quiet_refusals()
{
    std::vector<Refusal> cases;
    for (Refusal& r : all_refusals()) {
        bool empty_optional = false;
        // The maker is called just to look at the size; the temporary array is destroyed at the
        // end of the condition. Inputs 1 and 2 have no default and stay in: gram_0x0 is kept,
        // while gram_0x0_labels_0x0 is dropped for its empty input 5.
        for (const auto& change : r.changes)
            if (change.first >= 3 && change.first <= 5 && mxGetNumberOfElements(change.second().get()) == 0)
                empty_optional = true;
        if (!empty_optional)
            cases.push_back(std::move(r));
    }
    return cases;
}

// Like EntryRefuses without state, but a separate class, because its list of cases is shorter and
// its expectations differ.
class EntryRefusesQuietly : public testing::TestWithParam<Refusal> {};

// With [alpha, info] nothing is printed and info reports the refusal; with
// one output Quiet changes nothing. Where the options cannot ask for quiet
// mode (a sixth input that is not a struct, a Quiet that is not a flag),
// the refusal is printed and info is the zero.
TEST_P(EntryRefusesQuietly, WithTheReport)
{
    const Refusal& c = GetParam();
    // A case that sets Quiet itself, such as quiet_nan, sets it to something that is no flag, so
    // it cannot switch the printing off.
    bool quiet = !names_quiet(c.options);
    // A changed input 6 has replaced the struct that build put Quiet into, so the module never
    // sees the option.
    for (const auto& change : c.changes)
        if (change.first == 6)
            quiet = false;
    for (int nlhs : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "nlhs " << nlhs);
        Inputs in = build(c, true);
        const std::size_t held = standin_live_arrays();
        Reply r = train_module().call(nlhs, in.pointers(), Stderr::Capture);
        EXPECT_EQ(r.errout, "");
        expect_zero_result(r);
        // Both conditions are needed: with a single output there is no slot for the report, and
        // the refusal would be lost if it were not printed.
        if (nlhs == 2 && quiet) {
            EXPECT_EQ(r.printed, "");
            ASSERT_TRUE(r.set[1]);
            expect_refusal_report(r.out[1].get(), c.message, c.identifier);
            // The report does not add to this count, so the case's own number holds without the
            // extra one for a second output that the printed form has below.
            EXPECT_EQ(r.creates, c.creates);
        } else {
            EXPECT_EQ(r.printed, c.message);
            if (nlhs == 2) {
                EXPECT_TRUE(r.set[1] && is_zero_result(r.out[1].get())) << "info is not the zero";
            }
            EXPECT_EQ(r.creates, c.creates + (nlhs - 1));
        }
        EXPECT_FALSE(r.set[nlhs]);
        r = Reply();
        EXPECT_EQ(standin_live_arrays(), held) << "host arrays leaked";
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, EntryRefusesQuietly, testing::ValuesIn(quiet_refusals()),
                         [](const testing::TestParamInfo<Refusal>& info) { return info.param.name; });

// More than [alpha, info]: refused like any bad call, a zero in each
// output asked for, also in quiet mode, which needs exactly two outputs.
TEST(EntryRefuses, MoreThanTwoOutputs)
{
    const std::string message = "Error: vemo_train has at most two outputs, [alpha, info]; 3 were requested.\n";
    for (bool quiet : {false, true}) {
        // An accepted call used as a case: no changes, and the empty texts are never compared. The
        // number of outputs is then the one thing to refuse.
        Refusal good{"", quiet ? 6 : 2, {}, "", ""};
        Inputs in = build(good, quiet);
        const std::size_t held = standin_live_arrays();
        Reply r = train_module().call(3, in.pointers());
        EXPECT_EQ(r.printed, message);
        // All three requested slots get their own zero, the third included, although the module
        // has no such output. The host reads as many as it asked for.
        for (int k = 0; k < 3; k++) {
            EXPECT_TRUE(r.set[k] && is_zero_result(r.out[k].get())) << "slot " << k;
        }
        EXPECT_FALSE(r.set[3]);
        EXPECT_EQ(r.creates, 3u);
        r = Reply();
        EXPECT_EQ(standin_live_arrays(), held);
    }
}

// Resets the stand-in's failure injection however the test ends.
struct FailCreate {
    explicit FailCreate(int n) { standin_fail_create(n); }
    ~FailCreate() { standin_fail_create(-1); }
};

// The refusal itself must survive when even its result cannot be made: the message is still
// printed and the output slot is written, with null.
TEST(EntryRefuses, WithoutAZeroResultWhenTheHostCannotCreateIt)
{
    Refusal not_square{"", 2, {{1, values(3, 4, std::vector<double>(12, 1.0))}}, kSymmetric, "vemo:notSquare"};
    Inputs in = build(not_square);
    const std::size_t held = standin_live_arrays();
    // Declared outside the block so that the reply outlives the injection, which has to end before
    // the checks.
    Reply r;
    {
        FailCreate fail(0);
        r = train_module().call(1, in.pointers(), Stderr::Capture);
    }
    EXPECT_EQ(r.printed, kSymmetric);
    EXPECT_EQ(r.errout, "");
    // The slot was written and holds null, which differs from a slot that was never touched. The
    // test for too few inputs expects the latter.
    EXPECT_TRUE(r.set[0]);
    EXPECT_EQ(r.out[0], nullptr);
    // The reply needs no reset here, since a null output holds no array.
    EXPECT_EQ(standin_live_arrays(), held);
}

// Too few inputs: the only message that goes to the standard error stream,
// and no result at all. One input is a call only when it is the text
// 'defaults', exactly (tests/gateway/training_test.cpp).
struct TooFew {
    std::string name;
    int count;
    // Called only when count is 1. The case without inputs leaves it empty, and calling an empty
    // std::function throws.
    Make input;
};

void PrintTo(const TooFew& t, std::ostream* os)
{
    *os << t.name;
}

class EntryWithTooFewInputs : public testing::TestWithParam<TooFew> {};

// This refusal differs from the others in each respect checked: the stream, the text, the
// untouched slot and a creation count of 0.
TEST_P(EntryWithTooFewInputs, WritesEightBytesToStandardErrorOnly)
{
    Inputs in;
    if (GetParam().count == 1)
        in.add(GetParam().input());
    const std::size_t held = standin_live_arrays();
    Reply r = train_module().call(1, in.pointers(), Stderr::Capture);
    EXPECT_EQ(r.errout, std::string("Error: \n"));
    EXPECT_EQ(r.errout.size(), 8u);
    EXPECT_EQ(r.printed, "");
    EXPECT_FALSE(r.set[0]) << "the output slot was written";
    EXPECT_EQ(r.creates, 0u);
    EXPECT_EQ(standin_live_arrays(), held);
}

// The near misses of 'defaults' each break one thing: the case of a letter, the length by a
// trailing space, the shape, or the class. They show that the text is matched as a whole and as a
// row.
INSTANTIATE_TEST_SUITE_P(
    Inputs, EntryWithTooFewInputs,
    testing::Values(TooFew{"none", 0, nullptr}, TooFew{"gram_only", 1, [] { return base_input(1); }},
                    TooFew{"char_only", 1, [] { return of_class(StandinClass::Char, {1, 5}); }},
                    TooFew{"defaults_capitalised", 1, a_text("Defaults")},
                    TooFew{"defaults_and_more", 1, a_text("defaults ")},
                    TooFew{"defaults_as_a_column", 1,
                           [] {
                               Array a = of_class(StandinClass::Char, {8, 1});
                               // Characters of a host array are two bytes wide. On a little-endian
                               // machine the low byte comes first, so character i goes to byte 2 *
                               // i: 'd' to byte 0 and the final 's' to byte 14.
                               unsigned char* p = reinterpret_cast<unsigned char*>(mxGetPr(a.get()));
                               for (int i = 0; i < 8; i++)
                                   p[2 * i] = static_cast<unsigned char>("defaults"[i]);
                               return a;
                           }},
                    TooFew{"defaults_in_a_cell", 1, [] { return of_class(StandinClass::Cell, {1, 1}); }}),
    [](const testing::TestParamInfo<TooFew>& info) { return info.param.name; });

// vemo_predict: its inputs, its options (input 3), its output count, and
// host arrays that cannot be created.
namespace predict {

// The names in this namespace hide those of the training tests above, so that module, Refusal,
// too_large and kNotOptions mean the prediction versions from here on.
const Module& module()
{
    return loaded_module(octave_host(), VEMO_PREDICT_MODULE_PATH);
}

const std::string kUsage =
    "Error: vemo_predict needs two inputs: P = vemo_predict(alpha, Kt), with alpha the "
    "C x N result of vemo_train and Kt the N x M kernel values.\n";

std::string not_real_double(const std::string& what)
{
    return "Error: " + what + " must be a real, full (not sparse) double array.\n";
}

// The limit here is on the number of elements, 2^31 - 1, and not on each side as for the Gram
// matrix. The shape is therefore passed as one text, with rows and columns that may differ.
std::string too_large(const std::string& what, const std::string& shape)
{
    return "Error: " + what + " is " + shape + "; at most 2147483647 elements are supported.\n";
}

const std::string kAlpha = "Coefficient matrix alpha (input 1)";
const std::string kKt = "Kernel values Kt (input 2)";
const std::string kNotOptions = "Error: options (input 3) must be a 1 x 1 struct of options (Quiet).\n";

// The value is the same everywhere and plays no part in the refusals. A zero among the sizes gives
// an empty array, which the cases for empty inputs use.
Array doubles(std::size_t m, std::size_t n)
{
    return matrix(m, n, std::vector<double>(m * n, 0.25));
}

Array unbacked(std::size_t m, std::size_t n)
{
    // The leading :: is needed: inside this function the plain name finds the function itself
    // first and the search stops there, so the one taking a list of sizes would not be considered.
    return ::unbacked({m, n});
}

Array quiet_options()
{
    return Array(standin_struct({"Quiet"}, {standin_logical(true)}), ArrayDeleter{mxDestroyArray});
}

// Unlike the training cases, these run in a loop inside a test. The name appears only in the trace
// of a failure and may contain spaces. The inputs come from a function, as each number of outputs
// needs a fresh set.
struct Refusal {
    const char* name;
    std::function<Inputs()> inputs;
    std::string message;
    std::string identifier;
    // The options of the case are its own (a third input): it cannot ask
    // for quiet mode by Quiet true.
    bool own_options = false;
};

// The arrays are moved in, so the returned Inputs owns them and frees them when the loop body of
// the test ends.
Inputs two(Array a, Array b)
{
    Inputs in;
    in.add(std::move(a)).add(std::move(b));
    return in;
}

Inputs three(Array a, Array b, Array c)
{
    Inputs in;
    in.add(std::move(a)).add(std::move(b)).add(std::move(c));
    return in;
}

std::vector<Refusal> refusals()
{
    using C = StandinClass;
    // The identifiers tell the two inputs apart, while size mismatches and oversized arrays have
    // their own.
    const std::string bad = "vemo:badAlpha";
    const std::string bad_kt = "vemo:badKt";
    // The oversized cases keep the inner sizes equal, so that no mismatch is reported instead:
    // alpha 2 x 1073741824 goes with a Kt of 1073741824 rows, and its 2^31 elements are one too
    // many. In the last of them both inputs are small, but P would be 65536 x 32768, again 2^31.
    return {
        {"no inputs", [] { return Inputs(); }, kUsage, "vemo:tooFewInputs"},
        {"alpha only", [] { Inputs in; in.add(doubles(2, 3)); return in; }, kUsage, "vemo:tooFewInputs"},
        {"single alpha", [] { return two(of_class(C::Single, {2, 3}), doubles(3, 4)); },
         not_real_double(kAlpha), bad},
        {"int32 alpha", [] { return two(of_class(C::Int32, {2, 3}), doubles(3, 4)); },
         not_real_double(kAlpha), bad},
        {"logical alpha", [] { return two(of_class(C::Logical, {2, 3}), doubles(3, 4)); },
         not_real_double(kAlpha), bad},
        {"text as alpha", [] { return two(of_class(C::Char, {1, 3}), doubles(3, 4)); },
         not_real_double(kAlpha), bad},
        {"cell as alpha", [] { return two(of_class(C::Cell, {2, 3}), doubles(3, 4)); },
         not_real_double(kAlpha), bad},
        {"complex alpha", [] { return two(of_class(C::Double, {2, 3}, true), doubles(3, 4)); },
         not_real_double(kAlpha), bad},
        {"sparse alpha", [] { return two(of_class(C::Double, {2, 3}, false, true), doubles(3, 4)); },
         not_real_double(kAlpha), bad},
        {"3-D alpha", [] { return two(of_class(C::Double, {2, 3, 2}), doubles(3, 4)); },
         "Error: " + kAlpha + " must be a 2-D matrix.\n", bad},
        {"empty alpha", [] { return two(doubles(0, 3), doubles(3, 4)); },
         "Error: " + kAlpha + " must not be empty.\n", bad},
        {"single Kt", [] { return two(doubles(2, 3), of_class(C::Single, {3, 4})); },
         not_real_double(kKt), bad_kt},
        {"complex Kt", [] { return two(doubles(2, 3), of_class(C::Double, {3, 4}, true)); },
         not_real_double(kKt), bad_kt},
        {"sparse Kt", [] { return two(doubles(2, 3), of_class(C::Double, {3, 4}, false, true)); },
         not_real_double(kKt), bad_kt},
        {"3-D Kt", [] { return two(doubles(2, 3), of_class(C::Double, {3, 4, 2})); },
         "Error: " + kKt + " must be a 2-D matrix.\n", bad_kt},
        {"empty Kt", [] { return two(doubles(2, 3), doubles(3, 0)); },
         "Error: " + kKt + " must not be empty.\n", bad_kt},
        {"Kt with too many rows", [] { return two(doubles(2, 3), doubles(4, 5)); },
         "Error: Kt (input 2) has 4 rows but alpha (input 1) has 3 columns; Kt must be N x M, "
         "one row per training point of alpha.\n", "vemo:sizeMismatch"},
        {"alpha transposed", [] { return two(doubles(3, 2), doubles(3, 5)); },
         "Error: Kt (input 2) has 3 rows but alpha (input 1) has 2 columns; Kt must be N x M, "
         "one row per training point of alpha.\n", "vemo:sizeMismatch"},
        {"alpha of 2^31 elements", [] { return two(unbacked(2, 1073741824), unbacked(1073741824, 1)); },
         too_large(kAlpha, "2 x 1073741824"), "vemo:tooLarge"},
        {"alpha beyond 64-bit counts", [] { return two(unbacked(2147483648, 2147483648), unbacked(2147483648, 1)); },
         too_large(kAlpha, "2147483648 x 2147483648"), "vemo:tooLarge"},
        {"Kt of 2^31 elements", [] { return two(doubles(1, 2), unbacked(2, 1073741824)); },
         too_large(kKt, "2 x 1073741824"), "vemo:tooLarge"},
        {"P of more than 2^31 - 1 elements", [] { return two(unbacked(65536, 1), unbacked(1, 32768)); },
         too_large("The probability matrix P (C x M)", "65536 x 32768"), "vemo:tooLarge"},
        // The options: a 1 x 1 struct whose one field may be Quiet.
        {"options not a struct", [] { return three(doubles(2, 3), doubles(3, 4), scalar(1)); }, kNotOptions,
         "vemo:badOptions", true},
        {"options as text", [] { return three(doubles(2, 3), doubles(3, 4), of_class(C::Char, {1, 5})); },
         kNotOptions, "vemo:badOptions", true},
        {"options of two elements",
         [] { return three(doubles(2, 3), doubles(3, 4), of_class(C::Struct, {1, 2})); }, kNotOptions,
         "vemo:badOptions", true},
        {"an option of vemo_train",
         [] {
             return three(doubles(2, 3), doubles(3, 4),
                          Array(standin_struct({"Method"}, {mxCreateString("converge")}),
                                ArrayDeleter{mxDestroyArray}));
         },
         "Error: options (input 3) has the field 'Method', which is not an option (Quiet).\n",
         "vemo:badOptions", true},
        {"Quiet of 2",
         [] {
             return three(doubles(2, 3), doubles(3, 4),
                          Array(standin_struct({"Quiet"}, {standin_scalar(2)}), ArrayDeleter{mxDestroyArray}));
         },
         "Error: options.Quiet (input 3) must be true or false (a logical, or the double 1 or 0).\n",
         "vemo:badOptions", true},
    };
}

// Checks all the slots a Reply has, not just the requested ones, so a write past the requested
// outputs shows up.
void expect_error_result(const Reply& r, int nlhs)
{
    // A call with no output still returns one value, which the host can show as ans, so 0 counts
    // as 1.
    const int slots = nlhs > 1 ? nlhs : 1;
    for (int k = 0; k < Reply::kSlots; k++) {
        if (k < slots) {
            EXPECT_TRUE(r.set[k] && is_zero_result(r.out[k].get())) << "slot " << k;
        } else {
            EXPECT_FALSE(r.set[k]) << "slot " << k;
        }
    }
}

// The counts from 0 to 3 cover a call without an output, the three outputs the module has, and the
// rule that each requested slot is filled.
TEST(PredictRefuses, EachBadInputGetsItsMessageAndZeroResults)
{
    for (const Refusal& refusal : refusals()) {
        for (int nlhs : {0, 1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << refusal.name << ", nlhs " << nlhs);
            Inputs inputs = refusal.inputs();
            const std::size_t live = standin_live_arrays();
            Reply r = module().call(nlhs, inputs.pointers());
            EXPECT_EQ(r.printed, refusal.message);
            expect_error_result(r, nlhs);
            // Only the error results were created: nothing was allocated
            // before the inputs were checked.
            EXPECT_EQ(r.creates, nlhs >= 2 ? static_cast<std::size_t>(nlhs) : 1u);
            r = Reply();
            EXPECT_EQ(standin_live_arrays(), live);
        }
    }
}

// The same refusals with options struct('Quiet', true) as the third input
// and [P, classes, info]: nothing printed, P and classes the zero, info the
// report. With fewer outputs Quiet changes nothing; with fewer than two
// inputs, or options of their own, there is no quiet mode to ask for.
TEST(PredictRefuses, InQuietModeWithTheReport)
{
    for (const Refusal& refusal : refusals()) {
        for (int nlhs : {1, 3}) {
            SCOPED_TRACE(testing::Message() << refusal.name << ", nlhs " << nlhs);
            Inputs inputs = refusal.inputs();
            // Exactly two inputs leave the third place free for the options. With fewer, adding
            // the struct would make it stand for alpha or Kt; with three, the case brings its own.
            if (inputs.arrays.size() == 2)
                inputs.add(quiet_options());
            // Quiet mode needs the report's slot, the struct in third place, and a struct that
            // really says Quiet true. The same conditions decide which set of expectations
            // applies.
            const bool quiet = nlhs == 3 && inputs.arrays.size() == 3 && !refusal.own_options;
            const std::size_t live = standin_live_arrays();
            Reply r = module().call(nlhs, inputs.pointers());
            if (!quiet) {
                EXPECT_EQ(r.printed, refusal.message);
                expect_error_result(r, nlhs);
            } else {
                EXPECT_EQ(r.printed, "");
                EXPECT_TRUE(r.set[0] && is_zero_result(r.out[0].get()));
                EXPECT_TRUE(r.set[1] && is_zero_result(r.out[1].get()));
                ASSERT_TRUE(r.set[2]);
                expect_refusal_report(r.out[2].get(), refusal.message, refusal.identifier);
                EXPECT_FALSE(r.set[3]);
                // The zeros for P and for the classes; the report is not part of this count.
                EXPECT_EQ(r.creates, 2u);
            }
            r = Reply();
            EXPECT_EQ(standin_live_arrays(), live);
        }
    }
}

// More outputs than P, the classes and the report: refused, with a zero in
// each slot the host will look at.
TEST(PredictRefuses, FourOutputsAreRefused)
{
    Array a = doubles(2, 3);
    Array kt = doubles(3, 4);
    Array options = quiet_options();
    // The inputs are good and Quiet is true, yet the message is printed, because the report
    // belongs to a call with exactly three outputs.
    Reply r = module().call(4, {a.get(), kt.get(), options.get()});
    EXPECT_EQ(r.printed,
              "Error: vemo_predict has at most three outputs, [P, classes, info]; 4 were requested.\n");
    expect_error_result(r, 4);
    EXPECT_EQ(r.creates, 4u);
}

// The host fails to create the k-th array of the call: P (k = 0) or the
// classes (k = 1). The call reports it and returns the error result.
TEST(PredictRefuses, HostArrayCreationFailureIsReported)
{
    // Pairs the number of outputs with the creation that fails. The classes are created only when
    // a second output is asked for, so failing 1 goes with 2 or 3 outputs.
    struct Case { int nlhs; int failing; };
    for (Case c : {Case{1, 0}, Case{2, 0}, Case{2, 1}, Case{3, 1}}) {
        SCOPED_TRACE(testing::Message() << "nlhs " << c.nlhs << ", creation " << c.failing);
        Array a = doubles(2, 3);
        Array kt = doubles(3, 4);
        const std::size_t live = standin_live_arrays();
        // The single creation fails and later ones succeed, which is what lets the call still make
        // its zeros. When the classes fail, P already exists and must be given up; the live count
        // at the end shows whether it was.
        standin_fail_create(c.failing);
        Reply r = module().call(c.nlhs, {a.get(), kt.get()});
        // Switched off before the first check, so that a failing expectation cannot leave the
        // injection on for other tests.
        standin_fail_create(-1);
        // The 4 points are the columns of Kt and the 2 classes the rows of alpha.
        EXPECT_EQ(r.printed, "Error: Not enough memory to predict 4 points of 2 classes.\n");
        expect_error_result(r, c.nlhs);
        r = Reply();
        EXPECT_EQ(standin_live_arrays(), live);
    }
}

// Once the host runs out, the error result itself may not be creatable:
// the slot then holds null, and nothing crashes.
TEST(PredictRefuses, ErrorResultThatCannotBeCreatedIsNull)
{
    Array a = doubles(2, 3);
    Reply r;
    standin_fail_create(0);
    // With alpha alone the call is refused before any result is made, so the creation that fails
    // is that of the error result itself.
    r = module().call(1, {a.get()});
    standin_fail_create(-1);
    EXPECT_EQ(r.printed, kUsage);
    EXPECT_TRUE(r.set[0]);
    EXPECT_EQ(r.out[0], nullptr);
}

} // namespace predict

} // namespace
