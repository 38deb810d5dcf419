#pragma once

// The C interface of the reference module: our own processor, for the
// host-level tests to hold the hosted plug-ins against. A C interface, because
// the module carries its own copy of the framework, built the way the product
// is, while the tests run a framework build that can host plug-ins.

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VantorelReference VantorelReference;

/** A processor with these parameter values (normalised), prepared as a host
    prepares it: `numChannels` in and out, `rate`, `blockSize`. */
VantorelReference* vantorel_reference_create (int numChannels, double rate, int blockSize,
                                              float amount, float center, float algo);
void vantorel_reference_destroy (VantorelReference*);

/** Writes parameter `index` (0 amount, 1 center, 2 algo) as a host does:
    the value changes, and the processor takes it in at the next block. */
void vantorel_reference_set_parameter (VantorelReference*, int index, float value);

/** Processes `channels` in place, in blocks of `blockSize`. */
void vantorel_reference_render (VantorelReference*, float* const* channels, int numChannels, int numSamples, int blockSize);

/** The design's gain at `frequency`, in dB. */
double vantorel_reference_designed_db (VantorelReference*, double frequency);

/** The text parameter `index` gives for `value`, as UTF-8 into `text`;
    returns the text's length in bytes, or −1 for no such parameter. */
int vantorel_reference_parameter_text (VantorelReference*, int index, float value, char* text, int capacity);

#ifdef __cplusplus
}
#endif
