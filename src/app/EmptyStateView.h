#pragma once
#include <QWidget>

#include "app/EmptyStateConfig.h"

class QLabel;
class QVBoxLayout;

namespace vextil {

// The placeholder of an empty list: the symbol image (48, secondary), the
// title, the description (wrapped, centred) and any action views, stacked
// and centred with spacing 16, taking all the room offered.
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    explicit EmptyStateView(EmptyStateConfig config, QWidget* parent = nullptr);

    // Places an action view under the texts; the view takes ownership.
    void addAction(QWidget* action);
    const EmptyStateConfig& config() const { return config_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void paintImage();

    EmptyStateConfig config_;
    QLabel* image_;
    QVBoxLayout* layout_;
};

} // namespace vextil
