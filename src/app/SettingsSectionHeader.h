#pragma once
#include <QString>
#include <QWidget>

class QLabel;

namespace vextil {

// A section's header: the title in the headline font and, only when given,
// the subtitle under it in a smaller secondary font; stacked with spacing 2.
class SettingsSectionHeader : public QWidget {
    Q_OBJECT
public:
    explicit SettingsSectionHeader(const QString& title, const QString& subtitle = {}, QWidget* parent = nullptr);

    QString title() const;
    // Empty when the header has no subtitle.
    QString subtitle() const;
    bool hasSubtitle() const { return subtitleLabel_ != nullptr; }

private:
    QLabel* titleLabel_;
    QLabel* subtitleLabel_ = nullptr;
};

} // namespace vextil
