#pragma once

#include "offline/Console.h"
#include "offline/RenderSettings.h"
#include "files/AudioReader.h"
#include "plugin/PluginProcessor.h"

/** What a render writes, once its settings are settled: the settings
    document (--save-state), then OUT, from IN through the processor in
    host-sized blocks, each appearing only when complete. */
namespace RenderOutput
{
    /** Returns the process exit code; where it is not 0 or
        ExitStatus::inputEndsEarly, `error` says why, for the caller to tell
        (an interruption shows in OutputFile::Interrupted()).
        Notes, warnings and the loudness report go to `console` as they
        come. `reader` stands at IN's start. */
    int WriteOutputs (const RenderSettings& options, AudioFile::Reader& reader, VantorelTiltAudioProcessor& processor,
                      const Console& console, juce::String& error);

}
