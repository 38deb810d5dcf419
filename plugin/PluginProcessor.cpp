#include "PluginProcessor.h"

#include "VantorelIdentity.h"

#include <cmath>

namespace
{
    /** Host rates outside (999, 10000000001) Hz are not used for a design. */
    constexpr double lowestUsableRate = 999.0;
    constexpr double highestUsableRate = 10000000001.0;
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
    // seen within a stretch: 256 samples, 5.8 ms at 44.1 kHz.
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

namespace
{
    std::atomic<VantorelTiltAudioProcessor::EditorMaker> editorMaker { nullptr };
}

void VantorelTiltAudioProcessor::SetEditorMaker (EditorMaker maker) noexcept
{
    editorMaker.store (maker);
}

juce::AudioProcessorEditor* VantorelTiltAudioProcessor::createEditor()
{
    const auto maker = editorMaker.load();
    return maker != nullptr ? maker (*this) : nullptr;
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
    classicStreamNew.store (true, std::memory_order_release);
}

TiltAlgorithm VantorelTiltAudioProcessor::GetAlgorithm() const noexcept
{
    if (algoParameter->GetValueTranslation() == juce::AudioParameterFloatOrvane::Choice
        && algoParameter->GetChoiceIndex (algoParameter->get()) == TiltLaw::shelvingChoice)
        return TiltAlgorithm::Shelving;

    return TiltAlgorithm::Classic;
}

//==============================================================================
// The design: the tilt and the output gain from "amount", "center" and the
// rate (TiltLaw), then each arrangement designs itself from the tilt,
// whichever is selected, so that a switch finds its design ready.

void VantorelTiltAudioProcessor::PreCalculate()
{
    const double hostRate = getSampleRate();

    if (hostRate > lowestUsableRate && hostRate < highestUsableRate)
        lastValidSampleRate = hostRate;

    const double fs = GetDesignRate();
    const float t = TiltLaw::Tilt (amountParameter->get());
    outputGain = (double) TiltLaw::OutputGain (centerParameter->get(), t);

    classic.Design (fs, t);

    // A new stream takes Classic's first design at once; later ones are glided to.
    if (classicStreamNew.exchange (false, std::memory_order_acq_rel))
        classic.Restart();
    classic.CommitDesign (fs, outputGain);

    // A new stream starts the shelves from silence; a new rate does too
    // (SetDesign), and otherwise their history runs on through redesigns.
    if (shelfHistoryStale.exchange (false, std::memory_order_acq_rel))
        shelving.ClearHistory();

    shelving.Design (fs, t);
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

    // The shelves ran over the block in ProcessPerBuffer, before the frame
    // clamped this stretch's input; what remains is the output gain.
    ShelvingArrangement::ApplyGain (stretch.inLeft, stretch.inRight, stretch.outLeft, stretch.outRight, stretch.length,
                                    outputGain);
}

juce::AudioProcessorOrvane::StereoSample VantorelTiltAudioProcessor::ProcessPerSample (StereoSample input)
{
    StereoSample output;

    if (GetAlgorithm() == TiltAlgorithm::Shelving)
        ShelvingArrangement::ApplyGain (&input.left, &input.right, &output.left, &output.right, 1, outputGain);
    else
        classic.ProcessPlain (input.left, input.right, output.left, output.right);

    return output;
}

double VantorelTiltAudioProcessor::GetMagnitude (TiltAlgorithm algorithm, double frequency) const
{
    return algorithm == TiltAlgorithm::Shelving ? shelving.GetMagnitude (frequency, GetDesignRate(), outputGain)
                                                : classic.GetMagnitude (frequency, GetDesignRate(), outputGain);
}
