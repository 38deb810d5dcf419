#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string>

namespace py = pybind11;

/** Audio as callers hand it over (librosa's layout: one dimension for mono,
    channels × frames for more) and as the processor takes it: float32,
    one contiguous row per channel. */
class ArrayAudio
{
public:
    /** Checks `audio` (a float32 or float64 array of one or two dimensions,
        at most two channels, any strides) and copies it into a new float32
        array of the same shape, ready to be processed in place. Throws a
        Python exception saying what is wrong otherwise. `name` is how
        messages call the argument. Needs the GIL. With `copyNow` false the
        new array is only made, and Fill copies each part when it is wanted:
        a part copied just before it is processed is still in the cache. */
    ArrayAudio (const py::handle& audio, const char* name, bool copyNow = true);

    /** Copies frames [start, start + length) of the caller's array into the
        new one. Without the GIL; the caller's array is kept alive here. */
    void Fill (py::ssize_t start, py::ssize_t length) const noexcept;

    int NumChannels() const noexcept { return numChannels; }
    py::ssize_t NumFrames() const noexcept { return numFrames; }

    /** The copy, in the caller's shape. */
    py::array_t<float> Result() const { return copy; }

    /** The rows of the copy: valid while the copy lives, usable without the GIL. */
    float* Channel (int channel) const noexcept { return channels[channel]; }

    /** Interleaved frames from `start`, for the meters that take them so. */
    void Interleave (py::ssize_t start, int length, float* interleaved) const noexcept;

private:
    py::array source;
    const char* base = nullptr;
    py::ssize_t rowStride = 0, frameStride = 0;
    bool isDouble = false;
    py::array_t<float> copy;
    int numChannels = 0;
    py::ssize_t numFrames = 0;
    float* channels[2] {};
};

/** A finite sample rate the processor takes, or a ValueError. */
double CheckedSampleRate (double sampleRate, const char* name = "sample_rate");
