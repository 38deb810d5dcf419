// The audio thread never allocates, seen from a host: the built VST3 and LV2
// binaries are loaded through JUCE's plug-in hosting and every heap allocation
// made on the processing thread is counted across whole processBlock calls of
// the hosted instance. That takes in the host's side of the call, the format
// wrapper compiled into our binary and our processor; AllocationTest.cpp
// counts inside our processBlock only and so cannot see the wrappers.
//
// Whose allocation it is. Every allocation on the calling thread during a
// call is counted and told apart, at the moment it is made, by where its
// immediate caller lies: in this executable, which holds JUCE's hosting code
// (the host's side of the call), or anywhere else: the plug-in binary and the
// libraries acting for it. The plug-in's side must be zero in every call, the
// first one included. The host's side must be zero from the second call on:
// in its first call JUCE's VST3 host grows its own vectors of channel pointers
// (HostBufferMapper, compiled into this test, not into the plug-in), and that
// once is all it ever allocates. So from the second call on, everything
// allocated on the thread counts against the plug-in whoever made it, and
// nothing can hide behind the attribution: not what libstdc++ or libc allocate
// on the plug-in's behalf (std::string's out-of-line members live in
// libstdc++.so), nor what host code allocates when the plug-in calls back
// into it. The callers are resolved with dladdr afterwards, to say where a
// failure comes from.
//
// Both operator new and the C allocator are replaced, the latter on top of
// glibc's __libc_* entry points, so that plain C code and libc functions
// inside the plug-in count as well. The executable's definitions interpose
// over libc's for every object, the dlopen()ed plug-ins included; the first
// tests prove that, or a zero below would prove nothing. A binary of its own,
// because the replacement touches everything linked with it.

#include "HostTestSupport.h"
#include "Lv2DirectHost.h"
#include "Vst3DirectHost.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <sstream>
#include <thread>

extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void* __libc_valloc (std::size_t);
    void* __libc_pvalloc (std::size_t);
    void __libc_free (void*);
}

namespace
{
    // Constant-initialised, so reading it needs no allocation, even from
    // inside the allocator on a thread's first call.
    thread_local bool countingThisThread = false;

    // The executable's mapped range, where JUCE's hosting code lies; set
    // before anything is counted.
    std::uintptr_t hostCodeBegin = 0, hostCodeEnd = 0;

    std::atomic<long> hostSide { 0 }, pluginSide { 0 };

    // The first callers of a counted run, kept without allocating and
    // resolved afterwards.
    constexpr int maxRecordedCallers = 32;
    std::atomic<int> numRecordedCallers { 0 };
    std::array<std::atomic<void*>, maxRecordedCallers> recordedCallers {};

    inline void Note (void* caller) noexcept
    {
        if (! countingThisThread)
            return;

        const auto address = (std::uintptr_t) caller;
        auto& side = address >= hostCodeBegin && address < hostCodeEnd ? hostSide : pluginSide;
        side.fetch_add (1, std::memory_order_relaxed);

        const int index = numRecordedCallers.fetch_add (1, std::memory_order_relaxed);
        if (index < maxRecordedCallers)
            recordedCallers[(size_t) index].store (caller, std::memory_order_relaxed);
    }

    long Total() { return hostSide.load() + pluginSide.load(); }

    struct CountedScope
    {
        CountedScope() noexcept { countingThisThread = true; }
        ~CountedScope() { countingThisThread = false; }
        CountedScope (const CountedScope&) = delete;
        CountedScope& operator= (const CountedScope&) = delete;
    };

    void ResetCount()
    {
        hostSide = 0;
        pluginSide = 0;
        numRecordedCallers = 0;
        for (auto& caller : recordedCallers)
            caller = nullptr;
    }

    void* NewOrThrow (std::size_t size, void* caller)
    {
        Note (caller);
        if (void* memory = __libc_malloc (size == 0 ? 1 : size))
            return memory;
        throw std::bad_alloc();
    }

    void* AlignedNewOrThrow (std::size_t size, std::align_val_t alignment, void* caller)
    {
        Note (caller);
        const auto align = std::max ((std::size_t) alignment, sizeof (void*));
        if (void* memory = __libc_memalign (align, size == 0 ? 1 : size))
            return memory;
        throw std::bad_alloc();
    }

    void* NewOrNull (std::size_t size, void* caller) noexcept
    {
        Note (caller);
        return __libc_malloc (size == 0 ? 1 : size);
    }

    void* AlignedNewOrNull (std::size_t size, std::align_val_t alignment, void* caller) noexcept
    {
        Note (caller);
        return __libc_memalign (std::max ((std::size_t) alignment, sizeof (void*)), size == 0 ? 1 : size);
    }
}

// The C allocator. free() stays glibc's: every block still comes from its heap.
extern "C"
{
    void* malloc (std::size_t size) noexcept { Note (__builtin_return_address (0)); return __libc_malloc (size); }
    void* calloc (std::size_t count, std::size_t size) noexcept { Note (__builtin_return_address (0)); return __libc_calloc (count, size); }
    void* realloc (void* memory, std::size_t size) noexcept { Note (__builtin_return_address (0)); return __libc_realloc (memory, size); }
    void* memalign (std::size_t alignment, std::size_t size) noexcept { Note (__builtin_return_address (0)); return __libc_memalign (alignment, size); }
    void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept { Note (__builtin_return_address (0)); return __libc_memalign (alignment, size); }
    void* valloc (std::size_t size) noexcept { Note (__builtin_return_address (0)); return __libc_valloc (size); }
    void* pvalloc (std::size_t size) noexcept { Note (__builtin_return_address (0)); return __libc_pvalloc (size); }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size) noexcept
    {
        Note (__builtin_return_address (0));
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        void* memory = __libc_memalign (alignment, size);
        if (memory == nullptr)
            return ENOMEM;
        *result = memory;
        return 0;
    }
}

void* operator new (std::size_t size) { return NewOrThrow (size, __builtin_return_address (0)); }
void* operator new[] (std::size_t size) { return NewOrThrow (size, __builtin_return_address (0)); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return NewOrNull (size, __builtin_return_address (0)); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return NewOrNull (size, __builtin_return_address (0)); }
void* operator new (std::size_t size, std::align_val_t a) { return AlignedNewOrThrow (size, a, __builtin_return_address (0)); }
void* operator new[] (std::size_t size, std::align_val_t a) { return AlignedNewOrThrow (size, a, __builtin_return_address (0)); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return AlignedNewOrNull (size, a, __builtin_return_address (0)); }
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return AlignedNewOrNull (size, a, __builtin_return_address (0)); }
void operator delete (void* p) noexcept { __libc_free (p); }
void operator delete[] (void* p) noexcept { __libc_free (p); }
void operator delete (void* p, std::size_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::size_t) noexcept { __libc_free (p); }
void operator delete (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { __libc_free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { __libc_free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { __libc_free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { __libc_free (p); }

namespace
{
    using namespace HostTest;

    /** The binary a format loads: inside the VST3 bundle, or the LV2 bundle. */
    juce::File BundleOf (const juce::String& format)
    {
        return juce::File (format == "VST3" ? Vst3Path() : Lv2Bundle());
    }

    struct Caller
    {
        juce::String object, symbol;
        std::uintptr_t offset = 0;
        bool hostCode = false;
    };

    Caller Resolve (void* address)
    {
        const auto value = (std::uintptr_t) address;
        const bool hostCode = value >= hostCodeBegin && value < hostCodeEnd;
        Dl_info info {};
        if (address == nullptr || dladdr (address, &info) == 0 || info.dli_fname == nullptr)
            return { "?", {}, value, hostCode };
        return { info.dli_fname, info.dli_sname != nullptr ? info.dli_sname : "",
                 value - (std::uintptr_t) info.dli_fbase, hostCode };
    }

    std::vector<Caller> RecordedCallers()
    {
        std::vector<Caller> callers;
        const int count = std::min (numRecordedCallers.load(), maxRecordedCallers);
        for (int i = 0; i < count; ++i)
            callers.push_back (Resolve (recordedCallers[(size_t) i].load()));
        return callers;
    }

    /** Where the counted allocations came from, one line per distinct caller
        with how often it was recorded: object, offset (for addr2line) and the
        symbol where it is exported. */
    std::string DescribeCallers()
    {
        std::vector<std::pair<Caller, int>> distinct;
        for (const auto& caller : RecordedCallers())
        {
            auto same = std::find_if (distinct.begin(), distinct.end(), [&] (const auto& seen)
                                      { return seen.first.object == caller.object && seen.first.offset == caller.offset; });
            if (same != distinct.end())
                ++same->second;
            else
                distinct.push_back ({ caller, 1 });
        }

        std::ostringstream text;
        for (const auto& [caller, times] : distinct)
            text << "\n    " << times << " x " << (caller.hostCode ? "[host] " : "") << caller.object << " +0x" << std::hex << caller.offset << std::dec
                 << (caller.symbol.isNotEmpty() ? " (" + caller.symbol + ")" : juce::String());
        if (numRecordedCallers.load() > maxRecordedCallers)
            text << "\n    (only the first " << maxRecordedCallers << " are recorded)";
        return text.str();
    }

    bool AnyCallerInside (const juce::File& bundle)
    {
        for (const auto& caller : RecordedCallers())
            if (juce::File (caller.object) == bundle || juce::File (caller.object).isAChildOf (bundle))
                return true;
        return false;
    }

    // Sinks that keep the compiler from pairing away an allocation with its release.
    void* volatile keep = nullptr;
    using MallocFunction = void* (*) (std::size_t);
    using CallocFunction = void* (*) (std::size_t, std::size_t);
    using ReallocFunction = void* (*) (void*, std::size_t);
    using AlignedAllocFunction = void* (*) (std::size_t, std::size_t);
    using PosixMemalignFunction = int (*) (void**, std::size_t, std::size_t);
    using StrdupFunction = char* (*) (const char*);
    volatile MallocFunction mallocThroughPointer = &malloc;
    volatile CallocFunction callocThroughPointer = &calloc;
    volatile ReallocFunction reallocThroughPointer = &realloc;
    volatile AlignedAllocFunction alignedAllocThroughPointer = &aligned_alloc;
    volatile PosixMemalignFunction posixMemalignThroughPointer = &posix_memalign;
    volatile StrdupFunction strdupThroughPointer = &strdup;
}

TEST (HostAllocationCounter, SeesEveryWayOfAllocatingAndWhoseItIs)
{
    // Each allocates exactly once, called from this executable (the host's
    // side) or from inside libc (anywhere else, as C code in a plug-in).
    struct Case { const char* what; bool fromHostCode; std::function<void()> allocateAndRelease; };
    const Case cases[] = {
        { "new", true, [] { keep = new int (1); delete (int*) keep; } },
        { "new[]", true, [] { keep = new int[100]; delete[] (int*) keep; } },
        { "nothrow new", true, [] { keep = new (std::nothrow) int (1); delete (int*) keep; } },
        { "aligned new", true, [] { struct alignas (64) Wide { char bytes[64]; }; keep = new Wide; delete (Wide*) keep; } },
        { "std::vector", true, [] { std::vector<int> v (100); keep = v.data(); } },
        { "malloc", true, [] { keep = mallocThroughPointer (100); std::free (keep); } },
        { "calloc", true, [] { keep = callocThroughPointer (10, 10); std::free (keep); } },
        { "realloc", true, [] { keep = reallocThroughPointer (nullptr, 100); std::free (keep); } },
        { "aligned_alloc", true, [] { keep = alignedAllocThroughPointer (64, 128); std::free (keep); } },
        { "posix_memalign", true, [] { void* p = nullptr; posixMemalignThroughPointer (&p, 64, 128); keep = p; std::free (p); } },
        { "strdup", false, [] { keep = strdupThroughPointer ("allocated inside libc"); std::free (keep); } },
    };

    for (const auto& c : cases)
    {
        ResetCount();
        {
            CountedScope counting;
            c.allocateAndRelease();
        }
        // Exactly one: neither missed nor counted twice (operator new and the
        // malloc beneath it, say).
        EXPECT_EQ (Total(), 1) << c.what;
        EXPECT_EQ (hostSide.load(), c.fromHostCode ? 1 : 0) << c.what;
    }

    // Only the flagged thread counts: another thread allocating meanwhile does not.
    std::atomic<int> stage { 0 };
    std::thread other ([&]
    {
        while (stage.load() != 1) std::this_thread::yield();
        keep = new int (2);
        delete (int*) keep;
        stage = 2;
        while (stage.load() != 3) std::this_thread::yield();
        CountedScope counting;
        keep = new int (3);
        delete (int*) keep;
    });

    ResetCount();
    {
        CountedScope counting;
        stage = 1;
        while (stage.load() != 2) std::this_thread::yield();
    }
    EXPECT_EQ (Total(), 0) << "counted another thread's allocation";

    stage = 3;
    other.join();
    EXPECT_EQ (Total(), 1) << "the other thread's own counted allocation";
}

class HostAllocation : public testing::TestWithParam<const char*> {};

TEST_P (HostAllocation, CounterReachesIntoThePluginBinary)
{
    // Saving state allocates inside the plug-in (the settings document); the
    // count must see it, attributed to the binary in the bundle, or the
    // replacement does not interpose over the dlopen()ed plug-in.
    auto instance = GetFormats().Load (GetParam(), 48000.0, 512);
    ASSERT_NE (instance, nullptr);
    Configure (*instance, 2, 48000.0, 512, 0.7f, 0.4f, 0.0f);

    juce::MemoryBlock state;
    ResetCount();
    {
        CountedScope counting;
        instance->getStateInformation (state);
    }

    EXPECT_GT (state.getSize(), 0u);
    EXPECT_GT (pluginSide.load(), 0);
    EXPECT_TRUE (AnyCallerInside (BundleOf (GetParam())))
        << "no counted allocation came from " << BundleOf (GetParam()).getFullPathName() << ":" << DescribeCallers();
}

TEST_P (HostAllocation, WholeProcessCallsNeverAllocate)
{
    const juce::String format (GetParam());

    // The LV2 build offers stereo only.
    std::vector<int> channelCounts { 2 };
    if (format == "VST3")
        channelCounts.insert (channelCounts.begin(), 1);

    struct Case { double rate; int maxBlock; };
    const Case cases[] = { { 44100.0, 32 }, { 48000.0, 512 }, { 96000.0, 4096 } };

    for (int numChannels : channelCounts)
        for (const auto& c : cases)
        {
            auto instance = GetFormats().Load (format, c.rate, c.maxBlock);
            ASSERT_NE (instance, nullptr);
            Configure (*instance, numChannels, c.rate, c.maxBlock, 0.5f, 0.392f, 0.0f);
            ASSERT_EQ (instance->getTotalNumInputChannels(), numChannels);

            auto* amount = FindParameter (*instance, "Tilt Amount");
            auto* center = FindParameter (*instance, "Center Frequency");
            auto* algorithm = FindParameter (*instance, "Algorithm");
            ASSERT_TRUE (amount != nullptr && center != nullptr && algorithm != nullptr);

            // Counted from the very first call: no lazy set-up on the audio thread either.
            juce::AudioBuffer<float> buffer (numChannels, c.maxBlock);
            juce::MidiBuffer midi;

            // Parameter writes from another thread while calls run, as a host
            // automating from its own thread or an editor would.
            std::atomic<bool> running { true };
            std::thread automation ([&]
            {
                juce::Random random (11);
                while (running.load())
                {
                    amount->setValueNotifyingHost (random.nextFloat());
                    center->setValueNotifyingHost (random.nextFloat());
                    std::this_thread::yield();
                }
            });

            // Lengths from one sample to the prepared maximum: the edges, then random.
            const int edges[] = { 1, c.maxBlock, c.maxBlock - 1, c.maxBlock / 2, 2, 3 };
            juce::Random random (5);
            constexpr int numCalls = 600;
            ResetCount();
            long hostSideInFirstCall = 0;

            for (int call = 0; call < numCalls; ++call)
            {
                const int length = call < (int) std::size (edges) ? std::max (1, edges[call])
                                                                  : 1 + random.nextInt (c.maxBlock);
                buffer.setSize (numChannels, length, false, false, true);
                for (int channel = 0; channel < numChannels; ++channel)
                    for (int i = 0; i < length; ++i)
                        buffer.setSample (channel, i, 0.2f * random.nextFloat() - 0.1f);

                // Changes made between calls reach the plug-in inside the next
                // call (the VST3's input parameter changes, the LV2's control
                // ports), where the wrapper applies them: automation handled
                // within the process call. The algorithm alternates in runs of
                // 50 calls, so both paths and their switches are covered.
                algorithm->setValueNotifyingHost (call % 100 < 50 ? 0.0f : 0.25f);
                if (call % 5 == 0)
                {
                    amount->setValueNotifyingHost (random.nextFloat());
                    center->setValueNotifyingHost (random.nextFloat());
                }

                // Now and then a bypassed call, which the wrappers route through
                // their bypass parameter.
                const bool bypassed = call % 40 == 39;

                {
                    CountedScope counting;
                    if (bypassed)
                        instance->processBlockBypassed (buffer, midi);
                    else
                        instance->processBlock (buffer, midi);
                }

                if (call == 0)
                    hostSideInFirstCall = hostSide.load();
            }

            running = false;
            automation.join();

            const auto context = format + ", " + juce::String (numChannels) + " channel(s), " + juce::String (c.rate)
                               + " Hz, blocks up to " + juce::String (c.maxBlock) + ", " + juce::String (numCalls) + " calls";
            EXPECT_EQ (pluginSide.load(), 0) << context << ": allocations in the plug-in's side of the calls; callers:"
                                             << DescribeCallers();
            EXPECT_EQ (hostSide.load() - hostSideInFirstCall, 0)
                << context << ": allocations from host code after the first call; callers:" << DescribeCallers();
        }
}

INSTANTIATE_TEST_SUITE_P (Formats, HostAllocation, testing::Values ("VST3", "LV2"));

TEST (HostAllocationVst3, AutomationPointsInsideBlocksNeverAllocate)
{
    // Points with sample offsets make the VST3 process a block in pieces, one
    // starting at each point: up to 40 points a call over all three
    // parameters, in blocks of every length, the pieces of a block alternating
    // between the arrangements. JUCE's hosting sends offset 0 only, so these
    // come straight through IAudioProcessor::process (Vst3DirectHost.h).
    auto* factory = Vst3Direct::OpenFactory (Vst3Path().toStdString());
    ASSERT_NE (factory, nullptr);

    for (int maxBlock : { 32, 1024 })
    {
        Vst3Direct::Instance instance (*factory, 48000.0, maxBlock);
        ASSERT_TRUE (instance.IsReady());
        const Steinberg::Vst::ParamID ids[] = { instance.ParameterId ("Tilt Amount"), instance.ParameterId ("Center Frequency"),
                                                instance.ParameterId ("Algorithm") };
        for (auto id : ids)
            ASSERT_NE (id, Steinberg::Vst::kNoParamId);

        std::vector<float> left ((size_t) maxBlock), right ((size_t) maxBlock);
        Vst3Direct::ParameterChanges changes;
        juce::Random random (19);
        constexpr int numCalls = 400;
        ResetCount();

        for (int call = 0; call < numCalls; ++call)
        {
            const int length = 1 + random.nextInt (maxBlock);
            for (int i = 0; i < length; ++i)
            {
                left[(size_t) i] = 0.2f * random.nextFloat() - 0.1f;
                right[(size_t) i] = 0.2f * random.nextFloat() - 0.1f;
            }

            // Each queue's offsets rise, as a host sends them; a few lie at
            // or past the block's end.
            changes.Clear();
            for (int p = 0; p < 3; ++p)
            {
                int offset = random.nextInt (4);
                for (int point = 0; point < 1 + random.nextInt (12) && offset <= length; ++point, offset += 1 + random.nextInt (std::max (1, length / 8)))
                    changes.Add (ids[p], offset, p == 2 ? (point % 2 == 0 ? 0.25 : 0.0) : random.nextDouble());
            }

            CountedScope counting;
            instance.Process (left.data(), right.data(), length, &changes);
        }

        EXPECT_EQ (Total(), 0) << "blocks up to " << maxBlock << ", " << numCalls
                               << " calls with points inside them; callers:" << DescribeCallers();
    }
}

TEST (HostAllocationLv2, ParameterEventsNeverAllocate)
{
    // patch:Set events as two kinds of host stamp them, each run's events in
    // time order as a sequence must be. Inside an unsplit run, which makes the
    // LV2 process it in pieces, one starting at each event: up to 36 events a
    // run over all three parameters, runs of every length, a few events at or
    // past the run's end. And as Ardour, whose runs are the pieces of a cycle
    // split at its automation points, of any length down to one frame, the
    // changes a piece starts with stamped with its last frame, which the LV2
    // applies before the run. JUCE's hosting stamps every event with frame 0,
    // so these come straight through run() (Lv2DirectHost.h).
    using Events = std::array<Lv2Direct::Instance::Event, 36>;
    using Parameters = std::array<LV2_URID, 3>;
    const auto randomEvent = [] (juce::Random& random, int frame, const Parameters& parameters) -> Lv2Direct::Instance::Event
    {
        const int p = random.nextInt (3);
        return { frame, parameters[(size_t) p], p == 2 ? (random.nextBool() ? 0.25f : 0.0f) : random.nextFloat() };
    };

    struct Pattern { const char* name; std::function<int (juce::Random&, int length, const Parameters&, Events&)> write; };
    const Pattern patterns[] = {
        { "events inside runs", [&] (juce::Random& random, int length, const Parameters& parameters, Events& events)
          {
              int numEvents = 0;
              for (int frame = random.nextInt (4); frame <= length && numEvents < (int) events.size(); frame += 1 + random.nextInt (std::max (1, length / 8)))
                  events[(size_t) numEvents++] = randomEvent (random, frame, parameters);
              return numEvents;
          } },
        { "Ardour's pieces", [&] (juce::Random& random, int length, const Parameters& parameters, Events& events)
          {
              // Most pieces start at a change, of one parameter or several at once.
              const int numEvents = random.nextInt (4);
              for (int i = 0; i < numEvents; ++i)
                  events[(size_t) i] = randomEvent (random, length - 1, parameters);
              return numEvents;
          } },
    };

    for (const auto& pattern : patterns)
        for (int maxBlock : { 32, 1024 })
        {
            Lv2Direct::Instance instance (Lv2Bundle().toStdString(), VANTOREL_LV2_URI, 48000.0, maxBlock);
            ASSERT_TRUE (instance.IsReady());
            const Parameters parameters { instance.Parameter (VANTOREL_LV2_URI ":amount"), instance.Parameter (VANTOREL_LV2_URI ":center"),
                                          instance.Parameter (VANTOREL_LV2_URI ":algo") };

            std::vector<float> left ((size_t) maxBlock), right ((size_t) maxBlock);
            Events events {};
            juce::Random random (19);
            constexpr int numRuns = 400;
            ResetCount();

            for (int run = 0; run < numRuns; ++run)
            {
                // One-frame runs among the first, then any length.
                const int length = run % 50 < 3 ? 1 : 1 + random.nextInt (maxBlock);
                for (int i = 0; i < length; ++i)
                {
                    left[(size_t) i] = 0.2f * random.nextFloat() - 0.1f;
                    right[(size_t) i] = 0.2f * random.nextFloat() - 0.1f;
                }

                const int numEvents = pattern.write (random, length, parameters, events);

                CountedScope counting;
                instance.Run (left.data(), right.data(), length, events.data(), numEvents);
            }

            EXPECT_EQ (Total(), 0) << pattern.name << ", runs up to " << maxBlock << ", " << numRuns << " runs; callers:" << DescribeCallers();
        }
}

int main (int argc, char** argv)
{
    // This executable's own mapped range: where the host's side of a call runs.
    dl_iterate_phdr ([] (dl_phdr_info* info, std::size_t, void*)
    {
        for (int i = 0; i < info->dlpi_phnum; ++i)
        {
            if (info->dlpi_phdr[i].p_type != PT_LOAD)
                continue;
            const auto begin = (std::uintptr_t) (info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
            const auto end = begin + (std::uintptr_t) info->dlpi_phdr[i].p_memsz;
            hostCodeBegin = hostCodeBegin == 0 ? begin : std::min (hostCodeBegin, begin);
            hostCodeEnd = std::max (hostCodeEnd, end);
        }
        return 1; // the executable comes first; nothing after it is the host's
    }, nullptr);

    // Plug-in hosting needs the framework's message manager.
    juce::ScopedJuceInitialiser_GUI framework;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
