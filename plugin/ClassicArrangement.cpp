#include "ClassicArrangement.h"

#include <utility>

namespace
{
    template <typename Pair>
    struct RunningCascade
    {
        using Section = typename OrvaneEqualizer<double>::template Running<Pair>;

        template <size_t... index>
        RunningCascade (const OrvaneEqualizer<double>* equalizers, const FirstOrderSection& hp, std::index_sequence<index...>)
            : sections { Section (equalizers[index])... }, highPass (hp)
        {
        }

        Pair Step (Pair value) noexcept
        {
            for (auto& section : sections)
                value = section.Step (value);

            return highPass.Step (value);
        }

        void Store (OrvaneEqualizer<double>* equalizers, FirstOrderSection& hp) const noexcept
        {
            for (size_t i = 0; i < std::size (sections); ++i)
                sections[i].Store (equalizers[i]);

            highPass.Store (hp);
        }

        Section sections[ClassicArrangement::numEqualizers];
        FirstOrderSection::Running<Pair> highPass;
    };

    template <typename Pair>
    RunningCascade<Pair> Load (const OrvaneEqualizer<double>* equalizers, const FirstOrderSection& highPass)
    {
        return { equalizers, highPass, std::make_index_sequence<ClassicArrangement::numEqualizers>() };
    }
}

void ClassicArrangement::SetHighPass (double b0, double b1, double feedback) noexcept
{
    highPass.b0 = b0;
    highPass.b1 = b1;
    highPass.feedback = feedback;
}

void ClassicArrangement::Process (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                                  int numSamples, double gain) noexcept
{
    // The whole cascade lives in registers for the stretch: left and right
    // side by side, every section's history and quotients loaded once.
    using Pair = OrvaneStereoPair<double>;
    auto cascade = Load<Pair> (equalizers, highPass);
    const Pair outputGain = Pair::Both (gain);

    for (int i = 0; i < numSamples; ++i)
    {
        const Pair out = cascade.Step (Pair::Of ((double) inLeft[i], (double) inRight[i])) * outputGain;

        outLeft[i] = (float) out.Left();
        if (outRight != nullptr)
            outRight[i] = (float) out.Right();
    }

    cascade.Store (equalizers, highPass);
}

void ClassicArrangement::ProcessOne (double& left, double& right) noexcept
{
    using Pair = OrvanePortablePair<double>;
    auto cascade = Load<Pair> (equalizers, highPass);
    const Pair out = cascade.Step (Pair::Of (left, right));
    cascade.Store (equalizers, highPass);
    left = out.left;
    right = out.right;
}

double ClassicArrangement::GetMagnitude (double frequency, double fs, double gain) const
{
    std::complex<double> response (gain, 0.0);

    for (const auto& equalizer : equalizers)
        if (equalizer.enabled)
            response *= equalizer.GetResponse (frequency, fs);

    response *= highPass.GetResponse (frequency, fs);
    return std::abs (response);
}
