#include "PluginProcessor.h"

#include "VantorelIdentity.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace
{
    // The design's constants, each of the type it enters the arithmetic in:
    // single-precision values stay float, and are widened only where they
    // meet doubles.

    /** Host rates outside (999, 10000000001) Hz are not used for a design. */
    constexpr double lowestUsableRate = 999.0;
    constexpr double highestUsableRate = 10000000001.0;

    /** Equalizers 0 and 1 sit at this fraction of the design rate, just below
        the Nyquist frequency. */
    constexpr float nearNyquist = 0.499f;

    constexpr float equalizerGainFactors[ClassicArrangement::numEqualizers] = { 0.29f, 0.6f, 0.25f, -0.25f, -0.59f };
    constexpr double equalizerBandwidths[ClassicArrangement::numEqualizers] = { (double) 0.0368f, (double) 0.0416f,
                                                                               (double) 5.0f, (double) 5.0f,
                                                                               (double) 4.4f };
    constexpr double fixedEqualizerFrequencies[ClassicArrangement::numEqualizers] = { 0.0, 0.0, 2000.0, 200.0, 14.0 };

    /** The high-pass corner is e^(0.125 × t − 0.2) Hz. */
    constexpr float highPassCornerPerTilt = 0.125f;
    constexpr float highPassCornerOffset = 0.2f;

    /** The double value of the single-precision number just above 2π. */
    constexpr double singlePrecisionTwoPi = 6.283185958862305;

    /** The shelves' gain in dB per dB of tilt, negated for the low shelf. */
    constexpr float shelfGainPerTilt = 0.6667f;
    constexpr float lowShelfFrequency = 20.0f * 7.07f;
    constexpr float highShelfFrequency = 20000.0f / 7.07f;
    constexpr float shelfQuality = 0.35f;
}

VantorelTiltAudioProcessor::VantorelTiltAudioProcessor()
    // Both buses start enabled: the Audio Unit wrapper enables every bus when it
    // creates the processor, but VST3 and LV2 hosts take the declared default,
    // and a disabled main bus there would mean a plug-in with no channels.
    : AudioProcessorOrvane (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true),
                            VANTOREL_SAVED_VERSION)
{
    // Both arrangements filter whole stretches; a request from the editor is
    // seen within a stretch, under 1.5 ms at 44.1 kHz.
    SetStretchLength (maximumStretchLength);

    addParameter (amountParameter = new juce::AudioParameterFloatOrvane ("amount", "Tilt Amount", TiltLaw::amountPercentLow,
                                                                         TiltLaw::amountPercentHigh, TiltLaw::flatAmount,
                                                                         juce::AudioParameterFloatOrvane::Bipolar, "%"));
    addParameter (centerParameter = new juce::AudioParameterFloatOrvane ("center", "Center Frequency", TiltLaw::centerHzLow,
                                                                         TiltLaw::centerHzHigh, TiltLaw::defaultCenter,
                                                                         juce::AudioParameterFloatOrvane::Frequency, "Hz"));
    addParameter (algoParameter = new juce::AudioParameterFloatOrvane ("algo", "Algorithm", 0.0f, 1.0f, TiltLaw::algoSteps,
                                                                       std::vector<std::string> { "Classic", "Shelving" },
                                                                       TiltLaw::classicChoice));
}

VantorelTiltAudioProcessor::~VantorelTiltAudioProcessor() = default;

const juce::String VantorelTiltAudioProcessor::getName() const { return VANTOREL_PLUGIN_NAME; }
double VantorelTiltAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool VantorelTiltAudioProcessor::acceptsMidi() const { return false; }
bool VantorelTiltAudioProcessor::producesMidi() const { return false; }
bool VantorelTiltAudioProcessor::isMidiEffect() const { return false; }
bool VantorelTiltAudioProcessor::hasEditor() const { return true; }

// createEditor lives with the editor (PluginEditor.cpp), or, in programs
// built without the GUI, in NoEditor.cpp.

bool VantorelTiltAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

void VantorelTiltAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    AudioProcessorOrvane::prepareToPlay (sampleRate, maximumExpectedSamplesPerBlock);
    shelfHistoryStale.store (true, std::memory_order_release);
    classicStreamNew.store (true, std::memory_order_release);
}

TiltAlgorithm VantorelTiltAudioProcessor::GetAlgorithm() const noexcept
{
    if (algoParameter->valueTranslation == juce::AudioParameterFloatOrvane::Choice
        && algoParameter->GetChoiceIndex (algoParameter->get()) == TiltLaw::shelvingChoice)
        return TiltAlgorithm::Shelving;

    return TiltAlgorithm::Classic;
}

//==============================================================================
// The design: both arrangements and the output gain, from "amount", "center"
// and the rate, whichever arrangement is selected.

void VantorelTiltAudioProcessor::PreCalculate()
{
    const double hostRate = getSampleRate();

    if (hostRate > lowestUsableRate && hostRate < highestUsableRate)
        lastValidSampleRate = hostRate;

    const double fs = GetDesignRate();
    const float t = TiltLaw::Tilt (amountParameter->get());

    DesignEqualizers (fs, t);
    DesignHighPass (fs, t);

    const float u = centerParameter->get();
    outputGain = (double) TiltLaw::OutputGain (u, t);

    // A new stream takes Classic's first design at once; later ones are glided to.
    if (classicStreamNew.exchange (false, std::memory_order_acq_rel))
        classic.Restart();
    classic.CommitDesign (fs, outputGain);

    DesignShelves (fs, t);
}

void VantorelTiltAudioProcessor::DesignEqualizers (double fs, float t)
{
    const double nyquist = fs * 0.5;

    for (int i = 0; i < ClassicArrangement::numEqualizers; ++i)
    {
        auto& equalizer = classic.GetEqualizer (i);
        const double frequency = i < 2 ? fs * (double) nearNyquist : fixedEqualizerFrequencies[i];
        const double gain = (double) (equalizerGainFactors[i] * t);

        // A section at or above Nyquist has no meaningful design and is left out.
        if (frequency >= nyquist)
        {
            equalizer.Disable();
            continue;
        }

        equalizer.SetPeaking (fs, frequency, gain, equalizerBandwidths[i]);

        // Close below Nyquist the design degenerates (a pole on the unit circle,
        // or no finite coefficients at all); such a section is left out too.
        if (equalizer.enabled && ! equalizer.IsStable())
            equalizer.Disable();
    }
}

void VantorelTiltAudioProcessor::DesignHighPass (double fs, float t)
{
    // The bilinear transform, without prewarping, of s / (s + ωc).
    const float corner = std::exp (highPassCornerPerTilt * t - highPassCornerOffset);
    const double omegaC = (double) corner * singlePrecisionTwoPi;
    const double k = 2.0 * fs;
    const double n = 1.0 / (k + omegaC);
    const double b0 = k * n;
    classic.SetHighPass (b0, -b0, (k - omegaC) * n);
}

void VantorelTiltAudioProcessor::DesignShelves (double fs, float t)
{
    using Designer = juce::dsp::IIR::ArrayCoefficients<float>;

    const float lowGain = juce::Decibels::decibelsToGain (-shelfGainPerTilt * t);
    const float highGain = juce::Decibels::decibelsToGain (t * shelfGainPerTilt);
    const double nyquist = fs * 0.5;

    // A shelf whose corner reaches the Nyquist frequency has no meaningful
    // design; it is left out of the signal path rather than run unstable.
    const auto low = (double) lowShelfFrequency < nyquist
                   ? Designer::makeLowShelf (fs, lowShelfFrequency, shelfQuality, lowGain)
                   : ShelvingArrangement::identity;
    const auto high = (double) highShelfFrequency < nyquist
                    ? Designer::makeHighShelf (fs, highShelfFrequency, shelfQuality, highGain)
                    : ShelvingArrangement::identity;

    // A new stream starts the shelves from silence; a new rate does too
    // (SetDesign), and otherwise their history runs on through redesigns.
    if (shelfHistoryStale.exchange (false, std::memory_order_acq_rel))
        shelving.ClearHistory();

    shelving.SetDesign (fs, low, high);
}

//==============================================================================
// Processing.

void VantorelTiltAudioProcessor::ProcessPerBuffer (juce::AudioBuffer<float>& buffer, int)
{
    blockAlgorithm = GetAlgorithm();

    if (blockAlgorithm != TiltAlgorithm::Shelving)
        return;

    // A mono buffer has no channel 1: the right-hand shelves then have nothing to filter.
    shelving.Process (buffer.getWritePointer (0), buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr,
                      buffer.getNumSamples());
}

void VantorelTiltAudioProcessor::ProcessStretch (const Stretch& stretch)
{
    if (blockAlgorithm == TiltAlgorithm::Classic)
    {
        classic.Process (stretch.inLeft, stretch.inRight, stretch.outLeft, stretch.outRight, stretch.length);
        return;
    }

    // The shelves ran over the block before the stretches; what remains is the
    // output gain.
    const double gain = outputGain;

    for (int i = 0; i < stretch.length; ++i)
        stretch.outLeft[i] = (float) ((double) stretch.inLeft[i] * gain);

    if (stretch.outRight != nullptr)
        for (int i = 0; i < stretch.length; ++i)
            stretch.outRight[i] = (float) ((double) stretch.inRight[i] * gain);
}

juce::AudioProcessorOrvane::StereoSample VantorelTiltAudioProcessor::ProcessPerSample (StereoSample input)
{
    if (GetAlgorithm() == TiltAlgorithm::Shelving)
        return { (float) ((double) input.left * outputGain), (float) ((double) input.right * outputGain) };

    StereoSample output;
    classic.ProcessPlain (input.left, input.right, output.left, output.right);
    return output;
}

double VantorelTiltAudioProcessor::GetMagnitude (TiltAlgorithm algorithm, double frequency) const
{
    return algorithm == TiltAlgorithm::Shelving ? shelving.GetMagnitude (frequency, GetDesignRate(), outputGain)
                                                : classic.GetMagnitude (frequency, GetDesignRate(), outputGain);
}
