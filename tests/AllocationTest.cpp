// The audio thread never allocates: processBlock is run over many blocks,
// across periodic and requested redesigns, algorithm switches, host
// automation and state loads from another thread, while every heap
// allocation made on the processing thread inside processBlock is counted.

#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace
{
    // One flag per thread, so what the host thread allocates at the same moment is not counted.
    thread_local bool countingThisThread = false;
    std::atomic<long> allocationsWhileProcessing { 0 };

    // Takes memory from malloc, since calling new here would recurse. A request for 0 bytes
    // becomes 1, because malloc (0) may return null, which would be taken for a failure.
    void* Allocate (std::size_t size)
    {
        if (countingThisThread)
            allocationsWhileProcessing.fetch_add (1, std::memory_order_relaxed);

        if (void* memory = std::malloc (size == 0 ? 1 : size))
            return memory;

        throw std::bad_alloc();
    }

    void* AllocateAligned (std::size_t size, std::align_val_t alignment)
    {
        if (countingThisThread)
            allocationsWhileProcessing.fetch_add (1, std::memory_order_relaxed);

        // aligned_alloc wants a size that is a multiple of the alignment: 100 bytes at 64 become
        // (100 + 63) / 64 * 64 = 128. A size of 0 stays 0 when rounded, so one whole alignment
        // unit is asked for instead.
        const auto align = std::max ((std::size_t) alignment, sizeof (void*));
        const auto rounded = (size + align - 1) / align * align;

        if (void* memory = std::aligned_alloc (align, rounded == 0 ? align : rounded))
            return memory;

        throw std::bad_alloc();
    }

    // Counts for the thread that creates it until the end of the scope, however that is left.
    // Scopes must not be nested: the end of an inner one would switch counting off for the outer
    // one too.
    struct CountedScope
    {
        CountedScope() { countingThisThread = true; }
        ~CountedScope() { countingThisThread = false; }
    };
}

// These replace the global operators for the whole program, the processor's code included. They
// are replaced as a set so that memory from malloc or aligned_alloc always meets free.
void* operator new (std::size_t size) { return Allocate (size); }
void* operator new[] (std::size_t size) { return Allocate (size); }
// The nothrow forms turn the exception into null, as their callers expect. The attempt has been
// counted by then.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { try { return Allocate (size); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { try { return Allocate (size); } catch (...) { return nullptr; } }
void* operator new (std::size_t size, std::align_val_t a) { return AllocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return AllocateAligned (size, a); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

TEST (Allocation, CounterSeesAllocations)
{
    // The counter itself must work, or a zero below would prove nothing.
    allocationsWhileProcessing = 0;
    {
        CountedScope counting;
        // Two allocations at least: the vector object itself and its storage for 100 ints.
        auto* probe = new std::vector<int> (100);
        delete probe;
    }
    EXPECT_GE (allocationsWhileProcessing.load(), 2);
}

TEST (Allocation, ProcessBlockNeverAllocates)
{
    for (int numChannels : { 1, 2 })
    {
        VantorelTiltAudioProcessor processor;
        const auto set = juce::AudioChannelSet::canonicalChannelSet (numChannels);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        ASSERT_TRUE (processor.setBusesLayout (layout));
        // The layout and the rate come before prepareToPlay, which may allocate freely because
        // counting is still off.
        processor.setRateAndBufferSizeDetails (48000.0, 512);
        processor.prepareToPlay (48000.0, 512);

        juce::MemoryBlock savedState;
        // The state is saved with a known amount before the host thread starts, so each later load
        // pulls the parameter back from its random values.
        processor.GetAmountParameter().setValueNotifyingHost (0.9f);
        processor.getStateInformation (savedState);

        // Another thread plays host and editor: automation, requests, state loads.
        std::atomic<bool> running { true };
        std::thread host ([&]
        {
            // A fixed seed repeats the sequence of values, though how they fall between the blocks
            // still depends on the scheduler.
            juce::Random random (3);
            for (int i = 0; running.load(); ++i)
            {
                processor.GetAmountParameter().setValueNotifyingHost (random.nextFloat());
                processor.GetCenterParameter().setValueNotifyingHost (random.nextFloat());
                if (i % 3 == 0)
                    processor.RequestRecalculation();
                if (i % 7 == 0)
                    processor.setStateInformation (savedState.getData(), (int) savedState.getSize());
                std::this_thread::yield();
            }
        });

        // Made larger than the longest block of 1024, so that the setSize below, told to avoid
        // reallocating, can reuse this memory.
        juce::AudioBuffer<float> buffer (numChannels, 4096);
        juce::MidiBuffer midi;
        juce::Random random (4);
        allocationsWhileProcessing = 0;

        // Well over 65536 samples per algorithm, in changing block sizes.
        for (int block = 0; block < 600; ++block)
        {
            // Lengths run from 1 to 1024, about 512 on average: 600 blocks make some 307000
            // samples, shared equally by the two algorithms.
            const int length = 1 + random.nextInt (1024);
            buffer.setSize (numChannels, length, false, false, true);
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < length; ++i)
                    buffer.setSample (c, i, random.nextFloat() - 0.5f);

            // Switches every 25 blocks: blocks 0 to 24 get 0.0, blocks 25 to 49 get 0.25. It is
            // done before counting starts, so only the processor's response to the change is
            // measured, not the notification.
            processor.GetAlgoParameter().setValueNotifyingHost (block % 50 < 25 ? 0.0f : 0.25f);

            // Declared after the buffer is filled and ended with the loop's body, so it covers
            // processBlock alone.
            CountedScope counting;
            processor.processBlock (buffer, midi);
        }

        // The host thread uses the processor and saved state by reference, so it must be joined
        // before they go out of scope.
        running = false;
        host.join();
        EXPECT_EQ (allocationsWhileProcessing.load(), 0) << numChannels << " channels";
    }
}
