#include "options.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// "Method, Tolerance, Quiet": the names for a message.
void name_list(const Option_names& known, char* text, std::size_t size)
{
    std::size_t used = 0;
    text[0] = '\0';
    for (int k = 0; k < known.count && used < size; k++) {
        int n = std::snprintf(text + used, size - used, "%s%s", k == 0 ? "" : ", ", known.names[k]);
        if (n < 0)
            break;
        used += static_cast<std::size_t>(n);
    }
}

bool is_empty(const mxArray* a)
{
    return mxGetNumberOfElements(a) == 0;
}

// The value of the flag in a, or -1 when a is not a flag.
int flag_value(const mxArray* a)
{
    if (mxGetNumberOfElements(a) != 1 || mxIsSparse(a) || mxIsComplex(a))
        return -1;
    if (mxIsLogical(a))
        return mxGetLogicals(a)[0] != 0 ? 1 : 0;
    if (mxIsDouble(a)) {
        const double x = mxGetPr(a)[0];
        return x == 1.0 ? 1 : x == 0.0 ? 0 : -1;
    }
    return -1;
}

} // namespace

bool printable(const char* text)
{
    for (const char* c = text; *c != '\0'; c++)
        if (*c < 0x20 || *c > 0x7e)
            return false;
    return true;
}

bool match_options(const mxArray* options, const Option_names& known, const mxArray** values,
                   Reporter& rep)
{
    const char* seen[16] = {};
    for (int k = 0; k < known.count; k++)
        values[k] = nullptr;
    if (is_empty(options) && !mxIsStruct(options))
        return true;
    char list[256];
    name_list(known, list, sizeof list);
    if (!mxIsStruct(options) || mxGetNumberOfElements(options) != 1) {
        report_refusal(rep, "vemo:badOptions",
                       "options (input %d) must be a 1 x 1 struct of options (%s).",
                       known.input, list);
        return false;
    }
    const int nfields = mxGetNumberOfFields(options);
    for (int f = 0; f < nfields; f++) {
        const char* field = mxGetFieldNameByNumber(options, f);
        int k = 0;
        while (k < known.count && strcasecmp(field, known.names[k]) != 0)
            k++;
        if (k == known.count) {
            if (printable(field))
                report_refusal(rep, "vemo:badOptions",
                               "options (input %d) has the field '%.63s', which is not an option (%s).",
                               known.input, field, list);
            else
                report_refusal(rep, "vemo:badOptions",
                               "options (input %d) has a field whose name holds unprintable characters, "
                               "which is not an option (%s).", known.input, list);
            return false;
        }
        if (seen[k] != nullptr) {
            report_refusal(rep, "vemo:badOptions", "options (input %d) gives the option %s twice, as '%.63s' and as '%.63s'.",
                           known.input, known.names[k], seen[k], field);
            return false;
        }
        seen[k] = field;
        const mxArray* value = mxGetFieldByNumber(options, 0, f);
        values[k] = value != nullptr && !is_empty(value) ? value : nullptr;
    }
    return true;
}

bool read_flag(const mxArray* value, const Option_names& known, const char* name, bool* flag,
               Reporter& rep)
{
    const int v = flag_value(value);
    if (v < 0) {
        report_refusal(rep, "vemo:badOptions",
                       "options.%s (input %d) must be true or false (a logical, or the double 1 or 0).",
                       name, known.input);
        return false;
    }
    *flag = v == 1;
    return true;
}

bool quiet_requested(const mxArray* options)
{
    if (options == nullptr || !mxIsStruct(options) || mxGetNumberOfElements(options) != 1)
        return false;
    const int nfields = mxGetNumberOfFields(options);
    for (int f = 0; f < nfields; f++)
        if (strcasecmp(mxGetFieldNameByNumber(options, f), "quiet") == 0) {
            const mxArray* value = mxGetFieldByNumber(options, 0, f);
            return value != nullptr && flag_value(value) == 1;
        }
    return false;
}
