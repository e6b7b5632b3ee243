#include "app/StartupOptions.h"

#include "usb/DeviceSelector.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

namespace vantrel {

CStartupOptions ParseStartupOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Upgrades the firmware of a Korvane RX4 through its USB bootloader."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption device(
        QStringList{QStringLiteral("device")},
        QStringLiteral("The device to talk to: hid (default), hid:PATH, socket:PATH, sim or "
                       "sim:OPTIONS."),
        QStringLiteral("SPEC"));
    const QCommandLineOption config(
        QStringList{QStringLiteral("config")},
        QStringLiteral("Read the settings from FILE instead of the default config file."),
        QStringLiteral("FILE"));
    const QCommandLineOption seed(
        QStringList{QStringLiteral("seed")},
        QStringLiteral("The seed the firmware files were enciphered with (0 to 255)."),
        QStringLiteral("N"));
    const QCommandLineOption startWord(
        QStringList{QStringLiteral("start-word")},
        QStringLiteral("The cipher start word of the files and the device (32 bits)."),
        QStringLiteral("N"));
    parser.addOptions({device, config, seed, startWord});

    CStartupOptions options;
    if (!parser.parse(arguments)) {
        options.m_action = EStartupAction::Refuse;
        options.m_message = parser.errorText().toStdString() +
                            "\nTry 'vantrel-gui --help' for the accepted options.";
        return options;
    }
    if (!parser.positionalArguments().isEmpty()) {
        options.m_action = EStartupAction::Refuse;
        options.m_message = "unexpected argument '" +
                            parser.positionalArguments().constFirst().toStdString() +
                            "'\nTry 'vantrel-gui --help' for the accepted options.";
        return options;
    }
    if (parser.isSet(help)) {
        options.m_action = EStartupAction::ShowText;
        options.m_message = parser.helpText().toStdString();
        return options;
    }
    if (parser.isSet(version)) {
        options.m_action = EStartupAction::ShowText;
        options.m_message = (QCoreApplication::applicationName() + QLatin1Char(' ') +
                             QCoreApplication::applicationVersion())
                                .toStdString() +
                            "\n";
        return options;
    }

    // The last of a repeated option wins, as with the vantrel command.
    auto last = [&parser](const QCommandLineOption& option) -> std::optional<std::string> {
        if (!parser.isSet(option)) {
            return std::nullopt;
        }
        return parser.values(option).constLast().toStdString();
    };
    options.m_deviceSpec = last(device).value_or(std::string());
    if (std::optional<std::string> path = last(config)) {
        // A file name goes to the file system in its own encoding.
        options.m_overrides.m_configPath =
            QFile::encodeName(QString::fromStdString(*path)).toStdString();
    }
    options.m_overrides.m_seed = last(seed);
    options.m_overrides.m_startWord = last(startWord);
    return options;
}

} // namespace vantrel
