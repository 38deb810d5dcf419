/*
 * Cleans up text that comes in from files and from libsndfile, and holds the one mutex that opens
 * through the library share.
 */
#include "AudioFile.h"

#include "framework/OrvaneSystemInfo.h"

#include <sndfile.h>

#include <cstring>

namespace AudioFile
{

Tag::Tag (int k, std::string_view bytes) : kind (k), text (OrvaneSystemInfo::ToWellFormedUtf8 (bytes.data(), bytes.size()))
{
    if (text.size() > maxTagBytes)
    {
        size_t end = maxTagBytes;
        // text[end] is the first byte to go; while it continues a character, the cut moves back. A
        // three-byte character at 1022 to 1024 puts the end at 1022.
        while (end > 0 && (static_cast<unsigned char> (text[end]) & 0xc0) == 0x80)
            --end;
        text.resize (end);
    }
}

std::mutex& LibraryOpenLock()
{
    static std::mutex lock;
    return lock;
}

juce::String LibraryMessage (sf_private_tag* file)
{
    // libsndfile words some messages "Error : …"; the tool says whose error it is.
    const char* message = sf_strerror (file);
    const auto wellFormed = OrvaneSystemInfo::ToWellFormedUtf8 (message, std::strlen (message));
    auto text = juce::String (juce::CharPointer_UTF8 (wellFormed.c_str())).trimCharactersAtEnd (".");
    return text.startsWith ("Error : ") ? text.fromFirstOccurrenceOf ("Error : ", false, false) : text;
}

} // namespace AudioFile
