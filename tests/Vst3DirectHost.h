#pragma once

// A VST3 host reduced to what a DAW's audio engine does with a plug-in, talking
// to the built binary through the SDK's interfaces alone: the module opened
// with dlopen, the component and its controller made by the factory and
// connected, IAudioProcessor::process called on buffers and parameter queues
// of our own. JUCE's hosting sends each parameter change as one point at
// offset 0; hosts in the field send points with sample offsets into the block,
// and this is how those reach the plug-in here. Nothing of JUCE in it, so the
// benchmarks use it too.

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace Vst3Direct
{
    namespace Vst = Steinberg::Vst;
    using Steinberg::int32;

    inline bool SameIid (const Steinberg::TUID a, const Steinberg::TUID b) { return std::memcmp (a, b, sizeof (Steinberg::TUID)) == 0; }

    /** One parameter's points for one block, in the host's own storage: never
        allocates, as a host's queue on the audio thread must not. */
    class ParameterQueue : public Vst::IParamValueQueue
    {
    public:
        struct Point { int32 offset; double value; };

        void Reset (Vst::ParamID id) { parameterId = id; numPoints = 0; }

        void Add (int32 offset, double value)
        {
            if (numPoints < (int32) points.size())
                points[(size_t) numPoints++] = { offset, value };
        }

        Vst::ParamID PLUGIN_API getParameterId() override { return parameterId; }
        int32 PLUGIN_API getPointCount() override { return numPoints; }

        Steinberg::tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value) override
        {
            if (index < 0 || index >= numPoints)
                return Steinberg::kResultFalse;
            sampleOffset = points[(size_t) index].offset;
            value = points[(size_t) index].value;
            return Steinberg::kResultTrue;
        }

        Steinberg::tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return Steinberg::kResultFalse; }

        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID requested, void** object) override
        {
            if (SameIid (requested, Steinberg::FUnknown_iid) || SameIid (requested, Vst::IParamValueQueue_iid))
            {
                *object = this;
                return Steinberg::kResultOk;
            }
            *object = nullptr;
            return Steinberg::kNoInterface;
        }

        // Owned by the host for the whole run; the plug-in only borrows it in process().
        Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }

    private:
        Vst::ParamID parameterId = 0;
        std::array<Point, 256> points {};
        int32 numPoints = 0;
    };

    /** The queues of one block. */
    class ParameterChanges : public Vst::IParameterChanges
    {
    public:
        void Clear() { numQueues = 0; }

        /** Adds a point to the parameter's queue, opening the queue if this block has none yet. */
        void Add (Vst::ParamID id, int32 offset, double value)
        {
            for (int32 i = 0; i < numQueues; ++i)
                if (queues[(size_t) i].getParameterId() == id)
                    return queues[(size_t) i].Add (offset, value);

            if (numQueues == (int32) queues.size())
                return;
            auto& queue = queues[(size_t) numQueues++];
            queue.Reset (id);
            queue.Add (offset, value);
        }

        bool IsEmpty() const { return numQueues == 0; }

        int32 PLUGIN_API getParameterCount() override { return numQueues; }

        Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
        {
            return index >= 0 && index < numQueues ? &queues[(size_t) index] : nullptr;
        }

        Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }

        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID requested, void** object) override
        {
            if (SameIid (requested, Steinberg::FUnknown_iid) || SameIid (requested, Vst::IParameterChanges_iid))
            {
                *object = this;
                return Steinberg::kResultOk;
            }
            *object = nullptr;
            return Steinberg::kNoInterface;
        }

        Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }

    private:
        std::array<ParameterQueue, 8> queues;
        int32 numQueues = 0;
    };

    /** The plug-in binary inside a VST3 bundle, opened once and kept open for
        the program's lifetime, as hosts keep a module while any instance may live. */
    inline Steinberg::IPluginFactory* OpenFactory (const std::string& bundle)
    {
        const auto name = bundle.substr (bundle.find_last_of ('/') + 1);
        const auto binary = bundle + "/Contents/x86_64-linux/" + name.substr (0, name.rfind (".vst3")) + ".so";

        void* module = dlopen (binary.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr)
        {
            std::fprintf (stderr, "cannot open %s: %s\n", binary.c_str(), dlerror());
            return nullptr;
        }

        using ModuleEntry = bool (*) (void*);
        using GetFactory = Steinberg::IPluginFactory* (PLUGIN_API*) ();
        auto entry = reinterpret_cast<ModuleEntry> (dlsym (module, "ModuleEntry"));
        auto getFactory = reinterpret_cast<GetFactory> (dlsym (module, "GetPluginFactory"));
        if (entry == nullptr || getFactory == nullptr || ! entry (module))
            return nullptr;

        return getFactory();
    }

    /** One instance of the plug-in's effect class, stereo in and out, driven
        as a real-time host drives it. */
    class Instance
    {
    public:
        Instance (Steinberg::IPluginFactory& factory, double rate, int maxBlock) : maxBlockSize (maxBlock)
        {
            Steinberg::PClassInfo info {};
            for (int32 i = 0; i < factory.countClasses(); ++i)
                if (factory.getClassInfo (i, &info) == Steinberg::kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                    break;

            if (factory.createInstance (info.cid, Vst::IComponent_iid, (void**) &component) != Steinberg::kResultOk || component == nullptr)
                return;
            component->initialize (nullptr);
            component->queryInterface (Vst::IAudioProcessor_iid, (void**) &processor);

            // The controller knows the parameters' IDs and names; connected
            // to the component, it lists the component's own parameters.
            Steinberg::TUID controllerId {};
            component->getControllerClassId (controllerId);
            factory.createInstance (controllerId, Vst::IEditController_iid, (void**) &controller);
            if (controller != nullptr)
            {
                controller->initialize (nullptr);
                component->queryInterface (Vst::IConnectionPoint_iid, (void**) &componentConnection);
                controller->queryInterface (Vst::IConnectionPoint_iid, (void**) &controllerConnection);
                if (componentConnection != nullptr && controllerConnection != nullptr)
                {
                    componentConnection->connect (controllerConnection);
                    controllerConnection->connect (componentConnection);
                }
            }

            if (processor == nullptr)
                return;

            Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
            processor->setBusArrangements (&stereo, 1, &stereo, 1);
            component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
            component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);

            Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxBlock, rate };
            processor->setupProcessing (setup);
            component->setActive (true);
            processor->setProcessing (true);
            ready = true;
        }

        ~Instance()
        {
            if (ready)
            {
                processor->setProcessing (false);
                component->setActive (false);
            }
            if (componentConnection != nullptr && controllerConnection != nullptr)
            {
                componentConnection->disconnect (controllerConnection);
                controllerConnection->disconnect (componentConnection);
            }
            for (Steinberg::FUnknown* object : { (Steinberg::FUnknown*) componentConnection, (Steinberg::FUnknown*) controllerConnection,
                                                 (Steinberg::FUnknown*) processor })
                if (object != nullptr)
                    object->release();
            if (controller != nullptr)
            {
                controller->terminate();
                controller->release();
            }
            if (component != nullptr)
            {
                component->terminate();
                component->release();
            }
        }

        Instance (const Instance&) = delete;
        Instance& operator= (const Instance&) = delete;

        bool IsReady() const { return ready; }

        /** The ID the plug-in gives the parameter with this title, or kNoParamId. */
        Vst::ParamID ParameterId (const char* title) const
        {
            if (controller == nullptr)
                return Vst::kNoParamId;

            for (int32 i = 0; i < controller->getParameterCount(); ++i)
            {
                Vst::ParameterInfo info {};
                if (controller->getParameterInfo (i, info) != Steinberg::kResultOk)
                    continue;

                std::string ascii;
                for (auto c : info.title)
                {
                    if (c == 0)
                        break;
                    ascii += (char) c;
                }
                if (ascii == title)
                    return info.id;
            }
            return Vst::kNoParamId;
        }

        /** One process call over `numSamples` samples of the two channels, in
            place, with these parameter changes (or none). */
        Steinberg::tresult Process (float* left, float* right, int numSamples, Vst::IParameterChanges* changes)
        {
            float* channels[] = { left, right };
            Vst::AudioBusBuffers input {}, output {};
            input.numChannels = output.numChannels = 2;
            input.channelBuffers32 = output.channelBuffers32 = channels;

            Vst::ProcessData data {};
            data.processMode = Vst::kRealtime;
            data.symbolicSampleSize = Vst::kSample32;
            data.numSamples = numSamples;
            data.numInputs = data.numOutputs = 1;
            data.inputs = &input;
            data.outputs = &output;
            data.inputParameterChanges = changes;
            return processor->process (data);
        }

        /** Processes `channels` in place in blocks of `blockSize`; `changesFor`
            fills the parameter changes of the block that starts at a sample. */
        template <typename ChangesFor>
        void Render (std::vector<std::vector<float>>& channels, int blockSize, ChangesFor&& changesFor)
        {
            ParameterChanges changes;
            const int numSamples = (int) channels[0].size();

            for (int start = 0; start < numSamples; start += blockSize)
            {
                const int length = std::min (blockSize, numSamples - start);
                changes.Clear();
                changesFor (changes, start, length);
                Process (channels[0].data() + start, channels[1].data() + start, length, changes.IsEmpty() ? nullptr : &changes);
            }
        }

        const int maxBlockSize;

    private:
        Vst::IComponent* component = nullptr;
        Vst::IAudioProcessor* processor = nullptr;
        Vst::IEditController* controller = nullptr;
        Vst::IConnectionPoint* componentConnection = nullptr;
        Vst::IConnectionPoint* controllerConnection = nullptr;
        bool ready = false;
    };
}
