// Programs and the saved state: the lazy "Default" program, when choosing a
// program loads it, the order and content of the <settings> document, what
// the reader accepts, limits and keeps, and what it refuses.

#include "TestHelpers.h"
#include "framework/OrvaneSystemInfo.h"

#include <gtest/gtest.h>

namespace
{
    juce::MemoryBlock Save (juce::AudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    std::unique_ptr<juce::XmlElement> Parse (const juce::MemoryBlock& block)
    {
        return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    }

    juce::StringArray AttributeNames (const juce::XmlElement& element)
    {
        juce::StringArray names;
        for (int i = 0; i < element.getNumAttributes(); ++i)
            names.add (element.getAttributeName (i));
        return names;
    }

    // Wraps the text in the binary header that setStateInformation expects. The text must be
    // well-formed XML, because parseXML returns null otherwise and the result is dereferenced at
    // once.
    void Load (juce::AudioProcessor& processor, const juce::String& xml)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), block);
        processor.setStateInformation (block.getData(), (int) block.getSize());
    }

    using TestHelpers::ProcessOneBlock;

    /** The plug-in with two programs of its own, as a concrete effect could add. */
    struct TwoProgramProcessor : VantorelTiltAudioProcessor
    {
        // A program's text is a list of settings attributes. Its index is its place in the order
        // of the AddPreset calls, so Flat is 0 and Bright is 1; mood names no parameter and ends
        // up among the state attributes.
        TwoProgramProcessor()
        {
            AddPreset ("Flat", "amount=\"0.5\" center=\"0.392\"");
            AddPreset ("Bright", "amount=\"0.9\" center=\"0.6\" mood=\"sunny\"");
        }
    };
}

TEST (Programs, OneLazyDefaultProgram)
{
    VantorelTiltAudioProcessor p;
    // This check has to come first: asking for a program name is what puts the Default program
    // into the list.
    EXPECT_TRUE (p.GetPresets().empty());
    EXPECT_EQ (p.getProgramName (0), "Default");
    EXPECT_EQ (p.GetPresets().size(), 1u);
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);

    p.changeProgramName (0, "Renamed");
    EXPECT_EQ (p.getProgramName (0), "Default");
    EXPECT_EQ (p.GetPresets().size(), 1u);
}

TEST (Programs, ChoosingTheOnlyProgramChangesNothing)
{
    VantorelTiltAudioProcessor p;
    // The block clears the pending recalculation, which by itself would stop a program from
    // loading; what remains under test is the single-program case.
    ProcessOneBlock (p);
    p.GetAmountParameter().setValueNotifyingHost (0.8f);

    // Index 3 lies past the list and -1 before it, yet the index is reported back as given.
    // GetLoadedProgram answers -1 for "none loaded", whichever of these was chosen.
    for (int index : { 0, 3, -1 })
    {
        p.setCurrentProgram (index);
        EXPECT_EQ (p.getCurrentProgram(), index);
        EXPECT_FLOAT_EQ (p.GetAmountParameter().get(), 0.8f);
        EXPECT_TRUE (p.GetStateAttributes().empty());
        EXPECT_EQ (p.GetLoadedProgram(), -1);
    }
}

TEST (Programs, AProgramLoadsOnceAndOnlyWhenNoRecalculationIsPending)
{
    TwoProgramProcessor p;
    p.prepareToPlay (48000.0, 16);

    // Right after preparation a recalculation is pending: nothing loads.
    p.setCurrentProgram (1);
    EXPECT_EQ (p.getCurrentProgram(), 1);
    EXPECT_FLOAT_EQ (p.GetAmountParameter().get(), 0.5f);

    // Processing runs the recalculation and clears the request. The same index then loads, so the
    // refused attempt above was not recorded as a loaded program.
    ProcessOneBlock (p);
    p.setCurrentProgram (1);
    EXPECT_FLOAT_EQ (p.GetAmountParameter().get(), 0.9f);
    EXPECT_FLOAT_EQ (p.GetCenterParameter().get(), 0.6f);
    EXPECT_EQ (p.GetStateAttributes().at ("mood"), "sunny");
    EXPECT_EQ (p.GetLoadedProgram(), 1);

    // The same program again does nothing, even after the user moved a knob.
    ProcessOneBlock (p);
    p.GetAmountParameter().setValueNotifyingHost (0.1f);
    p.setCurrentProgram (1);
    EXPECT_FLOAT_EQ (p.GetAmountParameter().get(), 0.1f);

    p.setCurrentProgram (0);
    EXPECT_FLOAT_EQ (p.GetAmountParameter().get(), 0.5f);
    EXPECT_EQ (p.GetLoadedProgram(), 0);
}

TEST (Programs, IndexesOutsideTheListAndBrokenTextsLoadNothing)
{
    struct BrokenProcessor : VantorelTiltAudioProcessor
    {
        BrokenProcessor()
        {
            AddPreset ("Fine", "amount=\"0.2\"");
            AddPreset ("Broken", "amount=\"0.9 <oops");
        }
    };

    BrokenProcessor p;
    ProcessOneBlock (p);

    // With two programs, 2 is the first index past the end; 1 exists, but its text has an unclosed
    // quote and does not parse.
    for (int index : { 2, 99, -5, 1 })
    {
        p.setCurrentProgram (index);
        EXPECT_EQ (p.getCurrentProgram(), index);
        EXPECT_FLOAT_EQ (p.GetAmountParameter().get(), 0.5f) << index;
        EXPECT_EQ (p.GetLoadedProgram(), -1) << index;
    }

    // No block runs between the failed choices and this one, so it can load just because those
    // failures left no recalculation pending.
    p.setCurrentProgram (0);
    EXPECT_FLOAT_EQ (p.GetAmountParameter().get(), 0.2f);
}

TEST (Programs, IllFormedTextInAProgramIsReadAsReplacementCharacters)
{
    // A concrete effect's program texts are bytes; ill-formed UTF-8 among
    // them once made the framework's decoder write past its buffer.
    struct Processor : VantorelTiltAudioProcessor
    {
        Processor()
        {
            // 0xff can start no UTF-8 sequence and 0xc3 lacks its second byte, so the name gets
            // two replacement characters. The x attribute ends in the first two bytes of a
            // three-byte sequence, which must not keep the amount beside it from loading.
            AddPreset ("Bad\xff\xc3", "amount=\"0.7\" x=\"\xe2\x82\"");
            AddPreset ("Good", "amount=\"0.2\"");
        }
    } p;

    EXPECT_EQ (p.getProgramName (0), juce::String (juce::CharPointer_UTF8 ("Bad\xef\xbf\xbd\xef\xbf\xbd")));
    ProcessOneBlock (p);
    p.setCurrentProgram (0);
    EXPECT_FLOAT_EQ (p.GetAmountParameter().get(), 0.7f);
}

// A program text that closes the element and opens others inside it gives
// the settings element text, then an element with children. Writing such an
// element out on one line made the framework's XML writer dereference a null
// line ending (a crash); the program now reaches the reader as its own text.
TEST (Programs, AProgramWithElementsAfterTextLoads)
{
    struct Processor : VantorelTiltAudioProcessor
    {
        Processor()
        {
            AddPreset ("Plain", "amount=\"0.2\"");
            AddPreset ("Mixed", "amount=\"0.7\">text<a><b/></a></settings><c");
        }
    } p;

    ProcessOneBlock (p);
    p.setCurrentProgram (1);
    EXPECT_FLOAT_EQ (p.GetAmountParameter().get(), 0.7f);
    EXPECT_EQ (p.getCurrentProgram(), 1);
}

TEST (StateDocument, FreshSaveWritesParametersThenTheSixFacts)
{
    VantorelTiltAudioProcessor p;
    const auto block = Save (p);

    // The stored form: magic, length, the text, a zero byte.
    ASSERT_GT (block.getSize(), 9u);
    const auto* bytes = static_cast<const uint8_t*> (block.getData());
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    // Nine bytes are not text: four of magic, four of length and the final zero. A 500-byte block
    // therefore carries the length 491.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);
    EXPECT_TRUE (juce::String::fromUTF8 ((const char*) bytes + 8).startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));

    const auto settings = Parse (block);
    ASSERT_NE (settings, nullptr);
    EXPECT_EQ (settings->getTagName(), "settings");
    EXPECT_EQ (AttributeNames (*settings).joinIntoString (","),
               "amount,center,algo,date_modified,daw,plugin,pluginversion,samplerate,username");
    EXPECT_EQ (settings->getStringAttribute ("amount"), "0.5000");
    EXPECT_EQ (settings->getStringAttribute ("center"), "0.3920");
    EXPECT_EQ (settings->getStringAttribute ("algo"), "0.0000");
    EXPECT_EQ (settings->getStringAttribute ("plugin"), "Orvane Vantorel Tilt");
    EXPECT_EQ (settings->getStringAttribute ("pluginversion"), "231");
    EXPECT_EQ (settings->getStringAttribute ("samplerate"), "0");
    EXPECT_TRUE (settings->getStringAttribute ("date_modified")
                     .matchesWildcard ("20?" "?-?" "?-?" "?T?" "?:?" "?:?" "?Z", false));
}

TEST (StateDocument, ReaderLimitsValuesAndKeepsUnknownAttributes)
{
    struct Case { const char* amount; float expected; };
    // Text that is no number reads as 0, and the result is limited to 0 to 1. Zeros that pad an
    // exponent do not make it large: the padded 5e...01 is 5e1, or 50, which is then limited to 1.
    const Case cases[] = { { "1.7", 1.0f }, { "-3", 0.0f }, { "abc", 0.0f }, { "0.25", 0.25f }, { "nan", 0.0f },
                           { "2.5e-1", 0.25f }, { "5e0000000000000000000000001", 1.0f },
                           // Exponents too long for any number: infinite, or zero.
                           { "1e3911111111", 1.0f }, { "1e-3911111111", 0.0f }, { "0.5e99999999999999999999", 1.0f },
                           // ... also after the whitespace the framework skips before a number.
                           { "\f\v 05.40e+9999919999999999999999999999999990", 1.0f }, { "\f-2e-99999999999", 0.0f } };

    for (const auto& c : cases)
    {
        // A new processor starts at 0.5, so an expected 0 shows that the text was read as 0 and
        // not ignored.
        VantorelTiltAudioProcessor p;
        Load (p, juce::String ("<settings amount=\"") + c.amount + "\"/>");
        EXPECT_FLOAT_EQ (p.GetAmountParameter().get(), c.expected) << c.amount;
    }

    VantorelTiltAudioProcessor p;
    p.GetCenterParameter().setValueNotifyingHost (0.7f);
    // The capital S of the element is accepted, while AMOUNT is a different name from amount: it
    // is kept as an unknown attribute and does not replace 0.75.
    Load (p, "<Settings amount=\"0.75\" zeta=\"1\" bpm=\"120\" empty=\"\" AMOUNT=\"0.1\"/>");
    EXPECT_FLOAT_EQ (p.GetAmountParameter().get(), 0.75f) << "names match case-sensitively";
    EXPECT_FLOAT_EQ (p.GetCenterParameter().get(), 0.7f) << "a parameter the document does not name keeps its value";
    EXPECT_TRUE (p.IsRecalculationPending());

    p.GetAmountParameter().setValueNotifyingHost (0.6f);
    const auto settings = Parse (Save (p));
    // Unknown names and the six facts are sorted together after the parameters, by character code:
    // AMOUNT precedes bpm because capitals sort first, and zeta follows username.
    EXPECT_EQ (AttributeNames (*settings).joinIntoString (","),
               "amount,center,algo,AMOUNT,bpm,date_modified,daw,plugin,pluginversion,samplerate,username,zeta");
    EXPECT_EQ (settings->getStringAttribute ("amount"), "0.6000") << "current values, not the loaded texts";
    EXPECT_FALSE (settings->hasAttribute ("empty"));
}

TEST (StateDocument, RefusedBlocksChangeNothingButRequestARecalculation)
{
    VantorelTiltAudioProcessor p;
    Load (p, "<settings amount=\"0.3\" keep=\"me\"/>");
    ProcessOneBlock (p);
    // Without a clear flag here, the check for a pending recalculation in the loop could pass even
    // if the refused block had requested none.
    ASSERT_FALSE (p.IsRecalculationPending());

    juce::MemoryBlock wrongMagic = Save (p);
    static_cast<uint8_t*> (wrongMagic.getData())[0] ^= 0xff;

    juce::MemoryBlock otherElement;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("preset"), otherElement);

    juce::MemoryBlock zeroLength = Save (p);
    // Bytes 4 to 7 hold the length, lowest byte first. Clearing the lower two makes it 0 for a
    // document under 65536 bytes.
    static_cast<uint8_t*> (zeroLength.getData())[4] = 0;
    static_cast<uint8_t*> (zeroLength.getData())[5] = 0;

    const juce::MemoryBlock eightBytes (Save (p).getData(), 8);
    // The magic and the length 5 are right, so it is the text that fails to parse. The size, 8
    // bytes of header plus 5 of text, is passed because the literal contains zero bytes.
    const juce::MemoryBlock garbage ("\x56\x43\x32\x21\x05\x00\x00\x00<<<<<", 13);

    const juce::MemoryBlock* refused[] = { &wrongMagic, &otherElement, &zeroLength, &eightBytes, &garbage };

    for (const auto* block : refused)
    {
        p.setStateInformation (block->getData(), (int) block->getSize());
        EXPECT_FLOAT_EQ (p.GetAmountParameter().get(), 0.3f);
        EXPECT_EQ (p.GetStateAttributes().at ("keep"), "me");
        EXPECT_TRUE (p.IsRecalculationPending());
        TestHelpers::ProcessOneBlock (p);
    }

    p.setStateInformation (nullptr, 100);
    EXPECT_FLOAT_EQ (p.GetAmountParameter().get(), 0.3f);
}

TEST (StateDocument, SaveAndRestoreRoundTripsTheSettings)
{
    VantorelTiltAudioProcessor source;
    source.GetAmountParameter().setValueNotifyingHost (0.8125f);
    source.GetCenterParameter().setValueNotifyingHost (0.25f);
    // 0.25 is index 1 of the five positions (0.25 * 4), which is Shelving. Like the two values
    // above it fits into four decimals, so the ordinary save carries it without loss.
    source.GetAlgoParameter().setValueNotifyingHost (0.25f);

    VantorelTiltAudioProcessor destination;
    const auto block = Save (source);
    destination.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_FLOAT_EQ (destination.GetAmountParameter().get(), 0.8125f);
    EXPECT_FLOAT_EQ (destination.GetCenterParameter().get(), 0.25f);
    EXPECT_EQ (destination.GetAlgorithm(), TiltAlgorithm::Shelving);
}

TEST (StateDocument, ExactValuesBesideTheFourDecimalsComeBackToTheBit)
{
    // Values four decimals cannot carry: a match's choice, 1000 Hz, a knob's float.
    VantorelTiltAudioProcessor source;
    source.GetAmountParameter().setValueNotifyingHost (0.73412347f);
    source.GetCenterParameter().setValueNotifyingHost (TiltLaw::CenterFromHz (1000.0));
    source.GetAlgoParameter().setValueNotifyingHost (0.25f);

    juce::MemoryBlock exact;
    source.SaveExactSettings (exact);
    const auto settings = Parse (exact);
    ASSERT_NE (settings, nullptr);
    EXPECT_EQ (AttributeNames (*settings).joinIntoString (","),
               "amount,center,algo,amount_exact,center_exact,date_modified,daw,plugin,pluginversion,samplerate,username")
        << "a value the four decimals carry (0.25) needs none";
    EXPECT_EQ (settings->getStringAttribute ("amount"), "0.7341") << "the plug-in's own form stays";

    VantorelTiltAudioProcessor destination;
    destination.setStateInformation (exact.getData(), (int) exact.getSize());
    // Plain equality instead of EXPECT_FLOAT_EQ, which would accept values a few steps apart.
    EXPECT_EQ (destination.GetAmountParameter().get(), source.GetAmountParameter().get());
    EXPECT_EQ (destination.GetCenterParameter().get(), source.GetCenterParameter().get());

    // Hosts' projects keep the document they always had, and a save never
    // writes back an exact value it loaded: it could not be the current one.
    destination.GetAmountParameter().setValueNotifyingHost (0.1f);
    // Other unknown attributes are written back after a load; the exact ones are dropped, since
    // the amount is now 0.1 while the loaded exact text still says 0.734.
    const auto resaved = Parse (Save (destination));
    EXPECT_EQ (AttributeNames (*resaved).joinIntoString (","),
               "amount,center,algo,date_modified,daw,plugin,pluginversion,samplerate,username");
}

TEST (StateDocument, AnExactValueCountsOnlyWhereItsFourDecimalsAgree)
{
    struct Case { const char* attributes; float expected; const char* why; };
    // An exact text is taken when, rounded to four decimals, it equals the plain one: 0.734123468
    // gives 0.7341. 1.00001 would also agree, as 1.0000, but lies above 1, and 0.73412 with a
    // trailing space fails because the whole text must be the number. The last row expects the
    // default, 0.5.
    const Case cases[] = {
        { "amount=\"0.7341\" amount_exact=\"0.734123468\"", 0.734123468f, "agrees: taken" },
        { "amount=\"0.2000\" amount_exact=\"0.734123468\"", 0.2f, "stale, left by a version that saved the knob's new value" },
        { "amount=\"0.7341\" amount_exact=\"junk\"", 0.7341f, "not a number" },
        { "amount=\"0.7341\" amount_exact=\"0.73412 \"", 0.7341f, "not a whole number" },
        { "amount=\"1.0000\" amount_exact=\"1.00001\"", 1.0f, "beyond the range" },
        { "amount_exact=\"0.734123468\"", 0.5f, "without the value it belongs to: the parameter keeps its own" },
    };

    for (const auto& c : cases)
    {
        VantorelTiltAudioProcessor p;
        Load (p, juce::String ("<settings ") + c.attributes + "/>");
        EXPECT_EQ (p.GetAmountParameter().get(), c.expected) << c.why;
    }
}

TEST (SystemInfo, IllFormedUtf8BecomesReplacementCharacters)
{
    // Each undecodable byte gives one replacement character (ef bf bd): the overlong two-byte form
    // gives two and the surrogate's three bytes give three. The last input states its length of 3,
    // or the string would already end before the zero byte.
    const std::pair<std::string, std::string> cases[] = {
        { "plain", "plain" },
        { "Gr\xc3\xbc\xc3\x9f", "Gr\xc3\xbc\xc3\x9f" },            // well-formed stays
        { "Gr\xfc\xdf", "Gr\xef\xbf\xbd\xef\xbf\xbd" },             // Latin-1 bytes
        { "\xca", "\xef\xbf\xbd" },                                  // cut inside a sequence
        { "\x80x", "\xef\xbf\xbdx" },                                // stray continuation byte
        { "\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd" },                  // overlong
        { "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },  // surrogate
        { std::string ("a\0b", 3), "a" },                            // ends at a zero byte
    };

    for (const auto& [input, expected] : cases)
        EXPECT_EQ (OrvaneSystemInfo::ToWellFormedUtf8 (input.data(), input.size()), expected);
}

TEST (SystemInfo, PathTailKeepsTheLastComponentsFromTheMiddleOn)
{
    // The expected tails follow from counting the empty part before a leading slash and starting
    // at half the count: /usr/bin/host has four parts, so bin/host is left. A trailing slash adds
    // no part, so /usr/bin/ has three and starts at usr. Without a separator the tail is empty,
    // and backslashes come out as slashes.
    const std::pair<const char*, const char*> cases[] = {
        { "/Applications/Host.app/Contents/MacOS/Host", "Contents/MacOS/Host" },
        { "C:\\Program Files\\Host\\Host.exe", "Host/Host.exe" },
        { "/usr/bin/host", "bin/host" },
        { "/usr/bin/", "usr/bin" },
        { "host", "" },
        { "", "" },
        { "/host", "host" },
    };

    for (auto [path, tail] : cases)
        EXPECT_EQ (OrvaneSystemInfo::GetPathTail (path), tail) << path;
}
