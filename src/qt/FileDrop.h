#pragma once
// A firmware file dropped onto a window: the drag is taken when it brings exactly one
// local file and the window would let the user choose one now, and the drop hands the
// file's path on, to load as the chooser's would be.

#include <QObject>
#include <QString>
#include <functional>

class QWidget;

namespace vantrel {

class CFileDrop : public QObject {
    Q_OBJECT

public:
    // `accepting` tells whether a file may be loaded now (the Loader button is enabled).
    CFileDrop(QWidget& window, std::function<bool()> accepting,
              std::function<void(const QString& path)> dropped);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<bool()> m_accepting;
    std::function<void(const QString&)> m_dropped;
};

} // namespace vantrel
