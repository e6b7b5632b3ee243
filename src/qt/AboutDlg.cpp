#include "qt/AboutDlg.h"

#include "qt/DialogTemplates.h"
#include "qt/Translation.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

namespace vantrel {
namespace {

bool IsWebLink(const QString& address) {
    return address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) ||
           address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive);
}

} // namespace

CAboutDlg::CAboutDlg(const QString& webAddress, const QIcon& icon, QWidget* parent)
    : QDialog(parent) {
    const double scale = DialogScale(screen());
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(Shown(kAboutCaption));
    setFixedSize(DialogSizeToPixels(kAboutWidthUnits, kAboutHeightUnits, scale));

    auto* iconLabel = new QLabel(this);
    const QRect iconRect = DialogUnitsToPixels(kAboutIconTemplate.m_rect, scale);
    const int iconPixels = qRound(kAboutIconPixels * scale);
    iconLabel->setGeometry(iconRect.x(), iconRect.y(), iconPixels, iconPixels);
    iconLabel->setPixmap(icon.pixmap(QSize(iconPixels, iconPixels), devicePixelRatioF()));

    // The template leaves this text empty; it names the product and its version, which
    // the box would otherwise not show anywhere.
    auto* product = new QLabel(QStringLiteral("Vantrel " VANTREL_VERSION), this);
    product->setTextFormat(Qt::PlainText);
    QRect productRect = DialogUnitsToPixels(kAboutBlankTemplate.m_rect, scale);
    productRect.setHeight(std::max(productRect.height(), product->sizeHint().height()));
    productRect.moveTop(std::max(0, productRect.top() - productRect.height() / 2));
    product->setGeometry(productRect);

    // The address comes from the settings: shown as plain text, linked only when it is a
    // web address, and never cut off while there is room up to the OK button.
    m_address = new QLabel(this);
    QRect addressRect = DialogUnitsToPixels(kAboutAddressTemplate.m_rect, scale);
    const QRect okRect = DialogUnitsToPixels(kAboutOkTemplate.m_rect, scale);
    const int room = okRect.left() - DialogUnitsToPixelsX(4, scale) - addressRect.left();
    const int needed = m_address->fontMetrics().horizontalAdvance(webAddress) + 2;
    addressRect.setWidth(std::max(addressRect.width(), std::min(needed, room)));
    m_address->setGeometry(addressRect);
    m_address->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const QString shown =
        m_address->fontMetrics().elidedText(webAddress, Qt::ElideMiddle, addressRect.width());
    if (IsWebLink(webAddress)) {
        m_address->setTextFormat(Qt::RichText);
        m_address->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                               .arg(webAddress.toHtmlEscaped(), shown.toHtmlEscaped()));
        m_address->setOpenExternalLinks(true);
    } else {
        m_address->setTextFormat(Qt::PlainText);
        m_address->setText(shown);
    }
    m_address->setToolTip(webAddress);

    auto* ok = new QPushButton(Shown(kAboutOkTemplate.m_text), this);
    ok->setGeometry(okRect);
    ok->setDefault(true);
    ok->setFocus();
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace vantrel
