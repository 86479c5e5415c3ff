#include "report.h"

#include "mexapi.h"

#include <cstdarg>
#include <cstdio>

namespace {

void report(Reporter& rep, const char* prefix, const char* identifier, const char* format,
            std::va_list args)
{
    rep.identifier = identifier;
    std::vsnprintf(rep.text, sizeof rep.text, format, args);
    if (!rep.quiet)
        mexPrintf("%s%s\n", prefix, rep.text);
}

} // namespace

Reporter make_reporter(bool quiet)
{
    Reporter rep;
    rep.quiet = quiet;
    rep.refused = false;
    rep.identifier = nullptr;
    rep.text[0] = '\0';
    return rep;
}

void report_refusal(Reporter& rep, const char* identifier, const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    report(rep, "Error: ", identifier, format, args);
    va_end(args);
    rep.refused = true;
}

void report_warning(Reporter& rep, const char* identifier, const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    report(rep, "Warning: ", identifier, format, args);
    va_end(args);
}
