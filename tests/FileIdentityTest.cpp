// No output may be an input or another output, whatever names lead to them:
// the same path, a hard link, a folder reached through a link, a file that
// does not exist yet. A batch of thousands is checked whole, so a clash is
// found wherever in the list its two names stand, and the one named is the
// first met going through the outputs in order.

#include "tools/files/FileIdentity.h"
#include "tools/offline/FileBatch.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

namespace
{
    // Both lists get this many entries. The cases below use fixed indices up to 999, so a smaller
    // count would index past the end of the vectors.
    constexpr int count = 1000;

    // Every instance builds its own tree on disk. The inputs are real files, while the outputs are
    // only names until a case links or redirects one.
    struct Files
    {
        ScratchFolder scratch { "vantorel-identity" };
        // Members initialise in declaration order, so the scratch folder has to stay above root,
        // and root above in and out.
        juce::File root = scratch.folder;
        juce::File in = root.getChildFile ("in"), out = root.getChildFile ("out");
        std::vector<juce::File> inputs, outputs;

        // Uses EXPECT rather than ASSERT, because GoogleTest's fatal assertions return from the
        // function and can't be used in a constructor.
        Files()
        {
            EXPECT_TRUE (in.createDirectory() && out.createDirectory());
            // Folders reached through links, and one that is not there.
            EXPECT_EQ (::symlink (in.getFullPathName().toRawUTF8(), root.getChildFile ("in-link").getFullPathName().toRawUTF8()), 0);
            EXPECT_EQ (::symlink (out.getFullPathName().toRawUTF8(), root.getChildFile ("out-link").getFullPathName().toRawUTF8()), 0);
            for (int i = 0; i < count; ++i)
            {
                inputs.push_back (in.getChildFile ("f" + juce::String (i) + ".wav"));
                EXPECT_TRUE (inputs.back().replaceWithText ("audio"));
                // Input i and output i share a file name and differ only by folder, so an
                // untouched set also shows that equal names alone are no clash.
                outputs.push_back (out.getChildFile ("f" + juce::String (i) + ".wav"));
            }
        }

        // Joins names without following links, so "in-link/f5.wav" stays spelled that way. The
        // expected messages rely on this, as they quote each name as it was given.
        juce::String Path (const juce::String& relative) const { return root.getChildFile (relative).getFullPathName(); }

        // link() fails if the new name already exists, so name must be free. A failed ASSERT
        // leaves only this helper, and the calling case runs on.
        void HardLink (const juce::File& existing, const juce::File& name) const
        {
            ASSERT_EQ (::link (existing.getFullPathName().toRawUTF8(), name.getFullPathName().toRawUTF8()), 0);
        }
    };
}

TEST (FileIdentity, FindClashNamesTheFirstClashWhereverItStands)
{
    struct Case
    {
        const char* what;
        // Runs on a fresh Files before the check and may change both the lists and the disk.
        std::function<void (Files&)> arrange;
        // A function rather than a string, since the full paths are known only once that case's
        // Files exists. An empty result means no clash.
        std::function<juce::String (const Files&)> expected;
    };

    const Case cases[] = {
        { "none", [] (Files&) {}, [] (const Files&) { return juce::String(); } },
        { "an output by an input's path",
          [] (Files& f) { f.outputs[900] = f.inputs[17]; },
          [] (const Files& f) { return f.Path ("in/f17.wav") + " is an input (" + f.Path ("in/f17.wav") + "); it would be overwritten"; } },
        { "an output through a linked folder",
          [] (Files& f) { f.outputs[999] = f.root.getChildFile ("in-link/f5.wav"); },
          [] (const Files& f) { return f.Path ("in-link/f5.wav") + " is an input (" + f.Path ("in/f5.wav") + "); it would be overwritten"; } },
        { "an output that is a hard link to an input",
          [] (Files& f) { f.HardLink (f.inputs[734], f.outputs[998]); },
          [] (const Files& f) { return f.Path ("out/f998.wav") + " is an input (" + f.Path ("in/f734.wav") + "); it would be overwritten"; } },
        { "the first of two inputs that are one file, one by path and one by link",
          [] (Files& f)
          {
              // The name has to be freed before it can be linked. Output 800 then matches input
              // 500 by path and input 200 as the same file, and the message must name input 200,
              // the earlier in the list.
              f.inputs[500].deleteFile();
              f.HardLink (f.inputs[200], f.inputs[500]);
              f.outputs[800] = f.inputs[500];
          },
          [] (const Files& f) { return f.Path ("in/f500.wav") + " is an input (" + f.Path ("in/f200.wav") + "); it would be overwritten"; } },
        { "two outputs by one path",
          [] (Files& f) { f.outputs[999] = f.outputs[10]; },
          [] (const Files& f) { return f.Path ("out/f10.wav") + " and " + f.Path ("out/f10.wav") + " are the same file; each output needs a file of its own"; } },
        { "two outputs not yet there, one through a linked folder",
          [] (Files& f) { f.outputs[999] = f.root.getChildFile ("out-link/f10.wav"); },
          [] (const Files& f) { return f.Path ("out/f10.wav") + " and " + f.Path ("out-link/f10.wav") + " are the same file; each output needs a file of its own"; } },
        { "two outputs in a folder that is not there",
          [] (Files& f) { f.outputs[500] = f.outputs[900] = f.root.getChildFile ("missing/x.wav"); },
          [] (const Files& f) { return f.Path ("missing/x.wav") + " and " + f.Path ("missing/x.wav") + " are the same file; each output needs a file of its own"; } },
        { "the earlier of two clashing outputs",
          [] (Files& f)
          {
              // Output 100 clashes with an input, but output 50 repeats output 20 and is reached
              // first, so the pair of outputs is reported although this line runs earlier.
              f.outputs[100] = f.inputs[800];
              f.outputs[50] = f.outputs[20];
          },
          [] (const Files& f) { return f.Path ("out/f20.wav") + " and " + f.Path ("out/f20.wav") + " are the same file; each output needs a file of its own"; } },
    };

    for (const auto& c : cases)
    {
        // Built anew for each case, so links and deletions from one can't affect the next.
        Files files;
        c.arrange (files);
        EXPECT_EQ (FileIdentity::FindClash (files.inputs, files.outputs), c.expected (files)) << c.what;
    }
}

TEST (FileIdentity, ABatchRefusesTwoInputsOfOneOutputNameWhereverTheyStand)
{
    Files files;
    const auto elsewhere = files.root.getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    // Same file name as input 12 but in another folder: two distinct files that would both become
    // batch/f12.wav.
    const auto twin = elsewhere.getChildFile ("f12.wav");
    ASSERT_TRUE (twin.replaceWithText ("audio"));

    RenderSettings options;
    options.outputDir = files.root.getChildFile ("batch");
    for (const auto& input : files.inputs)
        options.inputs.add (input);

    FileBatch::Plan plan;
    juce::String error;
    // The batch has to pass without the twin first, which pins the later refusal on the twin
    // alone.
    ASSERT_TRUE (FileBatch::Prepare (options, plan, error)) << error;
    EXPECT_EQ (plan.renders.size(), (size_t) count);

    // Added last, at index 1000, far from its partner at index 12. The message still names the
    // earlier input first.
    options.inputs.add (twin);
    EXPECT_FALSE (FileBatch::Prepare (options, plan, error));
    EXPECT_EQ (error, files.Path ("in/f12.wav") + " and " + twin.getFullPathName() + " would both be written to "
                          + files.Path ("batch/f12.wav"));
}
