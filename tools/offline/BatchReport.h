#pragma once

#include "offline/RenderSettings.h"

#include <memory>
#include <string>

/** A batch's report (--report FILE): JSON Lines, one object per input,
    each added in one write as its file finishes, so that a batch killed
    part way leaves a report of what it finished that any reader takes
    (pandas.read_json (lines=True)). A batch run again with -n adds to the
    report of the run it finishes; otherwise the report starts anew (the
    batch checked that -y allows it). */
class BatchReport
{
public:
    /** Null, with why in `error`, when the file cannot be written. */
    static std::unique_ptr<BatchReport> Open (const RenderSettings& settings, juce::String& error);
    ~BatchReport();

    /** Adds one line (a JSON object without its newline). False when the
        write failed; Problem() says why. */
    bool Add (const std::string& line);

    juce::String Problem() const { return problem; }

    BatchReport (const BatchReport&) = delete;
    BatchReport& operator= (const BatchReport&) = delete;

private:
    BatchReport() = default;
    int descriptor = -1;
    juce::String name, problem;
};
