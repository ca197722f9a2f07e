#include "app/SettingRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/SettingsColors.h"
#include "app/SettingsFonts.h"
#include "app/ToggleSwitch.h"

namespace vextil {

SettingRow::SettingRow(QWidget* label, QWidget* content, QWidget* parent)
    : QWidget(parent), label_(label), content_(content) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(12);
    label_->setParent(this);
    content_->setParent(this);
    layout->addWidget(label_, 1);
    layout->addWidget(content_, 0, Qt::AlignRight | Qt::AlignVCenter);
}

SettingRow::SettingRow(const QString& title, const QString& description, QWidget* content, QWidget* parent)
    : SettingRow(label(title, description), content, parent) {}

SettingRow* SettingRow::withSwitch(const QString& title, const QString& description, bool isOn,
                                   std::function<void(bool)> onToggled, QWidget* parent) {
    auto* toggle = new ToggleSwitch();
    toggle->setChecked(isOn);
    toggle->setAccessibleName(title);
    QObject::connect(toggle, &QAbstractButton::toggled, toggle,
                     [onToggled = std::move(onToggled)](bool on) {
                         if (onToggled) onToggled(on);
                     });
    return new SettingRow(title, description, toggle, parent);
}

QWidget* SettingRow::label(const QString& title, const QString& description, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* titleLabel = new QLabel(title, box);
    titleLabel->setObjectName(QStringLiteral("settingRowTitle"));
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setWordWrap(true);
    // A long unbreakable word (a placeholder in a prompt's preview) is cut at
    // the label's edge instead of widening the row past its form.
    titleLabel->setMinimumWidth(1);
    QFont font = titleLabel->font();
    SettingsFonts::setSize(font, 13);
    font.setWeight(QFont::Medium);
    titleLabel->setFont(font);
    layout->addWidget(titleLabel);
    if (!description.isEmpty()) {
        auto* descriptionLabel = new QLabel(description, box);
        descriptionLabel->setObjectName(QStringLiteral("settingRowDescription"));
        descriptionLabel->setTextFormat(Qt::PlainText);
        descriptionLabel->setWordWrap(true);
        descriptionLabel->setMinimumWidth(1);
        QFont small = descriptionLabel->font();
        SettingsFonts::setSize(small, 11);
        descriptionLabel->setFont(small);
        QPalette pal = descriptionLabel->palette();
        pal.setColor(QPalette::WindowText, SettingsColors::secondary(pal));
        descriptionLabel->setPalette(pal);
        layout->addWidget(descriptionLabel);
    }
    return box;
}

} // namespace vextil
