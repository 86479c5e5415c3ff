// Byte encoding of one fuzzed call of mexFunction, shared by the fuzz target
// (which decodes it) and the seed-corpus writer (which encodes shapes worth
// starting from).
//
//   byte 0         number of inputs, taken modulo 8 (0..7); bit 3 asks for
//                  two outputs, [alpha, info], instead of one
//   byte 1         the problem size N used by the shaped kinds, modulo 25
//   then per input a kind byte (modulo kKindCount) and the kind's bytes.
//
// Missing bytes read as 0, so every byte string is a valid call.
#ifndef VEMO_FUZZ_ENCODING_H
#define VEMO_FUZZ_ENCODING_H

namespace fuzz_encoding {

constexpr int kMaxInputs = 7;
constexpr int kMaxSize = 24;       // largest N of the shaped kinds
constexpr int kMaxDim = 40;        // largest dimension of a free-form array
constexpr int kMaxElements = 1600; // cap on the elements of a free-form array

// What an input is made of.
enum Kind {
    kSymmetricGram = 0,  // N x N double, K(i, j) = K(j, i) from the value stream
    kGram = 1,           // N x N double, every entry from the value stream
    kKernelGram = 2,     // N x N Gaussian kernel of points on a line; 1 width byte
    kLabels = 3,         // N x 1 class numbers: per entry 1 byte, 1 + b % 6, +0.5 if b & 0x80
    kWeights = 4,        // 1 orientation byte (odd: 1 x N), then N values
    kScalar = 5,         // 1 x 1 double, one value
    kFreeForm = 6,       // any class and shape, see below
    kOptions = 7,        // 1 x 1 struct: a field count byte (modulo 5), then per
                         // field a name byte (modulo kOptionNameCount) and a
                         // value: a value-kind byte (modulo kOptionValueCount)
                         // and its bytes
    kText = 8,           // 1 x n char: a byte, modulo kTextCount
    kKindCount = 9
};

// Field names of the options: the options in several cases, and others.
constexpr const char* kOptionNames[] = {"Method", "method", "Tolerance", "MaxIterations", "Start",
                                        "Certificate", "Quiet", "QUIET", "Newton", "Lambda"};
constexpr int kOptionNameCount = sizeof(kOptionNames) / sizeof(kOptionNames[0]);

// Texts, for the Method option and as inputs.
constexpr const char* kTexts[] = {"schedule", "converge", "Converge", "newton", "", "defaults",
                                  "Defaults", "SCHEDULE"};
constexpr int kTextCount = sizeof(kTexts) / sizeof(kTexts[0]);

// The values of an option field.
enum OptionValue {
    kValueScalar = 0,    // 1 x 1 double from the value stream
    kValueLogical = 1,   // logical 1 x 1: a byte, odd is true
    kValueText = 2,      // a text of kTexts: a byte
    kValueMatrix = 3,    // rows byte (1 + b % 8) x N doubles from the value stream
    kValueFreeForm = 4,  // a free-form array
    kOptionValueCount = 5
};

// Free-form arrays: class byte (modulo kClassCount), flags byte (bit 0
// complex, bit 1 sparse), dimension count byte (2 + b % 2), then one byte
// per dimension (modulo kMaxDim + 1), then values for double data or raw
// bytes for other classes.
enum ArrayClass {
    kDouble = 0, kSingle = 1, kInt32 = 2, kLogical = 3, kChar = 4, kCell = 5,
    kClassCount = 6
};

// The value stream: one selector byte (modulo 16) per value.
enum ValueCode {
    kZero = 0, kOne = 1, kMinusOne = 2, kNaN = 3, kPlusInf = 4, kMinusInf = 5,
    kHuge = 6, kMinusHuge = 7, kTwoPointNine = 8, kMinusTwoPointFive = 9,
    kDenormal = 10, kIntMax = 11,
    kSmallInt = 12,    // next byte: 1 + b % 8
    kRawDouble = 13,   // next 8 bytes, little-endian IEEE double
    kFraction = 14,    // next byte: b / 16
    kPastIntRange = 15 // 3e9
};

} // namespace fuzz_encoding

#endif
