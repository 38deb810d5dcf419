// A settings document as XML text, the way the command-line tool reads a
// --state file: wrapped into the host's block form and read by the plug-in.

#include "FuzzCommon.h"

#include "framework/OrvaneStateDocument.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto* text = reinterpret_cast<const char*> (data);
    const auto reading = OrvaneStateDocument::FromText (text, size);
    Fuzz::Require ((reading.element != nullptr) == (reading.refusal == OrvaneStateDocument::Refusal::none));
    Fuzz::Require (OrvaneStateDocument::Describe (reading).isNotEmpty());

    auto& processor = Fuzz::SharedProcessor();
    const auto block = OrvaneStateDocument::ToBlock (text, size);
    const bool applied = processor.LoadSettings (block.getData(), (int) block.getSize());

    // The text and the block it becomes are one document to the reader.
    Fuzz::Require (applied == (reading.element != nullptr) || size >= (size_t) OrvaneStateDocument::maximumTextBytes);

    if (reading.element != nullptr)
        for (auto* parameter : processor.getParameters())
            if (auto* withID = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
                OrvaneStateDocument::ReadWholeNumber (reading.element->getStringAttribute (withID->paramID));

    if (applied)
        Fuzz::RequireSaneState (processor);
    Fuzz::RequireFiniteOutput (processor);
    return 0;
}
