#pragma once
#include <functional>

#include <QDialog>
#include <QPointer>
#include <QPushButton>

#include "app/ProgramInfo.h"

class QLineEdit;
class QListWidget;

namespace vextil {

// The "add a program" button: opens a window listing the installed
// applications and reports the one chosen, at most once per opening.
class ProgramSelector : public QPushButton {
    Q_OBJECT
public:
    ProgramSelector(ApplicationCatalog& catalog, std::function<void(const ProgramInfo&)> onProgramSelected,
                    QWidget* parent = nullptr);

    // Opens the chooser without blocking; a second click raises the open one.
    void selectApplication();
    // The open chooser, if any.
    QDialog* chooser() const { return chooser_; }

private:
    void fillList(QListWidget* list, const QString& filter);

    ApplicationCatalog& catalog_;
    std::function<void(const ProgramInfo&)> onProgramSelected_;
    std::vector<ApplicationCatalog::Entry> entries_;
    QPointer<QDialog> chooser_;
};

} // namespace vextil
