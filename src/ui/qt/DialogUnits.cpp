#include "ui/qt/DialogUnits.h"

#include <QScreen>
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
