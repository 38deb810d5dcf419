/*
 * Measures the tonal balance of an audio file and turns the outcome into messages, JSON or bytes.
 * Analyse runs a reader's samples through a TonalBalance, and Conclude closes the measurement or
 * names why there is none. AnalyseWithSlope also insists on a slope, using the same wording that
 * ToJson gives as a reason. ToBytes and FromBytes carry a finished Analysis between tasks as a
 * flat run of values, so the two must name the same fields in the same order. Functions that can
 * fail return false with the reason in `error`, while a problem met by the reader travels inside
 * the Analysis.
 */
#include "BalanceAnalysis.h"

#include "analysis/TiltMatch.h"
#include "files/AudioReader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace BalanceAnalysis
{

namespace
{
    constexpr int framesPerRead = 8192;

    // These words appear as the "state" of each band in the JSON, so changing one changes the
    // output that readers of it parse.
    const char* JsonState (TonalBalance::BandState state)
    {
        switch (state)
        {
            case TonalBalance::BandState::measured:       return "measured";
            case TonalBalance::BandState::unresolved:     return "unresolved";
            case TonalBalance::BandState::aboveBandLimit: return "above_band_limit";
            case TonalBalance::BandState::belowNoiseFloor: return "below_noise_floor";
        }
        return "";
    }

    /** "1.6 kHz", "315 Hz": a band by its nominal centre. */
    juce::String CentreName (int band)
    {
        const juce::String name (TonalBalance::BandName (band));
        return name.endsWith ("k") ? name.dropLastCharacters (1) + " kHz" : name + " Hz";
    }

    // A negative band number stands for "no band" and becomes a JSON null, so it is never used to
    // look up a name.
    juce::var BandOrNull (int band)
    {
        return band >= 0 ? juce::var (TonalBalance::BandName (band)) : juce::var();
    }
}

// Gives an empty text when nothing is short, which makes WhyNoSlope return an empty text too.
const char* ShortfallName (TonalBalance::SlopeShortfall shortfall)
{
    switch (shortfall)
    {
        case TonalBalance::SlopeShortfall::none:        return "";
        case TonalBalance::SlopeShortfall::tooFewBands: return "too few bands";
        case TonalBalance::SlopeShortfall::tooNarrow:   return "too narrow a range";
    }
    return "";
}

namespace
{
    // Bumped whenever the layout below changes: an older task's bytes are refused, not misread.
    constexpr char bytesMark[] = "vantorel-tilt analysis 1";

    /** Plain values into and out of bytes, in this machine's byte order. */
    struct Bytes
    {
        std::string text;
        size_t at = 0;
        bool failed = false;

        // Copies the value's memory as it lies, so its type fixes how many bytes it takes. Take
        // must be asked for the same type, or every later value is read from the wrong place.
        template <typename Value>
        void Put (const Value& value)
        {
            static_assert (std::is_trivially_copyable_v<Value>);
            text.append (reinterpret_cast<const char*> (&value), sizeof (value));
        }

        // The length goes first, in 8 bytes, so a text may hold any character: "abc" takes 11
        // bytes in all.
        void PutText (const juce::String& value)
        {
            const std::string utf8 = value.toStdString();
            Put ((std::uint64_t) utf8.size());
            text += utf8;
        }

        // Once a value does not fit in the bytes left, `failed` stays set and each later Take
        // returns a zeroed value without moving on. A caller can therefore take a run of values
        // and check once at the end, as long as it uses none of them before that.
        template <typename Value>
        Value Take()
        {
            Value value {};
            if (failed || text.size() - at < sizeof (value))
            {
                failed = true;
                return value;
            }
            std::memcpy (&value, text.data() + at, sizeof (value));
            at += sizeof (value);
            return value;
        }

        juce::String TakeText()
        {
            const auto size = Take<std::uint64_t>();
            // The length itself comes from the bytes, so it is compared with what is left before
            // anything is read by it.
            if (failed || text.size() - at < size)
            {
                failed = true;
                return {};
            }
            const auto value = juce::String::fromUTF8 (text.data() + at, (int) size);
            at += (size_t) size;
            return value;
        }
    };
}

// Writes the mark, then the fields in the order FromBytes takes them. A field added, removed or
// given another type here needs the same change there, and a new number in the mark.
std::string ToBytes (const Analysis& analysis)
{
    const auto& result = analysis.balance;
    Bytes bytes;
    bytes.text = bytesMark;
    bytes.PutText (analysis.file.getFullPathName());
    bytes.Put (analysis.sampleRate);
    bytes.Put (analysis.numChannels);
    bytes.Put (analysis.frames);
    bytes.PutText (analysis.problem);
    bytes.Put (result.power);
    bytes.Put (result.state);
    bytes.Put (result.slopeDbPerOctave);
    bytes.Put (result.levelAt1kHz);
    bytes.Put (result.slopeSpan);
    bytes.Put (result.frames);
    bytes.Put (result.windows);
    bytes.Put (result.failure);
    // The spectrum's length varies, so its count goes ahead of its values.
    bytes.Put ((std::uint64_t) result.spectrum.size());
    for (const auto power : result.spectrum)
        bytes.Put (power);
    bytes.Put (result.binWidth);
    bytes.Put (result.resolutionHz);
    bytes.Put (result.bandLimitHz);
    return bytes.text;
}

// Gives back an Analysis only when the mark fits, every field is there, nothing is left over and
// the values checked below are in range. Otherwise the result is empty, never half filled.
std::optional<Analysis> FromBytes (const std::string& text)
{
    const std::string mark (bytesMark);
    if (text.compare (0, mark.size(), mark) != 0)
        return std::nullopt;

    Bytes bytes { text, mark.size() };
    Analysis analysis;
    auto& result = analysis.balance;
    const auto file = bytes.TakeText();
    analysis.sampleRate = bytes.Take<double>();
    analysis.numChannels = bytes.Take<int>();
    analysis.frames = bytes.Take<long long>();
    analysis.problem = bytes.TakeText();
    result.power = bytes.Take<decltype (result.power)>();
    result.state = bytes.Take<decltype (result.state)>();
    result.slopeDbPerOctave = bytes.Take<double>();
    result.levelAt1kHz = bytes.Take<double>();
    result.slopeSpan = bytes.Take<TonalBalance::Span>();
    result.frames = bytes.Take<long long>();
    result.windows = bytes.Take<long long>();
    result.failure = bytes.Take<TonalBalance::Failure>();
    const auto bins = bytes.Take<std::uint64_t>();
    // Checked before the resize, so that a wrong count cannot ask for a huge block of memory: with
    // 80 bytes left at most 10 doubles fit, and a count of 11 is refused.
    if (bytes.failed || bins > (text.size() - bytes.at) / sizeof (double))
        return std::nullopt;
    result.spectrum.resize ((size_t) bins);
    for (auto& power : result.spectrum)
        power = bytes.Take<double>();
    result.binWidth = bytes.Take<double>();
    result.resolutionHz = bytes.Take<double>();
    result.bandLimitHz = bytes.Take<double>();

    // Enumerations and band numbers read from outside are checked before use.
    const auto validState = [] (TonalBalance::BandState state) { return (int) state >= 0 && (int) state <= 3; };
    // -1 is allowed, as it stands for no band; anything else has to be an index into the bands.
    const auto validBand = [] (int band) { return band >= -1 && band < TonalBalance::numBands; };
    // `at` must have reached the very end, so bytes too many are refused as well as bytes too few.
    // The path is checked before a juce::File is made from it, since that class expects an
    // absolute one.
    if (bytes.failed || bytes.at != text.size() || ! juce::File::isAbsolutePath (file)
        || ! std::all_of (result.state.begin(), result.state.end(), validState) || ! validBand (result.slopeSpan.lowest)
        || ! validBand (result.slopeSpan.highest) || (int) result.failure < 0 || (int) result.failure > 2)
        return std::nullopt;
    analysis.file = juce::File (file);
    return analysis;
}

// Says whether BandLevel has something to show. Bands that are unresolved or below the noise floor
// still count if they hold power; zero power does not, as it has no finite level in decibels.
bool HasLevel (const TonalBalance::Result& result, int band)
{
    return result.state[(size_t) band] != TonalBalance::BandState::aboveBandLimit && result.power[(size_t) band] > 0.0;
}

// Ask HasLevel first: this converts whatever power the band holds.
double BandLevel (const TonalBalance::Result& result, int band)
{
    return TonalBalance::Result::Level (result.power[(size_t) band]);
}

// The empty span is dealt with first, as its band numbers may be -1 and name nothing. A span of
// one band gives a single name, not "315 Hz to 315 Hz".
juce::String RangeOf (const TonalBalance::Span& span)
{
    if (span.bands == 0)
        return {};
    return span.lowest == span.highest ? CentreName (span.lowest) : CentreName (span.lowest) + " to " + CentreName (span.highest);
}

// Builds the reason around `held`, the caller's words for what the bands are, such as "measured"
// or "held by both". One band at 315 Hz gives "too few bands (1 from 50 Hz up is measured, 315 Hz;
// a slope needs at least …)". With no bands the range is left out, and a span that does carry a
// slope gives an empty text.
juce::String WhyNoSlope (const TonalBalance::Span& span, const juce::String& held)
{
    const auto shortfall = span.Shortfall();
    const auto needs = "a slope needs at least " + juce::String (TonalBalance::minimumSlopeBands) + " spanning "
                       + juce::String (TonalBalance::minimumSlopeOctaves) + " octaves";
    juce::String why (ShortfallName (shortfall));
    if (shortfall == TonalBalance::SlopeShortfall::tooFewBands)
        why << " (" << span.bands << " from 50 Hz up " << (span.bands == 1 ? "is " : "are ") << held
            << (span.bands > 0 ? ", " + RangeOf (span) : juce::String()) << "; " << needs << ")";
    else if (shortfall == TonalBalance::SlopeShortfall::tooNarrow)
        why << " (the " << span.bands << " bands from 50 Hz up that are " << held << " span only "
            << juce::String (span.Octaves(), 1) << " octaves, " << RangeOf (span) << "; " << needs << ")";
    return why;
}

bool Analyse (const juce::File& file, const FilePass::Progress& progress, Analysis& analysis, juce::String& error)
{
    // Set before opening, so the Analysis names its file even when the reader cannot be made.
    analysis = {};
    analysis.file = file;

    auto reader = AudioFile::Reader::Open (file, error);
    return reader != nullptr && Analyse (*reader, file, progress, analysis, error);
}

// Takes a reader that is already open and reads it through; `file` is only recorded, not opened.
bool Analyse (AudioFile::Reader& reader, const juce::File& file, const FilePass::Progress& progress, Analysis& analysis,
              juce::String& error)
{
    analysis = {};
    analysis.file = file;
    analysis.sampleRate = reader.GetSampleRate();
    analysis.numChannels = reader.GetNumChannels();

    // Asked before the TonalBalance is built, so one is never made for a rate it does not accept.
    if (! TonalBalance::AcceptsRate (analysis.sampleRate))
    {
        error = "its sample rate (" + juce::String (analysis.sampleRate) + " Hz) cannot be analysed";
        return false;
    }

    TonalBalance balance (analysis.sampleRate, analysis.numChannels);
    // The callback always returns true, so it never ends the pass itself. `balance` is captured by
    // reference and gathers the blocks as they come.
    const auto pass = FilePass::Run (reader, framesPerRead, progress, [&balance] (float* interleaved, int length)
    {
        balance.Add (interleaved, length);
        return true;
    });

    // Stored before the check for an interruption, so the count shows how far the pass got either
    // way.
    analysis.frames = pass.frames;
    if (pass.outcome == FilePass::Outcome::interrupted)
    {
        error = "interrupted";
        return false;
    }

    // A problem here does not fail the analysis: what was read before it is still concluded, and
    // ToJson reports it as "ends_early".
    analysis.problem = reader.Problem();
    return Conclude (balance, analysis, error);
}

// Finish fills in the result and, when it returns false, the failure that picks the message. Every
// failure other than noAudio is reported as silence.
bool Conclude (TonalBalance& balance, Analysis& analysis, juce::String& error)
{
    if (balance.Finish (analysis.balance))
        return true;

    error = analysis.balance.failure == TonalBalance::Failure::noAudio ? "it holds no audio"
                                                                       : "it holds no signal (silence throughout), so it has no slope";
    return false;
}

// Leaves the Analysis untouched, so after a false its band levels can still be used; only the
// slope is missing.
bool CarriesSlope (const Analysis& analysis, juce::String& error)
{
    if (analysis.balance.HasSlope())
        return true;
    error = "no slope: " + WhyNoSlope (analysis.balance.slopeSpan, "measured");
    return false;
}

// The slope is looked at only after Analyse succeeded, so `error` holds the reason of the step
// that failed first.
bool AnalyseWithSlope (const juce::File& file, const FilePass::Progress& progress, Analysis& analysis, juce::String& error)
{
    return Analyse (file, progress, analysis, error) && CarriesSlope (analysis, error);
}

bool AnalyseWithSlope (AudioFile::Reader& reader, const juce::File& file, const FilePass::Progress& progress, Analysis& analysis,
                       juce::String& error)
{
    return Analyse (reader, file, progress, analysis, error) && CarriesSlope (analysis, error);
}

// With `first` given, the object also says how this analysis differs from that one; without it
// those keys are absent altogether. Values that cannot be given are null, so a missing number is
// not mistaken for 0.
juce::var ToJson (const Analysis& analysis, const Analysis* first)
{
    const auto& result = analysis.balance;
    // A DynamicObject is reference counted: the var made from it at the end takes it over, as each
    // band's entry is taken over by its own var.
    auto* object = new juce::DynamicObject();
    object->setProperty ("file", analysis.file.getFullPathName());
    object->setProperty ("sample_rate", analysis.sampleRate);
    object->setProperty ("channels", analysis.numChannels);
    // Length from the frames actually read: 480000 frames at 48000 Hz are 10 seconds.
    object->setProperty ("seconds", (double) analysis.frames / analysis.sampleRate);
    const bool hasSlope = result.HasSlope();
    object->setProperty ("slope_db_per_octave", hasSlope ? juce::var (result.slopeDbPerOctave) : juce::var());
    object->setProperty ("fit_level_at_1khz_db", hasSlope ? juce::var (result.levelAt1kHz) : juce::var());
    object->setProperty ("slope_bands", result.slopeSpan.bands);
    object->setProperty ("slope_from_band", BandOrNull (result.slopeSpan.lowest));
    object->setProperty ("slope_to_band", BandOrNull (result.slopeSpan.highest));
    // Null exactly when the slope above is a number, so one of the two always explains the other.
    object->setProperty ("no_slope_reason", hasSlope ? juce::var() : juce::var (WhyNoSlope (result.slopeSpan, "measured")));

    juce::Array<juce::var> leftOut;
    // Starts at the first band a slope can use; lower bands are never part of it and so are not
    // listed as left out.
    for (int band = TonalBalance::firstSlopeBand; band < TonalBalance::numBands; ++band)
        if (! result.InSlope (band))
            leftOut.add (TonalBalance::BandName (band));
    object->setProperty ("left_out_of_slope", leftOut);

    if (first != nullptr)
    {
        // The slope difference comes from the span Compare finds for the pair, not from
        // subtracting the two slopes above, which may rest on different bands. It needs a wide
        // enough span of its own, so it can be null although both files have a slope.
        const auto common = TiltMatch::Compare (result, first->balance);
        const bool carried = common.span.CarriesSlope();
        object->setProperty ("compared_with", first->file.getFullPathName());
        object->setProperty ("slope_difference_db_per_octave", carried ? juce::var (common.inputSlope - common.referenceSlope) : juce::var());
        object->setProperty ("slope_difference_bands", common.span.bands);
        object->setProperty ("slope_difference_from_band", BandOrNull (common.span.lowest));
        object->setProperty ("slope_difference_to_band", BandOrNull (common.span.highest));
        object->setProperty ("no_slope_difference_reason", carried ? juce::var() : juce::var (WhyNoSlope (common.span, "held by both")));
    }

    juce::Array<juce::var> bands;
    // Every band gets an entry, in order, even without a level, so the array has the same length
    // for every file.
    for (int band = 0; band < TonalBalance::numBands; ++band)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("band", TonalBalance::BandName (band));
        entry->setProperty ("centre_hz", TonalBalance::BandCentre (band));
        entry->setProperty ("level_db", HasLevel (result, band) ? juce::var (BandLevel (result, band)) : juce::var());
        entry->setProperty ("state", JsonState (result.state[(size_t) band]));
        // This file minus the first: -20 dB against -23 dB gives 3. Both need a level, or the
        // difference is null.
        if (first != nullptr)
            entry->setProperty ("difference_db", HasLevel (result, band) && HasLevel (first->balance, band)
                                                     ? juce::var (BandLevel (result, band) - BandLevel (first->balance, band))
                                                     : juce::var());
        bands.add (juce::var (entry));
    }
    object->setProperty ("bands", bands);

    // Present only when the reader met a problem, unlike the keys above that turn null.
    if (analysis.problem.isNotEmpty())
        object->setProperty ("ends_early", analysis.problem);

    return juce::var (object);
}

} // namespace BalanceAnalysis
