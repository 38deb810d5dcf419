#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <set>
#include <string>

/** A file that replaces its target only when it is complete.

    The bytes go to a new temporary file beside the target; every write, the
    flush to disk and the close are checked, and only then is the temporary
    renamed over the target, which is never touched before. On any failure, an
    abandoned result or an interruption (SIGINT, SIGTERM, SIGHUP) the temporary
    is removed and the target stays as it was. A directory is never replaced.

    The temporary (".NAME.partial-XXXXXX") is locked (flock) from the moment it
    has its name until it is renamed or removed: a process killed outright
    leaves it behind, unlocked, for RemoveAbandoned to find.
*/
class OutputFile
{
public:
    /** Creates the temporary beside `target`; null with a message in `error`
        when the target is a directory or its folder cannot be written. */
    static std::unique_ptr<OutputFile> Create (const juce::File& target, juce::String& error);

    /** Standard output as the target. Bytes go straight out, front to back,
        so nothing is held back and a failure cannot unsay what went before.
        A seek other than to where the stream stands fails without failing
        the output, and what is written after it, until a seek back to the
        end, is dropped: it was meant for bytes already gone (an encoder that
        mends its header afterwards and does not heed the failed seek leaves
        the header as first written, rather than its mending appended to the
        stream).

        `whenComplete` holds the bytes instead in a file without a name (in
        the temporary folder) until Commit, which sends them out whole: for
        formats that must mend their start once the end is known. Nothing
        reaches standard output then unless the output is complete.

        Null with a message when standard output is a terminal, which audio
        would only garble. */
    static std::unique_ptr<OutputFile> CreateStandardOutput (const juce::File& name, juce::String& error, bool whenComplete = false);

    /** True for standard output written as it goes: nothing can be taken
        back or read again. */
    bool IsStream() const { return stream; }

    ~OutputFile();

    /** Appends bytes. False once anything has failed; the failure sticks. */
    bool Write (const void* data, size_t numBytes);

    /** Low-level access for writers that seek (audio file headers). Each
        records a failure like Write. */
    juce::int64 Seek (juce::int64 offset, int whence);
    juce::int64 Read (void* data, juce::int64 numBytes);
    juce::int64 Size();
    juce::int64 Position() { return Seek (0, SEEK_CUR); }

    /** Marks the result as failed from outside (an encoder's own error). */
    void Fail (const juce::String& why);

    bool HasFailed() const { return failure.isNotEmpty(); }

    /** Flushes to disk, closes and renames over the target. On failure the
        temporary is removed and `error` names the problem. */
    bool Commit (juce::String& error);

    const juce::File& GetTarget() const { return target; }

    /** Turns SIGINT, SIGTERM and SIGHUP into a request to stop, and makes
        exceeding the file-size limit a failing write instead of a fatal
        signal. A second signal removes the temporary files of every thread
        at once and ends the process. Call it before any other thread starts:
        the signals are blocked in every thread but one that waits for them. */
    static void InstallSignalHandlers();

    /** Removes from `folder` the temporaries of the targets named in
        `targetNames` (file names, as UTF-8) that a killed process left there,
        and returns how many. Only a temporary whose lock is free is removed:
        its writer is gone, so nothing will ever complete it. One that a
        running process writes, here or on another machine sharing the
        folder, is held locked and left alone. */
    static int RemoveAbandoned (const juce::File& folder, const std::set<std::string>& targetNames);

    /** True once an interruption was asked for. */
    static bool Interrupted();

    /** The exit status for an interruption, 128 + the signal's number. */
    static int InterruptedExitCode();

private:
    OutputFile (juce::File target, juce::File temporary, int descriptor);
    juce::int64 StreamSeek (juce::int64 offset, int whence);
    bool WriteAll (int to, const char* bytes, size_t numBytes);
    bool SendToStandardOutput();

    void Discard();
    void ReleaseLock();
    void Record (const char* what);

    juce::File target, temporary;
    int descriptor = -1;
    int lockHolder = -1;                // the temporary's lock, kept past the checked close until the rename
    juce::String failure;
    bool committed = false;
    bool stream = false;
    bool displaced = false;             // a stream after a failed seek: writes are dropped until it returns to the end
    bool heldForStandardOutput = false; // bytes kept in a file without a name until Commit sends them
    juce::int64 streamed = 0;           // bytes so far, for a stream, which cannot tell its position

    JUCE_DECLARE_NON_COPYABLE (OutputFile)
};
