#include "MeterThread.h"

#include <algorithm>
#include <cstring>

MeterThread::MeterThread (LoudnessMeter& meter, int channels)
    : MeterThread ([&meter] (const float* interleaved, int numFrames) { meter.Add (interleaved, numFrames); }, channels)
{
}

MeterThread::MeterThread (TruePeak& peak, int channels)
    : MeterThread ([&peak] (const float* interleaved, int numFrames) { peak.Add (interleaved, numFrames); }, channels)
{
}

MeterThread::MeterThread (std::function<void (const float*, int)> measureSlot, int channels)
    : measure (std::move (measureSlot)), numChannels (channels)
{
    for (auto& slot : slots)
        slot.resize ((size_t) framesPerSlot * (size_t) numChannels);
    thread = std::thread ([this] { Measure(); });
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
    while (numFrames > 0)
    {
        auto& length = lengths[filling];
        const int take = std::min (numFrames, framesPerSlot - length);
        std::memcpy (slots[filling].data() + (size_t) length * (size_t) numChannels, interleaved,
                     (size_t) take * (size_t) numChannels * sizeof (float));
        length += take;
        interleaved += (size_t) take * (size_t) numChannels;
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
        changed.wait (lock, [this] { return full < numSlots; });
    }
    filling = (filling + 1) % numSlots;
    lengths[filling] = 0;
}

void MeterThread::Finish()
{
    if (lengths[filling] > 0)
        HandOver();

    std::unique_lock<std::mutex> lock (mutex);
    changed.wait (lock, [this] { return full == 0; });
}

void MeterThread::Measure()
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
        measure (slots[measuring].data(), lengths[measuring]);
        measuring = (measuring + 1) % numSlots;

        {
            std::lock_guard<std::mutex> lock (mutex);
            --full;
        }
        changed.notify_all();
    }
}
