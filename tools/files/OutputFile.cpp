#include "OutputFile.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    volatile std::sig_atomic_t interruptingSignal = 0;

    // The temporary file being written, for the signal handler: a second
    // signal removes it before the process ends. Only changed with the
    // signals blocked, so the handler never sees half a name.
    char pendingTemporary[4096] = {};

    void OnSignal (int signal)
    {
        if (interruptingSignal == 0)
        {
            interruptingSignal = signal;
            return;
        }

        // The user insists: nothing in the loop answered the first request.
        if (pendingTemporary[0] != 0)
            ::unlink (pendingTemporary);
        ::_exit (128 + signal);
    }

    class SignalsBlocked
    {
    public:
        SignalsBlocked()
        {
            sigset_t blocked;
            sigemptyset (&blocked);
            for (int s : { SIGINT, SIGTERM, SIGHUP })
                sigaddset (&blocked, s);
            sigprocmask (SIG_BLOCK, &blocked, &previous);
        }

        ~SignalsBlocked() { sigprocmask (SIG_SETMASK, &previous, nullptr); }

    private:
        sigset_t previous;
    };

    void SetPendingTemporary (const char* path)
    {
        SignalsBlocked blocked;
        std::strncpy (pendingTemporary, path != nullptr ? path : "", sizeof (pendingTemporary) - 1);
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

    const int descriptor = ::mkstemp (pattern.data());
    if (descriptor < 0)
    {
        error = "cannot write in " + folder.getFullPathName() + ": " + Reason (errno);
        return nullptr;
    }

    SetPendingTemporary (pattern.c_str());
    return std::unique_ptr<OutputFile> (new OutputFile (target, juce::File (juce::String::fromUTF8 (pattern.c_str())), descriptor));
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
    if (descriptor >= 0)
        ::close (descriptor);
    descriptor = -1;
    ::unlink (temporary.getFullPathName().toRawUTF8());
    SetPendingTemporary (nullptr);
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

    const auto* bytes = static_cast<const char*> (data);

    while (numBytes > 0)
    {
        const auto written = ::write (descriptor, bytes, numBytes);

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
    }

    return true;
}

juce::int64 OutputFile::Seek (juce::int64 offset, int whence)
{
    if (HasFailed() || descriptor < 0)
        return -1;

    const auto position = ::lseek (descriptor, (off_t) offset, whence);
    if (position < 0)
        Record ("seeking in");
    return position;
}

juce::int64 OutputFile::Read (void* data, juce::int64 numBytes)
{
    if (HasFailed() || descriptor < 0)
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
    SetPendingTemporary (nullptr);

    // Makes the new name itself durable; a failure here loses nothing.
    const int folder = ::open (target.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);
    if (folder >= 0)
    {
        ::fsync (folder);
        ::close (folder);
    }

    return true;
}

void OutputFile::InstallSignalHandlers()
{
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset (&action.sa_mask);

    for (int s : { SIGINT, SIGTERM, SIGHUP })
        sigaction (s, &action, nullptr);

    // Past the file-size limit a write fails with EFBIG instead of the
    // process being killed with the temporary file left behind.
    std::signal (SIGXFSZ, SIG_IGN);
}

bool OutputFile::Interrupted()
{
    return interruptingSignal != 0;
}

int OutputFile::InterruptedExitCode()
{
    return 128 + (interruptingSignal != 0 ? (int) interruptingSignal : SIGINT);
}
