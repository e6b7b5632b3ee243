#pragma once
// The dialog's pictures: the background IDB_BACKGROUND, drawn here once per process
// rather than shipped as a 2052 x 1380 bitmap, and the application icon IDI_APP.

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSize>

namespace vantrel {

constexpr int kBackgroundWidth = 2052;
constexpr int kBackgroundHeight = 1380;
constexpr int kAppIconSize = 164;

// The background at its full size. It is laid out for the main dialog's client area and
// meant to be stretched over it; `panel` is the dialog's own colour, used for the card
// behind the status text and the buttons so that the status text's box blends in.
// Without `withTexts` it has none of its texts (dialog/PictureTexts.h), for a face that
// writes them over the picture itself.
QImage MakeBackgroundImage(const QColor& panel, bool withTexts = true);

// The application icon (164 x 164) from the resources.
QIcon AppIcon();

// The background stretched to one size and kept until the size changes, so that painting
// scales the big picture once rather than on every paint.
class CScaledBackground {
public:
    explicit CScaledBackground(QImage source) : m_source(std::move(source)) {}

    // The picture at `devicePixels`, smoothly scaled, aspect ratio not kept.
    const QPixmap& At(const QSize& devicePixels);
    // Identifies the cached picture; changes only when it is rebuilt.
    qint64 CacheKey() const { return m_scaled.cacheKey(); }
    const QImage& Source() const { return m_source; }

private:
    QImage m_source;
    QPixmap m_scaled;
};

} // namespace vantrel
