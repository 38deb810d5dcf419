// Our processor behind the reference module's C interface, driven the way the
// tests drive any processor.

#include "VantorelReference.h"

#include "../HostDriving.h"
#include "plugin/PluginProcessor.h"

#include <algorithm>
#include <cstring>
#include <memory>

// The handle the C functions pass around, opaque to callers. Members are built in declaration
// order and destroyed in reverse, so the framework is running before the processor is constructed
// and is shut down only after it is gone; keep the two in this order.
struct VantorelReference
{
    juce::ScopedJuceInitialiser_GUI framework;
    VantorelTiltAudioProcessor processor;
};

// Unmangled names let the functions be looked up by name, and default visibility keeps them
// exported even when the module is compiled with hidden symbols.
#define VANTOREL_REFERENCE_API extern "C" __attribute__ ((visibility ("default")))

VANTOREL_REFERENCE_API VantorelReference* vantorel_reference_create (int numChannels, double rate, int blockSize,
                                                                     float amount, float center, float algo)
{
    // Held by a unique_ptr until the end, so an exception during the set-up frees the processor;
    // after release() the caller owns it and must hand it to vantorel_reference_destroy.
    auto reference = std::make_unique<VantorelReference>();
    auto& processor = reference->processor;
    processor.GetAmountParameter().setValueNotifyingHost (amount);
    processor.GetCenterParameter().setValueNotifyingHost (center);
    processor.GetAlgoParameter().setValueNotifyingHost (algo);
    TestHelpers::Prepare (processor, numChannels, rate, blockSize);
    return reference.release();
}

VANTOREL_REFERENCE_API void vantorel_reference_destroy (VantorelReference* reference)
{
    delete reference;
}

VANTOREL_REFERENCE_API void vantorel_reference_set_parameter (VantorelReference* reference, int index, float value)
{
    // juce::Array's operator[] gives a null pointer for an index out of range, so writing to an
    // unknown parameter does nothing.
    if (auto* parameter = reference->processor.getParameters()[index])
        parameter->setValueNotifyingHost (value);
}

VANTOREL_REFERENCE_API void vantorel_reference_render (VantorelReference* reference, float* const* channels,
                                                       int numChannels, int numSamples, int blockSize)
{
    // Render works on vectors, so the caller's samples are copied in here and copied back over the
    // same memory afterwards; each channel pointer must cover numSamples floats.
    std::vector<std::vector<float>> buffers ((size_t) numChannels);
    for (int c = 0; c < numChannels; ++c)
        buffers[(size_t) c].assign (channels[c], channels[c] + numSamples);

    TestHelpers::Render (reference->processor, buffers, blockSize);

    for (int c = 0; c < numChannels; ++c)
        std::memcpy (channels[c], buffers[(size_t) c].data(), (size_t) numSamples * sizeof (float));
}

VANTOREL_REFERENCE_API double vantorel_reference_designed_db (VantorelReference* reference, double frequency)
{
    auto& processor = reference->processor;
    // Setting a parameter only writes its value, so the design is calculated here first, without
    // waiting for a block to be rendered.
    processor.PreCalculate();
    return SignalAnalysis::ToDecibels (processor.GetMagnitude (processor.GetAlgorithm(), frequency));
}

VANTOREL_REFERENCE_API int vantorel_reference_parameter_text (VantorelReference* reference, int index, float value,
                                                              char* text, int capacity)
{
    auto* parameter = reference->processor.getParameters()[index];
    if (parameter == nullptr)
        return -1;

    const auto utf8 = parameter->getText (value, 100).toStdString();
    if (capacity > 0)
    {
        // One byte is kept for the terminator: with a capacity of 8, a 10-byte text is cut to 7
        // bytes, yet 10 is returned, so a result of capacity or more tells the caller the text was
        // cut.
        const auto length = std::min (utf8.size(), (size_t) capacity - 1);
        std::memcpy (text, utf8.data(), length);
        text[length] = '\0';
    }
    return (int) utf8.size();
}
