/*
 * Passes audio frames from the caller to a measuring thread through a ring of slots. Add copies
 * frames into the slot being filled, HandOver counts it as full, and Run measures full slots in
 * the same order and counts them down. The mutex guards that count and the stop flag; the filling
 * index is used without it, so Add and Finish must not run at the same time.
 */
#include "MeterThread.h"

#include <algorithm>
#include <cstring>

MeterThread::MeterThread (LoudnessMeter& meter, int channels)
    : MeterThread ([&meter] (const float* interleaved, const float*, int numFrames) { meter.Add (interleaved, numFrames); }, channels, 1)
{
}

MeterThread::MeterThread (TruePeak& peak, int channels)
    : MeterThread ([&peak] (const float* interleaved, const float*, int numFrames) { peak.Add (interleaved, numFrames); }, channels, 1)
{
}

MeterThread::MeterThread (Measure measureSlot, int channels, int streams)
    : measure (std::move (measureSlot)), numChannels (channels), numStreams (std::clamp (streams, 1, 2))
{
    for (auto& slot : slots)
        slot.resize ((size_t) framesPerSlot * (size_t) numChannels * (size_t) numStreams);
    // Started last, since Run reads the slots sized above.
    thread = std::thread ([this] { Run(); });
}

float* MeterThread::Stream (int slot, int stream)
{
    // The second stream starts at a full slot's distance however few frames are held: 65536 floats
    // in for stereo.
    return slots[slot].data() + (size_t) stream * (size_t) framesPerSlot * (size_t) numChannels;
}

MeterThread::~MeterThread()
{
    Finish();
    {
        std::lock_guard<std::mutex> lock (mutex);
        finished = true;
    }
    changed.notify_all();
    thread.join();
}

void MeterThread::Add (const float* interleaved, int numFrames)
{
    Add (interleaved, nullptr, numFrames);
}

void MeterThread::Add (const float* first, const float* second, int numFrames)
{
    const float* streams[2] = { first, second };
    while (numFrames > 0)
    {
        auto& length = lengths[filling];
        // 40000 frames added to an empty slot split into 32768, which are handed over, and 7232 in
        // the next.
        const int take = std::min (numFrames, framesPerSlot - length);
        for (int s = 0; s < numStreams; ++s)
        {
            if (streams[s] == nullptr)
                continue;
            std::memcpy (Stream (filling, s) + (size_t) length * (size_t) numChannels, streams[s],
                         (size_t) take * (size_t) numChannels * sizeof (float));
            streams[s] += (size_t) take * (size_t) numChannels;
        }
        length += take;
        numFrames -= take;

        if (length == framesPerSlot)
            HandOver();
    }
}

void MeterThread::HandOver()
{
    {
        std::unique_lock<std::mutex> lock (mutex);
        ++full;
        // The next slot to fill must be free of the thread.
        changed.notify_all();
        // With all four full, the next slot is the one the thread is reading.
        changed.wait (lock, [this] { return full < numSlots; });
    }
    filling = (filling + 1) % numSlots;
    lengths[filling] = 0;
}

void MeterThread::Finish()
{
    // A part-filled slot goes with its shorter length; an empty one is not handed over, so Finish
    // can be called again.
    if (lengths[filling] > 0)
        HandOver();

    std::unique_lock<std::mutex> lock (mutex);
    changed.wait (lock, [this] { return full == 0; });
}

void MeterThread::Run()
{
    for (;;)
    {
        {
            std::unique_lock<std::mutex> lock (mutex);
            changed.wait (lock, [this] { return full > 0 || finished; });
            if (full == 0)
                return;
        }

        // The slot is the thread's alone until it says so.
        measure (Stream (measuring, 0), numStreams == 2 ? Stream (measuring, 1) : nullptr, lengths[measuring]);
        measuring = (measuring + 1) % numSlots;

        {
            std::lock_guard<std::mutex> lock (mutex);
            // Lowered only after measuring, so that zero tells Finish the results are complete.
            --full;
        }
        changed.notify_all();
    }
}
