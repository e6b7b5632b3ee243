#pragma once
// The three steps the dialogs' background picture lists, and where they stand in it: in
// the picture's layout pixels, the main dialog's client area at 96 DPI (508 x 305 dialog
// units). The Qt dialog paints them into its picture in the reader's language; the
// native dialog carries its picture rendered without them (tools/render-background) and
// draws them over it, so that it speaks the reader's language too.

#include "controller/ShownText.h"

namespace vantrel {

inline constexpr const char* kPictureSteps[] = {
    VANTREL_TEXT("Connect the RX4 in bootloader mode"),
    VANTREL_TEXT("Press Loader and choose the firmware"),
    VANTREL_TEXT("Press Upgrade and wait for the result"),
};

inline constexpr double kPictureLayoutWidth = 762.0;  // 508 units of 1.5 px
inline constexpr double kPictureLayoutHeight = 496.0; // 305 units of 1.625 px, rounded

// Each step's text: a box of its own, left-aligned and centred in its height.
inline constexpr double kStepTextLeft = 84.0;
inline constexpr double kStepFirstCentre = 176.0; // the first step's line, centred here
inline constexpr double kStepPitch = 42.0;        // from one step's centre to the next
inline constexpr double kStepTextWidth = 330.0;
inline constexpr double kStepTextHeight = 24.0;
inline constexpr int kStepTextPixels = 14; // the font's height
inline constexpr unsigned char kStepTextColour[3] = {214, 230, 244};

} // namespace vantrel
