#pragma once

#include "offline/RenderSettings.h"

#include <vector>

/** Every setting of a render, once: its name on the command line and in the
    Python module, what its value must be, its default, and where it lands in
    RenderSettings. The tool's parser and the module's keywords, signatures,
    stubs and messages are all read from here, so that a range or a name
    changed here is changed everywhere. */
namespace SettingsTable
{
    enum class Kind
    {
        number,         // a finite number in [low, high]
        wholeNumber,    // a whole number in [low, high], a multiple of `step`
        algorithm,      // an algorithm's name (TiltLaw::AlgorithmName)
        path,           // a file, named absolutely by the front end
        extension,      // an output format, as its extension (with or without the dot)
        flag,           // given on the command line: true
        offFlag         // given on the command line: false (--no-dither is dither=False)
    };

    /** Where a setting applies: every render, or only a render of one file,
        or only a batch. */
    enum class Scope
    {
        any,
        singleFile,
        batch
    };

    struct Setting
    {
        const char* keyword;        // the module's keyword; empty where it has none (the normalised --amount)
        const char* option;         // the tool's long option
        const char* shortOption;    // "-y", or empty
        Kind kind;
        double low, high, step;     // a number's range
        const char* what;           // the kind of number: "a number", "a frequency", "a whole number"
        const char* pythonDefault;  // as the module's signatures show it: "None", "False", "True"
        const char* pythonType;     // as its stubs type it
        const char* summary;        // one line for the module's documentation
        Scope scope;
    };

    /** Every setting, in the order the module's signatures show them. */
    const std::vector<Setting>& All();

    /** The setting under a long or short option of the tool ("--algo" is
        the older name of "--algorithm"), or under a module keyword. */
    const Setting* ForOption (const juce::String& option);
    const Setting* ForKeyword (const juce::String& keyword);

    /** What a setting's value must be, completing "NAME must be ": "a number
        from -20 to 20", "8, 16, 24 or 32", "classic or shelving". */
    juce::String Must (const Setting& setting);

    /** Gives `settings` the value `value` of `setting`: a number (double or
        int64), text for an algorithm or a path, a bool for a flag. False,
        and `settings` unchanged, when it is not what Must says. */
    bool Apply (const Setting& setting, const juce::var& value, RenderSettings& settings);

    /** The combinations no render takes, for the settings of one file's
        render or of a batch, in the tool's words (the module says them in its
        keywords' names): -y with -n, --match with a given amount, an output
        format that cannot hold what was asked for. Empty when there is none. */
    juce::String Mistake (const RenderSettings& settings);

    /** What cannot be written to an output of this extension, said before
        any work: an unknown extension, a bit depth for a format without one,
        and --quality for a format without an encoder quality. `name` is how
        the output is called. */
    juce::String OutputMistake (const RenderSettings& settings, const juce::String& extension, const juce::String& name);
}
