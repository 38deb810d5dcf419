#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>

/** The settings document a processor saves in the host's project: one
    `settings` element holding every parameter's normalised value and a few
    facts about the save. Attributes it does not know are kept from loading to
    saving, so that documents from other versions survive a load and a save.
    Reading goes through OrvaneStateDocument's guards.
*/
namespace OrvaneSettings
{
    /** Attributes kept between loading and saving, by name. */
    using Attributes = std::map<juce::String, juce::String>;

    /** How a document holds the parameters' values. */
    enum class Precision
    {
        /** Four decimals each, as hosts' projects have always held them. */
        fourDecimals,

        /** Four decimals each, and beside every value they do not carry to
            the last bit an attribute "<id>_exact" that does: a document the
            offline tools save renders again exactly what they rendered. */
        exact
    };

    /** The suffix of the attribute that carries a value exactly. */
    inline const char* const exactSuffix = "_exact";

    /** The processor's settings in the framework's block format. The facts
        of this save (plug-in name and `version`, time, host, rate, user) are
        recorded in `kept`, then written with the parameters. */
    void Write (const juce::AudioProcessor& processor, Attributes& kept, const juce::String& version,
                juce::MemoryBlock& destination, Precision precision = Precision::fourDecimals);

    /** Applies a saved block: every parameter the document names takes its
        value, limited to 0 … 1 (a value that is not a number reads as 0), and
        `kept` becomes the document's other non-empty attributes. A value's
        exact attribute is taken instead of its four decimals only where it
        is a number that the four decimals round it to: a document saved
        again by a version that does not know exact attributes keeps the
        stale one, which then disagrees and is passed over. False, with
        nothing changed, when the block holds no settings document. */
    bool Read (const void* data, int sizeInBytes, juce::AudioProcessor& processor, Attributes& kept);
}
