#include "qt/Translation.h"

#include "dialog/Languages.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>
#include <vector>

namespace vantrel {
namespace {

// Every text of the system is in one context, the one the catalogue tools give what
// VANTREL_TEXT marks in namespace vantrel.
constexpr const char* kContext = "vantrel";

struct CInstalled {
    std::unique_ptr<QTranslator> m_own;
    std::unique_ptr<QTranslator> m_qt;
};

CInstalled& Installed() {
    static CInstalled installed;
    return installed;
}

} // namespace

QString InstallTranslations(QCoreApplication& application, const QStringList& languages) {
    CInstalled& installed = Installed();
    for (auto* translator : {&installed.m_own, &installed.m_qt}) {
        if (*translator) {
            QCoreApplication::removeTranslator(translator->get());
            translator->reset();
        }
    }
    const QStringList wanted = languages.isEmpty() ? QLocale::system().uiLanguages() : languages;
    std::vector<std::string> preferred;
    for (const QString& language : wanted) {
        preferred.push_back(language.toStdString());
    }
    const QString catalogue = QString::fromStdString(ChooseCatalogue(preferred));
    if (catalogue.isEmpty()) {
        return catalogue;
    }
    auto own = std::make_unique<QTranslator>();
    if (!own->load(QStringLiteral(":/i18n/vantrel_") + catalogue + QStringLiteral(".qm"))) {
        return QString();
    }
    application.installTranslator(own.get());
    installed.m_own = std::move(own);
    // Qt's own texts (Yes, No, the file chooser) come from the system's Qt catalogues,
    // where they are installed.
    auto qt = std::make_unique<QTranslator>();
    if (qt->load(QStringLiteral("qtbase_") + catalogue,
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        application.installTranslator(qt.get());
        installed.m_qt = std::move(qt);
    }
    return catalogue;
}

QString Shown(const char* english) {
    return QCoreApplication::translate(kContext, english);
}

QString Shown(const std::string& english) {
    return Shown(english.c_str());
}

QString Shown(const CShownText& text) {
    const QByteArray format = Shown(text.m_format).toUtf8();
    return QString::fromStdString(FillText(format.toStdString(), text.m_args));
}

} // namespace vantrel
