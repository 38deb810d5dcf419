#include "RenderSettings.h"

#include "files/AudioWriter.h"
#include "framework/OrvaneStateDocument.h"

#include <cstdio>

namespace
{
    // A document's own mark, so that another JSON object is not read as one.
    constexpr const char* documentKind = "vantorel-tilt render settings";

    // Nine significant digits bring a float back exactly; JSON's numbers
    // are doubles, written with fewer digits by some writers.
    juce::var FloatText (const std::optional<float>& value)
    {
        // A void value stands for "not given", which ReadNormalised turns back into an empty
        // optional, so 0 stays distinct from no value.
        if (! value)
            return {};
        // The longest result, with a sign, nine digits, a point and an exponent, is about 15
        // characters, so it is not cut off. For example 0.1f becomes "0.100000001", and that text
        // narrows to the same float again.
        char text[32];
        std::snprintf (text, sizeof (text), "%.9g", (double) *value);
        return juce::String (text);
    }

    /** A normalised parameter value from its text: none when absent, and
        false when present but not a number from 0 to 1. */
    bool ReadNormalised (const juce::var& field, std::optional<float>& value)
    {
        // A missing property also reads as void, so leaving a value out and writing it as null
        // mean the same.
        if (field.isVoid())
            return true;
        // The number has to arrive as text: a JSON number 0.5 is refused although its text would
        // parse, because only the text form keeps the float exact. The value is stored only after
        // every test has passed.
        const auto number = OrvaneStateDocument::ReadWholeNumber (field.toString());
        if (! field.isString() || ! number || *number < 0.0 || *number > 1.0)
            return false;
        value = (float) *number;
        return true;
    }

    bool ReadFile (const juce::var& field, juce::File& file)
    {
        if (field.isVoid())
            return true;
        // A relative path would depend on the reading process's working directory, so it is
        // refused, and so is an empty string.
        if (! field.isString() || ! juce::File::isAbsolutePath (field.toString()))
            return false;
        file = juce::File (field.toString());
        return true;
    }

    juce::var FileText (const juce::File& file) { return file == juce::File() ? juce::var() : juce::var (file.getFullPathName()); }

    bool ReadWhole (const juce::var& field, int low, int high, int& value)
    {
        // Only integer values pass: 512.0 held as a double is refused, and so is true. The range
        // is tested as 64 bits before the cast to int, so a huge number cannot wrap into the
        // range.
        if (! (field.isInt() || field.isInt64()) || (juce::int64) field < low || (juce::int64) field > high)
            return false;
        value = (int) field;
        return true;
    }
}

juce::var RenderSettings::ToDocument() const
{
    // The returned var takes shared ownership of this object through its reference count, so
    // nothing here deletes it.
    auto* object = new juce::DynamicObject();
    object->setProperty ("kind", documentKind);
    object->setProperty ("amount", FloatText (amount));
    object->setProperty ("center", FloatText (center));
    object->setProperty ("algo", FloatText (algo));
    object->setProperty ("input", FileText (input));
    object->setProperty ("output", FileText (output));
    object->setProperty ("state", FileText (stateFile));
    object->setProperty ("match", FileText (matchFile));
    object->setProperty ("save_state", FileText (saveStateFile));
    object->setProperty ("report", FileText (reportFile));
    object->setProperty ("output_dir", FileText (outputDir));
    object->setProperty ("to", outputExtension);
    object->setProperty ("keep_loudness", keepLoudness);
    object->setProperty ("dry_run", dryRun);
    object->setProperty ("bits", bits);
    object->setProperty ("no_dither", noDither);
    object->setProperty ("quality", quality ? juce::var (*quality) : juce::var());
    object->setProperty ("block", blockSize);
    object->setProperty ("quiet", quiet);
    object->setProperty ("overwrite", overwrite);
    object->setProperty ("skip_existing", skipExisting);
    return juce::var (object);
}

// The kind is compared only after the document is known to be an object. Keys that are not read
// here are ignored.
std::optional<RenderSettings> RenderSettings::FromDocument (const juce::var& document)
{
    if (document.getDynamicObject() == nullptr || document["kind"].toString() != documentKind)
        return std::nullopt;

    RenderSettings settings;
    // Unlike the optional values, a flag must be present and a real bool: a missing key or the
    // number 1 makes the document refused.
    const auto flag = [&document] (const char* name, bool& value)
    {
        const auto field = document[name];
        value = field.isBool() && (bool) field;
        return field.isBool();
    };
    // ReadWhole needs a plain int to write to, so the quality is read here and moved into the
    // optional below once it is known to have been given.
    int quality = 0;
    // The chain stops at the first field that fails, leaving the settings partly filled until they
    // are thrown away. For the bits, the range and the remainder together admit 0, 8, 16, 24 and
    // 32, so 12 is refused. The container's own limits are not tested here.
    const bool read = ReadNormalised (document["amount"], settings.amount) && ReadNormalised (document["center"], settings.center)
                   && ReadNormalised (document["algo"], settings.algo) && ReadFile (document["input"], settings.input)
                   && ReadFile (document["output"], settings.output) && ReadFile (document["state"], settings.stateFile)
                   && ReadFile (document["match"], settings.matchFile) && ReadFile (document["save_state"], settings.saveStateFile)
                   && ReadFile (document["report"], settings.reportFile)
                   && ReadFile (document["output_dir"], settings.outputDir) && document["to"].isString()
                   && flag ("keep_loudness", settings.keepLoudness) && flag ("dry_run", settings.dryRun)
                   && ReadWhole (document["bits"], 0, 32, settings.bits) && settings.bits % 8 == 0
                   && flag ("no_dither", settings.noDither)
                   && (document["quality"].isVoid() || ReadWhole (document["quality"], 0, AudioFile::maxQuality, quality))
                   && ReadWhole (document["block"], 1, largestBlockSize, settings.blockSize) && flag ("quiet", settings.quiet)
                   && flag ("overwrite", settings.overwrite) && flag ("skip_existing", settings.skipExisting);
    if (! read)
        return std::nullopt;

    settings.outputExtension = document["to"].toString();
    // A void quality must stay an empty optional, since 0 is itself a valid quality.
    if (! document["quality"].isVoid())
        settings.quality = quality;
    return settings;
}
