#include "qt/DialogUnits.h"

#include <QScreen>
#include <QSize>
#include <algorithm>
#include <cmath>

namespace vantrel {
namespace {

int Convert(int units, int baseUnits, int divisor, double scale) {
    const double pixels = double(units) * baseUnits * scale / divisor;
    return int(std::floor(pixels + 0.5));
}

} // namespace

double DialogScale(const QScreen* screen) {
    if (screen == nullptr) {
        return 1.0;
    }
    const double dpi = screen->logicalDotsPerInchY();
    return dpi > 0.0 ? dpi / kReferenceDpi : 1.0;
}

double FitDialogScale(double scale, int widthUnits, int heightUnits, const QSize& available) {
    // What a window manager's frame takes around the client area, at most: borders and
    // a caption, larger on a larger scale.
    const double frameWidth = 16 * scale;
    const double frameHeight = 48 * scale;
    const double width = double(widthUnits) * kDialogBaseUnitX / 4;
    const double height = double(heightUnits) * kDialogBaseUnitY / 8;
    const double fitsWidth = (available.width() - frameWidth) / width;
    const double fitsHeight = (available.height() - frameHeight) / height;
    // Below a quarter nothing can be read or pressed; the screen is then beyond help.
    return std::max(0.25, std::min({scale, fitsWidth, fitsHeight}));
}

double FittedDialogScale(const QScreen* screen, int widthUnits, int heightUnits) {
    const double scale = DialogScale(screen);
    if (screen == nullptr) {
        return scale;
    }
    return FitDialogScale(scale, widthUnits, heightUnits, screen->availableGeometry().size());
}

int DialogUnitsToPixelsX(int units, double scale) {
    return Convert(units, kDialogBaseUnitX, 4, scale);
}

int DialogUnitsToPixelsY(int units, double scale) {
    return Convert(units, kDialogBaseUnitY, 8, scale);
}

QRect DialogUnitsToPixels(const CDialogRect& rect, double scale) {
    return QRect(DialogUnitsToPixelsX(rect.m_x, scale), DialogUnitsToPixelsY(rect.m_y, scale),
                 DialogUnitsToPixelsX(rect.m_width, scale),
                 DialogUnitsToPixelsY(rect.m_height, scale));
}

QSize DialogSizeToPixels(int widthUnits, int heightUnits, double scale) {
    return QSize(DialogUnitsToPixelsX(widthUnits, scale), DialogUnitsToPixelsY(heightUnits, scale));
}

} // namespace vantrel
