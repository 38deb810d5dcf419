// The state reader takes bytes from project files that may be damaged or
// hostile. A corpus of interesting blocks (test data) is read with known
// outcomes; then thousands of mutations of it, from a fixed seed, must never
// crash, hang or leave a parameter outside 0…1. The sanitizer build runs
// this under AddressSanitizer and UndefinedBehaviorSanitizer.

#include "TestHelpers.h"
#include "framework/OrvaneStateDocument.h"

#include <gtest/gtest.h>

#include <cstring>

#ifndef VANTOREL_TEST_DATA
 #error "VANTOREL_TEST_DATA must name the tests' data folder"
#endif

namespace
{
    juce::File Corpus() { return juce::File (VANTOREL_TEST_DATA).getChildFile ("state-corpus"); }

    // A file that cannot be loaded fails the calling test here but still returns an empty block,
    // so the caller carries on. That matters for the refused cases, where an empty block would
    // give the expected outcome and only this check would show the missing file.
    juce::MemoryBlock Read (const juce::String& name)
    {
        juce::MemoryBlock block;
        EXPECT_TRUE (Corpus().getChildFile (name).loadFileAsData (block)) << name;
        return block;
    }

    // Takes the route a host takes. It returns nothing, so callers judge the load by the
    // parameters and attributes afterwards; LoadSettings is the call that reports acceptance.
    void Apply (VantorelTiltAudioProcessor& p, const juce::MemoryBlock& block)
    {
        p.setStateInformation (block.getData(), (int) block.getSize());
    }

    // The ASSERT macros return from this helper only, so a failure is recorded but the calling
    // loop goes on to its next case.
    void ExpectSaneState (VantorelTiltAudioProcessor& p)
    {
        for (auto* parameter : p.getParameters())
        {
            const float value = parameter->getValue();
            // NaN fails as well, since both comparisons are false for it.
            ASSERT_TRUE (value >= 0.0f && value <= 1.0f) << value;
        }

        // Whatever was loaded, the next save is a document the reader accepts.
        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        const auto element = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (element, nullptr);
        ASSERT_TRUE (element->hasTagName ("settings"));
    }

    // Frames text in the layout getXmlFromBinary reads: a four-byte marker, a four-byte length,
    // the text and a closing zero byte. The length counts UTF-8 bytes and leaves out the zero, so
    // "<a/>" stores 4 and makes a block of 4 + 4 + 4 + 1 = 13 bytes.
    juce::MemoryBlock Wrap (const juce::String& xml)
    {
        juce::MemoryBlock block;
        const auto text = xml.toStdString();
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) text.size());
        out.write (text.data(), text.size());
        out.writeByte (0);
        return block;
    }
}

TEST (StateReader, CorpusOutcomes)
{
    // Refused files expect 0.5, the amount a new processor starts with, so each case needs a
    // processor of its own.
    struct Case { const char* file; bool accepted; float amount; };
    const Case cases[] = {
        { "valid.bin", true, 0.75f },
        { "truncated.bin", false, 0.5f },
        { "wrong-magic.bin", false, 0.5f },
        { "length-too-large.bin", true, 0.75f },  // the text is cut at the block's end
        { "length-too-small.bin", false, 0.5f },
        { "length-negative.bin", false, 0.5f },
        { "no-zero-byte.bin", true, 0.75f },
        { "invalid-utf8.bin", false, 0.5f },     // read as U+FFFD, a name that is no XML name: refused
        { "many-attributes.bin", true, 0.1f },
        { "odd-numbers.bin", true, 0.0f },
        { "huge-number.bin", true, 1.0f },
        { "other-element.bin", false, 0.5f },
        { "capital-name.bin", true, 0.2f },
        { "empty.bin", false, 0.5f },
        { "eight-bytes.bin", false, 0.5f },
        { "entity.bin", false, 0.5f },             // a document type declaration: refused outright
    };

    for (const auto& c : cases)
    {
        VantorelTiltAudioProcessor p;
        // An accepted document replaces the stored attributes and a refused one leaves them alone.
        // The sentinel therefore tells the two apart even when the amount would not.
        Apply (p, Wrap ("<settings sentinel=\"kept\"/>"));
        // Processing a block uses up the recalculation this first load requested. The pending flag
        // checked below can then come only from the corpus block, and it is expected after refused
        // blocks too.
        TestHelpers::ProcessOneBlock (p);
        ASSERT_FALSE (p.IsRecalculationPending());
        const auto block = Read (c.file);
        Apply (p, block);

        EXPECT_NEAR (p.GetAmountParameter().get(), c.amount, 1.0e-6) << c.file;
        EXPECT_EQ (p.GetStateAttributes().count ("sentinel") == 0, c.accepted) << c.file;
        EXPECT_TRUE (p.IsRecalculationPending()) << c.file;
        ExpectSaneState (p);
    }
}

TEST (StateReader, DeepNestingIsRefusedWithoutExhaustingTheStack)
{
    // A settings element has no children; a hostile file nesting elements
    // without end must not recurse the parser off the end of a host thread's stack.
    std::string xml = "<settings amount=\"0.9\">";
    // Every tag is closed again, so the text, about 1.4 million bytes, is well formed and only its
    // extent gives a reason to refuse it.
    for (int i = 0; i < 200000; ++i)
        xml += "<a>";
    for (int i = 0; i < 200000; ++i)
        xml += "</a>";
    xml += "</settings>";

    VantorelTiltAudioProcessor p;
    Apply (p, Wrap (juce::String (xml)));
    // The amount stands in the outermost tag, before the nesting starts; still reading 0.5 shows
    // that nothing of a refused document is applied.
    EXPECT_FLOAT_EQ (p.GetAmountParameter().get(), 0.5f);

    // Modest nesting from some other writer is still read.
    VantorelTiltAudioProcessor q;
    Apply (q, Wrap ("<settings amount=\"0.9\"><a><b/></a></settings>"));
    EXPECT_FLOAT_EQ (q.GetAmountParameter().get(), 0.9f);
}

TEST (StateReader, MutatedBlocksNeverBreakTheReader)
{
    juce::Array<juce::MemoryBlock> seeds;
    // The random picks index into this array, so adding or removing a corpus file changes which
    // blocks the fixed seed produces.
    for (const auto& entry : juce::RangedDirectoryIterator (Corpus(), false, "*.bin"))
    {
        juce::MemoryBlock block;
        entry.getFile().loadFileAsData (block);
        if (block.getSize() < 20000)
            seeds.add (block);
    }
    // Stops here when the corpus folder is missing or nearly empty, since drawing a seed needs a
    // non-empty array.
    ASSERT_GT (seeds.size(), 10);

    juce::Random random (20261212);
    // One processor takes all the blocks in turn, so a failure can depend on what earlier
    // iterations loaded.
    VantorelTiltAudioProcessor p;

    for (int iteration = 0; iteration < 20000; ++iteration)
    {
        // This is a copy; the seeds stay unchanged for later iterations.
        auto block = seeds[random.nextInt (seeds.size())];
        auto* bytes = static_cast<uint8_t*> (block.getData());
        const int mutations = 1 + random.nextInt (8);

        // One to eight mutations stack on the same block. Truncation can empty it, and the loop
        // must then end because a random position needs a size above zero.
        for (int m = 0; m < mutations && block.getSize() > 0; ++m)
        {
            const auto size = (int) block.getSize();
            switch (random.nextInt (6))
            {
                case 0: bytes[random.nextInt (size)] ^= (uint8_t) (1 << random.nextInt (8)); break;
                case 1: bytes[random.nextInt (size)] = (uint8_t) random.nextInt (256); break;
                // The new size is 0 to size - 1, so this case always shortens the block. Resizing
                // may move the storage, hence the pointer is fetched again, as after the insertion
                // below.
                case 2: block.setSize ((size_t) random.nextInt (size), false); bytes = static_cast<uint8_t*> (block.getData()); break;
                // Overwrites the length field behind the marker with any int, negative ones
                // included; a block too short to hold the field is left as it is.
                case 3: if (size >= 8) { const int length = random.nextInt(); std::memcpy (bytes + 4, &length, 4); } break;
                // The draw below must match the eleven pieces. Among them, 1e39 is beyond float's
                // range, \xc3 opens a two-byte UTF-8 sequence without finishing it, and \xff never
                // occurs in UTF-8. Position size appends.
                case 4: { const char* pieces[] = { "<", ">", "\"", "=", "&", "&#0;", "<a>", "nan", "1e39", "\xc3", "\xff" };
                          const char* piece = pieces[random.nextInt (11)];
                          block.insert (piece, std::strlen (piece), (size_t) random.nextInt (size + 1));
                          bytes = static_cast<uint8_t*> (block.getData()); break; }
                // Seven characters, the last being the explicit zero byte.
                default: bytes[random.nextInt (size)] = (uint8_t) "<>\"= /\0"[random.nextInt (7)]; break;
            }
        }

        // Written before the block is applied and overwritten each time, so after a crash the file
        // holds the block that caused it.
        if (std::getenv ("VANTOREL_DUMP_FUZZ") != nullptr)
            juce::File (std::getenv ("VANTOREL_DUMP_FUZZ")).replaceWithData (block.getData(), block.getSize());

        Apply (p, block);
        const float amount = p.GetAmountParameter().get();
        ASSERT_TRUE (amount >= 0.0f && amount <= 1.0f) << "iteration " << iteration;

        // The save and re-read runs on 40 of the 20000 iterations; the amount is checked on every
        // one.
        if (iteration % 500 == 0)
            ExpectSaneState (p);
    }
}

TEST (StateReader, GuardsSayWhetherADocumentWasApplied)
{
    // Depth counts the inner elements only. The settings element adds a level, so maximumNesting -
    // 1 gives maximumNesting levels in all.
    const auto nested = [] (int depth)
    {
        std::string xml = "<settings amount=\"0.9\">";
        for (int i = 0; i < depth; ++i)
            xml += "<a>";
        for (int i = 0; i < depth; ++i)
            xml += "</a>";
        return xml + "</settings>";
    };

    // Padding in an attribute of its own brings a document to a given size.
    const auto ofSize = [] (int bytes)
    {
        // Head and tail take 28 + 3 bytes, so a size of 100 gets 69 padding characters.
        const std::string head = "<settings amount=\"0.9\" pad=\"", tail = "\"/>";
        return head + std::string ((size_t) (bytes - (int) head.size() - (int) tail.size()), 'x') + tail;
    };

    struct Case { std::string xml; bool applied; };
    // The size limit is inclusive: exactly maximumTextBytes loads, one byte more does not.
    // Character references are tried at their edges too: 0x10FFFF is the last Unicode code point,
    // 0x110000 lies just past it, and 0xD800 is a surrogate.
    const Case cases[] = {
        { nested (3), true },
        { nested (OrvaneStateDocument::maximumNesting - 1), true },
        { nested (100), false },
        { nested (100000), false },
        { ofSize (OrvaneStateDocument::maximumTextBytes), true },
        { ofSize (OrvaneStateDocument::maximumTextBytes + 1), false },
        { "<settings amount=\"0.9\"><!DOCTYPE x></settings>", false },
        { "<?xml version=\"1.0\"?><?other x?><settings amount=\"0.9\"/>", true },
        { "<settings amount=\"0.9\"><?p?>x</settings>", false },   // the parser looped for ever here
        { "<settings amount=\"0.9\"><a><?p?></a></settings>", false },
        { "<settings amount=\"0.9\" a=\"&#65;&#x42;&#x10FFFF;&#5;\"/>", true },
        { "<settings amount=\"0.9\">&#x4", false },          // the parser stepped past the text's end here
        { "<settings amount=\"0.9\" a=\"&#x41\"/>", false },
        { "<settings amount=\"0.9\" a=\"&#0;\"/>", false },
        { "<settings amount=\"0.9\" a=\"&#x110000;\"/>", false },
        { "<settings amount=\"0.9\" a=\"&#xD800;\"/>", false },
        { "<settings amount=\"0.9\" a=\"&amp;&lt;&gt;&quot;&apos;\"/>", true },
        { "<settings amount=\"0.9\">&<a>&#x20;</settings>", false },  // an unknown entity's name was parsed as elements
        { "<settings amount=\"0.9\" a=\"AT&T\"/>", false },
        { "<other amount=\"0.9\"/>", false },
        { "<settings amount=\"0.9\" <", false },
        { "amount=\"0.9\"", false },
        { "   ", false },
    };

    for (const auto& c : cases)
    {
        VantorelTiltAudioProcessor p;
        const auto block = Wrap (juce::String::fromUTF8 (c.xml.data(), (int) c.xml.size()));
        // Messages show only the first 60 characters, as the deepest document runs to some 700000.
        EXPECT_EQ (p.LoadSettings (block.getData(), (int) block.getSize()), c.applied) << c.xml.substr (0, 60);
        EXPECT_FLOAT_EQ (p.GetAmountParameter().get(), c.applied ? 0.9f : 0.5f) << c.xml.substr (0, 60);
    }
}

TEST (StateReader, AttributesAreTakenInDocumentOrder)
{
    // The walk that keeps loading linear in the number of attributes must not
    // change what is read: the first "amount" sets the parameter, the last
    // of each name is kept, and every name survives.
    VantorelTiltAudioProcessor p;
    std::string xml = "<settings amount=\"0.2\" zeta=\"1\" center=\"0.6\" zeta=\"2\" amount=\"0.9\"";
    for (int i = 0; i < 15000; ++i)
        xml += " k" + std::to_string (i) + "=\"" + std::to_string (i) + "\"";
    // Placed after about 200 KB of other attributes, so a walk that stopped early would miss it.
    xml += " algo=\"0.25\"/>";

    const auto block = Wrap (xml);
    ASSERT_TRUE (p.LoadSettings (block.getData(), (int) block.getSize()));
    EXPECT_FLOAT_EQ (p.GetAmountParameter().get(), 0.2f);
    EXPECT_FLOAT_EQ (p.GetCenterParameter().get(), 0.6f);
    EXPECT_FLOAT_EQ (p.GetAlgoParameter().get(), 0.25f);
    EXPECT_EQ (p.GetStateAttributes().at ("zeta"), "2");
    EXPECT_EQ (p.GetStateAttributes().at ("amount"), "0.9");
    EXPECT_EQ (p.GetStateAttributes().at ("k14999"), "14999");
    // The four others are amount, zeta, center and algo, with repeated names counted once.
    EXPECT_EQ (p.GetStateAttributes().size(), 15000u + 4u);
}

TEST (StateReader, WholeNumbersOnly)
{
    struct Case { const char* text; bool number; double value; };
    const Case cases[] = {
        { "0.5", true, 0.5 }, { "+0.25", true, 0.25 }, { "-1", true, -1.0 }, { "1e-3", true, 0.001 },
        { ".5", true, 0.5 }, { "5.", true, 5.0 }, { "1E2", true, 100.0 },
        { "", false, 0 }, { "e", false, 0 }, { ".", false, 0 }, { "1-2", false, 0 }, { "abc", false, 0 },
        { "nan", false, 0 }, { "-inf", false, 0 }, { "1e999", false, 0 }, { "0x10", false, 0 },
        { " 1", false, 0 }, { "1 ", false, 0 }, { "+", false, 0 }, { "--1", false, 0 }, { "1e", false, 0 },
    };

    for (const auto& c : cases)
    {
        const auto number = OrvaneStateDocument::ReadWholeNumber (c.text);
        EXPECT_EQ (number.has_value(), c.number) << '"' << c.text << '"';
        // Reads the value only when there is one; a wrong acceptance is already reported above.
        if (number && c.number)
        {
            EXPECT_DOUBLE_EQ (*number, c.value) << c.text;
        }
    }
}
