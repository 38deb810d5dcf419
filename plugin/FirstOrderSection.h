#pragma once

/** First-order high-pass of the Classic path: plain data, advanced by the
    processor. Its feedback coefficient is added, not subtracted. */
struct FirstOrderSection
{
    double b0 = 0.0;
    double b1 = 0.0;
    double feedback = 0.0;
    double lastOutput[2] = { 0.0, 0.0 };
    double lastInput[2] = { 0.0, 0.0 };
};
