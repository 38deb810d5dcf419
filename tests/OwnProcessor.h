#pragma once

// Our own processor beside the hosted plug-ins: loaded from the reference
// module (reference/), which is built from the product's library the way the
// plug-ins are, and reached, like them, through a module boundary.

#include "reference/VantorelReference.h"

#include <juce_core/juce_core.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace HostTest
{

class OwnProcessor
{
public:
    OwnProcessor (int numChannels, double rate, int blockSize, float amount, float center, float algo)
        : reference (Module::Get().create (numChannels, rate, blockSize, amount, center, algo))
    {
    }

    ~OwnProcessor() { Module::Get().destroy (reference); }

    OwnProcessor (const OwnProcessor&) = delete;
    OwnProcessor& operator= (const OwnProcessor&) = delete;

    void Render (std::vector<std::vector<float>>& channels, int blockSize)
    {
        std::vector<float*> pointers;
        for (auto& channel : channels)
            pointers.push_back (channel.data());
        Module::Get().render (reference, pointers.data(), (int) pointers.size(), (int) channels[0].size(), blockSize);
    }

    /** A host's write of parameter `index` (0 amount, 1 center, 2 algo),
        taken in at the start of the next block rendered. */
    void SetParameter (int index, float value) { Module::Get().setParameter (reference, index, value); }

    double DesignedDb (double frequency) { return Module::Get().designedDb (reference, frequency); }

    juce::String ParameterText (int index, float value)
    {
        char text[256];
        const int length = Module::Get().parameterText (reference, index, value, text, (int) sizeof (text));
        return length < 0 ? juce::String() : juce::String::fromUTF8 (text);
    }

private:
    struct Module
    {
        decltype (&vantorel_reference_create) create = nullptr;
        decltype (&vantorel_reference_destroy) destroy = nullptr;
        decltype (&vantorel_reference_set_parameter) setParameter = nullptr;
        decltype (&vantorel_reference_render) render = nullptr;
        decltype (&vantorel_reference_designed_db) designedDb = nullptr;
        decltype (&vantorel_reference_parameter_text) parameterText = nullptr;

        static Module& Get()
        {
            static Module module;
            return module;
        }

    private:
        Module()
        {
            // Loaded once and kept: its framework copy runs to the end of the program.
            void* handle = dlopen (VANTOREL_REFERENCE_PATH, RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr)
            {
                std::fprintf (stderr, "cannot load the reference module: %s\n", dlerror());
                std::abort();
            }
            Find (handle, create, "vantorel_reference_create");
            Find (handle, destroy, "vantorel_reference_destroy");
            Find (handle, setParameter, "vantorel_reference_set_parameter");
            Find (handle, render, "vantorel_reference_render");
            Find (handle, designedDb, "vantorel_reference_designed_db");
            Find (handle, parameterText, "vantorel_reference_parameter_text");
        }

        template <typename Function>
        static void Find (void* handle, Function& function, const char* name)
        {
            function = reinterpret_cast<Function> (dlsym (handle, name));
            if (function == nullptr)
            {
                std::fprintf (stderr, "the reference module lacks %s\n", name);
                std::abort();
            }
        }
    };

    VantorelReference* reference;
};

} // namespace HostTest
