/*
 * Presents the OutputFile to libsndfile as a file that begins after the lead: positions are
 * shifted by the lead's length, and bytes OggSerial still holds are counted as written. The lead
 * goes out once, ahead of the first write, read or real seek, or in Finish, which the Writer calls
 * after sf_close so that the encoder's tail has already come through.
 */
#include "EncoderOutput.h"

#include <sndfile.h>

// `start` measures the member `lead`, not the emptied parameter, so `lead` must stay declared
// before it.
EncoderOutput::EncoderOutput (OutputFile& out, std::vector<char> leadBytes, bool oggStream)
    : output (out), lead (std::move (leadBytes)), start ((juce::int64) lead.size())
{
    if (oggStream)
        ogg = std::make_unique<OggSerial> (output);
}

SF_VIRTUAL_IO* EncoderOutput::Callbacks()
{
    static SF_VIRTUAL_IO callbacks {
        [] (void* user) -> sf_count_t { return static_cast<EncoderOutput*> (user)->Size(); },
        [] (sf_count_t offset, int whence, void* user) -> sf_count_t { return static_cast<EncoderOutput*> (user)->Seek (offset, whence); },
        [] (void* ptr, sf_count_t count, void* user) -> sf_count_t { return static_cast<EncoderOutput*> (user)->Read (ptr, count); },
        [] (const void* ptr, sf_count_t count, void* user) -> sf_count_t { return static_cast<EncoderOutput*> (user)->Write (ptr, count); },
        [] (void* user) -> sf_count_t { return static_cast<EncoderOutput*> (user)->Tell(); }
    };
    return &callbacks;
}

bool EncoderOutput::SendLead()
{
    if (leadSent)
        return ! output.HasFailed();
    // Set before the write, so a lead that failed is not sent twice; later calls answer from the
    // output's state.
    leadSent = true;
    return lead.empty() || output.Write (lead.data(), lead.size());
}

// Until libsndfile first writes, its file is empty and the lead not yet out:
// it may ask where it stands, and find itself at the start.

juce::int64 EncoderOutput::Size()
{
    if (! leadSent)
        return 0;
    const auto size = output.Size();
    return size < 0 ? -1 : size - start + Held();
}

juce::int64 EncoderOutput::Tell()
{
    if (! leadSent)
        return 0;
    const auto position = output.Position();
    return position < 0 ? -1 : position - start + Held();
}

juce::int64 EncoderOutput::Seek (juce::int64 offset, int whence)
{
    // A seek that goes nowhere is answered here, so it neither sends the lead nor fails an Ogg
    // stream with pages held.
    const bool staysPut = (whence == SEEK_CUR && offset == 0) || (whence == SEEK_SET && offset == Tell())
                       || (whence == SEEK_END && offset == 0 && Tell() == Size());
    if (staysPut)
        return Tell();

    // Pages held for their serial have no place in the output yet.
    if (Held() > 0)
    {
        output.Fail ("the Ogg encoder sought back into its stream");
        return -1;
    }

    if (! SendLead())
        return -1;
    // Only SEEK_SET counts from the beginning and needs the shift: with a 44-byte lead, offset 4
    // becomes 48, and 4 is returned.
    const auto position = output.Seek (whence == SEEK_SET ? offset + start : offset, whence);
    return position < 0 ? -1 : position - start;
}

juce::int64 EncoderOutput::Read (void* data, juce::int64 numBytes)
{
    return SendLead() ? output.Read (data, numBytes) : -1;
}

juce::int64 EncoderOutput::Write (const void* data, juce::int64 numBytes)
{
    if (! SendLead())
        return 0;
    const bool written = ogg != nullptr ? ogg->Write (data, (size_t) numBytes) : output.Write (data, (size_t) numBytes);
    return written ? numBytes : 0;
}

bool EncoderOutput::Finish()
{
    if (! SendLead())
        return false;
    return ogg != nullptr ? ogg->Finish() : ! output.HasFailed();
}
