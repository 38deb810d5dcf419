/*
 * Checks a caller's numpy array and prepares the float32 copy that is processed in place, one row
 * per channel. The constructor makes its checks before it allocates anything, then keeps raw
 * pointers and byte strides, so that Fill and Interleave work on plain memory and can run without
 * the GIL. Fill converts from the caller's array into the copy; Interleave reads the copy, so the
 * frames it is asked for must have been filled first.
 */
#include "ArrayAudio.h"

#include "offline/ProcessorSetup.h"

#include <cmath>
#include <cstring>
#include <sstream>

namespace
{
    std::string ShapeText (const py::array& array)
    {
        std::ostringstream text;
        text << "(";
        for (py::ssize_t d = 0; d < array.ndim(); ++d)
            text << (d > 0 ? ", " : "") << array.shape (d);
        // One dimension takes a trailing comma, as Python prints it: (480,) against (2, 480).
        text << (array.ndim() == 1 ? ",)" : ")");
        return text.str();
    }

    /** Reads a strided row of `T` into a contiguous float32 row. */
    template <typename T>
    void CopyRow (const char* from, py::ssize_t stride, py::ssize_t frames, float* to) noexcept
    {
        // A stride of exactly one sample means the row is contiguous and a plain loop will do.
        // Other strides, such as those of an interleaved or reversed view, take the memcpy loop
        // below.
        if (stride == (py::ssize_t) sizeof (T))
        {
            const auto* samples = reinterpret_cast<const T*> (from);
            for (py::ssize_t i = 0; i < frames; ++i)
                to[i] = (float) samples[i];
            return;
        }
        for (py::ssize_t i = 0; i < frames; ++i)
        {
            T sample;
            std::memcpy (&sample, from + i * stride, sizeof (T));
            to[i] = (float) sample;
        }
    }
}

ArrayAudio::ArrayAudio (const py::handle& audio, const char* name, bool copyNow)
{
    if (! py::isinstance<py::array> (audio))
        throw py::type_error (std::string (name) + " must be a numpy array of float32 or float64 samples, not "
                              + std::string (py::str (audio.get_type().attr ("__name__"))));

    source = py::reinterpret_borrow<py::array> (audio);
    const auto& array = source;
    const auto dtype = array.dtype();
    // Compared by identity, so a float dtype in the other byte order is a different object and is
    // refused.
    const bool isFloat = dtype.is (py::dtype::of<float>());
    isDouble = dtype.is (py::dtype::of<double>());
    if (! isFloat && ! isDouble)
        throw py::type_error (std::string (name) + " must hold float32 or float64 samples, not "
                              + std::string (py::str (py::handle (dtype))) + "; convert it with .astype(numpy.float32)");

    if (array.ndim() != 1 && array.ndim() != 2)
        throw py::value_error (std::string (name) + " must have one dimension (mono) or two (channels × frames), not "
                               + std::to_string (array.ndim()) + ": its shape is " + ShapeText (array));

    const bool planar = array.ndim() == 2;
    const auto rows = planar ? array.shape (0) : 1;
    numFrames = planar ? array.shape (1) : array.shape (0);

    // No rows are refused, but no frames are not. A shape of (1000, 2) gets the hint to transpose;
    // (3, 1000) does not.
    if (rows < 1 || rows > 2)
        throw py::value_error (std::string (name) + " must have one or two channels, as channels × frames; its shape is "
                               + ShapeText (array) + (planar && array.shape (1) <= 2 && rows > 2
                                                          ? ", frames × channels perhaps: pass " + std::string (name) + ".T"
                                                          : std::string()));
    numChannels = (int) rows;

    copy = planar ? py::array_t<float> ({ rows, numFrames }) : py::array_t<float> (numFrames);
    for (int c = 0; c < numChannels; ++c)
        channels[c] = copy.mutable_data() + (size_t) c * (size_t) numFrames;

    // Numpy's strides count bytes, hence the char pointer.
    base = static_cast<const char*> (array.data());
    rowStride = planar ? array.strides (0) : 0;
    frameStride = planar ? array.strides (1) : array.strides (0);

    if (copyNow)
    {
        py::gil_scoped_release unlocked;
        Fill (0, numFrames);
    }
}

void ArrayAudio::Fill (py::ssize_t start, py::ssize_t length) const noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        // For a contiguous 2 × N float64 array, frame 100 of the second channel lies 8N + 800
        // bytes in. The range is not checked against NumFrames.
        const char* from = base + c * rowStride + start * frameStride;
        if (isDouble)
            CopyRow<double> (from, frameStride, length, channels[c] + start);
        else
            CopyRow<float> (from, frameStride, length, channels[c] + start);
    }
}

void ArrayAudio::Interleave (py::ssize_t start, int length, float* interleaved) const noexcept
{
    for (int i = 0; i < length; ++i)
        for (int c = 0; c < numChannels; ++c)
            interleaved[(size_t) i * (size_t) numChannels + (size_t) c] = channels[c][start + i];
}

double CheckedSampleRate (double sampleRate, const char* name)
{
    // Written as a negation so that NaN, which fails both comparisons, is refused too.
    if (! (sampleRate >= ProcessorSetup::lowestSampleRate && sampleRate <= ProcessorSetup::highestSampleRate))
        throw py::value_error (std::string (name) + " must be a rate " + ProcessorSetup::RateRange().toStdString() + ", not "
                               + std::string (py::str (py::float_ (sampleRate))));
    return sampleRate;
}
