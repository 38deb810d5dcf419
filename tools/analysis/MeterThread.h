#pragma once

#include "analysis/LoudnessMeter.h"
#include "analysis/TruePeak.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

/** A loudness meter that measures on a thread of its own, so that a pass over
    a file pays for the meter only where it is slower than everything else the
    pass does. Frames are gathered into a few slots of their own; Add waits
    only when every slot is still being measured, and hands over whole slots,
    so that one-sample blocks cost no more than large ones. */
class MeterThread
{
public:
    /** `meter` must outlive this and is not to be touched before Finish. */
    MeterThread (LoudnessMeter& meter, int numChannels);

    /** The same for a true peak alone. */
    MeterThread (TruePeak& peak, int numChannels);

    /** Any measure of one stream, or of two streams' frames side by side
        (`second` is null for one); whatever it measures must outlive this
        and is not to be touched before Finish. */
    using Measure = std::function<void (const float* first, const float* second, int numFrames)>;
    MeterThread (Measure measure, int numChannels, int numStreams);

    ~MeterThread();

    void Add (const float* interleaved, int numFrames);

    /** The same frames of both streams, for a thread made for two. */
    void Add (const float* first, const float* second, int numFrames);

    /** Returns once every frame added has been measured; the meter may be
        read then. */
    void Finish();

    MeterThread (const MeterThread&) = delete;
    MeterThread& operator= (const MeterThread&) = delete;

private:
    void Run();
    void HandOver();
    float* Stream (int slot, int stream);

    // Each slot handed over wakes the thread, which sleeps again once it has
    // measured it: two switches of thread a slot, which with small slots
    // cost more than the meters themselves.
    static constexpr int framesPerSlot = 32768;
    static constexpr int numSlots = 4;

    Measure measure;
    int numChannels, numStreams;
    std::vector<float> slots[numSlots];    // each stream's frames after the other's
    int lengths[numSlots] {};
    int filling = 0;                    // the slot Add writes into; the caller's alone
    int full = 0;                       // slots handed over and not yet measured
    int measuring = 0;                  // the slot the thread takes next
    bool finished = false;
    std::mutex mutex;
    std::condition_variable changed;
    std::thread thread;
};
