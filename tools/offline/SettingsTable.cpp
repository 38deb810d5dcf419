/*
 * Holds one table in which each setting's description sits beside a small function that stores its
 * value in a RenderSettings. Lookups by option or keyword hand out descriptions from that table,
 * Must puts a description's limits into words, and Apply tests a value against the same limits
 * before it calls the storing function. Apply judges one value at a time, so combinations are left
 * to Mistake, which has to run once all the values, inputs and outputs are in place. The tables
 * are built on first use and then stay unchanged for the rest of the program.
 */
#include "SettingsTable.h"

#include "files/AudioWriter.h"
#include "plugin/TiltLaw.h"

#include <cmath>

namespace SettingsTable
{

namespace
{
    using Land = void (*) (RenderSettings&, const juce::var&);

    /** A setting with where its value lands. */
    struct Entry
    {
        // The description is what callers get to see; the function beside it stays private to this
        // source.
        Setting setting;
        // Stores a value without testing it, so it may run only after Apply has accepted the
        // value. The algorithm's function, for one, dereferences the result of a name lookup that
        // is empty for an unknown name.
        Land land;
    };

    juce::String Text (const juce::var& value) { return value.toString(); }

    const std::vector<Entry>& Entries()
    {
        using K = Kind;
        using S = Scope;
        // The percent and normalised forms of the amount write the same field, as do the two forms
        // of the centre, so whichever is applied last wins. The dither entry is inverted on its
        // way in: its value says whether to dither, so false sets noDither to true. The order of
        // the entries is the order All gives out.
        static const std::vector<Entry> entries {
            { { "amount_percent", "--amount-percent", "", K::number, TiltLaw::amountPercentLow, TiltLaw::amountPercentHigh, 0,
                "a number", "None", "Optional[float]",
                "tilt amount in percent: positive raises the highs and lowers the lows", S::any },
              [] (RenderSettings& s, const juce::var& v) { s.amount = TiltLaw::AmountFromPercent ((double) v); } },
            { { "", "--amount", "", K::number, 0.0, 1.0, 0, "a number", "", "", "tilt amount, normalised (0.5 = flat)", S::any },
              [] (RenderSettings& s, const juce::var& v) { s.amount = (float) (double) v; } },
            { { "center_hz", "--center-hz", "", K::number, TiltLaw::centerHzLow, TiltLaw::centerHzHigh, 0, "a frequency", "None",
                "Optional[float]", "centre frequency in Hz, where the tilt pivots", S::any },
              [] (RenderSettings& s, const juce::var& v) { s.center = TiltLaw::CenterFromHz ((double) v); } },
            { { "", "--center", "", K::number, 0.0, 1.0, 0, "a number", "", "", "centre frequency, normalised", S::any },
              [] (RenderSettings& s, const juce::var& v) { s.center = (float) (double) v; } },
            { { "algorithm", "--algorithm", "", K::algorithm, 0, 0, 0, "", "None", "Optional[Algorithm]",
                "the filter arrangement", S::any },
              [] (RenderSettings& s, const juce::var& v)
              { s.algo = TiltLaw::AlgorithmValue (*TiltLaw::AlgorithmNamed (Text (v).toStdString())); } },
            { { "state", "--state", "", K::path, 0, 0, 0, "", "None", "Optional[PathLike]",
                "a saved settings document, applied before the values above", S::any },
              [] (RenderSettings& s, const juce::var& v) { s.stateFile = juce::File (Text (v)); } },
            { { "match", "--match", "", K::path, 0, 0, 0, "", "None", "Optional[PathLike]",
                "a reference file whose balance the output is brought closest to", S::any },
              [] (RenderSettings& s, const juce::var& v) { s.matchFile = juce::File (Text (v)); } },
            { { "keep_loudness", "--keep-loudness", "", K::flag, 0, 0, 0, "", "False", "bool",
                "one gain after the tilt that keeps the input's integrated loudness", S::any },
              [] (RenderSettings& s, const juce::var& v) { s.keepLoudness = (bool) v; } },
            { { "bits", "--bits", "", K::wholeNumber, 8, 32, 8, "", "None", "Optional[int]",
                "output bit depth (32: float); lossless outputs only", S::any },
              [] (RenderSettings& s, const juce::var& v) { s.bits = (int) v; } },
            { { "dither", "--no-dither", "", K::offFlag, 0, 0, 0, "", "True", "bool",
                "TPDF dither before rounding to 16 bits or fewer", S::any },
              [] (RenderSettings& s, const juce::var& v) { s.noDither = ! (bool) v; } },
            { { "quality", "--quality", "", K::wholeNumber, 0, AudioFile::maxQuality, 1, "a whole number", "None", "Optional[int]",
                "lossy outputs' encoder quality, 0 the smallest file, 10 the best sound", S::any },
              [] (RenderSettings& s, const juce::var& v) { s.quality = (int) v; } },
            { { "block_size", "--block", "", K::wholeNumber, 1, RenderSettings::largestBlockSize, 1, "a whole number", "None",
                "Optional[int]", "the block length handed to the processor, as a host would", S::any },
              [] (RenderSettings& s, const juce::var& v) { s.blockSize = (int) v; } },
            { { "save_state", "--save-state", "", K::path, 0, 0, 0, "", "None", "Optional[PathLike]",
                "where the settings used are written as a settings document", S::singleFile },
              [] (RenderSettings& s, const juce::var& v) { s.saveStateFile = juce::File (Text (v)); } },
            { { "overwrite", "--overwrite", "-y", K::flag, 0, 0, 0, "", "False", "bool", "existing outputs may be replaced",
                S::any },
              [] (RenderSettings& s, const juce::var& v) { s.overwrite = (bool) v; } },
            { { "skip_existing", "--skip-existing", "-n", K::flag, 0, 0, 0, "", "False", "bool",
                "an existing output is kept and its render skipped", S::any },
              [] (RenderSettings& s, const juce::var& v) { s.skipExisting = (bool) v; } },
            { { "report", "--report", "", K::path, 0, 0, 0, "", "None", "Optional[PathLike]",
                "a JSON Lines file of what the batch did, a line a file as each finishes", S::batch },
              [] (RenderSettings& s, const juce::var& v) { s.reportFile = juce::File (Text (v)); } },
            { { "format", "--to", "", K::extension, 0, 0, 0, "", "None", "Optional[str]", "the outputs' format, as an extension",
                S::batch },
              [] (RenderSettings& s, const juce::var& v) { s.outputExtension = Text (v).trimCharactersAtStart (".").toLowerCase(); } },
        };
        return entries;
    }

    // Finds an entry by the text of its long option, so a copy of a Setting works as well as one
    // from All. The long option serves as the key because each entry has its own, while the
    // keyword is empty for --amount and --center.
    const Entry* EntryOf (const Setting& setting)
    {
        for (const auto& entry : Entries())
            if (juce::String (entry.setting.option) == setting.option)
                return &entry;
        return nullptr;
    }

    // Whole values go through an integer so that 32.0 reads as "32" in a message, without a
    // decimal point.
    juce::String NumberText (double value)
    {
        return value == std::floor (value) ? juce::String ((juce::int64) value) : juce::String (value);
    }

    /** An output extension --to takes, without its dot. */
    bool IsWritableExtension (const juce::String& text)
    {
        // The --to entry trims and lowers the text in the same way before storing it, so what is
        // tested here is what gets stored: ".WAV" is tested and kept as "wav". The extension is
        // later joined to a file name, so a slash or an inner dot is refused, as it would change
        // the path or leave a different final extension. Text made up only of dots becomes empty
        // and is refused too.
        const auto extension = text.trimCharactersAtStart (".").toLowerCase();
        return extension.isNotEmpty() && ! extension.containsAnyOf ("/.") && AudioFile::ContainerForExtension ("." + extension) != 0;
    }
}

const std::vector<Setting>& All()
{
    // Copied out of the entries once, on the first call. ForOption and ForKeyword return pointers
    // into this vector, which stay valid because it is never changed afterwards.
    static const auto settings = []
    {
        std::vector<Setting> all;
        for (const auto& entry : Entries())
            all.push_back (entry.setting);
        return all;
    }();
    return settings;
}

const Setting* ForOption (const juce::String& option)
{
    // --algo is the older name of --algorithm: one setting under two names.
    const auto name = option == "--algo" ? juce::String ("--algorithm") : option;
    // Most settings have an empty short option, so without the test for an empty name, looking up
    // "" would return the first of them. The match is exact, dashes and case included.
    for (const auto& setting : All())
        if (name == setting.option || (name.isNotEmpty() && name == setting.shortOption))
            return &setting;
    return nullptr;
}

const Setting* ForKeyword (const juce::String& keyword)
{
    // The empty keyword is refused for the same reason: it would otherwise find --amount, which
    // has no keyword.
    for (const auto& setting : All())
        if (keyword.isNotEmpty() && keyword == setting.keyword)
            return &setting;
    return nullptr;
}

// Builds its text from the limits that Apply enforces, so a range changed in the table changes the
// message and the check together.
juce::String Must (const Setting& setting)
{
    switch (setting.kind)
    {
        case Kind::number:
            return juce::String (setting.what) + " from " + NumberText (setting.low) + " to " + NumberText (setting.high);
        case Kind::wholeNumber:
        {
            // With a step of 1 the range says everything; with a larger step the permitted values
            // are listed one by one.
            if (setting.step <= 1)
                return juce::String (setting.what) + " from " + NumberText (setting.low) + " to " + NumberText (setting.high);
            // For the bit depth, low 8, high 32 and step 8 collect 8, 16, 24 and 32. The last is
            // copied before it is removed, so that it can follow the "or": "8, 16, 24 or 32".
            juce::StringArray values;
            for (double value = setting.low; value <= setting.high; value += setting.step)
                values.add (NumberText (value));
            const auto last = values[values.size() - 1];
            values.remove (values.size() - 1);
            return values.joinIntoString (", ") + " or " + last;
        }
        case Kind::algorithm:
            return juce::String (TiltLaw::AlgorithmName (TiltAlgorithm::Classic)) + " or "
                 + TiltLaw::AlgorithmName (TiltAlgorithm::Shelving);
        case Kind::path:
            return "a file name";
        case Kind::extension:
            return "one of the output extensions " + AudioFile::WritableExtensions();
        case Kind::flag:
        case Kind::offFlag:
            return "true or false";
    }
    // Each kind returns above; this covers a value outside the enumeration.
    return {};
}

// The setting's scope is not looked at, so a batch-only setting is stored for a single file as
// well.
bool Apply (const Setting& setting, const juce::var& value, RenderSettings& settings)
{
    // The entry supplies only the storing function; the kind and the limits tested below are those
    // of the setting passed in.
    const auto* entry = EntryOf (setting);
    if (entry == nullptr)
        return false;

    // Text that looks like a number, such as "16", does not count as one, so a caller holding text
    // has to convert it first. A bool is kept out as well, so true is not taken for 1.
    const bool numeric = (value.isDouble() || value.isInt() || value.isInt64()) && ! value.isBool();
    const double number = numeric ? (double) value : 0.0;
    bool valid = false;
    switch (setting.kind)
    {
        case Kind::number:
            // NaN fails both comparisons and an infinity fails one of them, so neither is stored.
            valid = numeric && number >= setting.low && number <= setting.high;
            break;
        case Kind::wholeNumber:
            // A double is accepted if it is whole, so 16.0 passes and 16.5 does not. Steps are
            // counted from the low end: for the bit depth, 24 leaves 16, a multiple of 8, while 20
            // leaves 12 and a remainder of 4. A bit depth of 0 is below the range, so keeping the
            // input's depth is expressed by not applying the setting. The step must not be 0 for
            // this kind, since the remainder would be NaN and every value would be refused.
            valid = numeric && number >= setting.low && number <= setting.high && number == std::floor (number)
                 && std::fmod (number - setting.low, setting.step) == 0.0;
            break;
        case Kind::algorithm:
            valid = value.isString() && TiltLaw::AlgorithmNamed (Text (value).toStdString()).has_value();
            break;
        case Kind::path:
            // Only emptiness is tested; whether the file exists is not. The text has to be an
            // absolute path already, because juce::File is constructed from it directly.
            valid = value.isString() && Text (value).isNotEmpty();
            break;
        case Kind::extension:
            valid = value.isString() && IsWritableExtension (Text (value));
            break;
        case Kind::flag:
        case Kind::offFlag:
            valid = value.isBool();
            break;
    }

    // This is the one place where the settings are written, which is why a refused value leaves
    // them as they were.
    if (valid)
        entry->land (settings, value);
    return valid;
}

// Returns the first mistake it finds. A bit depth together with a quality cannot pass for any
// known extension: a lossy one fails on the bits, a lossless one on the quality.
juce::String OutputMistake (const RenderSettings& settings, const juce::String& extension, const juce::String& name)
{
    // Tested first, so that the questions about lossy formats are asked only of an extension that
    // has a container.
    if (AudioFile::ContainerForExtension (extension) == 0)
        return name + ": the output's name must end in one of " + AudioFile::WritableExtensions();

    const bool lossy = AudioFile::IsLossyExtension (extension);
    // Zero means that no bit depth was asked for, so the default settings suit lossy outputs.
    if (settings.bits != 0 && lossy)
        return "--bits is for lossless outputs; " + name + " is lossy and has no bit depth";
    // The test is whether a quality was given, not its value, so quality 0 is also refused for a
    // lossless output.
    if (settings.quality && ! lossy)
        return "--quality is for lossy outputs (" + AudioFile::LossyExtensions() + "), not " + name;
    return {};
}

// Reports only the first mistake, so correcting one may bring up the next. It looks at the
// settings and at file names and opens no file.
juce::String Mistake (const RenderSettings& settings)
{
    // ffmpeg's pair: one replaces what exists, the other keeps it.
    if (settings.overwrite && settings.skipExisting)
        return "-y (--overwrite) replaces existing files and -n (--skip-existing) keeps them: give one or the other";

    if (settings.IsBatch())
    {
        // Every input of a batch would write its settings to the same path.
        if (settings.saveStateFile != juce::File())
            return "--save-state is for one file: leave out -o";
        // Without --to each output keeps its input's extension, so the formats can differ and
        // every input has to be looked at. With --to set to "wav", "a.flac" is checked as "a.wav".
        for (const auto& input : settings.inputs)
        {
            const auto output = settings.BatchOutputFor (input);
            // The hint about --to is added only when the extension is unknown and came from the
            // input itself. It would not help someone who already gave --to, and a clash with
            // --bits or --quality is explained by its own message.
            if (const auto mistake = OutputMistake (settings, output.getFileExtension(), output.getFileName()); mistake.isNotEmpty())
                return settings.outputExtension.isEmpty() && AudioFile::ContainerForExtension (output.getFileExtension()) == 0
                           ? mistake + "; --to chooses another"
                           : mistake;
        }
    }

    // Any given amount counts, even 0.5, which is flat. The centre and the algorithm may still be
    // given with a match. This applies to a batch as well, once its outputs have passed.
    if (settings.matchFile != juce::File() && settings.amount)
        return "--match chooses the tilt amount: leave out --amount and --amount-percent";

    // Batch outputs were checked above, and without an output there is no format to clash with.
    // Standard output has no extension of its own, so OutputExtension supplies the one from --to,
    // or ".wav".
    if (! settings.IsBatch() && settings.output != juce::File())
        return OutputMistake (settings, settings.OutputExtension(), settings.OutputName());

    return {};
}

} // namespace SettingsTable
