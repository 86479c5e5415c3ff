// The one channel of a call's refusals and warnings. Each is either
// printed to the host's command window, as one line "Error: <text>\n" or
// "Warning: <text>\n", or, in quiet mode (the caller asked for it and takes
// the report as an output), kept here for that report: the text without
// its prefix and newline, and an identifier ("vemo:badGram") that names the
// kind of message.
#ifndef VEMO_REPORT_H
#define VEMO_REPORT_H

struct Reporter {
    bool quiet;              // keep messages instead of printing them
    bool refused;            // a refusal was reported
    const char* identifier;  // of the last message, null before any
    char text[1024];         // its text, without prefix and newline
};

// A reporter that prints (quiet false) or keeps (quiet true).
Reporter make_reporter(bool quiet);

// A refusal: "Error: " and the formatted text.
void report_refusal(Reporter& rep, const char* identifier, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// A warning: "Warning: " and the formatted text.
void report_warning(Reporter& rep, const char* identifier, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

#endif
