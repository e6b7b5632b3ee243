#pragma once
// Dialog units, the coordinates of the dialog templates, and their conversion to
// pixels. The templates were laid out in "MS Shell Dlg" 8 pt, whose base units are 6 x 13
// pixels at 96 DPI: one horizontal unit is a quarter of the base width (1.5 px), one
// vertical unit an eighth of the base height (1.625 px).

#include <QRect>
#include <QSize>

class QScreen;
class QSize;

namespace vantrel {

constexpr int kDialogBaseUnitX = 6;  // pixels per 4 horizontal units at 96 DPI
constexpr int kDialogBaseUnitY = 13; // pixels per 8 vertical units at 96 DPI
constexpr double kReferenceDpi = 96.0;

struct CDialogRect {
    int m_x = 0;
    int m_y = 0;
    int m_width = 0;
    int m_height = 0;
};

// How much larger than at 96 DPI the screen draws: its logical DPI over 96; 1.0 for
// no screen. Where the platform scales device pixels itself this stays 1.0.
double DialogScale(const QScreen* screen);

// The scale at which a dialog of the given size in dialog units fits into `available`
// pixels with room for its frame: `scale` itself when it fits, smaller when not, so that
// the content shrinks rather than the window reaching off the screen.
double FitDialogScale(double scale, int widthUnits, int heightUnits, const QSize& available);
// DialogScale, fitted to the screen's area free of panels and docks.
double FittedDialogScale(const QScreen* screen, int widthUnits, int heightUnits);

// Each value is converted on its own and rounded to the nearest pixel (halves up), as
// the dialog manager does with positions and sizes alike.
int DialogUnitsToPixelsX(int units, double scale);
int DialogUnitsToPixelsY(int units, double scale);
QRect DialogUnitsToPixels(const CDialogRect& rect, double scale);
QSize DialogSizeToPixels(int widthUnits, int heightUnits, double scale);

} // namespace vantrel
