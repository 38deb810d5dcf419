/*
 * Opens audio from a path, from standard input or from a block of memory, and delivers it through
 * libsndfile as interleaved floats. The library handle is opened under the shared lock, then
 * Finish turns a failed open into an error text or fills in format, tags and the sign of a cut
 * data chunk. Standard input first goes into an unnamed file that its readers share. Read counts
 * the frames as they pass, and a shortfall it can explain becomes a stored problem that stops
 * further reading.
 */
#include "AudioReader.h"

#include "files/FileTags.h"
#include "files/OutputFile.h"
#include "files/SampleSpool.h"
#include "framework/OrvaneSystemInfo.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace AudioFile
{

/** Bytes in memory as libsndfile reads them (Reader::OpenMemory). Outside the
    unnamed namespace below, because Reader::Source holds one. */
struct MemoryStream
{
    // The bytes belong to whoever called OpenMemory and are not copied, so they must outlive the
    // reader.
    const char* data;
    sf_count_t size;
    sf_count_t position;
};

namespace
{
    /** libsndfile cuts a data chunk that claims more than the file holds to
        what is there, and notes the claim in its log as "(should be …)". */
    bool LogShowsShortData (SNDFILE* file)
    {
        char log[16384] = {};
        sf_command (file, SFC_GET_LOG_INFO, log, sizeof (log));

        // The log quotes chunk names and other bytes from the file itself.
        const auto text = OrvaneSystemInfo::ToWellFormedUtf8 (log, std::strlen (log));
        for (const auto& line : juce::StringArray::fromLines (juce::String (juce::CharPointer_UTF8 (text.c_str()))))
        {
            const auto trimmed = line.trim();
            // Both signs must stand on one line: a size note on another chunk says nothing about
            // missing samples.
            if ((trimmed.startsWith ("data ") || trimmed.startsWith ("SSND ")) && trimmed.contains ("(should be"))
                return true;
        }
        return false;
    }

    /** An MPEG stream without a frame-count header announces a length
        estimated from its size and bit rate; ending before it is no sign of
        damage there. */
    bool LengthIsAnEstimate (int format) { return (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG; }

    // libsndfile reaches memory and our output files through these callbacks.

    SF_VIRTUAL_IO memoryIO {
        [] (void* user) -> sf_count_t { return static_cast<MemoryStream*> (user)->size; },
        [] (sf_count_t offset, int whence, void* user) -> sf_count_t
        {
            auto& m = *static_cast<MemoryStream*> (user);
            // Bounding offset by the size first keeps the sum between -size and twice the size.
            // With size 100 and position 90, a step of 20 from the current position gives 110: the
            // seek returns -1 and the position stays 90.
            const sf_count_t base = whence == SEEK_SET ? 0 : (whence == SEEK_CUR ? m.position : m.size);
            // Offsets from a hostile header can be anything; stay in range without overflow.
            if (offset > m.size || offset < -m.size || base + offset < 0 || base + offset > m.size)
                return -1;
            m.position = base + offset;
            return m.position;
        },
        [] (void* ptr, sf_count_t count, void* user) -> sf_count_t
        {
            auto& m = *static_cast<MemoryStream*> (user);
            // At position 90 of 100, a request for 20 bytes copies 10; the next copies none, which
            // libsndfile takes as the end.
            const auto n = juce::jlimit ((sf_count_t) 0, m.size - m.position, count);
            std::memcpy (ptr, m.data + m.position, (size_t) n);
            m.position += n;
            return n;
        },
        [] (const void*, sf_count_t, void*) -> sf_count_t { return 0; },
        [] (void* user) -> sf_count_t { return static_cast<MemoryStream*> (user)->position; }
    };
}

//==============================================================================
struct Reader::Source
{
    MemoryStream memory {};
};

namespace
{
    /** Standard input, copied once into a file without a name (it vanishes
        with the process, however that ends), so that every pass over IN,
        and every format libsndfile reads, works from a pipe: FLAC and CAF
        cannot be read from one, and --match and --keep-loudness read IN more
        than once. Each reader gets a description of its own, with its own
        position. */
    class SpooledInput
    {
    public:
        static int Open (juce::String& error)
        {
            static SpooledInput spool;
            std::lock_guard<std::mutex> lock (spool.mutex);

            // Fill runs at most once: success leaves a descriptor, failure leaves a message. A
            // later reader thus gets the same error instead of a half-consumed pipe.
            if (spool.descriptor < 0 && spool.failure.isEmpty())
                spool.Fill();

            if (spool.descriptor < 0)
            {
                error = spool.failure;
                return -1;
            }

            // Opening the /proc entry gives a separate file position; dup would share one, and two
            // readers would move each other.
            const auto path = "/proc/self/fd/" + std::to_string (spool.descriptor);
            const int own = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);
            if (own < 0)
                error = "cannot read standard input again: " + juce::String (std::strerror (errno));
            return own;
        }

    private:
        void Fill()
        {
            if (::isatty (STDIN_FILENO))
            {
                failure = "standard input is a terminal: pipe audio into it or name a file";
                return;
            }

            const char* folder = std::getenv ("TMPDIR");
            const std::string where = folder != nullptr && *folder != 0 ? folder : "/tmp";

            const int spool = OpenUnnamedFile (where);
            if (spool < 0)
            {
                failure = "cannot keep standard input in " + juce::String (where) + ": " + juce::String (std::strerror (errno));
                return;
            }

            std::vector<char> buffer (1 << 16);
            for (;;)
            {
                // A signal that breaks off the read below gives EINTR, and continue leads back to
                // this test.
                if (OutputFile::Interrupted())
                {
                    failure = "interrupted";
                    break;
                }

                const auto got = ::read (STDIN_FILENO, buffer.data(), buffer.size());
                if (got < 0 && errno == EINTR)
                    continue;
                if (got < 0)
                {
                    failure = "reading standard input failed: " + juce::String (std::strerror (errno));
                    break;
                }
                if (got == 0)
                    break;

                // A write may take less than it was given: of 65536 bytes read, 40000 may go
                // first, and the next turn writes the remaining 25536.
                for (ssize_t done = 0; done < got;)
                {
                    const auto put = ::write (spool, buffer.data() + done, (size_t) (got - done));
                    if (put < 0 && errno == EINTR)
                        continue;
                    if (put <= 0)
                    {
                        // A write that returns 0 sets no errno, so a full disk is named as the
                        // cause.
                        failure = "cannot keep standard input in " + juce::String (where) + ": "
                                + juce::String (std::strerror (put == 0 ? ENOSPC : errno));
                        break;
                    }
                    done += put;
                }
                if (failure.isNotEmpty())
                    break;
            }

            // descriptor is set once the last byte is in, so a partial copy is not offered to
            // readers; closing the file without a name frees its space.
            if (failure.isNotEmpty())
                ::close (spool);
            else
                descriptor = spool;
        }

        std::mutex mutex;
        int descriptor = -1;
        juce::String failure;
    };

}

std::unique_ptr<Reader> Reader::Open (const juce::File& file, juce::String& error)
{
    if (file == StandardInput())
    {
        const int descriptor = SpooledInput::Open (error);
        if (descriptor < 0)
            return nullptr;

        std::unique_ptr<Reader> reader (new Reader());
        // Finish and IsAnnouncedLengthExact both consult this. A program writing to a pipe cannot
        // go back to fill in the length, so its header is not held against it.
        reader->fromPipe = true;
        SF_INFO format {};
        juce::String reason;
        reader->file = OpenThroughLibrary ([&] { return sf_open_fd (descriptor, SFM_READ, &format, SF_TRUE); }, reason);
        if (reader->file == nullptr)
            ::close (descriptor);
        return Finish (std::move (reader), format, "cannot read standard input", reason,
                       ("/proc/self/fd/" + std::to_string (descriptor)).c_str(), error);
    }

    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
    {
        error = "cannot find the input file " + file.getFullPathName();
        return nullptr;
    }

    // A pipe or a device would block or never end.
    if (! S_ISREG (info.st_mode))
    {
        error = file.getFullPathName() + " is not a regular file";
        return nullptr;
    }

    std::unique_ptr<Reader> reader (new Reader());
    SF_INFO format {};
    juce::String reason;
    reader->file = OpenThroughLibrary ([&] { return sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &format); }, reason);

    return Finish (std::move (reader), format, "cannot read " + file.getFullPathName(), reason, file.getFullPathName().toRawUTF8(),
                   error);
}

std::unique_ptr<Reader> Reader::OpenMemory (const void* data, size_t numBytes, juce::String& error)
{
    std::unique_ptr<Reader> reader (new Reader());
    // libsndfile keeps the address of this stream for its callbacks, so the reader owns it on the
    // heap for as long as the handle is open.
    reader->source = std::make_unique<Source>();
    reader->source->memory = { static_cast<const char*> (data), (sf_count_t) numBytes, 0 };

    SF_INFO format {};
    juce::String reason;
    reader->file = OpenThroughLibrary ([&] { return sf_open_virtual (&memoryIO, SFM_READ, &format, &reader->source->memory); },
                                       reason);

    return Finish (std::move (reader), format, "cannot read the data", reason, nullptr, error);
}

// Takes over the reader whether or not the open worked. Returning null destroys it, and its
// destructor closes a handle that did open. path is null for memory input.
std::unique_ptr<Reader> Reader::Finish (std::unique_ptr<Reader> reader, const SF_INFO& format, const juce::String& what,
                                        const juce::String& reason, const char* path, juce::String& error)
{
    if (reader->file == nullptr)
    {
        error = what + ": " + reason;
        return nullptr;
    }

    reader->numChannels = format.channels;
    reader->sampleRate = format.samplerate;
    reader->format = format.format;
    reader->announcedLength = format.frames;

    if (reader->numChannels < 1 || reader->announcedLength < 0)
    {
        error = "the file describes no audio";
        return nullptr;
    }

    reader->tags = FileTags::Read (reader->file, path, reader->format);
    reader->headerClaimsMore = ! reader->fromPipe && LogShowsShortData (reader->file);
    return reader;
}

Reader::~Reader()
{
    // Runs before the members are destroyed, so a memory source still exists while libsndfile
    // closes its handle.
    if (file != nullptr)
        sf_close (file);
}

juce::String Reader::GetFormatName() const
{
    SF_FORMAT_INFO info {};
    // The format packs container and sample encoding into one number, and each mask picks out one
    // part. A WAV file of 16-bit samples gives "WAV (Microsoft), Signed 16 bit PCM"; an unknown
    // encoding is left out, an unknown container becomes "audio".
    info.format = format & SF_FORMAT_TYPEMASK;
    const auto container = sf_command (nullptr, SFC_GET_FORMAT_INFO, &info, sizeof (info)) == 0 ? juce::String (info.name)
                                                                                                 : juce::String ("audio");
    info = {};
    info.format = format & SF_FORMAT_SUBMASK;
    const auto samples = sf_command (nullptr, SFC_GET_FORMAT_INFO, &info, sizeof (info)) == 0 ? juce::String (info.name)
                                                                                               : juce::String();
    return samples.isEmpty() ? container : container + ", " + samples;
}

bool Reader::IsAnnouncedLengthExact() const
{
    // libsndfile gives the largest count there is for a length the header
    // leaves open (a FLAC stream written without seeking back).
    return ! fromPipe && ! LengthIsAnEstimate (format) && announcedLength != SF_COUNT_MAX;
}

// Counts frames, not samples, so the buffer needs numFrames times numChannels floats. A result of
// 0 can mean the end, a request for nothing or an earlier problem.
int Reader::Read (float* interleaved, int numFrames)
{
    if (numFrames <= 0 || problem.isNotEmpty())
        return 0;

    const auto got = (int) juce::jmax ((sf_count_t) 0, sf_readf_float (file, interleaved, numFrames));
    framesRead += got;

    // A read that ends exactly on the last frame is not short; the checks come with the next call,
    // which gets 0.
    if (got < numFrames)
    {
        // The last test covers a length libsndfile has already cut to the data present. If the
        // header claims 1000 frames and 600 are there, announcedLength is 600, the second test
        // finds nothing missing and headerClaimsMore decides.
        if (sf_error (file) != SF_ERR_NO_ERROR)
            problem = "the data is damaged after " + juce::String (framesRead) + " frames (" + LibraryMessage (file) + ")";
        else if (framesRead < announcedLength && IsAnnouncedLengthExact())
            problem = "the file ends after " + juce::String (framesRead) + " of the " + juce::String (announcedLength)
                    + " frames its header announces";
        else if (headerClaimsMore)
            problem = "the file ends after " + juce::String (framesRead) + " frames, before the end its header announces";
    }

    return got;
}

} // namespace AudioFile
