#include "qt/Artwork.h"

#include "dialog/PictureTexts.h"
#include "qt/DialogTemplates.h"
#include "qt/Translation.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdint>

namespace vantrel {
namespace {

// The picture is drawn in the client coordinates of the main dialog at 96 DPI, so that
// its card and texts land where the controls are once it is stretched.
const double kLayoutWidth = DialogUnitsToPixelsX(kMainWidthUnits, 1.0);
const double kLayoutHeight = DialogUnitsToPixelsY(kMainHeightUnits, 1.0);

QRectF LayoutRect(const CControlTemplate& control) {
    return QRectF(DialogUnitsToPixels(control.m_rect, 1.0));
}

const QColor kNavyTop(9, 24, 48);
const QColor kNavyBottom(14, 58, 92);
const QColor kTeal(32, 196, 178);
const QColor kSky(64, 164, 238);
const QColor kFooter(6, 16, 31);
const QColor kTextBright(242, 247, 252);

// A small fixed-seed generator, so the picture is the same on every run.
class CPattern {
public:
    int Next(int limit) {
        m_state = m_state * 1664525u + 1013904223u;
        return int((m_state >> 8) % std::uint32_t(limit));
    }

private:
    std::uint32_t m_state = 0x4B52u;
};

QFont UiFont(double pixels, int weight, double spacing = 0.0) {
    QFont font;
    font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Arial"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(int(pixels));
    font.setWeight(QFont::Weight(weight));
    font.setStyleHint(QFont::SansSerif);
    font.setHintingPreference(QFont::PreferNoHinting);
    if (spacing != 0.0) {
        font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    }
    return font;
}

void DrawSky(QPainter& painter) {
    QLinearGradient base(0, 0, kLayoutWidth, kLayoutHeight);
    base.setColorAt(0.0, kNavyTop);
    base.setColorAt(1.0, kNavyBottom);
    painter.fillRect(QRectF(0, 0, kLayoutWidth, kLayoutHeight), base);

    auto glow = [&painter](QPointF centre, double radius, QColor colour) {
        QRadialGradient gradient(centre, radius);
        gradient.setColorAt(0.0, colour);
        colour.setAlpha(0);
        gradient.setColorAt(1.0, colour);
        painter.fillRect(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius),
                         gradient);
    };
    glow({590, 270}, 330, QColor(kSky.red(), kSky.green(), kSky.blue(), 92));
    glow({80, 40}, 300, QColor(kTeal.red(), kTeal.green(), kTeal.blue(), 46));
    glow({300, 430}, 260, QColor(40, 90, 200, 40));
}

// Thin traces with vias, like the copper of a board seen through the solder mask.
void DrawTraces(QPainter& painter) {
    CPattern pattern;
    painter.save();
    painter.setBrush(Qt::NoBrush);
    for (int i = 0; i < 26; ++i) {
        const double y = 140 + pattern.Next(240);
        const double x = 335 + pattern.Next(150);
        const double run = 60 + pattern.Next(160);
        const double bend = (pattern.Next(2) == 0 ? -1.0 : 1.0) * (12 + pattern.Next(30));
        QPainterPath trace;
        trace.moveTo(x, y);
        trace.lineTo(x + run, y);
        trace.lineTo(x + run + std::abs(bend), y + bend);
        trace.lineTo(x + run + std::abs(bend) + 40 + pattern.Next(80), y + bend);
        const int alpha = 26 + pattern.Next(30);
        painter.setPen(
            QPen(QColor(120, 200, 255, alpha), 1.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(trace);
        painter.setPen(QPen(QColor(120, 200, 255, alpha + 20), 1.1));
        painter.drawEllipse(trace.pointAtPercent(0.0), 2.6, 2.6);
        painter.drawEllipse(trace.pointAtPercent(1.0), 2.6, 2.6);
    }
    painter.restore();
}

void DrawChip(QPainter& painter) {
    // A microcontroller drawn in outline, faint, behind the steps.
    const QRectF body(350, 236, 100, 100);
    painter.save();
    painter.setPen(QPen(QColor(150, 215, 255, 70), 1.4));
    painter.setBrush(QColor(255, 255, 255, 10));
    painter.drawRoundedRect(body, 10, 10);
    painter.setPen(QPen(QColor(150, 215, 255, 55), 2.2, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 8; ++i) {
        const double offset = 15 + i * 10.0;
        painter.drawLine(QPointF(body.left() + offset, body.top() - 12),
                         QPointF(body.left() + offset, body.top() - 3));
        painter.drawLine(QPointF(body.left() + offset, body.bottom() + 3),
                         QPointF(body.left() + offset, body.bottom() + 12));
        painter.drawLine(QPointF(body.left() - 12, body.top() + offset),
                         QPointF(body.left() - 3, body.top() + offset));
        painter.drawLine(QPointF(body.right() + 3, body.top() + offset),
                         QPointF(body.right() + 12, body.top() + offset));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(150, 215, 255, 60));
    painter.drawEllipse(QPointF(body.left() + 14, body.top() + 14), 3.5, 3.5);
    painter.setPen(QColor(190, 230, 255, 70));
    painter.setFont(UiFont(22, 700, 1.5));
    painter.drawText(body, Qt::AlignCenter, QStringLiteral("RX4"));
    painter.restore();
}

void DrawTitle(QPainter& painter) {
    painter.save();
    painter.setPen(kTextBright);
    painter.setFont(UiFont(40, 700, 5.0));
    painter.drawText(QPointF(46, 84), QStringLiteral("KORVANE"));

    QLinearGradient accent(48, 0, 250, 0);
    accent.setColorAt(0.0, kTeal);
    accent.setColorAt(1.0, QColor(kSky.red(), kSky.green(), kSky.blue(), 0));
    painter.fillRect(QRectF(48, 130, 200, 2.5), accent);
    painter.restore();
}

// The steps' numbered circles, each centred on its text's line.
void DrawStepNumbers(QPainter& painter) {
    painter.save();
    for (int i = 0; i < kStepCount; ++i) {
        const CPictureText& step = kPictureTexts[kFirstStepText + i];
        const QPointF centre(kStepCircleLeft, step.m_top + step.m_height / 2);
        painter.setPen(QPen(QColor(kTeal.red(), kTeal.green(), kTeal.blue(), 220), 1.6));
        painter.setBrush(QColor(kTeal.red(), kTeal.green(), kTeal.blue(), 40));
        painter.drawEllipse(centre, 12, 12);
        painter.setPen(kTextBright);
        painter.setFont(UiFont(13, 700));
        painter.drawText(QRectF(centre.x() - 12, centre.y() - 12, 24, 24), Qt::AlignCenter,
                         QString::number(i + 1));
    }
    painter.restore();
}

// The picture's texts in the reader's language (dialog/PictureTexts.h); the native
// dialog writes them over its copy itself.
void DrawTexts(QPainter& painter, const QColor& panel) {
    const bool darkPanel = panel.lightnessF() < 0.5;
    painter.save();
    for (const CPictureText& text : kPictureTexts) {
        const QColor colour = text.m_onCard && darkPanel
                                  ? QColor(170, 180, 190)
                                  : QColor(text.m_colour[0], text.m_colour[1], text.m_colour[2]);
        const Qt::Alignment align = text.m_align == EPictureAlign::Left     ? Qt::AlignLeft
                                    : text.m_align == EPictureAlign::Centre ? Qt::AlignHCenter
                                                                            : Qt::AlignRight;
        painter.setPen(colour);
        painter.setFont(UiFont(text.m_pixels, text.m_weight, text.m_spacing));
        painter.drawText(QRectF(text.m_left, text.m_top, text.m_width, text.m_height),
                         Qt::AlignVCenter | align,
                         QString::fromUtf8(text.m_lead) + Shown(text.m_text));
    }
    painter.restore();
}

// The card behind the status text and the two buttons, centred on their column.
void DrawCard(QPainter& painter, const QColor& panel) {
    const QRectF controls = LayoutRect(kStatusTemplate)
                                .united(LayoutRect(kLoaderTemplate))
                                .united(LayoutRect(kUpgradeTemplate));
    const QRectF card = controls.adjusted(-31, -35, 31, 19);
    painter.save();
    painter.setPen(Qt::NoPen);
    for (int i = 8; i >= 1; --i) {
        painter.setBrush(QColor(0, 0, 0, 9));
        painter.drawRoundedRect(card.adjusted(-i, -i + 4, i, i + 4), 10 + i, 10 + i);
    }
    painter.setBrush(panel);
    painter.drawRoundedRect(card, 10, 10);

    QLinearGradient stripe(card.left(), 0, card.right(), 0);
    stripe.setColorAt(0.0, kTeal);
    stripe.setColorAt(1.0, kSky);
    QPainterPath top;
    top.addRoundedRect(card, 10, 10);
    painter.setClipPath(top);
    painter.fillRect(QRectF(card.left(), card.top(), card.width(), 4), stripe);
    painter.setClipping(false);
    painter.restore();
}

void DrawFooter(QPainter& painter) {
    const double top = LayoutRect(kProgressTemplate).bottom();
    const QRectF footer(0, top, kLayoutWidth, kLayoutHeight - top);
    painter.save();
    painter.fillRect(footer, kFooter);
    painter.fillRect(QRectF(0, footer.top(), kLayoutWidth, 1), QColor(255, 255, 255, 24));
    painter.restore();
}

} // namespace

QImage MakeBackgroundImage(const QColor& panel, bool withTexts) {
    QImage image(kBackgroundWidth, kBackgroundHeight, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                           QPainter::SmoothPixmapTransform);
    painter.scale(kBackgroundWidth / kLayoutWidth, kBackgroundHeight / kLayoutHeight);
    DrawSky(painter);
    DrawTraces(painter);
    DrawChip(painter);
    DrawTitle(painter);
    DrawStepNumbers(painter);
    DrawCard(painter, panel);
    DrawFooter(painter);
    if (withTexts) {
        DrawTexts(painter, panel);
    }
    painter.end();
    return image;
}

QIcon AppIcon() {
    return QIcon(QStringLiteral(":/vantrel/vantrel.png"));
}

const QPixmap& CScaledBackground::At(const QSize& devicePixels) {
    if (m_scaled.size() != devicePixels) {
        m_scaled = QPixmap::fromImage(
            m_source.scaled(devicePixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    return m_scaled;
}

} // namespace vantrel
