#include "FileIdentity.h"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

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

    struct IdentityHash
    {
        size_t operator() (const Identity& id) const noexcept
        {
            size_t h = 0;
            for (const auto part : { (juce::uint64) id.device, (juce::uint64) id.inode, (juce::uint64) id.name.hashCode64() })
                h ^= std::hash<juce::uint64>() (part) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
            return h;
        }
    };

    /** The first position given for each path and for each identity. Paths
        are keyed as juce::File compares them: without case where the file
        system ignores it. */
    class Firsts
    {
    public:
        void Add (const juce::File& file, const std::optional<Identity>& identity, size_t position)
        {
            byPath.emplace (PathKey (file), position);
            if (identity)
                byIdentity.emplace (*identity, position);
        }

        /** The first position of a file with the same path or the same
            identity, if any. */
        std::optional<size_t> Find (const juce::File& file, const std::optional<Identity>& identity) const
        {
            std::optional<size_t> first;
            if (const auto found = byPath.find (PathKey (file)); found != byPath.end())
                first = found->second;
            if (identity)
                if (const auto found = byIdentity.find (*identity); found != byIdentity.end())
                    first = first ? std::min (*first, found->second) : found->second;
            return first;
        }

    private:
        std::unordered_map<std::string, size_t> byPath;
        std::unordered_map<Identity, size_t, IdentityHash> byIdentity;
    };
}

std::string PathKey (const juce::File& file)
{
    // As juce::File compares names: by their upper case where case is ignored.
    const auto path = file.getFullPathName();
    return (juce::File::areFileNamesCaseSensitive() ? path : path.toUpperCase()).toStdString();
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
    // A batch of a catalogue names a million files: each is looked up by its
    // path and by its identity, not held against every other. Each table
    // keeps the first file of its key, so the clash named is the one a walk
    // of the outputs in order, each against the inputs and then against the
    // outputs before it, meets first.
    Firsts inputsSeen, outputsSeen;
    for (size_t i = 0; i < inputs.size(); ++i)
        inputsSeen.Add (inputs[i], IdentityOf (inputs[i]), i);

    for (size_t o = 0; o < outputs.size(); ++o)
    {
        const auto identity = IdentityOf (outputs[o]);
        if (const auto i = inputsSeen.Find (outputs[o], identity))
            return outputs[o].getFullPathName() + " is an input (" + inputs[*i].getFullPathName()
                 + "); it would be overwritten";

        if (const auto p = outputsSeen.Find (outputs[o], identity))
            return outputs[*p].getFullPathName() + " and " + outputs[o].getFullPathName()
                 + " are the same file; each output needs a file of its own";

        outputsSeen.Add (outputs[o], identity, o);
    }

    return {};
}

} // namespace FileIdentity
