#include "PluginProcessor.h"

#include "PluginEditor.h"

#include <array>
#include <cmath>

namespace
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;

    // Single-precision constants of the design, widened where they meet doubles.
    constexpr float equalizerGainFactors[VantorelTiltAudioProcessor::numEqualizers] = { 0.29f, 0.6f, 0.25f, -0.25f, -0.59f };
    constexpr double equalizerBandwidths[VantorelTiltAudioProcessor::numEqualizers] = { (double) 0.0368f, (double) 0.0416f,
                                                                                       (double) 5.0f, (double) 5.0f,
                                                                                       (double) 4.4f };
    constexpr double fixedEqualizerFrequencies[VantorelTiltAudioProcessor::numEqualizers] = { 0.0, 0.0, 2000.0, 200.0, 14.0 };
    constexpr float lowShelfFrequency = 20.0f * 7.07f;
    constexpr float highShelfFrequency = 20000.0f / 7.07f;
    constexpr float shelfQuality = 0.35f;

    void RunChainOnChannel (VantorelTiltAudioProcessor::ShelfChain& chain, juce::AudioBuffer<float>& buffer, int channel, int numSamples)
    {
        float* channels[] = { buffer.getWritePointer (channel) };
        juce::dsp::AudioBlock<float> block (channels, 1, (size_t) numSamples);
        juce::dsp::ProcessContextReplacing<float> context (block);
        chain.process (context);
    }

    // A biquad is usable when its normalised coefficients are finite and its
    // poles lie strictly inside the unit circle (the stability triangle).
    bool IsStableBiquad (double b0, double b1, double b2, double a1, double a2)
    {
        return std::isfinite (b0) && std::isfinite (b1) && std::isfinite (b2) && std::isfinite (a1) && std::isfinite (a2)
            && std::abs (a2) < 1.0 && std::abs (a1) < 1.0 + a2;
    }

    bool IsUsable (const Coefficients& c)
    {
        const auto* k = c.coefficients.begin();
        return c.coefficients.size() == 5 && IsStableBiquad (k[0], k[1], k[2], k[3], k[4]);
    }

    bool IsUsable (const OrvaneEqualizer<double>& e)
    {
        return e.a0 != 0.0 && IsStableBiquad (e.b0 / e.a0, e.b1 / e.a0, e.b2 / e.a0, e.a1 / e.a0, e.a2 / e.a0);
    }

    void RecoverFromOverflow (juce::AudioBuffer<float>& buffer, int channel, int numSamples,
                              VantorelTiltAudioProcessor::ShelfChain& low, VantorelTiltAudioProcessor::ShelfChain& high)
    {
        float* samples = buffer.getWritePointer (channel);
        bool overflowed = false;

        for (int i = 0; i < numSamples; ++i)
        {
            if (! std::isfinite (samples[i]))
            {
                samples[i] = 0.0f;
                overflowed = true;
            }
        }

        if (overflowed)
        {
            low.get<0>().reset();
            high.get<0>().reset();
        }
    }

    constexpr std::array<float, 6> identityBiquad { 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f };

    // Each filter owns a second-order coefficient object from the start, so
    // that redesigns assign values in place: nothing is allocated on the audio
    // thread, and the filter state never needs resizing.
    void InitialiseShelf (VantorelTiltAudioProcessor::ShelfChain& chain)
    {
        auto& filter = chain.get<0>();
        filter.coefficients = new Coefficients (identityBiquad);
        filter.reset();
    }

    // A shelf whose corner reaches the Nyquist frequency has no meaningful
    // design; it is left out of the signal path rather than run unstable.
    void AssignShelf (VantorelTiltAudioProcessor::ShelfChain& chain, const std::array<float, 6>& designed, double fs, float cutOff)
    {
        auto& coefficients = *chain.get<0>().coefficients;
        coefficients = designed;

        if ((double) cutOff >= fs * 0.5 || ! IsUsable (coefficients))
            coefficients = identityBiquad;
    }
}

VantorelTiltAudioProcessor::VantorelTiltAudioProcessor()
    // Both buses start enabled: the Audio Unit wrapper enables every bus when it
    // creates the processor, but VST3 and LV2 hosts take the declared default,
    // and a disabled main bus there would mean a plug-in with no channels.
    : AudioProcessorOrvane (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    outputGain = 1.0;

    for (auto*& equalizer : equalizers)
        equalizer = new OrvaneEqualizer<double>();

    highPass = new FirstOrderSection();

    for (auto* chain : { &lowShelfLeft, &lowShelfRight, &highShelfLeft, &highShelfRight })
        InitialiseShelf (*chain);

    addParameter (amountParameter = new juce::AudioParameterFloatOrvane ("amount", "Tilt Amount", -20.0f, 20.0f, 0.5f,
                                                                         juce::AudioParameterFloatOrvane::Bipolar, "%"));
    addParameter (centerParameter = new juce::AudioParameterFloatOrvane ("center", "Center Frequency", 20.0f, 20000.0f, 0.392f,
                                                                         juce::AudioParameterFloatOrvane::Frequency, "Hz"));
    addParameter (algoParameter = new juce::AudioParameterFloatOrvane ("algo", "Algorithm", 0.0f, 1.0f, 5,
                                                                       std::vector<std::string> { "Classic", "Shelving" }, 0));
}

VantorelTiltAudioProcessor::~VantorelTiltAudioProcessor()
{
    delete highPass;

    for (auto* equalizer : equalizers)
        delete equalizer;
}

const juce::String VantorelTiltAudioProcessor::getName() const { return "Orvane Vantorel Tilt"; }
double VantorelTiltAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool VantorelTiltAudioProcessor::acceptsMidi() const { return false; }
bool VantorelTiltAudioProcessor::producesMidi() const { return false; }
bool VantorelTiltAudioProcessor::isMidiEffect() const { return false; }
bool VantorelTiltAudioProcessor::hasEditor() const { return true; }

juce::AudioProcessorEditor* VantorelTiltAudioProcessor::createEditor()
{
    return new VantorelTiltAudioProcessorEditor (*this);
}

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
}

int VantorelTiltAudioProcessor::GetAlgorithmIndex() const
{
    if (algoParameter->valueTranslation != juce::AudioParameterFloatOrvane::Choice)
        return 0;

    return algoParameter->GetChoiceIndex (algoParameter->get());
}

void VantorelTiltAudioProcessor::PreCalculate()
{
    const double hostRate = getSampleRate();

    if (hostRate > 999.0 && hostRate < 10000000001.0)
        lastValidSampleRate = hostRate;

    const double fs = (double) oversamplingFactor * lastValidSampleRate;
    const double nyquist = fs * 0.5;

    designedAmount = amountParameter->get();
    const float t = (designedAmount - 0.5f) * 60.0f;

    for (int i = 0; i < numEqualizers; ++i)
    {
        auto& equalizer = *equalizers[i];
        const double frequency = i < 2 ? fs * (double) 0.499f : fixedEqualizerFrequencies[i];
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
        if (equalizer.enabled && ! IsUsable (equalizer))
            equalizer.Disable();
    }

    {
        const float corner = std::exp (0.125f * t - 0.2f);
        const double omegaC = (double) corner * 6.283185958862305;
        const double k = 2.0 * fs;
        const double n = 1.0 / (k + omegaC);
        highPass->b0 = k * n;
        highPass->b1 = -highPass->b0;
        highPass->feedback = (k - omegaC) * n;
    }

    {
        designedCenter = centerParameter->get();
        const float u = designedCenter;
        outputGain = (double) std::exp (((0.5f - u) * t) * 0.1666666f);
    }

    DesignShelves (fs, juce::Decibels::decibelsToGain (-0.6667f * t), juce::Decibels::decibelsToGain (t * 0.6667f));
}

void VantorelTiltAudioProcessor::DesignShelves (double fs, float lowGain, float highGain)
{
    using Designer = juce::dsp::IIR::ArrayCoefficients<float>;

    const auto low = Designer::makeLowShelf (fs, lowShelfFrequency, shelfQuality, lowGain);
    const auto high = Designer::makeHighShelf (fs, highShelfFrequency, shelfQuality, highGain);

    AssignShelf (lowShelfLeft, low, fs, lowShelfFrequency);
    AssignShelf (lowShelfRight, low, fs, lowShelfFrequency);
    AssignShelf (highShelfLeft, high, fs, highShelfFrequency);
    AssignShelf (highShelfRight, high, fs, highShelfFrequency);

    // Clearing the history at every redesign clicked on a steady signal at
    // each periodic recalculation and at every knob move; it is only cleared
    // for a new stream or when the rate, and with it the meaning of the
    // stored state, changes.
    if (shelfHistoryStale.exchange (false, std::memory_order_acq_rel) || fs != shelfDesignRate)
    {
        lowShelfLeft.get<0>().reset();
        lowShelfRight.get<0>().reset();
        highShelfLeft.get<0>().reset();
        highShelfRight.get<0>().reset();
    }

    shelfDesignRate = fs;
}

void VantorelTiltAudioProcessor::ProcessPerBuffer (juce::AudioBuffer<float>& buffer, int numSamples)
{
    // Values written by a host (automation, generic controls) raise no request
    // of their own; they reach the filters with this block.
    if (amountParameter->get() != designedAmount || centerParameter->get() != designedCenter)
        RequestRecalculation();

    // A pending redesign runs before the block, so that the shelves filter
    // every block, the first one included, with the design in force for it.
    if (numSamples > 0 && needsRecalculation.load (std::memory_order_acquire))
    {
        needsRecalculation.store (false, std::memory_order_relaxed);
        PreCalculate();
    }

    if (GetAlgorithmIndex() != 1)
        return;

    const int n = buffer.getNumSamples();

    if (n == 0)
        return;

    // A mono buffer has no channel 1: the right-hand shelves then have nothing to filter.
    const bool hasRight = buffer.getNumChannels() > 1;

    RunChainOnChannel (lowShelfLeft, buffer, 0, n);
    if (hasRight)
        RunChainOnChannel (lowShelfRight, buffer, 1, n);
    RunChainOnChannel (highShelfLeft, buffer, 0, n);
    if (hasRight)
        RunChainOnChannel (highShelfRight, buffer, 1, n);

    // Finite but absurdly large input can overflow single precision inside a
    // shelf; its history must not keep the overflow until the next redesign.
    RecoverFromOverflow (buffer, 0, n, lowShelfLeft, highShelfLeft);
    if (hasRight)
        RecoverFromOverflow (buffer, 1, n, lowShelfRight, highShelfRight);
}

void VantorelTiltAudioProcessor::ProcessSampleLoop (const SampleLoop& loop)
{
    // The frame's own loop, with this class's ProcessPerSample called directly
    // so that it inlines.
    RunSampleLoop (loop, [this] (StereoSample in) { return VantorelTiltAudioProcessor::ProcessPerSample (in); });
}

juce::AudioProcessorOrvane::StereoSample VantorelTiltAudioProcessor::ProcessPerSample (StereoSample input)
{
    if (GetAlgorithmIndex() == 1)
        return { (float) ((double) input.left * outputGain), (float) ((double) input.right * outputGain) };

    double left = input.left;
    double right = input.right;

    for (auto* equalizer : equalizers)
        equalizer->ProcessOne (&left, &right);

    double* const channels[2] = { &left, &right };

    for (int i = 0; i < 2; ++i)
    {
        const double x = *channels[i];
        const double y = highPass->feedback * highPass->lastOutput[i] + (highPass->b0 * x + highPass->b1 * highPass->lastInput[i]);
        highPass->lastInput[i] = x;
        highPass->lastOutput[i] = y;
        *channels[i] = y;
    }

    return { (float) (left * outputGain), (float) (right * outputGain) };
}
