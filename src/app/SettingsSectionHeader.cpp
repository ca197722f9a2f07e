/*
 * Builds a section header once, in the constructor, as a column of one or two labels; the getters
 * read the texts back from those labels instead of keeping copies.
 */
#include "app/SettingsSectionHeader.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/SettingsColors.h"
#include "app/SettingsFonts.h"

namespace vextil {

SettingsSectionHeader::SettingsSectionHeader(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent), titleLabel_(new QLabel(title, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    QFont headline = titleLabel_->font();
    SettingsFonts::setSize(headline, 13);
    headline.setWeight(QFont::DemiBold);
    titleLabel_->setFont(headline);
    titleLabel_->setTextFormat(Qt::PlainText);
    layout->addWidget(titleLabel_);
    // Without a subtitle no label is created and subtitleLabel_ stays null, which leaves no gap
    // under the title and is what hasSubtitle() tests.
    if (!subtitle.isEmpty()) {
        subtitleLabel_ = new QLabel(subtitle, this);
        subtitleLabel_->setTextFormat(Qt::PlainText);
        subtitleLabel_->setWordWrap(true);
        QFont sub = subtitleLabel_->font();
        SettingsFonts::setSize(sub, 11);
        subtitleLabel_->setFont(sub);
        // The dimmed colour is derived from the label's own palette, and only WindowText, the role
        // a QLabel draws its text with, is replaced.
        QPalette pal = subtitleLabel_->palette();
        pal.setColor(QPalette::WindowText, SettingsColors::secondary(pal));
        subtitleLabel_->setPalette(pal);
        layout->addWidget(subtitleLabel_);
    }
}

QString SettingsSectionHeader::title() const { return titleLabel_->text(); }
QString SettingsSectionHeader::subtitle() const { return subtitleLabel_ ? subtitleLabel_->text() : QString(); }

} // namespace vextil
