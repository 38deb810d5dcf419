#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <string>

/** A batch's bar on standard error, for a person watching a terminal: the
    files done of the total, those failed so far, files a second and the
    time left, "[####......] 600 of 1000 files, 2 failed, 35.1 files/s,
    0:11 left". The local batch and the cluster batch draw the same one. */
class BatchProgress
{
public:
    /** Drawn only on a terminal, without `quiet`, and for a batch of more
        than one file. */
    BatchProgress (size_t totalFiles, bool quiet);

    /** `done` files finished (rendered or failed), `failed` of them failed;
        `work` the share of the whole batch's work done, 0 … 1, where known
        better than by the files (the local batch counts frames), else < 0.
        Redrawn at most ten times a second. */
    void Update (size_t done, size_t failed, double work = -1.0);

    /** Clears the bar's line for other words; the next Update draws it again. */
    void Clear();

    ~BatchProgress();

    /** The bar's text. */
    static std::string Line (size_t done, size_t total, size_t failed, double work, double seconds);

    BatchProgress (const BatchProgress&) = delete;
    BatchProgress& operator= (const BatchProgress&) = delete;

private:
    size_t total;
    bool visible;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now(), drawn {};
    size_t lastLength = 0;
};
