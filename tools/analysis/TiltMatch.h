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
    it holds. Those bands must carry a slope by TonalBalance's rule (enough
    of them, far enough apart); when they do not, nothing is matched.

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

    using BandMask = TonalBalance::BandMask;

    /** The bands from 50 Hz up that both recordings really hold. */
    BandMask BandsHeldByBoth (const TonalBalance::Result& input, const TonalBalance::Result& reference);

    /** Two recordings' slopes as lines through the same bands, those both
        hold: slopes fitted over different bands differ by what one file
        lacks (a dark mix at 48 kHz and resampled to 8 kHz read 1.94 dB/octave
        apart over their own bands, 0.04 over the common ones). When the
        common bands carry no slope (span), neither slope says anything. */
    struct Comparison
    {
        BandMask bands {};
        TonalBalance::Span span;
        double inputSlope = 0.0;        // dB/octave
        double referenceSlope = 0.0;
    };
    Comparison Compare (const TonalBalance::Result& input, const TonalBalance::Result& reference);

    struct Choice
    {
        TiltAlgorithm algorithm = TiltAlgorithm::Classic;
        float amount = TiltLaw::flatAmount;     // normalised, as the parameters hold them
        float center = TiltLaw::defaultCenter;
        bool centerClipped = false;         // the level-keeping centre lay outside the range
        double levelChangeDb = 0.0;         // the tilt's change of the input's power at that centre

        Comparison compared;                // the bands the match ran over; no slope there: nothing to match

        double errorBeforeDb = 0.0;         // RMS of the band differences in dB, level removed
        double errorAfterDb = 0.0;

        // The slope of the input's band levels through the chosen tilt, over
        // the compared bands, dB/octave.
        double outputSlope = 0.0;

        bool atLimit = false;               // the reference's slope needs more than the amount's range
        bool keptFlat = false;              // no tilt lowered the error clearly, so none is applied
    };

    /** `processor` must be prepared at the input's rate; its parameters are
        left at the choice. A given algorithm or centre is kept, not chosen. */
    Choice Choose (VantorelTiltAudioProcessor& processor, const TonalBalance::Result& input,
                   const TonalBalance::Result& reference, std::optional<TiltAlgorithm> algorithm,
                   std::optional<float> center);
}
