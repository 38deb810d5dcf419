#pragma once

/** Left and right side by side, so that a stereo filter runs both channels
    through its recursion in one pass.

    `OrvaneStereoPair<T>` is the form a filter's block loop is written in. The
    portable form is two plain numbers; where SSE2 exists the same operations
    run lane by lane in one register. Each lane does exactly the IEEE operation
    the portable form does, in the same order, so both forms give the same bits
    and a filter written once is exact on every CPU. Building with
    ORVANE_PORTABLE_DSP=1 forces the portable form, so that it can be tested on
    a machine that has SSE2.
*/

#if defined (__SSE2__) && ! ORVANE_PORTABLE_DSP
 #define ORVANE_STEREO_PAIR_SSE2 1
 #include <emmintrin.h>
#else
 #define ORVANE_STEREO_PAIR_SSE2 0
#endif

template <typename T>
struct OrvanePortablePair
{
    T left, right;

    static OrvanePortablePair Of (T l, T r) noexcept    { return { l, r }; }
    static OrvanePortablePair Both (T value) noexcept  { return { value, value }; }

    T Left() const noexcept  { return left; }
    T Right() const noexcept { return right; }

    friend OrvanePortablePair operator+ (OrvanePortablePair a, OrvanePortablePair b) noexcept { return { a.left + b.left, a.right + b.right }; }
    friend OrvanePortablePair operator- (OrvanePortablePair a, OrvanePortablePair b) noexcept { return { a.left - b.left, a.right - b.right }; }
    friend OrvanePortablePair operator* (OrvanePortablePair a, OrvanePortablePair b) noexcept { return { a.left * b.left, a.right * b.right }; }
};

#if ORVANE_STEREO_PAIR_SSE2

/** Two doubles in one SSE2 register, left in the low lane. */
struct OrvaneSse2DoublePair
{
    __m128d lanes;

    static OrvaneSse2DoublePair Of (double l, double r) noexcept { return { _mm_set_pd (r, l) }; }
    static OrvaneSse2DoublePair Both (double value) noexcept    { return { _mm_set1_pd (value) }; }

    double Left() const noexcept  { return _mm_cvtsd_f64 (lanes); }
    double Right() const noexcept { return _mm_cvtsd_f64 (_mm_unpackhi_pd (lanes, lanes)); }

    friend OrvaneSse2DoublePair operator+ (OrvaneSse2DoublePair a, OrvaneSse2DoublePair b) noexcept { return { _mm_add_pd (a.lanes, b.lanes) }; }
    friend OrvaneSse2DoublePair operator- (OrvaneSse2DoublePair a, OrvaneSse2DoublePair b) noexcept { return { _mm_sub_pd (a.lanes, b.lanes) }; }
    friend OrvaneSse2DoublePair operator* (OrvaneSse2DoublePair a, OrvaneSse2DoublePair b) noexcept { return { _mm_mul_pd (a.lanes, b.lanes) }; }
};

/** Two floats in the low lanes of one SSE register; the upper lanes stay zero. */
struct OrvaneSse2FloatPair
{
    __m128 lanes;

    static OrvaneSse2FloatPair Of (float l, float r) noexcept { return { _mm_set_ps (0.0f, 0.0f, r, l) }; }
    static OrvaneSse2FloatPair Both (float value) noexcept   { return Of (value, value); }

    float Left() const noexcept  { return _mm_cvtss_f32 (lanes); }
    float Right() const noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (lanes, lanes, _MM_SHUFFLE (1, 1, 1, 1))); }

    friend OrvaneSse2FloatPair operator+ (OrvaneSse2FloatPair a, OrvaneSse2FloatPair b) noexcept { return { _mm_add_ps (a.lanes, b.lanes) }; }
    friend OrvaneSse2FloatPair operator- (OrvaneSse2FloatPair a, OrvaneSse2FloatPair b) noexcept { return { _mm_sub_ps (a.lanes, b.lanes) }; }
    friend OrvaneSse2FloatPair operator* (OrvaneSse2FloatPair a, OrvaneSse2FloatPair b) noexcept { return { _mm_mul_ps (a.lanes, b.lanes) }; }
};

#endif

namespace orvane_detail
{
    template <typename T> struct StereoPairOf { using Type = OrvanePortablePair<T>; };

   #if ORVANE_STEREO_PAIR_SSE2
    template <> struct StereoPairOf<double> { using Type = OrvaneSse2DoublePair; };
    template <> struct StereoPairOf<float>  { using Type = OrvaneSse2FloatPair; };
   #endif
}

template <typename T>
using OrvaneStereoPair = typename orvane_detail::StereoPairOf<T>::Type;
