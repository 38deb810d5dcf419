#include "FileIdentity.h"

#include <sys/stat.h>

#include <optional>

namespace FileIdentity
{

namespace
{
    /** Device and inode of the file itself, or of its folder with its name
        when it does not exist; nothing when not even the folder is there
        (such a name cannot be an input, and writing to it fails anyway). */
    struct Identity
    {
        dev_t device {};
        ino_t inode {};
        juce::String name;                 // empty for a file that exists

        bool operator== (const Identity& other) const
        {
            return device == other.device && inode == other.inode && name == other.name;
        }
    };

    std::optional<Identity> IdentityOf (const juce::File& file)
    {
        struct stat info {};
        if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0)
            return Identity { info.st_dev, info.st_ino, {} };

        if (::stat (file.getParentDirectory().getFullPathName().toRawUTF8(), &info) == 0)
            return Identity { info.st_dev, info.st_ino, file.getFileName() };

        return std::nullopt;
    }
}

bool Same (const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;

    const auto first = IdentityOf (a), second = IdentityOf (b);
    return first && second && *first == *second;
}

juce::String FindClash (const std::vector<juce::File>& inputs, const std::vector<juce::File>& outputs)
{
    std::vector<std::optional<Identity>> inputIds, outputIds;
    for (const auto& file : inputs)
        inputIds.push_back (IdentityOf (file));
    for (const auto& file : outputs)
        outputIds.push_back (IdentityOf (file));

    const auto same = [] (const juce::File& a, const std::optional<Identity>& idA, const juce::File& b,
                          const std::optional<Identity>& idB)
    {
        return a == b || (idA && idB && *idA == *idB);
    };

    for (size_t o = 0; o < outputs.size(); ++o)
    {
        for (size_t i = 0; i < inputs.size(); ++i)
            if (same (outputs[o], outputIds[o], inputs[i], inputIds[i]))
                return outputs[o].getFullPathName() + " is an input (" + inputs[i].getFullPathName()
                     + "); it would be overwritten";

        for (size_t p = 0; p < o; ++p)
            if (same (outputs[o], outputIds[o], outputs[p], outputIds[p]))
                return outputs[p].getFullPathName() + " and " + outputs[o].getFullPathName()
                     + " are the same file; each output needs a file of its own";
    }

    return {};
}

} // namespace FileIdentity
