#pragma once

#include "analysis/TonalBalance.h"
#include "plugin/PluginProcessor.h"

#include <optional>

/** Chooses the tilt that brings one recording's balance closest to another's.

    The shape is matched: the input's band levels after the tilt against the
    reference's, by least squares over the third-octave bands with the overall
    level difference removed, each band weighted by how much of the two
    signals it holds (its share of the input's power and of the reference's,
    averaged). The tilt of a candidate is the designed magnitude response of
    the real filters at the input's rate, averaged over each band's bins as
    the input's spectrum weights them.

    Center Frequency shapes nothing: it sets the output gain, which moves
    where the tilt crosses 0 dB. It is chosen so that the tilt leaves the
    input's overall power where it was (the pivot falls where the music's
    energy sits), and clipped to its range when that cannot be reached. */
namespace TiltMatch
{
    struct Choice
    {
        TiltAlgorithm algorithm = TiltAlgorithm::Classic;
        float amount = 0.5f;                // normalised, as the parameters hold them
        float center = 0.392f;
        bool centerClipped = false;         // the level-keeping centre lay outside the range
        double levelChangeDb = 0.0;         // the tilt's change of the input's power at that centre
        double errorBeforeDb = 0.0;         // weighted RMS of the band differences, level removed
        double errorAfterDb = 0.0;
    };

    /** `processor` must be prepared at the input's rate; its parameters are
        left at the choice. A given algorithm or centre is kept, not chosen. */
    Choice Choose (VantorelTiltAudioProcessor& processor, const TonalBalance::Result& input,
                   const TonalBalance::Result& reference, std::optional<TiltAlgorithm> algorithm,
                   std::optional<float> center);
}
