/*
 * Measures audio handed over as Python arrays and returns the results as Python dicts. Analyze and
 * Match both go through AnalyseArray, which checks the rate and feeds the frames in interleaved
 * steps to a tonal balance; Match then searches for the tilt settings that bring the first balance
 * towards the second. Loudness feeds the same kind of steps to a loudness meter. The long passes
 * run with the GIL released, so their outcome is held in plain C++ values and becomes Python
 * objects or exceptions once the lock is held again.
 */
#include "ArrayAnalysis.h"

#include "ArrayAudio.h"
#include "Keywords.h"

#include "analysis/LoudnessMeter.h"
#include "analysis/TiltMatch.h"
#include "offline/BalanceAnalysis.h"
#include "offline/ReferenceMatch.h"

#include <cmath>
#include <vector>

namespace ArrayAnalysis
{

namespace
{
    constexpr int framesPerStep = 8192;

    /** Every frame of `audio` to `add`, interleaved a step at a time. */
    template <typename Add>
    void Feed (const ArrayAudio& audio, Add&& add)
    {
        // One step's buffer is reused throughout, so the extra memory stays the same however long
        // the audio is. `add` must be done with the pointer when it returns, because the next step
        // overwrites it.
        std::vector<float> interleaved ((size_t) framesPerStep * (size_t) audio.NumChannels());
        for (py::ssize_t start = 0; start < audio.NumFrames(); start += framesPerStep)
        {
            // The last step may be short: 20000 frames go out as 8192, 8192 and 3616. Audio
            // without frames never calls `add`.
            const auto length = (int) std::min<py::ssize_t> (framesPerStep, audio.NumFrames() - start);
            audio.Interleave (start, length, interleaved.data());
            add (interleaved.data(), length);
        }
    }

    // Passes the rate through or throws with the argument's own name in the message. Formatting
    // the number makes Python objects, so the caller must hold the GIL.
    double AnalysableRate (double sampleRate, const char* name)
    {
        if (! (std::isfinite (sampleRate) && sampleRate > 0.0))
            throw py::value_error (std::string (name) + " must be a positive number of Hz, not " + std::string (py::str (py::float_ (sampleRate))));
        if (! TonalBalance::AcceptsRate (sampleRate))
            throw py::value_error (std::string (name) + " " + std::string (py::str (py::float_ (sampleRate))) + " Hz cannot be analysed");
        return sampleRate;
    }

    BalanceAnalysis::Analysis AnalyseArray (const py::handle& samples, double sampleRate, const char* name, const char* rateName)
    {
        const ArrayAudio audio (samples, name);
        BalanceAnalysis::Analysis analysis;
        analysis.sampleRate = AnalysableRate (sampleRate, rateName);
        analysis.numChannels = audio.NumChannels();
        analysis.frames = audio.NumFrames();

        juce::String error;
        bool concluded = false;
        {
            // No Python object may be created or thrown from in this scope. A failure leaves it as
            // `concluded` and `error`, and is raised below after the destructor has taken the lock
            // back.
            py::gil_scoped_release unlocked;
            TonalBalance balance (analysis.sampleRate, analysis.numChannels);
            Feed (audio, [&] (const float* interleaved, int length) { balance.Add (interleaved, length); });
            concluded = BalanceAnalysis::Conclude (balance, analysis, error);
        }
        if (! concluded)
            throw py::value_error (std::string (name) + " cannot be analysed: " + error.toStdString());
        return analysis;
    }

    // Converts a JSON-like value recursively: arrays become lists, objects become dicts keyed by
    // property name, and a kind not handled here becomes None.
    py::object ToPython (const juce::var& value)
    {
        if (value.isVoid() || value.isUndefined())
            return py::none();
        if (value.isBool())
            return py::bool_ ((bool) value);
        if (value.isInt() || value.isInt64())
            return py::int_ ((juce::int64) value);
        if (value.isDouble())
            return py::float_ ((double) value);
        if (value.isString())
            return py::str (value.toString().toStdString());
        if (const auto* array = value.getArray())
        {
            py::list list;
            for (const auto& item : *array)
                list.append (ToPython (item));
            return std::move (list);
        }
        if (auto* object = value.getDynamicObject())
        {
            py::dict dict;
            for (const auto& property : object->getProperties())
                dict[py::str (property.name.toString().toStdString())] = ToPython (property.value);
            return std::move (dict);
        }
        return py::none();
    }

    // Zero becomes minus infinity rather than a logarithm of zero; a magnitude of 0.5 gives about
    // −6.02 dB.
    double Decibels (double magnitude) { return magnitude > 0.0 ? 20.0 * std::log10 (magnitude) : -HUGE_VAL; }
}

py::dict Analyze (const py::handle& audio, double sampleRate)
{
    const auto analysis = AnalyseArray (audio, sampleRate, "audio", "sample_rate");
    auto result = ToPython (BalanceAnalysis::ToJson (analysis)).cast<py::dict>();
    // An array has no path, so the entry is set to None whatever the conversion put there.
    result["file"] = py::none();
    return result;
}

py::dict Match (const py::handle& audio, const py::handle& reference, double sampleRate, std::optional<double> referenceRate,
                std::optional<std::string> algorithm, std::optional<double> centerHz)
{
    std::optional<TiltAlgorithm> keptAlgorithm;
    if (algorithm)
    {
        // An unknown name is refused here; without a name the optional stays empty and the search
        // receives no fixed algorithm.
        keptAlgorithm = TiltLaw::AlgorithmNamed (*algorithm);
        if (! keptAlgorithm)
            throw py::value_error (std::string ("algorithm must be \"") + TiltLaw::AlgorithmName (TiltAlgorithm::Classic) + "\", \""
                                   + TiltLaw::AlgorithmName (TiltAlgorithm::Shelving) + "\" or None, not "
                                   + std::string (py::repr (py::str (*algorithm))));
    }
    // Checked, and made the parameter's value, as render_file's center_hz is.
    RenderSettings kept;
    if (centerHz)
        Keywords::Apply (kept, "center_hz", py::float_ (*centerHz));
    const auto keptCenter = kept.center;

    // The processor's range, as a render of the input would need it.
    CheckedSampleRate (sampleRate);
    const auto input = AnalyseArray (audio, sampleRate, "audio", "sample_rate");
    // The reference may have its own rate and otherwise takes the input's. It is only analysed, so
    // its rate has to pass AnalysableRate alone.
    const auto ref = AnalyseArray (reference, referenceRate.value_or (sampleRate), "reference", "reference_rate");

    juce::String error;
    // Each recording must carry a slope by itself before the search is worth starting; the pointer
    // comparison tells the message which one failed.
    for (const auto* analysis : { &input, &ref })
        if (! BalanceAnalysis::CarriesSlope (*analysis, error))
            throw py::value_error (std::string (analysis == &input ? "audio" : "reference") + " cannot be matched: "
                                   + error.toStdString());

    std::optional<TiltMatch::Choice> found;
    {
        py::gil_scoped_release unlocked;
        found = ReferenceMatch::Search (input, ref.balance, RenderSettings::defaultBlockSize, keptAlgorithm, keptCenter);
    }
    if (! found)
        throw py::value_error ("the processor refused " + std::to_string (input.numChannels) + " channels");
    const auto& choice = *found;

    const auto& compared = choice.compared;
    // Two recordings can each carry a slope and still share too few bands, so the span they have
    // in common is checked separately.
    if (! compared.span.CarriesSlope())
        throw py::value_error ("audio and reference have no slope in common: "
                               + BalanceAnalysis::WhyNoSlope (compared.span, "held by both").toStdString());

    py::list bands;
    for (int b = TonalBalance::firstSlopeBand; b < TonalBalance::numBands; ++b)
        if (compared.bands[(size_t) b])
            bands.append (TonalBalance::BandName (b));

    py::dict result;
    // An amount of 0.75 is reported as −20 + 0.75 × 40 = 10 percent.
    result["amount_percent"] = (double) (float) TiltLaw::PercentFromAmount (choice.amount);
    // A centre the caller fixed is returned as the number given, since converting the parameter's
    // float back could turn 1000 into 1000.0002.
    result["center_hz"] = keptCenter ? *centerHz : TiltLaw::HzFromCenter (choice.center);
    result["algorithm"] = TiltLaw::AlgorithmName (choice.algorithm);
    result["amount"] = choice.amount;
    result["center"] = choice.center;
    result["bands"] = bands;
    result["input_slope_db_per_octave"] = compared.inputSlope;
    result["reference_slope_db_per_octave"] = compared.referenceSlope;
    result["output_slope_db_per_octave"] = choice.outputSlope;
    result["error_before_db"] = choice.errorBeforeDb;
    result["error_after_db"] = choice.errorAfterDb;
    result["at_limit"] = choice.atLimit;
    // The shortfall is reported only when the search stopped at its limit: an output slope of −3.5
    // against a reference of −4.0 gives 0.5. Otherwise it is 0, even if the slopes differ.
    result["slope_short_of_reference_db_per_octave"] = choice.atLimit ? std::abs (choice.outputSlope - compared.referenceSlope) : 0.0;
    // Compares the improvement, not the remaining error, with the threshold.
    result["negligible"] = choice.errorBeforeDb - choice.errorAfterDb < TiltMatch::negligibleDb;
    result["kept_flat"] = choice.keptFlat;
    result["center_clipped"] = choice.centerClipped;
    result["level_change_db"] = choice.levelChangeDb;
    return result;
}

py::dict Loudness (const py::handle& samples, double sampleRate)
{
    const ArrayAudio audio (samples, "audio");
    if (! (std::isfinite (sampleRate) && sampleRate > 0.0))
        throw py::value_error ("sample_rate must be a positive number of Hz, not " + std::string (py::str (py::float_ (sampleRate))));

    // Declared outside the unlocked scope so that the figures and the meter's verdict outlive it.
    double lufs = 0.0, peak = 0.0;
    bool valid = false;
    {
        py::gil_scoped_release unlocked;
        LoudnessMeter meter (audio.NumChannels(), sampleRate);
        valid = meter.IsValid();
        if (valid)
        {
            // The meter is fed only if it accepted the channel count and rate, and both figures
            // are read after the last frame has gone in.
            Feed (audio, [&] (const float* interleaved, int length) { meter.Add (interleaved, length); });
            lufs = meter.GetIntegratedLoudness();
            peak = meter.GetTruePeak();
        }
    }
    if (! valid)
        throw py::value_error ("the loudness meter cannot measure " + std::to_string (audio.NumChannels()) + " channels at "
                               + std::string (py::str (py::float_ (sampleRate))) + " Hz");

    py::dict result;
    result["integrated_lufs"] = lufs;
    // The meter's peak is a linear magnitude, so a peak of zero is reported as minus infinity.
    result["true_peak_dbtp"] = Decibels (peak);
    return result;
}

} // namespace ArrayAnalysis
