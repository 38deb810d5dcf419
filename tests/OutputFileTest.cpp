// The temporaries outputs are made in: a run killed outright (SIGKILL) leaves
// them behind, and a later run clears those and nothing else: not the
// temporary a live writer holds, not files that only look like one.

#include "tools/files/OutputFile.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    juce::StringArray Names (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());
        names.sort (false);
        return names;
    }

    juce::String TemporaryOf (const juce::File& folder, const juce::String& target)
    {
        for (const auto& name : Names (folder))
            if (name.startsWith ("." + target + ".partial-"))
                return name;
        return {};
    }
}

TEST (OutputFile, RemoveAbandonedTakesOnlyTemporariesThatNoWriterHolds)
{
    const ScratchFolder scratch ("vantorel-abandoned");
    const auto folder = scratch.folder;
    ASSERT_TRUE (folder.isDirectory());
    juce::String error;

    // A writer killed in the middle of its file, for real: its lock dies with it.
    const auto child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        auto killed = OutputFile::Create (folder.getChildFile ("killed.wav"), error);
        if (killed != nullptr && killed->Write ("half a file", 11))
            ::kill (::getpid(), SIGKILL);
        ::_exit (1);
    }
    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL);
    const auto killed = TemporaryOf (folder, "killed.wav");
    ASSERT_TRUE (killed.isNotEmpty());

    // One being written now, and things that only look like temporaries.
    auto live = OutputFile::Create (folder.getChildFile ("live.wav"), error);
    ASSERT_NE (live, nullptr) << error;
    ASSERT_TRUE (live->Write ("still coming", 12));
    const auto liveName = TemporaryOf (folder, "live.wav");
    ASSERT_TRUE (liveName.isNotEmpty());

    ASSERT_TRUE (folder.getChildFile (".other.wav.partial-Ab12Cd").replaceWithText ("not a target of this run"));
    ASSERT_TRUE (folder.getChildFile (".killed.wav.partial-toolong").replaceWithText ("not mkstemp's name"));
    ASSERT_TRUE (folder.getChildFile ("killed.wav.partial-Ab12Cd").replaceWithText ("not hidden"));
    ASSERT_TRUE (folder.getChildFile (".killed.wav.partial-Dir123").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("kept.txt").replaceWithText ("the user's"));
    ASSERT_TRUE (folder.getChildFile ("kept.txt").createSymbolicLink (folder.getChildFile (".killed.wav.partial-Lnk123"), false));

    auto before = Names (folder);
    EXPECT_EQ (OutputFile::RemoveAbandoned (folder, { "killed.wav", "live.wav", "kept.txt" }), 1);
    before.removeString (killed);
    EXPECT_EQ (Names (folder), before);

    // The live writer finishes as if nothing had happened.
    ASSERT_TRUE (live->Commit (error)) << error;
    EXPECT_EQ (folder.getChildFile ("live.wav").loadFileAsString(), "still coming");
    EXPECT_TRUE (TemporaryOf (folder, "live.wav").isEmpty());
    EXPECT_EQ (OutputFile::RemoveAbandoned (folder, { "killed.wav", "live.wav", "kept.txt" }), 0);
}
