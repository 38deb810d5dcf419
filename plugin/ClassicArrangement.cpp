#include "ClassicArrangement.h"

#include <algorithm>
#include <cmath>
#include <iterator>

//==============================================================================
// The design: what "amount" (as the tilt t, in dB) and the rate make of the
// five peaking sections and the high-pass. The constants are each of the
// type they enter the arithmetic in: single-precision values stay float and
// are widened only where they meet doubles; the coefficients' bits depend on
// it, and on the order of every operation below.

namespace
{
    /** Sections 0 and 1 sit at this fraction of the design rate, just below
        the Nyquist frequency; the others at fixed frequencies. */
    constexpr float nearNyquist = 0.499f;

    constexpr float equalizerGainFactors[ClassicArrangement::numEqualizers] = { 0.29f, 0.6f, 0.25f, -0.25f, -0.59f };
    constexpr double equalizerBandwidths[ClassicArrangement::numEqualizers] = { (double) 0.0368f, (double) 0.0416f,
                                                                               (double) 5.0f, (double) 5.0f,
                                                                               (double) 4.4f };
    constexpr double fixedEqualizerFrequencies[ClassicArrangement::numEqualizers] = { 0.0, 0.0, 2000.0, 200.0, 14.0 };

    /** The high-pass corner is e^(0.125 × t − 0.2) Hz. */
    constexpr float highPassCornerPerTilt = 0.125f;
    constexpr float highPassCornerOffset = 0.2f;

    /** The double value of the single-precision number just above 2π. */
    constexpr double singlePrecisionTwoPi = 6.283185958862305;
}

void ClassicArrangement::Design (double fs, float t) noexcept
{
    DesignEqualizers (fs, t);
    DesignHighPass (fs, t);
}

void ClassicArrangement::DesignEqualizers (double fs, float t) noexcept
{
    const double nyquist = fs * 0.5;

    for (int i = 0; i < numEqualizers; ++i)
    {
        auto& equalizer = equalizers[i];
        const double frequency = i < 2 ? fs * (double) nearNyquist : fixedEqualizerFrequencies[i];
        const double gain = (double) (equalizerGainFactors[i] * t);

        // A section at or above Nyquist has no meaningful design and is left out.
        if (frequency >= nyquist)
        {
            equalizer.Disable();
            continue;
        }

        equalizer.SetPeaking (fs, frequency, gain, equalizerBandwidths[i]);

        // Close below Nyquist the design degenerates (a pole on the unit circle,
        // or no finite coefficients at all); such a section is left out too.
        if (equalizer.IsEnabled() && ! equalizer.IsStable())
            equalizer.Disable();
    }
}

void ClassicArrangement::DesignHighPass (double fs, float t) noexcept
{
    // The bilinear transform, without prewarping, of s / (s + ωc).
    const float corner = std::exp (highPassCornerPerTilt * t - highPassCornerOffset);
    const double omegaC = (double) corner * singlePrecisionTwoPi;
    const double k = 2.0 * fs;
    const double n = 1.0 / (k + omegaC);
    const double b0 = k * n;
    highPass.SetCoefficients (b0, -b0, (k - omegaC) * n);
}

//==============================================================================
// The glide: from the design in use to the one just made.

ClassicArrangement::Coefficients ClassicArrangement::Coefficients::Of (const OrvaneEqualizer<double> (&equalizers)[numEqualizers],
                                                                      const FirstOrderSection& highPass, double gain) noexcept
{
    // A section left out is the identity: b0 = 1 and nothing else, which
    // filters as it passes, so a glide can start or end there.
    Coefficients c;
    for (int s = 0; s < numEqualizers; ++s)
    {
        const auto& e = equalizers[s];
        c.active[s] = e.IsEnabled();
        for (int k = 0; k < 5; ++k)
            c.values[s * 5 + k] = e.IsEnabled() ? e.GetQuotients()[k] : (k == 0 ? 1.0 : 0.0);
    }
    c.values[highPassAt] = highPass.GetB0();
    c.values[highPassAt + 1] = highPass.GetB1();
    c.values[highPassAt + 2] = highPass.GetFeedback();
    c.values[gainAt] = gain;
    return c;
}

bool ClassicArrangement::Coefficients::operator== (const Coefficients& other) const noexcept
{
    return std::equal (std::begin (active), std::end (active), std::begin (other.active))
        && AllValues ([] (double a, double b) { return a == b; }, *this, other);
}

void ClassicArrangement::CommitDesign (double fs, double gain) noexcept
{
    const auto designed = Coefficients::Of (equalizers, highPass, gain);

    if (! running)
    {
        committed = designed;
        gliding = false;
        return;
    }

    if (designed == committed)
        return;

    if (! gliding)
    {
        // The smoother starts at rest on the design in use.
        for (auto& stage : stages)
            stage = committed;
        std::copy (std::begin (committed.active), std::end (committed.active), std::begin (glideActive));
        glideSamples = 0;
        gliding = true;
    }

    committed = designed;
    for (int s = 0; s < numEqualizers; ++s)
        glideActive[s] = glideActive[s] || committed.active[s];
    glideCoefficient = 1.0 - std::exp (-1.0 / (glideSeconds * fs));
}

// Out of line: inlined into the glide's loop, GCC holds every stage in
// registers across the loop and so spills and reloads all of them at every
// sample, a quarter more work than the call.
[[gnu::noinline]] void ClassicArrangement::Smooth (Coefficients (&stages)[glideStages], const Coefficients& target, double k) noexcept
{
    // Each stage follows the one before it as that one stands after this
    // sample's step; coefficients never mix, so stage by stage is the same
    // arithmetic as coefficient by coefficient.
    const auto follow = [k] (double& value, double towards) { value += k * (towards - value); };

    Coefficients::ForEachValue (follow, stages[0], target);
    for (int i = 1; i < glideStages; ++i)
        Coefficients::ForEachValue (follow, stages[i], stages[i - 1]);
}

bool ClassicArrangement::HasArrived (const Coefficients (&smoother)[glideStages]) const noexcept
{
    const auto near = [] (double value, double target)
    {
        return std::abs (value - target) <= arrivalTolerance * (1.0 + std::abs (target));
    };

    return std::all_of (std::begin (smoother), std::end (smoother),
                        [&] (const Coefficients& stage) { return Coefficients::AllValues (near, stage, committed); });
}

//==============================================================================
// The loops: a stretch through the cascade, gliding or not.

namespace
{
    using Equalizers = OrvaneEqualizer<double>[ClassicArrangement::numEqualizers];

    /** The cascade's history over a stretch, left and right side by side in
        `Pair`s: taken into locals once, where the compiler keeps what it can
        in registers, and put back afterwards. */
    template <typename Pair>
    struct CascadeHistory
    {
        static constexpr int n = ClassicArrangement::numEqualizers;
        Pair x1[n], x2[n], y1[n], y2[n];
        Pair input1, output1;

        CascadeHistory (const Equalizers& equalizers, const FirstOrderSection& highPass) noexcept
        {
            for (int s = 0; s < n; ++s)
                equalizers[s].LoadHistory (x1[s], x2[s], y1[s], y2[s]);
            highPass.LoadHistory (input1, output1);
        }

        void StoreTo (Equalizers& equalizers, FirstOrderSection& highPass) const noexcept
        {
            for (int s = 0; s < n; ++s)
                equalizers[s].StoreHistory (x1[s], x2[s], y1[s], y2[s]);
            highPass.StoreHistory (input1, output1);
        }
    };

    /** The cascade, sample by sample, the one loop both a stretch and a glide
        run. `coefficients` says what each sample is filtered with: its
        BeforeSample() runs first, then Section (s), IsActive (s),
        HighPass (k) and Gain() are read for that sample. */
    template <typename Pair, typename Source>
    inline void RunCascade (Source& coefficients, Equalizers& equalizers, FirstOrderSection& highPass,
                            const float* inLeft, const float* inRight, float* outLeft, float* outRight, int numSamples) noexcept
    {
        constexpr int n = ClassicArrangement::numEqualizers;
        CascadeHistory<Pair> h (equalizers, highPass);

        for (int i = 0; i < numSamples; ++i)
        {
            coefficients.BeforeSample();

            Pair v = Pair::Of ((double) inLeft[i], (double) inRight[i]);

            for (int s = 0; s < n; ++s)
                v = OrvaneEqualizer<double>::Step (coefficients.Section (s).q, h.x1[s], h.x2[s], h.y1[s], h.y2[s],
                                                   coefficients.IsActive (s), v);

            const Pair out = FirstOrderSection::Step (coefficients.HighPass (0), coefficients.HighPass (1), coefficients.HighPass (2),
                                                      h.input1, h.output1, v)
                             * coefficients.Gain();

            outLeft[i] = (float) out.Left();
            if (outRight != nullptr)
                outRight[i] = (float) out.Right();
        }

        h.StoreTo (equalizers, highPass);
    }

    /** One chunk of a glide through the cascade. Out of line: inlined into
        Glide's loop over chunks, GCC kept more of that loop live across each
        sample's call to the smoother and spilled it, and a glide ran a tenth
        slower whenever the machine was busy (three per cent faster at rest). */
    template <typename Pair, typename Source>
    [[gnu::noinline]] void RunGlideChunk (Source& coefficients, Equalizers& equalizers, FirstOrderSection& highPass,
                                          const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                                          int numSamples) noexcept
    {
        RunCascade<Pair> (coefficients, equalizers, highPass, inLeft, inRight, outLeft, outRight, numSamples);
    }
}

template <typename Pair>
struct ClassicArrangement::SectionPairs
{
    Pair q[5];
};

/** A stretch runs one design throughout, so its coefficients are taken into
    pairs once, into locals the compiler can keep in registers. */
template <typename Pair>
struct ClassicArrangement::StretchCoefficients
{
    SectionPairs<Pair> sections[numEqualizers];
    bool active[numEqualizers];
    Pair highPass[3], gain;

    explicit StretchCoefficients (const Coefficients& c) noexcept
    {
        for (int s = 0; s < numEqualizers; ++s)
        {
            for (int k = 0; k < 5; ++k)
                sections[s].q[k] = Pair::Both (c.Section (s)[k]);
            active[s] = c.active[s];
        }
        for (int k = 0; k < 3; ++k)
            highPass[k] = Pair::Both (c.HighPass (k));
        gain = Pair::Both (c.Gain());
    }

    void BeforeSample() const noexcept {}
    const SectionPairs<Pair>& Section (int s) const noexcept { return sections[s]; }
    bool IsActive (int s) const noexcept { return active[s]; }
    Pair HighPass (int k) const noexcept { return highPass[k]; }
    Pair Gain() const noexcept { return gain; }
};

/** A glide's coefficients move at every sample: the smoother steps first, and
    the loop reads its last stage where the step left it. */
template <typename Pair>
struct ClassicArrangement::GlideCoefficients
{
    Coefficients stages[glideStages];
    Coefficients target;
    double glideCoefficient;
    bool active[numEqualizers];

    void BeforeSample() noexcept { Smooth (stages, target, glideCoefficient); }

    SectionPairs<Pair> Section (int s) const noexcept
    {
        const double* q = stages[glideStages - 1].Section (s);
        return { { Pair::Both (q[0]), Pair::Both (q[1]), Pair::Both (q[2]), Pair::Both (q[3]), Pair::Both (q[4]) } };
    }

    bool IsActive (int s) const noexcept { return active[s]; }
    Pair HighPass (int k) const noexcept { return Pair::Both (stages[glideStages - 1].HighPass (k)); }
    Pair Gain() const noexcept { return Pair::Both (stages[glideStages - 1].Gain()); }
};

template <typename Pair>
int ClassicArrangement::Glide (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                               int numSamples) noexcept
{
    // Every sample of a glide stores the whole smoother, then reloads what the
    // loop spilled to the stack around the call. With the smoother in this
    // object, a reload now and then matched one of those stores in its
    // address's low 12 bits, which the CPU takes for a dependence and waits
    // on; how often depends on where the heap and the randomised stack fall,
    // so one process glided a tenth slower than the next. So the smoother runs
    // on a copy in this one frame, far smaller than 4 KB, where no two places
    // share those bits.
    GlideCoefficients<Pair> coefficients;
    std::copy (std::begin (stages), std::end (stages), std::begin (coefficients.stages));
    coefficients.target = committed;
    coefficients.glideCoefficient = glideCoefficient;
    std::copy (std::begin (glideActive), std::end (glideActive), std::begin (coefficients.active));

    // Whether the smoother has arrived is asked every 32 samples of a glide,
    // counted across calls, so that the answer does not depend on how the
    // audio was cut into blocks and stretches.
    int done = 0;
    while (gliding && done < numSamples)
    {
        const int chunk = std::min (numSamples - done, arrivalCheckInterval - (int) (glideSamples % arrivalCheckInterval));
        RunGlideChunk<Pair> (coefficients, equalizers, highPass, inLeft + done, inRight + done, outLeft + done,
                             outRight != nullptr ? outRight + done : nullptr, chunk);
        done += chunk;
        glideSamples += chunk;
        if (glideSamples % arrivalCheckInterval == 0)
            gliding = ! HasArrived (coefficients.stages);
    }

    std::copy (std::begin (coefficients.stages), std::end (coefficients.stages), std::begin (stages));
    return done;
}

template <typename Pair>
void ClassicArrangement::Run (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                              int numSamples) noexcept
{
    running = true;

    if (gliding)
    {
        const int done = Glide<Pair> (inLeft, inRight, outLeft, outRight, numSamples);
        inLeft += done;
        inRight += done;
        outLeft += done;
        if (outRight != nullptr)
            outRight += done;
        numSamples -= done;
    }

    if (numSamples > 0)
    {
        StretchCoefficients<Pair> coefficients (committed);
        RunCascade<Pair> (coefficients, equalizers, highPass, inLeft, inRight, outLeft, outRight, numSamples);
    }
}

void ClassicArrangement::Process (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                                  int numSamples) noexcept
{
    Run<OrvaneStereoPair<double>> (inLeft, inRight, outLeft, outRight, numSamples);
}

void ClassicArrangement::ProcessPlain (float inLeft, float inRight, float& outLeft, float& outRight) noexcept
{
    Run<OrvanePortablePair<double>> (&inLeft, &inRight, &outLeft, &outRight, 1);
}

//==============================================================================
// What the design does to a frequency, for the plots and the response table.

double ClassicArrangement::GetMagnitude (double frequency, double fs, double gain) const
{
    std::complex<double> response (gain, 0.0);

    for (const auto& equalizer : equalizers)
        if (equalizer.IsEnabled())
            response *= equalizer.GetResponse (frequency, fs);

    response *= highPass.GetResponse (frequency, fs);
    return std::abs (response);
}
