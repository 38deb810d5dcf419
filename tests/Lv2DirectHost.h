#pragma once

// An LV2 host reduced to what a DAW's engine does with the plug-in: the
// binary opened with dlopen, instantiated with the features it requires
// (urid:map, options with the largest block, bounded block lengths), its ports
// connected, run() called on buffers of our own with an input sequence whose
// patch:Set events carry frame times inside the run. JUCE's LV2 hosting writes
// every parameter change at frame 0; a host may stamp it with any frame of the
// run (Ardour, the last frame of each piece it splits a cycle into), and this
// is how such events reach the plug-in here.

// The LV2 headers' own style (parenthesised declarations in atom/util.h).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>
#pragma GCC diagnostic pop

#include <dlfcn.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace Lv2Direct
{
    /** URIs to numbers, for the plug-in and the host alike. Mapping happens
        when the plug-in is made and when the host names a parameter, never
        while it runs. */
    class UridMap
    {
    public:
        LV2_URID Map (const char* uri)
        {
            for (size_t i = 0; i < uris.size(); ++i)
                if (uris[i] == uri)
                    return (LV2_URID) (i + 1);
            uris.emplace_back (uri);
            return (LV2_URID) uris.size();
        }

        LV2_URID_Map feature { this, [] (LV2_URID_Map_Handle self, const char* uri) { return static_cast<UridMap*> (self)->Map (uri); } };

    private:
        std::vector<std::string> uris;
    };

    /** One instance of the plug-in, stereo in and out, as its bundle's
        dsp.ttl numbers the ports. */
    class Instance
    {
    public:
        // Port indexes from the bundle's dsp.ttl.
        enum Port : uint32_t { inLeft, inRight, outLeft, outRight, eventsIn, eventsOut, latency, freeWheeling, enabled };

        Instance (const std::string& bundle, const char* pluginUri, double rate, int maxBlock) : maxBlockSize (maxBlock)
        {
            // Kept open for the program's lifetime, as hosts keep a module while any instance may live.
            void* module = dlopen ((bundle + "/libVantorelTilt.so").c_str(), RTLD_NOW | RTLD_LOCAL);
            if (module == nullptr)
            {
                std::fprintf (stderr, "cannot open the LV2 binary: %s\n", dlerror());
                return;
            }

            using DescriptorFunction = const LV2_Descriptor* (*) (uint32_t);
            auto descriptorAt = reinterpret_cast<DescriptorFunction> (dlsym (module, "lv2_descriptor"));
            for (uint32_t i = 0; descriptorAt != nullptr && (descriptor = descriptorAt (i)) != nullptr; ++i)
                if (std::strcmp (descriptor->URI, pluginUri) == 0)
                    break;
            if (descriptor == nullptr)
                return;

            lv2_atom_forge_init (&forge, &urids.feature);
            atomChunk = urids.Map (LV2_ATOM__Chunk);
            patchSet = urids.Map (LV2_PATCH__Set);
            patchProperty = urids.Map (LV2_PATCH__property);
            patchValue = urids.Map (LV2_PATCH__value);

            const LV2_Options_Option options[] = {
                { LV2_OPTIONS_INSTANCE, 0, urids.Map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), urids.Map (LV2_ATOM__Int), &maxBlockSize },
                { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
            const LV2_Feature mapFeature { LV2_URID__map, &urids.feature };
            const LV2_Feature optionsFeature { LV2_OPTIONS__options, (void*) options };
            const LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
            const LV2_Feature* features[] = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

            handle = descriptor->instantiate (descriptor, rate, bundle.c_str(), features);
            if (handle == nullptr)
                return;

            descriptor->connect_port (handle, eventsIn, input.data());
            descriptor->connect_port (handle, eventsOut, output.data());
            descriptor->connect_port (handle, latency, &latencyValue);
            descriptor->connect_port (handle, freeWheeling, &freeWheelingValue);
            descriptor->connect_port (handle, enabled, &enabledValue);
            descriptor->activate (handle);
        }

        ~Instance()
        {
            if (handle != nullptr)
            {
                descriptor->deactivate (handle);
                descriptor->cleanup (handle);
            }
        }

        Instance (const Instance&) = delete;
        Instance& operator= (const Instance&) = delete;

        bool IsReady() const { return handle != nullptr; }

        /** The URID of one of the plug-in's parameters, by its URI. */
        LV2_URID Parameter (const std::string& uri) { return urids.Map (uri.c_str()); }

        struct Event { int64_t frame; LV2_URID parameter; float value; };

        /** One run over `numSamples` frames of the two channels, in place,
            with these patch:Set events (in time order) in its input sequence. */
        void Run (float* left, float* right, int numSamples, const Event* events, int numEvents)
        {
            lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (input.data()), sizeof (input));
            LV2_Atom_Forge_Frame sequence;
            lv2_atom_forge_sequence_head (&forge, &sequence, 0);
            for (int i = 0; i < numEvents; ++i)
            {
                lv2_atom_forge_frame_time (&forge, events[i].frame);
                LV2_Atom_Forge_Frame object;
                lv2_atom_forge_object (&forge, &object, 0, patchSet);
                lv2_atom_forge_key (&forge, patchProperty);
                lv2_atom_forge_urid (&forge, events[i].parameter);
                lv2_atom_forge_key (&forge, patchValue);
                lv2_atom_forge_float (&forge, events[i].value);
                lv2_atom_forge_pop (&forge, &object);
            }
            lv2_atom_forge_pop (&forge, &sequence);

            // The output sequence's capacity, as a host offers it before each run.
            auto* out = reinterpret_cast<LV2_Atom*> (output.data());
            out->type = atomChunk;
            out->size = (uint32_t) (sizeof (output) - sizeof (LV2_Atom));

            descriptor->connect_port (handle, inLeft, left);
            descriptor->connect_port (handle, inRight, right);
            descriptor->connect_port (handle, outLeft, left);
            descriptor->connect_port (handle, outRight, right);
            descriptor->run (handle, (uint32_t) numSamples);
        }

    private:
        UridMap urids;
        int32_t maxBlockSize;
        const LV2_Descriptor* descriptor = nullptr;
        LV2_Handle handle = nullptr;
        LV2_URID atomChunk = 0, patchSet = 0, patchProperty = 0, patchValue = 0;
        LV2_Atom_Forge forge {};
        std::array<uint64_t, 2048> input {}, output {};
        float latencyValue = 0.0f, freeWheelingValue = 0.0f, enabledValue = 1.0f;
    };
}
