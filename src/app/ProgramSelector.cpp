/*
 * A button opens a searchable list of the catalog's applications and passes the accepted one to a
 * callback. Each opening takes a fresh, sorted snapshot into entries_, and each list item carries
 * its index into that snapshot. entries_ must therefore keep its order while a dialog is open; the
 * check of chooser_ ensures this, as a second click only raises the open dialog.
 */
#include "app/ProgramSelector.h"

#include <QCollator>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "app/ApplicationIcon.h"
#include "app/SettingsColors.h"
#include "app/SettingsFonts.h"
#include "app/SymbolIcon.h"

namespace vextil {

ProgramSelector::ProgramSelector(ApplicationCatalog& catalog,
                                 std::function<void(const ProgramInfo&)> onProgramSelected, QWidget* parent)
    : QPushButton(parent), catalog_(catalog), onProgramSelected_(std::move(onProgramSelected)) {
    setText(QStringLiteral("Добавить программу"));
    QFont font = this->font();
    SettingsFonts::setSize(font, 12);
    setFont(font);
    setIcon(SymbolIcon::icon(QStringLiteral("plus"), 12, SettingsColors::primary(palette())));
    setAccessibleName(QStringLiteral("Добавить программу"));
    setAccessibleDescription(QStringLiteral("Выберите приложение из списка установленных программ"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QPushButton::clicked, this, &ProgramSelector::selectApplication);
}

void ProgramSelector::selectApplication() {
    // The QPointer turns null by itself when the closed dialog is deleted, so nothing has to reset
    // it before the next opening.
    if (chooser_) {
        chooser_->raise();
        chooser_->activateWindow();
        return;
    }
    entries_ = catalog_.installedApplications();
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Stable, so applications whose names compare equal keep the catalog's order.
    std::stable_sort(entries_.begin(), entries_.end(), [&](const auto& a, const auto& b) {
        return collator.compare(QString::fromStdString(a.name), QString::fromStdString(b.name)) < 0;
    });

    auto* dialog = new QDialog(window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Выбор программы"));
    dialog->resize(380, 440);
    auto* layout = new QVBoxLayout(dialog);
    auto* filter = new QLineEdit(dialog);
    filter->setPlaceholderText(QStringLiteral("Поиск"));
    filter->setClearButtonEnabled(true);
    auto* list = new QListWidget(dialog);
    list->setIconSize(QSize(24, 24));
    auto* none = new QLabel(QStringLiteral("Программы не найдены"), dialog);
    none->setAlignment(Qt::AlignCenter);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Добавить"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
    layout->addWidget(filter);
    layout->addWidget(list, 1);
    layout->addWidget(none);
    layout->addWidget(buttons);

    // Runs once directly and then on every change of the search text; the label stands in whenever
    // no entry matches.
    auto refill = [this, list, none](const QString& text) {
        fillList(list, text);
        none->setVisible(list->count() == 0);
    };
    refill({});
    connect(filter, &QLineEdit::textChanged, dialog, refill);
    // Row -1 means no current item, and then there is nothing to add.
    connect(list, &QListWidget::currentRowChanged, dialog, [buttons](int row) {
        buttons->button(QDialogButtonBox::Ok)->setEnabled(row >= 0);
    });
    connect(list, &QListWidget::itemActivated, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // accepted is sent before the deferred deletion of the dialog, so list is still alive here.
    // Cancelling does not come this way, and so reports nothing.
    connect(dialog, &QDialog::accepted, this, [this, list] {
        auto* item = list->currentItem();
        if (!item) return;
        size_t index = item->data(Qt::UserRole).toULongLong();
        if (index < entries_.size() && onProgramSelected_) onProgramSelected_(ProgramInfo::from(entries_[index]));
    });
    chooser_ = dialog;
    // open() returns at once; the choice arrives later through accepted.
    dialog->open();
    filter->setFocus();
}

// An entry stays if its name or its bundle identifier contains the filter, ignoring case. An empty
// filter keeps them all.
void ProgramSelector::fillList(QListWidget* list, const QString& filter) {
    list->clear();
    for (size_t i = 0; i < entries_.size(); ++i) {
        const auto& entry = entries_[i];
        QString name = QString::fromStdString(entry.name);
        if (!filter.isEmpty() && !name.contains(filter, Qt::CaseInsensitive) &&
            !QString::fromStdString(entry.bundleIdentifier).contains(filter, Qt::CaseInsensitive))
            continue;
        auto* item = new QListWidgetItem(ApplicationIcon::forEntry(entry, list->palette()), name, list);
        // The index into entries_ is stored because filtering shifts the rows: if only entries 2
        // and 5 match, row 1 must lead to entry 5.
        item->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(i));
    }
}

} // namespace vextil
