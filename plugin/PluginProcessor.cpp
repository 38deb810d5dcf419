#include "PluginProcessor.h"

#include "PluginEditor.h"

#include <array>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif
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
        ClearShelfState();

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

    ShelveBlock (buffer.getWritePointer (0), hasRight ? buffer.getWritePointer (1) : nullptr, n);

    // Finite but absurdly large input can overflow single precision inside a
    // shelf; its history must not keep the overflow until the next redesign.
    // An overflow anywhere in the block leaves the running state non-finite,
    // so the block is only searched when the state says so.
    bool stateFinite = true;
    for (const auto& filter : shelfState)
        stateFinite = stateFinite && std::isfinite (filter[0]) && std::isfinite (filter[1]);

    if (! stateFinite)
    {
        SilenceNonFinite (buffer.getWritePointer (0), n);
        if (hasRight)
            SilenceNonFinite (buffer.getWritePointer (1), n);
        ClearShelfState();
    }
}

void VantorelTiltAudioProcessor::ClearShelfState() noexcept
{
    for (auto& filter : shelfState)
        filter[0] = filter[1] = 0.0f;
}

void VantorelTiltAudioProcessor::ShelveBlock (float* left, float* right, int numSamples) noexcept
{
    const float* k[4] = { lowShelfLeft.get<0>().coefficients->getRawCoefficients(),
                          lowShelfRight.get<0>().coefficients->getRawCoefficients(),
                          highShelfLeft.get<0>().coefficients->getRawCoefficients(),
                          highShelfRight.get<0>().coefficients->getRawCoefficients() };

   #if defined (__SSE2__)
    if (right != nullptr)
    {
        // Left in lane 0, right in lane 1: low shelf then high shelf, as the
        // framework's second-order filter computes them.
        const auto lanes = [] (float l, float r) { return _mm_set_ps (0.0f, 0.0f, r, l); };
        const __m128 lowB0 = lanes (k[0][0], k[1][0]), lowB1 = lanes (k[0][1], k[1][1]), lowB2 = lanes (k[0][2], k[1][2]);
        const __m128 lowA1 = lanes (k[0][3], k[1][3]), lowA2 = lanes (k[0][4], k[1][4]);
        const __m128 highB0 = lanes (k[2][0], k[3][0]), highB1 = lanes (k[2][1], k[3][1]), highB2 = lanes (k[2][2], k[3][2]);
        const __m128 highA1 = lanes (k[2][3], k[3][3]), highA2 = lanes (k[2][4], k[3][4]);

        __m128 lowV1 = lanes (shelfState[0][0], shelfState[1][0]), lowV2 = lanes (shelfState[0][1], shelfState[1][1]);
        __m128 highV1 = lanes (shelfState[2][0], shelfState[3][0]), highV2 = lanes (shelfState[2][1], shelfState[3][1]);

        for (int i = 0; i < numSamples; ++i)
        {
            const __m128 input = lanes (left[i], right[i]);

            const __m128 low = _mm_add_ps (_mm_mul_ps (input, lowB0), lowV1);
            lowV1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (input, lowB1), _mm_mul_ps (low, lowA1)), lowV2);
            lowV2 = _mm_sub_ps (_mm_mul_ps (input, lowB2), _mm_mul_ps (low, lowA2));

            const __m128 high = _mm_add_ps (_mm_mul_ps (low, highB0), highV1);
            highV1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (low, highB1), _mm_mul_ps (high, highA1)), highV2);
            highV2 = _mm_sub_ps (_mm_mul_ps (low, highB2), _mm_mul_ps (high, highA2));

            alignas (16) float out[4];
            _mm_store_ps (out, high);
            left[i] = out[0];
            right[i] = out[1];
        }

        alignas (16) float v[4][4];
        _mm_store_ps (v[0], lowV1);
        _mm_store_ps (v[1], lowV2);
        _mm_store_ps (v[2], highV1);
        _mm_store_ps (v[3], highV2);
        shelfState[0][0] = v[0][0]; shelfState[1][0] = v[0][1];
        shelfState[0][1] = v[1][0]; shelfState[1][1] = v[1][1];
        shelfState[2][0] = v[2][0]; shelfState[3][0] = v[2][1];
        shelfState[2][1] = v[3][0]; shelfState[3][1] = v[3][1];
    }
    else
   #endif
    {
        float* channels[2] = { left, right };

        for (int c = 0; c < 2; ++c)
        {
            if (channels[c] == nullptr)
                continue;

            const float* lowK = k[c];
            const float* highK = k[2 + c];
            float lowV1 = shelfState[c][0], lowV2 = shelfState[c][1];
            float highV1 = shelfState[2 + c][0], highV2 = shelfState[2 + c][1];
            float* samples = channels[c];

            for (int i = 0; i < numSamples; ++i)
            {
                const float input = samples[i];
                const float low = (input * lowK[0]) + lowV1;
                lowV1 = (input * lowK[1]) - (low * lowK[3]) + lowV2;
                lowV2 = (input * lowK[2]) - (low * lowK[4]);

                const float high = (low * highK[0]) + highV1;
                highV1 = (low * highK[1]) - (high * highK[3]) + highV2;
                highV2 = (low * highK[2]) - (high * highK[4]);
                samples[i] = high;
            }

            shelfState[c][0] = lowV1;
            shelfState[c][1] = lowV2;
            shelfState[2 + c][0] = highV1;
            shelfState[2 + c][1] = highV2;
        }
    }

    // As the framework's filters do after every block.
    for (auto& filter : shelfState)
    {
        juce::dsp::util::snapToZero (filter[0]);
        juce::dsp::util::snapToZero (filter[1]);
    }
}

void VantorelTiltAudioProcessor::ProcessSampleLoop (const SampleLoop& loop)
{
    // The algorithm is read once per stretch rather than at every sample: a
    // switch made while a block runs takes effect with the next block.
    if (GetAlgorithmIndex() == 1)
        ProcessShelvingLoop (loop);
    else
        ProcessClassicLoop (loop);
}

void VantorelTiltAudioProcessor::ProcessShelvingLoop (const SampleLoop& loop)
{
    // The shelves already ran over the block; what remains per sample is the
    // frame's clamp and schedule and the output gain. Stretches in which no
    // recalculation can fall run as plain loops the compiler vectorises; the
    // sample at which the counter wraps, and any requested redesign, go through
    // the frame's own loop one sample at a time. A request from another thread
    // is seen at the next stretch of at most 64 samples.
    const auto perSample = [this] (StereoSample in) -> StereoSample
    {
        return { (float) ((double) in.left * outputGain), (float) ((double) in.right * outputGain) };
    };

    int i = 0;

    while (i < loop.length)
    {
        const int remaining = loop.length - i;
        const int beforeWrap = (int) (65535u - recalculationCounter);
        const int n = juce::jmin (remaining, beforeWrap, 64);

        if (n == 0 || needsRecalculation.load (std::memory_order_acquire))
        {
            const SampleLoop one { loop.left + i, loop.right != nullptr ? loop.right + i : nullptr, 1,
                                   loop.stereoInput, loop.stereoOutput };
            RunSampleLoop (one, perSample);
            ++i;
            continue;
        }

        float* const left = loop.left + i;
        float* const right = loop.right != nullptr ? loop.right + i : nullptr;
        const double gain = outputGain;

        if (loop.stereoInput)
        {
            for (int k = 0; k < n; ++k)
            {
                const float l = ClampLeft (left[k]);
                const float r = ClampRight (right[k]);
                left[k] = (float) ((double) l * gain);
                if (loop.stereoOutput)
                    right[k] = (float) ((double) r * gain);
            }
        }
        else
        {
            for (int k = 0; k < n; ++k)
            {
                const float l = ClampLeft (left[k]);
                const float out = (float) ((double) l * gain);
                left[k] = out;
                if (loop.stereoOutput)
                    right[k] = out;
            }
        }

        recalculationCounter += (uint32_t) n;
        i += n;
    }
}

#if defined (__SSE2__)

// The Classic cascade with left and right side by side in one SSE2 register:
// the same IEEE operations in the same order as ProcessOne and the high-pass
// update, lane by lane, so the output is bit for bit the same. The history
// lives in registers for the stretch and goes back to the sections after it.
void VantorelTiltAudioProcessor::ProcessClassicLoop (const SampleLoop& loop)
{
    struct Section
    {
        __m128d q0, q1, q2, q3, q4;
        bool enabled;
    };

    Section design[numEqualizers];
    __m128d x0[numEqualizers], x1[numEqualizers], x2[numEqualizers], y1[numEqualizers], y2[numEqualizers];
    __m128d hpB0, hpB1, hpFeedback, gain;

    const auto pair = [] (double left, double right) { return _mm_set_pd (right, left); };

    const auto loadDesign = [&]
    {
        for (int s = 0; s < numEqualizers; ++s)
        {
            const auto& e = *equalizers[s];
            design[s] = { _mm_set1_pd (e.quotients[0]), _mm_set1_pd (e.quotients[1]), _mm_set1_pd (e.quotients[2]),
                          _mm_set1_pd (e.quotients[3]), _mm_set1_pd (e.quotients[4]), e.enabled };
        }

        hpB0 = _mm_set1_pd (highPass->b0);
        hpB1 = _mm_set1_pd (highPass->b1);
        hpFeedback = _mm_set1_pd (highPass->feedback);
        gain = _mm_set1_pd (outputGain);
    };

    for (int s = 0; s < numEqualizers; ++s)
    {
        const auto& e = *equalizers[s];
        x0[s] = pair (e.xLeft[0], e.xRight[0]);
        x1[s] = pair (e.xLeft[1], e.xRight[1]);
        x2[s] = pair (e.xLeft[2], e.xRight[2]);
        y1[s] = pair (e.yLeft[0], e.yRight[0]);
        y2[s] = pair (e.yLeft[1], e.yRight[1]);
    }

    __m128d hpIn = pair (highPass->lastInput[0], highPass->lastInput[1]);
    __m128d hpOut = pair (highPass->lastOutput[0], highPass->lastOutput[1]);

    loadDesign();

    float* const left = loop.left;
    float* const right = loop.right;

    for (int i = 0; i < loop.length; ++i)
    {
        const float inLeft = ClampLeft (left[i]);
        const float inRight = loop.stereoInput ? ClampRight (right[i]) : inLeft;

        if (CountSampleAndRecalculateIfDue())
            loadDesign();

        __m128d v = pair ((double) inLeft, (double) inRight);

        for (int s = 0; s < numEqualizers; ++s)
        {
            const auto& d = design[s];

            if (d.enabled)
            {
                __m128d out = _mm_mul_pd (d.q0, v);
                out = _mm_add_pd (out, _mm_mul_pd (d.q1, x1[s]));
                out = _mm_add_pd (out, _mm_mul_pd (d.q2, x2[s]));
                out = _mm_sub_pd (out, _mm_mul_pd (d.q3, y1[s]));
                out = _mm_sub_pd (out, _mm_mul_pd (d.q4, y2[s]));
                x0[s] = v;
                x2[s] = x1[s];
                x1[s] = v;
                y2[s] = y1[s];
                y1[s] = out;
                v = out;
            }
            else
            {
                x2[s] = x1[s];
                x1[s] = v;
                y2[s] = y1[s];
                y1[s] = v;
            }
        }

        const __m128d y = _mm_add_pd (_mm_mul_pd (hpFeedback, hpOut), _mm_add_pd (_mm_mul_pd (hpB0, v), _mm_mul_pd (hpB1, hpIn)));
        hpIn = v;
        hpOut = y;

        alignas (16) float result[4];
        _mm_store_ps (result, _mm_cvtpd_ps (_mm_mul_pd (y, gain)));

        left[i] = result[0];
        if (loop.stereoOutput)
            right[i] = result[1];
    }

    for (int s = 0; s < numEqualizers; ++s)
    {
        auto& e = *equalizers[s];
        _mm_storel_pd (&e.xLeft[0], x0[s]);  _mm_storeh_pd (&e.xRight[0], x0[s]);
        _mm_storel_pd (&e.xLeft[1], x1[s]);  _mm_storeh_pd (&e.xRight[1], x1[s]);
        _mm_storel_pd (&e.xLeft[2], x2[s]);  _mm_storeh_pd (&e.xRight[2], x2[s]);
        _mm_storel_pd (&e.yLeft[0], y1[s]);  _mm_storeh_pd (&e.yRight[0], y1[s]);
        _mm_storel_pd (&e.yLeft[1], y2[s]);  _mm_storeh_pd (&e.yRight[1], y2[s]);
    }

    _mm_storel_pd (&highPass->lastInput[0], hpIn);   _mm_storeh_pd (&highPass->lastInput[1], hpIn);
    _mm_storel_pd (&highPass->lastOutput[0], hpOut); _mm_storeh_pd (&highPass->lastOutput[1], hpOut);
}

#else

void VantorelTiltAudioProcessor::ProcessClassicLoop (const SampleLoop& loop)
{
    RunSampleLoop (loop, [this] (StereoSample in) { return VantorelTiltAudioProcessor::ProcessPerSample (in); });
}

#endif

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
