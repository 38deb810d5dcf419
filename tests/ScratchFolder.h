#pragma once

// A folder of one test's own under the temporary folder, removed with it.
// Made by mkdtemp: ctest runs every test case as a process of its own, many
// at once, and a name merely free when looked at can be taken by another
// before it is made, which would then delete it under the first.

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

struct ScratchFolder
{
    explicit ScratchFolder (const char* prefix)
    {
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (prefix).getFullPathName().toStdString()
                     + "-XXXXXX";
        if (::mkdtemp (pattern.data()) != nullptr)
            folder = juce::File (pattern);
    }

    ~ScratchFolder()
    {
        if (folder != juce::File())
            folder.deleteRecursively();
    }

    ScratchFolder (const ScratchFolder&) = delete;
    ScratchFolder& operator= (const ScratchFolder&) = delete;

    juce::File folder;
};
