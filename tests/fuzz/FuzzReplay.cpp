// Without libFuzzer, a target is a plain program that runs every file it is
// given (or every file in a folder it is given) through the target once: the
// minimized corpus kept with the tests is replayed this way by every test run.

#include "FuzzCommon.h"

#include <iostream>

int main (int argc, char* argv[])
{
    int files = 0;

    const auto run = [&files] (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        if (! file.loadFileAsData (bytes))
        {
            std::cerr << "cannot read " << file.getFullPathName() << "\n";
            std::exit (1);
        }
        LLVMFuzzerTestOneInput (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize());
        ++files;
    };

    for (int i = 1; i < argc; ++i)
    {
        const juce::File path (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[i])));

        if (path.isDirectory())
            for (const auto& entry : juce::RangedDirectoryIterator (path, false, "*", juce::File::findFiles))
                run (entry.getFile());
        else
            run (path);
    }

    if (files == 0)
    {
        std::cerr << "no input replayed\n";
        return 1;
    }

    std::cout << files << " inputs replayed\n";
    return 0;
}
