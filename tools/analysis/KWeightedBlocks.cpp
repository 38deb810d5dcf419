#include "KWeightedBlocks.h"

#include "framework/OrvaneStereoPair.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

// Two streams in one AVX register where the CPU has it, chosen as the
// program runs: the build itself targets every x86-64.
#if (defined (__x86_64__) || defined (__i386__)) && defined (__GNUC__)
 #define VANTOREL_K_WEIGHTING_AVX 1
 #include <immintrin.h>
#else
 #define VANTOREL_K_WEIGHTING_AVX 0
#endif

namespace
{
    constexpr double pi = 3.14159265358979323846;

    using Pair = OrvaneStereoPair<double>;
}

KWeightedBlocks::KWeightedBlocks (int channels, double sampleRate) : numChannels (std::clamp (channels, 1, 2))
{
    const auto rate = (double) std::max (1L, std::lround (sampleRate));

    // The first stage, a high shelf of +4 dB above about 1.7 kHz (the head's
    // acoustics), as BS.1770's own coefficients at 48 kHz generalise to any rate.
    double f0 = 1681.974450955533;
    const double G = 3.999843853973347;
    double Q = 0.7071752369554196;
    double K = std::tan (pi * f0 / rate);
    const double Vh = std::pow (10.0, G / 20.0);
    const double Vb = std::pow (Vh, 0.4996667741545416);
    const double a0 = 1.0 + K / Q + K * K;
    const double shelfB[3] = { (Vh + Vb * K / Q + K * K) / a0, 2.0 * (K * K - Vh) / a0, (Vh - Vb * K / Q + K * K) / a0 };
    const double shelfA[3] = { 1.0, 2.0 * (K * K - 1.0) / a0, (1.0 - K / Q + K * K) / a0 };

    // The second, a high-pass near 38 Hz (the RLB weighting).
    f0 = 38.13547087602444;
    Q = 0.5003270373238773;
    K = std::tan (pi * f0 / rate);
    const double highPassB[3] = { 1.0, -2.0, 1.0 };
    const double highPassA[3] = { 1.0, 2.0 * (K * K - 1.0) / (1.0 + K / Q + K * K), (1.0 - K / Q + K * K) / (1.0 + K / Q + K * K) };

    // One section: the stages' polynomials multiplied, each product added in
    // the library's order.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            b[(size_t) (i + j)] += shelfB[i] * highPassB[j];
            a[(size_t) (i + j)] += shelfA[i] * highPassA[j];
        }

    framesPerHop = std::max (1LL, ((long long) rate + 5) / 10);
}

void KWeightedBlocks::Add (const float* interleaved, int numFrames)
{
    // A silent stretch after sound leaves the state decaying through numbers
    // far too small to matter and slow to compute with.
    const juce::ScopedNoDenormals noDenormals;

    while (numFrames > 0)
    {
        const auto take = (int) std::min ((long long) numFrames, framesPerHop - framesInHop);
        Run (interleaved, take);
        interleaved += (size_t) take * (size_t) numChannels;
        numFrames -= take;
        Advance (take);
    }
}

void KWeightedBlocks::Run (const float* interleaved, int numFrames)
{
    const bool stereo = numChannels == 2;
    const auto b0 = Pair::Both (b[0]), b1 = Pair::Both (b[1]), b2 = Pair::Both (b[2]), b3 = Pair::Both (b[3]), b4 = Pair::Both (b[4]);
    const auto a1 = Pair::Both (a[1]), a2 = Pair::Both (a[2]), a3 = Pair::Both (a[3]), a4 = Pair::Both (a[4]);

    auto v1 = Pair::Of (state[0][0], state[0][1]), v2 = Pair::Of (state[1][0], state[1][1]);
    auto v3 = Pair::Of (state[2][0], state[2][1]), v4 = Pair::Of (state[3][0], state[3][1]);
    auto sum = Pair::Of (hopSum[0], hopSum[1]);

    for (int i = 0; i < numFrames; ++i)
    {
        const auto x = stereo ? Pair::Of ((double) interleaved[2 * i], (double) interleaved[2 * i + 1])
                              : Pair::Of ((double) interleaved[i], 0.0);
        // The older feedback first: the newest sample's then comes last,
        // so the recursion waits on one product and one subtraction.
        const auto v0 = (x - (a4 * v4 + a3 * v3 + a2 * v2)) - a1 * v1;
        const auto y = b0 * v0 + b1 * v1 + b2 * v2 + b3 * v3 + b4 * v4;
        sum = sum + y * y;
        v4 = v3;
        v3 = v2;
        v2 = v1;
        v1 = v0;
    }

    state[0][0] = v1.Left(), state[0][1] = v1.Right();
    state[1][0] = v2.Left(), state[1][1] = v2.Right();
    state[2][0] = v3.Left(), state[2][1] = v3.Right();
    state[3][0] = v4.Left(), state[3][1] = v4.Right();
    hopSum[0] = sum.Left();
    hopSum[1] = sum.Right();
}

#if VANTOREL_K_WEIGHTING_AVX
/** Both streams' left and right side by side in one AVX register, the first
    stream's in the low half: each lane does what Run does to its channel. */
struct KWeightedPair
{
    #define VANTOREL_AVX __attribute__ ((target ("avx")))

    VANTOREL_AVX static __m256d Lanes (const double (&first)[2], const double (&second)[2])
    {
        return _mm256_set_pd (second[1], second[0], first[1], first[0]);
    }

    VANTOREL_AVX static void Keep (__m256d value, double (&first)[2], double (&second)[2])
    {
        alignas (32) double lanes[4];
        _mm256_store_pd (lanes, value);
        first[0] = lanes[0], first[1] = lanes[1], second[0] = lanes[2], second[1] = lanes[3];
    }

    VANTOREL_AVX static void Run (KWeightedBlocks& first, const float* x, KWeightedBlocks& second, const float* y, int numFrames)
    {
        const bool stereo = first.numChannels == 2;
        const auto b0 = _mm256_set1_pd (first.b[0]), b1 = _mm256_set1_pd (first.b[1]), b2 = _mm256_set1_pd (first.b[2]);
        const auto b3 = _mm256_set1_pd (first.b[3]), b4 = _mm256_set1_pd (first.b[4]);
        const auto a1 = _mm256_set1_pd (first.a[1]), a2 = _mm256_set1_pd (first.a[2]);
        const auto a3 = _mm256_set1_pd (first.a[3]), a4 = _mm256_set1_pd (first.a[4]);

        auto v1 = Lanes (first.state[0], second.state[0]), v2 = Lanes (first.state[1], second.state[1]);
        auto v3 = Lanes (first.state[2], second.state[2]), v4 = Lanes (first.state[3], second.state[3]);
        auto sum = Lanes (first.hopSum, second.hopSum);

        for (int i = 0; i < numFrames; ++i)
        {
            const auto in = stereo ? _mm256_set_pd ((double) y[2 * i + 1], (double) y[2 * i], (double) x[2 * i + 1], (double) x[2 * i])
                                   : _mm256_set_pd (0.0, (double) y[i], 0.0, (double) x[i]);
            // Run's operations in Run's order, lane by lane.
            const auto feedback = _mm256_add_pd (_mm256_add_pd (_mm256_mul_pd (a4, v4), _mm256_mul_pd (a3, v3)), _mm256_mul_pd (a2, v2));
            const auto v0 = _mm256_sub_pd (_mm256_sub_pd (in, feedback), _mm256_mul_pd (a1, v1));
            auto out = _mm256_add_pd (_mm256_mul_pd (b0, v0), _mm256_mul_pd (b1, v1));
            out = _mm256_add_pd (out, _mm256_mul_pd (b2, v2));
            out = _mm256_add_pd (out, _mm256_mul_pd (b3, v3));
            out = _mm256_add_pd (out, _mm256_mul_pd (b4, v4));
            sum = _mm256_add_pd (sum, _mm256_mul_pd (out, out));
            v4 = v3;
            v3 = v2;
            v2 = v1;
            v1 = v0;
        }

        Keep (v1, first.state[0], second.state[0]);
        Keep (v2, first.state[1], second.state[1]);
        Keep (v3, first.state[2], second.state[2]);
        Keep (v4, first.state[3], second.state[3]);
        Keep (sum, first.hopSum, second.hopSum);
    }

    #undef VANTOREL_AVX

    static bool Available()
    {
        static const bool available = [] { __builtin_cpu_init(); return __builtin_cpu_supports ("avx") != 0; }();
        return available;
    }
};
#endif

bool KWeightedBlocks::RunsLike (const KWeightedBlocks& other) const
{
    return numChannels == other.numChannels && framesPerHop == other.framesPerHop && framesInHop == other.framesInHop
        && a == other.a && b == other.b;
}

void KWeightedBlocks::AddTogether (KWeightedBlocks& first, const float* firstInterleaved,
                                   KWeightedBlocks& second, const float* secondInterleaved, int numFrames)
{
    if (! first.RunsLike (second))
    {
        first.Add (firstInterleaved, numFrames);
        second.Add (secondInterleaved, numFrames);
        return;
    }

    const juce::ScopedNoDenormals noDenormals;
    while (numFrames > 0)
    {
        const auto take = (int) std::min ((long long) numFrames, first.framesPerHop - first.framesInHop);
       #if VANTOREL_K_WEIGHTING_AVX
        if (KWeightedPair::Available())
            KWeightedPair::Run (first, firstInterleaved, second, secondInterleaved, take);
        else
       #endif
        {
            first.Run (firstInterleaved, take);
            second.Run (secondInterleaved, take);
        }
        firstInterleaved += (size_t) take * (size_t) first.numChannels;
        secondInterleaved += (size_t) take * (size_t) second.numChannels;
        numFrames -= take;
        first.Advance (take);
        second.Advance (take);
    }
}

void KWeightedBlocks::Advance (int numFrames)
{
    framesInHop += numFrames;
    if (framesInHop == framesPerHop)
        FinishHop();
}

void KWeightedBlocks::FinishHop()
{
    framesInHop = 0;
    std::rotate (hops.begin(), hops.begin() + 1, hops.end());
    hops.back() = hopSum[0] + hopSum[1];
    hopSum[0] = hopSum[1] = 0.0;

    // A sample that is not a number (or an infinite one) would leave the
    // filter measuring nothing else from then on.
    if (! std::isfinite (hops.back()))
    {
        for (auto& v : state)
            v[0] = v[1] = 0.0;
    }

    if (++hopsDone < hopsPerBlock)
        return;

    double sum = 0.0;
    for (double hop : hops)
        sum += hop;
    energies.push_back (std::isfinite (sum) ? sum / (double) (hopsPerBlock * framesPerHop) : 0.0);
}
