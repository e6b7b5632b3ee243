#pragma once
// The About box (template IDD_ABOUT): the icon, the maker's web address and OK.

#include <QDialog>
#include <QIcon>
#include <QString>

class QLabel;

namespace vantrel {

class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    CAboutDlg(const QString& webAddress, const QIcon& icon, QWidget* parent = nullptr);

    // For tests.
    QLabel& Address() const { return *m_address; }

private:
    QLabel* m_address = nullptr;
};

} // namespace vantrel
