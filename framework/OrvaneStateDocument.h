#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

/** The one reader of saved settings documents, shared by the plug-in (the
    host's project data, programs) and the command-line tool (files).

    Everything it reads may come from a damaged or hostile file, and the
    plug-in reads on whatever thread the host opens projects on, so the reader
    is guarded: the text is limited in size, its nesting is measured before the
    framework's recursive parser sees it, its bytes are made well-formed UTF-8,
    and the attributes are walked in time linear in their number.
*/
class OrvaneStateDocument
{
public:
    /** Why a document was not accepted. */
    enum class Refusal
    {
        none,
        notAStateBlock,       // too short, another magic number, a length of 0 or less
        empty,
        tooLarge,
        nestedTooDeep,
        documentType,
        instructionInsideAnElement,
        badReference,
        notWellFormed,
        notSettings
    };

    struct Reading
    {
        std::unique_ptr<juce::XmlElement> element;   // a settings element, or null when refused
        Refusal refusal = Refusal::none;
        juce::String parseError;                     // the parser's words, for notWellFormed
    };

    /** The framework's block format starts with this, little-endian. */
    static constexpr juce::uint32 blockMagic = 0x21324356;

    /** A settings document is a few hundred bytes; with every foreign
        attribute a later version might add it stays far below this. */
    static constexpr int maximumTextBytes = 262144;

    /** Far deeper than a settings element ever nests (it has no children). */
    static constexpr int maximumNesting = 64;

    /** The framework's block format: magic number, length, UTF-8 text, zero byte.
        The text is cut at the block's end. */
    static Reading FromBlock (const void* data, int sizeInBytes);

    /** A document given as UTF-8 text (a leading byte-order mark is skipped). */
    static Reading FromText (const char* bytes, size_t numBytes);

    /** A document's text wrapped in the framework's block format, byte for byte. */
    static juce::MemoryBlock ToBlock (const char* bytes, size_t numBytes);

    /** Takes every attribute out of the element, in document order. The
        framework only reaches an attribute by walking from the first, so
        visiting them by index would take time growing with the square of
        their number. */
    static std::vector<std::pair<juce::String, juce::String>> TakeAttributes (juce::XmlElement& element);

    /** A value text read as the framework reads numbers (text that is not a
        number reads as 0), with overlong exponents saturated first: the
        framework gathers them in an int without a limit. */
    static double ReadNumber (const juce::String& text);

    /** The value text when the whole of it is one finite decimal number, as
        the plug-in writes them; nothing otherwise. */
    static std::optional<double> ReadWholeNumber (const juce::String& text);

    /** Words for a refusal, to complete "the document ...". */
    static juce::String Describe (const Reading& reading);
};
