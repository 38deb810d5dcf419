#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** Which file a name leads to, so that no output of the tool can be one of
    its inputs under another name: through a symbolic or hard link, a
    relative path, or a folder reached two ways. */
namespace FileIdentity
{
    /** True when both names lead to the same file: the same device and inode
        for names that exist, the same folder (by device and inode) and the
        same name for names that do not exist yet. */
    bool Same (const juce::File& a, const juce::File& b);

    /** A file's path as a key that two names share exactly when juce::File
        holds them equal: without case where the file system ignores it. */
    std::string PathKey (const juce::File& file);

    /** Empty when no output is an input or another output; otherwise one
        line naming the clash. The first clash found is named. */
    juce::String FindClash (const std::vector<juce::File>& inputs, const std::vector<juce::File>& outputs);
}
