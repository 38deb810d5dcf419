#pragma once

#include "files/OggSerial.h"
#include "files/OutputFile.h"

#include <memory>
#include <vector>

struct SF_VIRTUAL_IO;

/** The file libsndfile writes an output through: the OutputFile, behind
    bytes of the writer's own that go first (a WAV header for a pipe, an
    MP3's ID3v2 tag) and that libsndfile does not see: its file begins after
    them, so it seeks to, and mends, its own header where it put it. An Ogg
    stream's pages get their serial number from OggSerial on the way. */
class EncoderOutput
{
public:
    /** `lead` goes out when libsndfile first writes (a render that fails
        before its first samples leaves a pipe empty), or at Finish. */
    EncoderOutput (OutputFile& output, std::vector<char> lead, bool ogg);

    /** The callbacks for sf_open_virtual; their user data is an EncoderOutput. */
    static SF_VIRTUAL_IO* Callbacks();

    /** Sends what is still held: the lead of a file libsndfile wrote nothing
        into, an Ogg stream's last pages. */
    bool Finish();

private:
    juce::int64 Size();
    juce::int64 Seek (juce::int64 offset, int whence);
    juce::int64 Read (void* data, juce::int64 numBytes);
    juce::int64 Write (const void* data, juce::int64 numBytes);
    juce::int64 Tell();
    bool SendLead();
    juce::int64 Held() const { return ogg != nullptr ? (juce::int64) ogg->Held() : 0; }

    OutputFile& output;
    std::vector<char> lead;
    juce::int64 start = 0;          // where libsndfile's file begins in the output: after the lead
    bool leadSent = false;
    std::unique_ptr<OggSerial> ogg;
};
