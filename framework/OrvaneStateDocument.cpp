#include "OrvaneStateDocument.h"

#include "OrvaneSystemInfo.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace
{
    /** Deepest element nesting in an XML text, found without parsing it. The
        parser recurses once per level, so a document nesting without end
        could exhaust the stack of whichever thread reads it. Stops early past
        `limit`. */
    int ElementNestingDepth (const char* p, int limit)
    {
        int depth = 0, deepest = 0;

        while (*p != 0)
        {
            if (*p != '<')
            {
                ++p;
                continue;
            }

            ++p;
            const bool closing = *p == '/';
            const bool declaration = *p == '?' || *p == '!';
            char quote = 0;
            char previous = 0;

            while (*p != 0 && (quote != 0 || *p != '>'))
            {
                if (quote == 0 && (*p == '"' || *p == '\''))
                    quote = *p;
                else if (*p == quote)
                    quote = 0;
                previous = *p++;
            }

            if (declaration)
                continue;
            if (closing)
                depth = juce::jmax (0, depth - 1);
            else if (previous != '/')
                deepest = juce::jmax (deepest, ++depth);

            if (deepest > limit)
                break;
        }

        return deepest;
    }

    /** True when "<?" appears anywhere after the element begins. The parser
        loops for ever on a processing instruction inside an element when text
        follows it: it steps back over the instruction to read the text and
        stops at its '<' again. Where the parser sees one depends on how it
        recovers from earlier mistakes, so any "<?" past the start of the
        element counts; the declaration and other instructions before it are
        read as before. */
    bool HasInstructionAfterElementStart (const std::string& text)
    {
        for (size_t at = text.find ('<'); at != std::string::npos; at = text.find ('<', at + 1))
        {
            const char next = at + 1 < text.size() ? text[at + 1] : 0;
            if (next != '?' && next != '!')
                return text.find ("<?", at) != std::string::npos;
        }
        return false;
    }

    /** True when an '&' starts anything but one of XML's five entity
        references or a numeric character reference that names a Unicode
        character. Well-formed documents without a document type have no
        other; the framework's parser reads past the end of the text on some:
        after a hex reference that ends without its semicolon it steps over
        whatever stopped it, the text's terminating zero included; and an
        unknown entity's name it may parse as elements, with a cut-short
        reference at the name's end. */
    bool HasBadReference (const std::string& text)
    {
        for (size_t at = text.find ('&'); at != std::string::npos; at = text.find ('&', at + 1))
        {
            size_t p = at + 1;

            if (p >= text.size() || text[p] != '#')
            {
                bool known = false;
                for (const char* name : { "amp;", "lt;", "gt;", "quot;", "apos;" })
                    known = known || juce::String (text.substr (p, std::strlen (name))).equalsIgnoreCase (name);
                if (! known)
                    return true;
                continue;
            }

            ++p;
            const bool hex = p < text.size() && (text[p] == 'x' || text[p] == 'X');
            p += hex ? 1 : 0;

            unsigned long code = 0;
            size_t digits = 0;

            for (; p < text.size() && digits <= 8; ++p, ++digits)
            {
                const char c = text[p];
                int value = -1;
                if (c >= '0' && c <= '9')
                    value = c - '0';
                else if (hex && c >= 'a' && c <= 'f')
                    value = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F')
                    value = c - 'A' + 10;

                if (value < 0)
                    break;
                code = code * (hex ? 16u : 10u) + (unsigned long) value;
            }

            // Control characters stay allowed: the framework's writer escapes
            // them this way, and a saved document must read back.
            const bool character = code >= 1 && code <= 0x10FFFF && ! (code >= 0xD800 && code <= 0xDFFF);

            if (digits == 0 || digits > 8 || p >= text.size() || text[p] != ';' || ! character)
                return true;
        }
        return false;
    }

    bool ContainsDocumentType (const std::string& text)
    {
        for (size_t at = text.find ("<!"); at != std::string::npos; at = text.find ("<!", at + 2))
            if (juce::String (text.substr (at + 2, 7)).equalsIgnoreCase ("DOCTYPE"))
                return true;
        return false;
    }
}

OrvaneStateDocument::Reading OrvaneStateDocument::FromText (const char* bytes, size_t numBytes)
{
    Reading reading;
    const auto refuse = [&reading] (Refusal why) { reading.refusal = why; return std::move (reading); };

    if (bytes == nullptr || numBytes == 0)
        return refuse (Refusal::empty);

    // Measured before anything is copied: the size limit is what keeps every
    // later step short.
    if (numBytes > (size_t) maximumTextBytes)
        return refuse (Refusal::tooLarge);

    if (numBytes >= 3 && std::memcmp (bytes, "\xef\xbb\xbf", 3) == 0)
    {
        bytes += 3;
        numBytes -= 3;
    }

    // Made well-formed first: the framework's decoder reads and writes past
    // its buffers on some ill-formed UTF-8. Ill-formed bytes read as U+FFFD,
    // and the text ends at a zero byte.
    const auto wellFormed = OrvaneSystemInfo::ToWellFormedUtf8 (bytes, numBytes);

    if (wellFormed.find_first_not_of (" \t\r\n") == std::string::npos)
        return refuse (Refusal::empty);

    if (ElementNestingDepth (wellFormed.c_str(), maximumNesting) > maximumNesting)
        return refuse (Refusal::nestedTooDeep);

    if (HasInstructionAfterElementStart (wellFormed))
        return refuse (Refusal::instructionInsideAnElement);

    // A settings document never has a document type declaration, and the
    // framework's parser mishandles some (reading and writing past the end of
    // a buffer while tokenising one).
    if (ContainsDocumentType (wellFormed))
        return refuse (Refusal::documentType);

    if (HasBadReference (wellFormed))
        return refuse (Refusal::badReference);

    juce::XmlDocument parser (juce::String (juce::CharPointer_UTF8 (wellFormed.c_str())));
    auto element = parser.getDocumentElement();

    if (element == nullptr)
    {
        reading.parseError = parser.getLastParseError();
        return refuse (Refusal::notWellFormed);
    }

    if (! element->getTagName().equalsIgnoreCase ("settings"))
    {
        reading.parseError = element->getTagName();
        return refuse (Refusal::notSettings);
    }

    reading.element = std::move (element);
    return reading;
}

OrvaneStateDocument::Reading OrvaneStateDocument::FromBlock (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != blockMagic)
        return { nullptr, Refusal::notAStateBlock, {} };

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (length <= 0)
        return { nullptr, Refusal::notAStateBlock, {} };

    return FromText (static_cast<const char*> (data) + 8, (size_t) juce::jmin (sizeInBytes - 8, length));
}

juce::MemoryBlock OrvaneStateDocument::ToBlock (const char* bytes, size_t numBytes)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt ((int) blockMagic);
    out.writeInt ((int) juce::jmin (numBytes, (size_t) std::numeric_limits<int>::max()));
    out.write (bytes, numBytes);
    out.writeByte (0);
    return block;
}

std::vector<std::pair<juce::String, juce::String>> OrvaneStateDocument::TakeAttributes (juce::XmlElement& element)
{
    std::vector<std::pair<juce::String, juce::String>> attributes;
    const int count = element.getNumAttributes();
    attributes.reserve ((size_t) count);

    // The first attribute is always one step away; removing it by name finds
    // it at once, since no earlier one is left to pass.
    for (int i = 0; i < count; ++i)
    {
        auto name = element.getAttributeName (0);
        auto value = element.getAttributeValue (0);
        element.removeAttribute (name);
        attributes.emplace_back (std::move (name), std::move (value));
    }

    return attributes;
}

double OrvaneStateDocument::ReadNumber (const juce::String& attribute)
{
    std::string text = attribute.toStdString();

    // Exponent digits beyond six saturate, which keeps every meaning: such a
    // number is infinite or zero either way. Every exponent-like run in the
    // text is saturated, wherever it stands, rather than only one found by
    // reading the number the way the framework does: what the framework
    // skips before a number (any whitespace, form feeds included) is not
    // ours to mirror, and text after the number is never read.
    for (size_t p = 0; p < text.size(); ++p)
    {
        if (text[p] != 'e' && text[p] != 'E')
            continue;

        size_t digits = p + 1;
        if (digits < text.size() && (text[digits] == '-' || text[digits] == '+'))
            ++digits;
        while (digits < text.size() && text[digits] == '0')
            ++digits;

        size_t end = digits;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;

        if (end - digits > 6)
        {
            text.replace (digits, end - digits, "999999");
            end = digits + 6;
        }
        p = end - 1;        // end is past the 'e'; the loop steps on from there
    }

    return juce::String::fromUTF8 (text.c_str()).getDoubleValue();
}

std::optional<double> OrvaneStateDocument::ReadWholeNumber (const juce::String& text)
{
    const auto utf8 = text.toStdString();
    const char* first = utf8.data();
    const char* last = first + utf8.size();

    // from_chars takes no plus sign, and reads "inf" and "nan", which are not
    // numbers a document holds.
    if (first != last && *first == '+')
        ++first;
    if (first == last || ! ((*first >= '0' && *first <= '9') || *first == '.' || *first == '-'))
        return std::nullopt;

    double value = 0.0;
    const auto [end, error] = std::from_chars (first, last, value, std::chars_format::general);

    if (error != std::errc() || end != last || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

juce::String OrvaneStateDocument::Describe (const Reading& reading)
{
    switch (reading.refusal)
    {
        case Refusal::none:            return "is a settings document";
        case Refusal::notAStateBlock:  return "is not a saved state block";
        case Refusal::empty:           return "is empty";
        case Refusal::tooLarge:        return "is larger than a settings document can be (" + juce::String (maximumTextBytes / 1024) + " KiB)";
        case Refusal::nestedTooDeep:   return "nests elements deeper than a settings document (" + juce::String (maximumNesting) + " levels)";
        case Refusal::documentType:    return "holds a document type declaration, which a settings document never has";
        case Refusal::instructionInsideAnElement: return "holds a processing instruction (<?…?>) inside an element, which a settings document never has";
        case Refusal::badReference:    return "holds an '&' that begins no entity or character reference XML knows";
        case Refusal::notWellFormed:   return reading.parseError.isEmpty() ? juce::String ("holds no XML element")
                                                                           : "is not well-formed XML (" + reading.parseError + ")";
        case Refusal::notSettings:     return "holds a <" + reading.parseError + "> element, not <settings>";
    }

    return {};
}
