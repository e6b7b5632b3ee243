#pragma once
// The texts of the dialogs' background picture, and where they stand in it: in the
// picture's layout pixels, the main dialog's client area at 96 DPI (508 x 305 dialog
// units). The Qt dialog paints them into its picture in the reader's language; the
// native dialog carries its picture rendered without them (tools/render-background) and
// writes them over it, so that it speaks the reader's language too.

#include "controller/ShownText.h"

namespace vantrel {

inline constexpr double kPictureLayoutWidth = 762.0;  // 508 units of 1.5 px
inline constexpr double kPictureLayoutHeight = 496.0; // 305 units of 1.625 px, rounded

enum class EPictureAlign { Left, Centre, Right };

struct CPictureText {
    const char* m_lead; // written as it is before the text: names no catalogue changes
    const char* m_text; // the English, the catalogue's key
    // The box, the text centred in its height.
    double m_left;
    double m_top;
    double m_width;
    double m_height;
    int m_pixels;     // the font's height
    int m_weight;     // 400 regular, 700 bold
    double m_spacing; // between letters, in pixels
    unsigned char m_colour[3];
    EPictureAlign m_align;
    bool m_onCard; // on the card of the dialog's own colour, which a dark theme darkens
};

// One row a text: lead, text; left, top, width, height; pixels, weight, spacing; colour;
// alignment, on the card.
// clang-format off
inline constexpr CPictureText kPictureTexts[] = {
    {"", VANTREL_TEXT("RX4 firmware upgrade"),
     48, 96, 400, 24, 18, 400, 0.6, {162, 196, 224}, EPictureAlign::Left, false},
    // The three steps, one a line, beside their numbers.
    {"", VANTREL_TEXT("Connect the RX4 in bootloader mode"),
     84, 164, 330, 24, 14, 400, 0.0, {214, 230, 244}, EPictureAlign::Left, false},
    {"", VANTREL_TEXT("Press Loader and choose the firmware"),
     84, 206, 330, 24, 14, 400, 0.0, {214, 230, 244}, EPictureAlign::Left, false},
    {"", VANTREL_TEXT("Press Upgrade and wait for the result"),
     84, 248, 330, 24, 14, 400, 0.0, {214, 230, 244}, EPictureAlign::Left, false},
    // Over the status text and the buttons, on the card around them.
    {"", VANTREL_TEXT("RX4 BOOTLOADER"),
     490, 218, 176, 16, 10, 600, 1.6, {92, 106, 122}, EPictureAlign::Centre, true},
    // The footer, below the progress bar.
    {"Korvane RX4  \u00B7  ", VANTREL_TEXT("USB bootloader 04D8:003C"),
     24, 419, 714, 77, 12, 400, 0.3, {140, 160, 182}, EPictureAlign::Left, false},
    {"", VANTREL_TEXT("Upgrade tool 1.0"),
     24, 419, 714, 77, 12, 400, 0.3, {140, 160, 182}, EPictureAlign::Right, false},
};
// clang-format on

// The steps' numbered circles, centred on the left of their texts.
inline constexpr double kStepCircleLeft = 60.0;
inline constexpr int kFirstStepText = 1; // kPictureTexts' first step
inline constexpr int kStepCount = 3;

} // namespace vantrel
