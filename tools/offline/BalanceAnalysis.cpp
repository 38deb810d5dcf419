#include "BalanceAnalysis.h"

#include "analysis/TiltMatch.h"
#include "files/AudioReader.h"

namespace BalanceAnalysis
{

namespace
{
    constexpr int framesPerRead = 8192;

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

    juce::var BandOrNull (int band)
    {
        return band >= 0 ? juce::var (TonalBalance::BandName (band)) : juce::var();
    }
}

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

bool HasLevel (const TonalBalance::Result& result, int band)
{
    return result.state[(size_t) band] != TonalBalance::BandState::aboveBandLimit && result.power[(size_t) band] > 0.0;
}

double BandLevel (const TonalBalance::Result& result, int band)
{
    return TonalBalance::Result::Level (result.power[(size_t) band]);
}

juce::String RangeOf (const TonalBalance::Span& span)
{
    if (span.bands == 0)
        return {};
    return span.lowest == span.highest ? CentreName (span.lowest) : CentreName (span.lowest) + " to " + CentreName (span.highest);
}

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
    analysis = {};
    analysis.file = file;

    auto reader = AudioFile::Reader::Open (file, error);
    return reader != nullptr && Analyse (*reader, file, progress, analysis, error);
}

bool Analyse (AudioFile::Reader& reader, const juce::File& file, const FilePass::Progress& progress, Analysis& analysis,
              juce::String& error)
{
    analysis = {};
    analysis.file = file;
    analysis.sampleRate = reader.GetSampleRate();
    analysis.numChannels = reader.GetNumChannels();

    if (! TonalBalance::AcceptsRate (analysis.sampleRate))
    {
        error = "its sample rate (" + juce::String (analysis.sampleRate) + " Hz) cannot be analysed";
        return false;
    }

    TonalBalance balance (analysis.sampleRate, analysis.numChannels);
    const auto pass = FilePass::Run (reader, framesPerRead, progress, [&balance] (float* interleaved, int length)
    {
        balance.Add (interleaved, length);
        return true;
    });

    analysis.frames = pass.frames;
    if (pass.outcome == FilePass::Outcome::interrupted)
    {
        error = "interrupted";
        return false;
    }

    analysis.problem = reader.Problem();
    return Conclude (balance, analysis, error);
}

bool Conclude (TonalBalance& balance, Analysis& analysis, juce::String& error)
{
    if (balance.Finish (analysis.balance))
        return true;

    error = analysis.balance.failure == TonalBalance::Failure::noAudio ? "it holds no audio"
                                                                       : "it holds no signal (silence throughout), so it has no slope";
    return false;
}

bool CarriesSlope (const Analysis& analysis, juce::String& error)
{
    if (analysis.balance.HasSlope())
        return true;
    error = "no slope: " + WhyNoSlope (analysis.balance.slopeSpan, "measured");
    return false;
}

bool AnalyseWithSlope (const juce::File& file, const FilePass::Progress& progress, Analysis& analysis, juce::String& error)
{
    return Analyse (file, progress, analysis, error) && CarriesSlope (analysis, error);
}

bool AnalyseWithSlope (AudioFile::Reader& reader, const juce::File& file, const FilePass::Progress& progress, Analysis& analysis,
                       juce::String& error)
{
    return Analyse (reader, file, progress, analysis, error) && CarriesSlope (analysis, error);
}

juce::var ToJson (const Analysis& analysis, const Analysis* first)
{
    const auto& result = analysis.balance;
    auto* object = new juce::DynamicObject();
    object->setProperty ("file", analysis.file.getFullPathName());
    object->setProperty ("sample_rate", analysis.sampleRate);
    object->setProperty ("channels", analysis.numChannels);
    object->setProperty ("seconds", (double) analysis.frames / analysis.sampleRate);
    const bool hasSlope = result.HasSlope();
    object->setProperty ("slope_db_per_octave", hasSlope ? juce::var (result.slopeDbPerOctave) : juce::var());
    object->setProperty ("fit_level_at_1khz_db", hasSlope ? juce::var (result.levelAt1kHz) : juce::var());
    object->setProperty ("slope_bands", result.slopeSpan.bands);
    object->setProperty ("slope_from_band", BandOrNull (result.slopeSpan.lowest));
    object->setProperty ("slope_to_band", BandOrNull (result.slopeSpan.highest));
    object->setProperty ("no_slope_reason", hasSlope ? juce::var() : juce::var (WhyNoSlope (result.slopeSpan, "measured")));

    juce::Array<juce::var> leftOut;
    for (int band = TonalBalance::firstSlopeBand; band < TonalBalance::numBands; ++band)
        if (! result.InSlope (band))
            leftOut.add (TonalBalance::BandName (band));
    object->setProperty ("left_out_of_slope", leftOut);

    if (first != nullptr)
    {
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
    for (int band = 0; band < TonalBalance::numBands; ++band)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("band", TonalBalance::BandName (band));
        entry->setProperty ("centre_hz", TonalBalance::BandCentre (band));
        entry->setProperty ("level_db", HasLevel (result, band) ? juce::var (BandLevel (result, band)) : juce::var());
        entry->setProperty ("state", JsonState (result.state[(size_t) band]));
        if (first != nullptr)
            entry->setProperty ("difference_db", HasLevel (result, band) && HasLevel (first->balance, band)
                                                     ? juce::var (BandLevel (result, band) - BandLevel (first->balance, band))
                                                     : juce::var());
        bands.add (juce::var (entry));
    }
    object->setProperty ("bands", bands);

    if (analysis.problem.isNotEmpty())
        object->setProperty ("ends_early", analysis.problem);

    return juce::var (object);
}

} // namespace BalanceAnalysis
