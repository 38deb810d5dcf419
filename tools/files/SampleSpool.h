#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** A file without a name in `folder`, open for reading and writing: it
    vanishes with its last descriptor, however the process ends. -1 with
    errno set when none can be made there. */
int OpenUnnamedFile (const std::string& folder);

/** Interleaved float samples kept on disk between two passes: what the
    first pass over an input made, read back by the second, so that the
    input is decoded and processed once. The file has no name (it vanishes
    with the process, however that ends) and lies in the folder given, the
    output's own, which has to hold as much again anyway. */
class SampleSpool
{
public:
    /** Null, with the reason in `error`, when no file can be made there. */
    static std::unique_ptr<SampleSpool> Create (const juce::File& folder, int numChannels, juce::String& error);

    ~SampleSpool();

    /** False, with the reason in Problem(), when the disk refuses. */
    bool Write (const float* interleaved, int numFrames);

    /** Back to the first frame, for reading. */
    bool Rewind();

    /** Up to `numFrames` frames; fewer only at the end (or on a failure,
        which Problem() then names). */
    int Read (float* interleaved, int numFrames);

    juce::int64 GetLength() const { return framesWritten; }
    int GetNumChannels() const { return numChannels; }
    juce::String Problem() const { return problem; }

    SampleSpool (const SampleSpool&) = delete;
    SampleSpool& operator= (const SampleSpool&) = delete;

private:
    SampleSpool (int descriptor, int numChannels);
    void Flush();

    int descriptor;
    int numChannels;
    juce::int64 framesWritten = 0;
    juce::String problem;

    // Blocks of a few hundred frames go to and from the disk a megabyte at
    // a time: a call into the system for each would cost more than the
    // samples' own work.
    std::vector<char> buffer = std::vector<char> (1 << 20);
    size_t buffered = 0;                // bytes waiting to be written
    size_t readFrom = 0, readTo = 0;    // bytes read and not yet handed out
};
