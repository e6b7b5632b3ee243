#include "qt/LastFirmwareOffer.h"

#include "qt/Translation.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace vantrel {

QString LastFirmwareQuestion(const CLastFirmware& last, ELastFirmwareState state) {
    const QLocale locale;
    const QString path = QDir::toNativeSeparators(QFile::decodeName(last.m_path.c_str()));
    const QString chosen =
        locale.toString(QDateTime::fromSecsSinceEpoch(last.m_chosenAt), QLocale::ShortFormat);
    if (state == ELastFirmwareState::Changed) {
        const QString changed =
            locale.toString(QFileInfo(path).lastModified(), QLocale::ShortFormat);
        return Shown(kTextOfferChangedFirmware).arg(path, chosen, changed);
    }
    return Shown(kTextOfferLastFirmware).arg(path, chosen);
}

} // namespace vantrel
