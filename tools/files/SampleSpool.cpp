/*
 * Keeps samples in an unnamed file, written front to back, then read from the start. Write gathers
 * bytes in one buffer that Flush empties to disk; Rewind flushes the rest and turns the same
 * buffer over to Read. So the order is all Writes, Rewind, then Reads. The first failure stays in
 * `problem` and stops later calls from doing any work.
 */
#include "SampleSpool.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{
    juce::String ErrnoText (int error) { return juce::String (std::strerror (error)); }
}

int OpenUnnamedFile (const std::string& folder)
{
    int descriptor = ::open (folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (descriptor < 0)
    {
        // File systems without unnamed files: a name, gone at once.
        auto pattern = folder + "/.vantorel-tilt-XXXXXX";
        // mkstemp fills in the X's within `pattern`, so the unlink below removes the name really
        // made. The open descriptor keeps the file alive without it.
        descriptor = ::mkstemp (pattern.data());
        if (descriptor >= 0)
            ::unlink (pattern.c_str());
    }
    return descriptor;
}

std::unique_ptr<SampleSpool> SampleSpool::Create (const juce::File& folder, int numChannels, juce::String& error)
{
    const int descriptor = OpenUnnamedFile (folder.getFullPathName().toStdString());
    if (descriptor < 0)
    {
        error = "cannot keep the tilted samples in " + folder.getFullPathName() + ": " + ErrnoText (errno);
        return nullptr;
    }
    return std::unique_ptr<SampleSpool> (new SampleSpool (descriptor, numChannels));
}

SampleSpool::SampleSpool (int fileDescriptor, int channels) : descriptor (fileDescriptor), numChannels (channels)
{
}

SampleSpool::~SampleSpool()
{
    ::close (descriptor);
}

bool SampleSpool::Write (const float* interleaved, int numFrames)
{
    const auto* bytes = reinterpret_cast<const char*> (interleaved);
    auto left = (size_t) std::max (0, numFrames) * (size_t) numChannels * sizeof (float);

    while (left > 0 && problem.isEmpty())
    {
        const auto take = std::min (left, buffer.size() - buffered);
        std::memcpy (buffer.data() + buffered, bytes, take);
        buffered += take;
        bytes += take;
        left -= take;
        if (buffered == buffer.size())
            Flush();
    }

    // Counts frames accepted, some of which may still sit in the buffer; a disk error can
    // therefore surface only at a later Write or at Rewind.
    if (problem.isEmpty())
        framesWritten += numFrames;
    return problem.isEmpty();
}

void SampleSpool::Flush()
{
    const char* bytes = buffer.data();
    auto left = buffered;
    // Emptied before writing, so a block that fails is dropped and not tried again.
    buffered = 0;

    while (left > 0 && problem.isEmpty())
    {
        const auto written = ::write (descriptor, bytes, left);
        if (written < 0 && errno == EINTR)
            continue;
        // A write that takes nothing sets no errno, so it is reported as a full disk.
        if (written <= 0)
            problem = "keeping the tilted samples failed: " + ErrnoText (written == 0 ? ENOSPC : errno);
        else
        {
            // The system may take only part of a block; the loop goes on with the rest.
            bytes += written;
            left -= (size_t) written;
        }
    }
}

bool SampleSpool::Rewind()
{
    Flush();
    readFrom = readTo = 0;
    if (problem.isEmpty() && ::lseek (descriptor, 0, SEEK_SET) != 0)
        problem = "reading the tilted samples back failed: " + ErrnoText (errno);
    return problem.isEmpty();
}

int SampleSpool::Read (float* interleaved, int numFrames)
{
    const auto frameBytes = (size_t) numChannels * sizeof (float);
    auto* bytes = reinterpret_cast<char*> (interleaved);
    const auto wanted = (size_t) std::max (0, numFrames) * frameBytes;
    size_t got = 0;

    while (got < wanted && problem.isEmpty())
    {
        if (readFrom == readTo)
        {
            const auto read = ::read (descriptor, buffer.data(), buffer.size());
            if (read < 0 && errno == EINTR)
                continue;
            if (read < 0)
                problem = "reading the tilted samples back failed: " + ErrnoText (errno);
            // Zero bytes is the end of the file: the loop stops with `problem` still empty.
            if (read <= 0)
                break;
            readFrom = 0;
            readTo = (size_t) read;
        }

        const auto take = std::min (wanted - got, readTo - readFrom);
        std::memcpy (bytes + got, buffer.data() + readFrom, take);
        readFrom += take;
        got += take;
    }
    // Counts whole frames only: 20 bytes of stereo, at 8 bytes a frame, give 2.
    return (int) (got / frameBytes);
}
