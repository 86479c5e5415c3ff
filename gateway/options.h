// The options struct of a module call (vemo_train's sixth input,
// vemo_predict's third), in the manner of MATLAB's optimset: a 1 x 1 struct
// whose field names are matched to the option names without regard to
// case, and where an empty value ([]) means the option's default.
#ifndef VEMO_OPTIONS_H
#define VEMO_OPTIONS_H

#include "mexapi.h"
#include "report.h"

// The names a module knows, and the input they come in.
struct Option_names {
    int input;                 // 6: the options are input 6
    const char* const* names;  // "Method", "Quiet", ...
    int count;
};

// Matches the fields of options to the names: values[k] is the value of
// the field named names[k] (in any case), null when there is none or it is
// empty. An empty options array ([]) has no fields. False, with the refusal
// reported (vemo:badOptions), when options is neither empty nor a 1 x 1
// struct, has a field of no known name, or names an option twice.
bool match_options(const mxArray* options, const Option_names& known, const mxArray** values,
                   Reporter& rep);

// A true/false option: a logical or real double scalar, 1 or 0. False,
// with the refusal reported, for any other value.
bool read_flag(const mxArray* value, const Option_names& known, const char* name, bool* flag,
               Reporter& rep);

// Text of printable ASCII only, which a message may quote as it is: a
// value with a newline or other control character would break the report
// into lines that are not messages.
bool printable(const char* text);

// True when options is a 1 x 1 struct with a field Quiet (in any case) that
// reads as true. Reports nothing: a bad options struct is refused when it
// is read, and then printed, since quiet mode was not asked for by it.
bool quiet_requested(const mxArray* options);

#endif
