#pragma once

#include "../framework/OrvaneEqualizer.h"
#include "FirstOrderSection.h"

/** The Classic arrangement: five peaking sections and a first-order high-pass
    in cascade, per sample, in double precision, both channels side by side.
    Everything about it is here: its constants and design (Design), the
    glide to a new design (CommitDesign), the loops, the magnitude response.
    The sections are OrvaneEqualizer (framework/OrvaneEqualizer.h, whose
    Step is the arithmetic of one section) and FirstOrderSection.

    The processor works out the tilt t and the output gain, calls Design,
    then CommitDesign; and hands each stretch of audio to Process.

    A new design is not switched to at once while audio runs: the two
    sections just below the Nyquist frequency have a pole within 2e-5 of
    z = −1, and new coefficients under a history the old ones made excite it,
    so that it rang near the Nyquist frequency for seconds. Instead every
    coefficient follows the design through the same smoother, three one-pole
    stages of a few milliseconds each: its path has no step and no kink
    however the design moves (a knob drag, automation at every block), and so
    smooth and slow a change, far from the signal's frequencies, leaves the
    pole all but untouched. Each coefficient is a weighted mean of designs,
    with weights shared by all, so every section stays stable on the way.
    Once the smoother has come within a hair's breadth of the design, the
    loop runs the designed coefficients themselves, bit for bit.
*/
class ClassicArrangement
{
public:
    static constexpr int numEqualizers = 5;

    /** The time constant of each of the smoother's stages. */
    static constexpr double glideSeconds = 0.003;
    static constexpr int glideStages = 3;

    /** How often, in samples of a glide, the smoother is asked whether it has
        arrived: from then on the designed coefficients run, bit for bit. */
    static constexpr int arrivalCheckInterval = 32;

    /** How close counts as arrived, relative to each coefficient: what is
        left, taken as one step, moves the poles by nothing a signal shows. */
    static constexpr double arrivalTolerance = 1.0e-13;

    const OrvaneEqualizer<double>& GetEqualizer (int index) const noexcept { return equalizers[index]; }
    const FirstOrderSection& GetHighPass() const noexcept                  { return highPass; }

    /** Designs the five sections and the high-pass for the rate `fs` and the
        tilt `t` in dB. Sections at or above the Nyquist frequency, and those
        whose design there degenerates, are left out; an unchanged setting
        leaves a section's coefficients as they were, bit for bit. Running
        state carries on. CommitDesign must follow before the next stretch:
        it decides whether the new design is glided to or taken at once. */
    void Design (double fs, float t) noexcept;

    /** Takes the design Design just made, with the output gain that goes
        with it. One equal to the design in use changes nothing; a different
        one is glided to, the gain along with the coefficients so that level
        and shape move together, unless the stream starts anew (Restart),
        where it is taken at once. */
    void CommitDesign (double fs, double gain) noexcept;

    /** The next committed design is taken at once: a new stream begins. */
    void Restart() noexcept { running = false; }

    /** True while the coefficients glide towards the committed design. */
    bool IsGliding() const noexcept { return gliding; }

    /** Filters a stretch of stereo input in which the design does not change,
        and writes each result times the committed gain (the gliding one
        while a glide lasts), narrowed to float. `outRight` may be null: the
        right result is then dropped. */
    void Process (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int numSamples) noexcept;

    /** One stereo sample, as Process does it but always in the plain form
        that every CPU runs (two doubles rather than one SIMD register). */
    void ProcessPlain (float inLeft, float inRight, float& outLeft, float& outRight) noexcept;

    /** Magnitude response at `frequency` Hz for the design rate `fs`: `gain`
        times every active section and the high-pass, as designed. */
    double GetMagnitude (double frequency, double fs, double gain) const;

private:
    /** Every coefficient of the cascade, in one row: each section's five
        quotients (the identity's for a section left out), then the
        high-pass's b0, b1 and feedback, then the output gain; and which
        sections run. The glide treats every coefficient alike, so every walk
        over the set (comparing, smoothing, checking arrival) is one pass
        along the row: ForEachValue or AllValues. */
    struct Coefficients
    {
        static constexpr int highPassAt = numEqualizers * 5;
        static constexpr int gainAt = highPassAt + 3;
        static constexpr int numValues = gainAt + 1;

        double values[numValues] {};
        bool active[numEqualizers] {};

        Coefficients() noexcept { values[gainAt] = 1.0; }

        /** The set the equalizers, the high-pass and `gain` make now. */
        static Coefficients Of (const OrvaneEqualizer<double> (&equalizers)[numEqualizers], const FirstOrderSection& highPass,
                                double gain) noexcept;

        const double* Section (int s) const noexcept { return values + s * 5; }
        double HighPass (int k) const noexcept       { return values[highPassAt + k]; }
        double Gain() const noexcept                 { return values[gainAt]; }

        /** Calls `fn` once for each coefficient, with that coefficient of
            each of `sets`, const or not. */
        template <typename Fn, typename... Sets>
        static void ForEachValue (Fn&& fn, Sets&... sets) noexcept
        {
            for (int i = 0; i < numValues; ++i)
                fn (sets.values[i]...);
        }

        /** Whether `holds` is true of every coefficient, given that
            coefficient of each of `sets`; stops at the first that fails. */
        template <typename Predicate, typename... Sets>
        static bool AllValues (Predicate&& holds, const Sets&... sets) noexcept
        {
            for (int i = 0; i < numValues; ++i)
                if (! holds (sets.values[i]...))
                    return false;
            return true;
        }

        bool operator== (const Coefficients& other) const noexcept;
    };

    void DesignEqualizers (double fs, float t) noexcept;
    void DesignHighPass (double fs, float t) noexcept;

    template <typename Pair>
    void Run (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int numSamples) noexcept;

    /** Runs the glide over as much of a stretch as it lasts, and tells how
        many samples that was. */
    template <typename Pair>
    int Glide (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int numSamples) noexcept;

    /** What the one cascade loop reads each sample's coefficients from: a
        stretch's, fixed, or a glide's, moving; and one section's quotients
        as it hands them to OrvaneEqualizer::Step. */
    template <typename Pair> struct StretchCoefficients;
    template <typename Pair> struct GlideCoefficients;
    template <typename Pair> struct SectionPairs;

    /** One sample's step of the smoother's `stages` towards `target`, each
        stage moving by `k` of the way to the one before it. */
    static void Smooth (Coefficients (&stages)[glideStages], const Coefficients& target, double k) noexcept;

    /** Whether every stage of `smoother` is within a hair's breadth of the
        committed design. */
    bool HasArrived (const Coefficients (&smoother)[glideStages]) const noexcept;

    OrvaneEqualizer<double> equalizers[numEqualizers];
    FirstOrderSection highPass;

    Coefficients committed;
    Coefficients stages[glideStages];   // the smoother between calls; a glide runs the last
    bool glideActive[numEqualizers] {}; // a section that runs at any moment of the glide
    double glideCoefficient = 1.0;      // each stage's step towards its input, per sample
    long long glideSamples = 0;         // samples run since the glide began
    bool gliding = false, running = false;
};
