#pragma once
// Shared pieces of the dialog tests: a dialog started the way vantrel-gui starts it, the
// example firmware, and ways to reach the modal windows a test has to answer.

#include "app/StartupOptions.h"
#include "cipher/Cipher.h"
#include "qt/VantrelDlg.h"
#include "settings/Settings.h"
#include "support/TestHex.h"
#include "usb/TransportFactory.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <string>

namespace vantrel::testing {

// The developer's own environment and config file must not leak into a test.
inline std::optional<std::string> NoEnvironment(const char* /*name*/) {
    return std::nullopt;
}

// Settings and transport from a vantrel-gui command line; empty setup and a reason on
// failure.
inline bool MakeDialogSetup(const QStringList& arguments, IClock& clock, CDialogSetup& setup,
                            std::string& error) {
    const CStartupOptions options = ParseStartupOptions(QStringList{"vantrel-gui"} + arguments);
    if (options.m_action != EStartupAction::Run) {
        error = options.m_message;
        return false;
    }
    CSettingsOrigin origin;
    CSettingsError settingsError;
    if (!LoadSettings(options.m_overrides, NoEnvironment, setup.m_settings, origin,
                      settingsError)) {
        error = settingsError.m_message;
        return false;
    }
    // As vantrel-gui reads them (dialog/DialogSetup.h): the keys the settings trust.
    if (!setup.m_trusted.Load(setup.m_settings.m_trustedKeys, error)) {
        return false;
    }
    setup.m_sound = options.m_sound;
    setup.m_transport =
        CreateTransport(options.m_deviceSpec, clock, error, setup.m_settings.m_cipher.m_startWord);
    return setup.m_transport != nullptr;
}

// A small program for the flash at 0x1D000000: an extended linear address record, eight
// data records and the end record, with CR LF line ends.
inline std::string MakePlainHex() {
    std::string text = test::Linear(0x1D00);
    for (int i = 0; i < 8; ++i) {
        test::Bytes data;
        for (int j = 0; j < 16; ++j) {
            data.push_back(std::uint8_t((i * 16 + j) * 7 + 1));
        }
        text += test::Data(std::uint16_t(i * 16), data);
    }
    return text + test::EndOfFile();
}

// examples/rx4-demo.hex when it is there; otherwise a file enciphered here under the
// default settings, in `scratch`.
inline QString FirmwareForDefaultSettings(const QTemporaryDir& scratch) {
    const QString example = QStringLiteral(VANTREL_SOURCE_DIR "/examples/rx4-demo.hex");
    if (QFile::exists(example)) {
        return example;
    }
    std::string text = MakePlainHex();
    CCipherKeys keys;
    keys.Setup(CCipherSettings{});
    CipherFileEncode(keys.m_fileTable, reinterpret_cast<std::uint8_t*>(text.data()),
                     std::uint32_t(text.size()));
    const QString path = scratch.filePath(QStringLiteral("generated.hex"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), qint64(text.size())) != qint64(text.size())) {
        return QString();
    }
    return path;
}

inline QMessageBox* ActiveMessageBox() {
    return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
}

// Rejects every modal window still open, so that a failed test ends instead of waiting
// for a click that never comes.
class CModalSweeper {
public:
    explicit CModalSweeper(int afterMs) {
        m_timer.setInterval(afterMs);
        QObject::connect(&m_timer, &QTimer::timeout, [] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                modal->close();
            }
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
};

} // namespace vantrel::testing
