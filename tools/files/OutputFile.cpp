#include "OutputFile.h"

#include "files/SampleSpool.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    std::atomic<int> interruptingSignal { 0 };

    /** Whether `path` still names the file open as `descriptor`. */
    bool IsNamed (int descriptor, const std::string& path)
    {
        struct stat opened {}, named {};
        return ::fstat (descriptor, &opened) == 0 && ::stat (path.c_str(), &named) == 0 && opened.st_dev == named.st_dev
            && opened.st_ino == named.st_ino;
    }

    /** Every temporary file of every thread that writes, in one place. A
        thread of its own waits for the signals (they are blocked in every
        other thread), so what it does needs no care for signal safety: it
        takes the same lock as the writers. The first signal asks every loop
        to stop, and each removes its own temporary on the way out; a second
        one removes them all at once and ends the process. Holding the lock
        from then on, it lets no writer make a new one. */
    class Temporaries
    {
    public:
        static Temporaries& Get()
        {
            static Temporaries temporaries;
            return temporaries;
        }

        /** Makes a temporary from the mkstemp pattern, locked, and records
            it, under the lock, so that no signal can fall between the two. */
        int Create (std::string& pattern)
        {
            std::lock_guard<std::mutex> lock (mutex);
            if (interruptingSignal.load() != 0)
            {
                errno = EINTR;
                return -1;
            }

            // Between mkstemp and flock another run clearing the folder may
            // take the new file for an abandoned one: it locks it first, or
            // has removed it by the time this lock is had. Either way that
            // file is its to remove, and another name is made.
            for (int attempt = 0; attempt < 100; ++attempt)
            {
                auto path = pattern;
                const int descriptor = ::mkstemp (path.data());
                if (descriptor < 0)
                    return -1;

                const bool locked = ::flock (descriptor, LOCK_EX | LOCK_NB) == 0;
                const bool taken = locked ? ! IsNamed (descriptor, path) : errno == EWOULDBLOCK;
                if (! taken)
                {
                    // A file system without locks gives an unlocked temporary,
                    // which no run removes: as safe, and only less tidy.
                    pattern = path;
                    paths.insert (pattern);
                    return descriptor;
                }
                ::close (descriptor);
            }
            errno = EAGAIN;
            return -1;
        }

        void Forget (const std::string& path)
        {
            std::lock_guard<std::mutex> lock (mutex);
            paths.erase (path);
        }

        void RemoveAllAndExit (int signal)
        {
            mutex.lock();       // never released: the process ends here
            for (const auto& path : paths)
                ::unlink (path.c_str());
            ::_exit (128 + signal);
        }

    private:
        std::mutex mutex;
        std::set<std::string> paths;
    };

    const int stoppingSignals[] = { SIGINT, SIGTERM, SIGHUP };

    sigset_t StoppingSignals()
    {
        sigset_t set;
        sigemptyset (&set);
        for (int s : stoppingSignals)
            sigaddset (&set, s);
        return set;
    }

    void WaitForSignals()
    {
        const auto set = StoppingSignals();
        for (;;)
        {
            int signal = 0;
            if (::sigwait (&set, &signal) != 0)
                continue;

            int none = 0;
            if (! interruptingSignal.compare_exchange_strong (none, signal))
                Temporaries::Get().RemoveAllAndExit (signal);   // the user insists
        }
    }

    juce::String Reason (int error) { return juce::String (std::strerror (error)); }

    bool IsDirectory (const juce::File& file)
    {
        struct stat info {};
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode);
    }

    /** The mode a new file gets from this process, or the target's own when it exists. */
    mode_t ModeFor (const juce::File& target)
    {
        struct stat info {};
        if (::stat (target.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode))
            return info.st_mode & 07777;

        const mode_t mask = ::umask (0);
        ::umask (mask);
        return 0666 & ~mask;
    }
}

std::unique_ptr<OutputFile> OutputFile::Create (const juce::File& target, juce::String& error)
{
    if (IsDirectory (target))
    {
        error = target.getFullPathName() + " is a directory";
        return nullptr;
    }

    const auto folder = target.getParentDirectory();
    auto pattern = folder.getChildFile ("." + target.getFileName() + ".partial-XXXXXX").getFullPathName().toStdString();

    const int descriptor = Temporaries::Get().Create (pattern);
    if (descriptor < 0)
    {
        error = Interrupted() ? juce::String ("interrupted")
                              : "cannot write in " + folder.getFullPathName() + ": " + Reason (errno);
        return nullptr;
    }

    std::unique_ptr<OutputFile> output (new OutputFile (target, juce::File (juce::String::fromUTF8 (pattern.c_str())), descriptor));
    output->lockHolder = ::fcntl (descriptor, F_DUPFD_CLOEXEC, 0);
    return output;
}

int OutputFile::RemoveAbandoned (const juce::File& folder, const std::set<std::string>& targetNames)
{
    DIR* entries = ::opendir (folder.getFullPathName().toRawUTF8());
    if (entries == nullptr)
        return 0;

    // Names compared as bytes: a folder may hold names that are not UTF-8.
    const std::string marker = ".partial-", base = folder.getFullPathName().toStdString() + "/";
    constexpr size_t chosenByMkstemp = 6;
    int removed = 0;
    while (const auto* entry = ::readdir (entries))
    {
        const std::string name (entry->d_name);
        const auto at = name.rfind (marker);
        if (name.size() < 2 || name[0] != '.' || at == std::string::npos || at < 2
            || name.size() != at + marker.size() + chosenByMkstemp || targetNames.count (name.substr (1, at - 1)) == 0)
            continue;

        // Opened for writing, as an exclusive lock over NFS needs; a link or
        // a file of someone else's is not ours to remove.
        const auto path = base + name;
        const int descriptor = ::open (path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0)
            continue;
        struct stat info {};
        if (::fstat (descriptor, &info) == 0 && S_ISREG (info.st_mode) && ::flock (descriptor, LOCK_EX | LOCK_NB) == 0
            && IsNamed (descriptor, path) && ::unlink (path.c_str()) == 0)
            ++removed;
        ::close (descriptor);
    }
    ::closedir (entries);
    return removed;
}

std::unique_ptr<OutputFile> OutputFile::CreateStandardOutput (const juce::File& name, juce::String& error, bool whenComplete)
{
    if (::isatty (STDOUT_FILENO))
    {
        error = "standard output is a terminal: redirect it to a file or a pipe";
        return nullptr;
    }

    if (whenComplete)
    {
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
        const int held = OpenUnnamedFile (folder.getFullPathName().toStdString());
        if (held < 0)
        {
            error = "cannot keep the output in " + folder.getFullPathName() + ": " + Reason (errno);
            return nullptr;
        }
        std::unique_ptr<OutputFile> output (new OutputFile (name, {}, held));
        output->heldForStandardOutput = true;
        return output;
    }

    std::unique_ptr<OutputFile> output (new OutputFile (name, {}, STDOUT_FILENO));
    output->stream = true;
    return output;
}

OutputFile::OutputFile (juce::File targetFile, juce::File temporaryFile, int fileDescriptor)
    : target (std::move (targetFile)), temporary (std::move (temporaryFile)), descriptor (fileDescriptor)
{
}

OutputFile::~OutputFile()
{
    if (! committed)
        Discard();
}

void OutputFile::Discard()
{
    // What went out is out; standard output stays open for the process.
    if (stream)
        return;

    if (descriptor >= 0)
        ::close (descriptor);
    descriptor = -1;

    // A file without a name has gone with its descriptor.
    if (heldForStandardOutput)
        return;

    ::unlink (temporary.getFullPathName().toRawUTF8());
    Temporaries::Get().Forget (temporary.getFullPathName().toStdString());
    ReleaseLock();
}

void OutputFile::ReleaseLock()
{
    if (lockHolder >= 0)
        ::close (lockHolder);
    lockHolder = -1;
}

void OutputFile::Record (const char* what)
{
    if (failure.isEmpty())
        failure = juce::String (what) + " " + target.getFullPathName() + " failed: " + Reason (errno);
}

void OutputFile::Fail (const juce::String& why)
{
    if (failure.isEmpty())
        failure = why;
}

bool OutputFile::Write (const void* data, size_t numBytes)
{
    if (HasFailed() || descriptor < 0)
        return false;

    if (displaced)
        return true;

    return WriteAll (descriptor, static_cast<const char*> (data), numBytes);
}

bool OutputFile::WriteAll (int to, const char* bytes, size_t numBytes)
{
    while (numBytes > 0)
    {
        const auto written = ::write (to, bytes, numBytes);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
        {
            if (written == 0)
                errno = ENOSPC;
            Record ("writing");
            return false;
        }

        bytes += written;
        numBytes -= (size_t) written;
        streamed += written;
    }

    return true;
}

juce::int64 OutputFile::StreamSeek (juce::int64 offset, int whence)
{
    // Asking where the stream stands moves nothing.
    if (whence == SEEK_CUR && offset == 0)
        return streamed;

    const bool toTheEnd = (whence == SEEK_SET && offset == streamed) || (whence == SEEK_END && offset == 0);
    displaced = ! toTheEnd;
    return toTheEnd ? streamed : -1;
}

juce::int64 OutputFile::Seek (juce::int64 offset, int whence)
{
    if (HasFailed() || descriptor < 0)
        return -1;

    if (stream)
        return StreamSeek (offset, whence);

    const auto position = ::lseek (descriptor, (off_t) offset, whence);
    if (position < 0)
        Record ("seeking in");
    return position;
}

juce::int64 OutputFile::Read (void* data, juce::int64 numBytes)
{
    if (HasFailed() || descriptor < 0 || stream)
        return -1;

    for (;;)
    {
        const auto got = ::read (descriptor, data, (size_t) numBytes);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            Record ("reading back");
        return got;
    }
}

juce::int64 OutputFile::Size()
{
    if (stream)
        return streamed;

    struct stat info {};
    if (descriptor < 0 || ::fstat (descriptor, &info) != 0)
    {
        Record ("measuring");
        return -1;
    }
    return info.st_size;
}

bool OutputFile::Commit (juce::String& error)
{
    const auto abandon = [this, &error] (const juce::String& why)
    {
        error = why;
        Discard();
        return false;
    };

    if (HasFailed())
        return abandon (failure);

    if (stream)
    {
        committed = true;
        return true;
    }

    if (heldForStandardOutput)
    {
        if (Interrupted())
            return abandon ("interrupted");
        if (! SendToStandardOutput())
            return abandon (failure);
        ::close (descriptor);
        descriptor = -1;
        committed = true;
        return true;
    }

    if (::fchmod (descriptor, ModeFor (target)) != 0)
        Record ("setting the mode of");

    // The data must be on the disk before the name points at it; a full disk
    // or a failing device often shows only here or at the close.
    if (::fsync (descriptor) != 0)
        Record ("flushing");

    const int closing = ::close (descriptor);
    descriptor = -1;
    if (closing != 0)
        Record ("closing");

    if (HasFailed())
        return abandon (failure);

    if (Interrupted())
        return abandon ("interrupted");

    // Checked again at the last moment: rename would put a file in place of
    // an empty directory's name only by failing, but a link to one is replaced.
    if (IsDirectory (target))
        return abandon (target.getFullPathName() + " is a directory");

    if (::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return abandon ("cannot move the result to " + target.getFullPathName() + ": " + Reason (errno));

    committed = true;
    Temporaries::Get().Forget (temporary.getFullPathName().toStdString());
    ReleaseLock();

    // Makes the new name itself durable; a failure here loses nothing.
    const int folder = ::open (target.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);
    if (folder >= 0)
    {
        ::fsync (folder);
        ::close (folder);
    }

    return true;
}

bool OutputFile::SendToStandardOutput()
{
    std::vector<char> buffer (1 << 16);
    for (off_t offset = 0;;)
    {
        if (Interrupted())
        {
            Fail ("interrupted");
            return false;
        }

        const auto got = ::pread (descriptor, buffer.data(), buffer.size(), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            Record ("reading back");
            return false;
        }
        if (got == 0)
            return true;
        if (! WriteAll (STDOUT_FILENO, buffer.data(), (size_t) got))
            return false;
        offset += got;
    }
}

void OutputFile::InstallSignalHandlers()
{
    // Blocked here, before any other thread starts, so every thread made
    // later inherits the mask and only the waiting thread ever takes them.
    const auto set = StoppingSignals();
    ::pthread_sigmask (SIG_BLOCK, &set, nullptr);
    std::thread (WaitForSignals).detach();

    // Past the file-size limit a write fails with EFBIG instead of the
    // process being killed with the temporary file left behind.
    std::signal (SIGXFSZ, SIG_IGN);

    // A reader that leaves the pipe (`| head -c 100`) makes the write fail
    // with EPIPE, which is reported, rather than killing the tool unheard.
    std::signal (SIGPIPE, SIG_IGN);
}

bool OutputFile::Interrupted()
{
    return interruptingSignal.load() != 0;
}

int OutputFile::InterruptedExitCode()
{
    const int signal = interruptingSignal.load();
    return 128 + (signal != 0 ? signal : SIGINT);
}
