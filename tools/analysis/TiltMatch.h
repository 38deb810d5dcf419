#pragma once

#include "analysis/TonalBalance.h"
#include "plugin/PluginProcessor.h"

#include <array>
#include <optional>

/** Chooses the tilt that brings one recording's balance closest to another's.

    The comparison runs over the third-octave bands from 50 Hz up that both
    recordings really hold, those both slopes are fitted through: resolved,
    below the band limit and above the noise floor, so a band one of them
    lacks, such as the top octaves of audio made at a low rate, cannot pull
    the tilt. Every band's difference in dB counts alike:
    a band above 8 kHz weighs as much as one at 200 Hz, however little power
    it holds.

    Tilt Amount is chosen so that the least-squares line through the
    output's band levels has the reference's slope over those bands, which
    is what `analyze` reads; when that needs more than the amount's range,
    the amount stays at its end and the choice says so. The algorithm is
    the one whose shape then leaves the smaller RMS of the band differences
    (level removed); Classic wins ties, and a tilt that does not clearly
    lower that error leaves the input flat. A candidate's tilt is the
    designed magnitude response of the real filters at the input's rate,
    averaged over each band's bins as the input's spectrum weights them.

    Center Frequency shapes nothing: it sets the output gain, which moves
    where the tilt crosses 0 dB. It is chosen so that the tilt leaves the
    input's overall power where it was (the pivot falls where the music's
    energy sits), and clipped to its range when that cannot be reached. */
namespace TiltMatch
{
    /** A lower balance error by less than this is not worth reporting as a gain. */
    inline constexpr double negligibleDb = 0.1;

    using BandMask = std::array<bool, TonalBalance::numBands>;

    /** The bands from 50 Hz up that both recordings really hold. */
    BandMask BandsHeldByBoth (const TonalBalance::Result& input, const TonalBalance::Result& reference);

    struct Choice
    {
        TiltAlgorithm algorithm = TiltAlgorithm::Classic;
        float amount = TiltLaw::flatAmount;     // normalised, as the parameters hold them
        float center = TiltLaw::defaultCenter;
        bool centerClipped = false;         // the level-keeping centre lay outside the range
        double levelChangeDb = 0.0;         // the tilt's change of the input's power at that centre

        BandMask compared {};               // the bands the match ran over
        int bandsCompared = 0;              // fewer than TonalBalance::minimumSlopeBands: nothing to match

        double errorBeforeDb = 0.0;         // RMS of the band differences in dB, level removed
        double errorAfterDb = 0.0;

        // Slopes of the least-squares lines over the compared bands, dB/octave.
        double inputSlope = 0.0;
        double referenceSlope = 0.0;
        double outputSlope = 0.0;           // the input's band levels through the chosen tilt

        bool atLimit = false;               // the reference's slope needs more than the amount's range
        bool keptFlat = false;              // no tilt lowered the error clearly, so none is applied
    };

    /** `processor` must be prepared at the input's rate; its parameters are
        left at the choice. A given algorithm or centre is kept, not chosen. */
    Choice Choose (VantorelTiltAudioProcessor& processor, const TonalBalance::Result& input,
                   const TonalBalance::Result& reference, std::optional<TiltAlgorithm> algorithm,
                   std::optional<float> center);
}
