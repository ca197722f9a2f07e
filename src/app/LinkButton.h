#pragma once
#include <QColor>
#include <QPushButton>
#include <QString>

namespace vextil {

// A borderless text button led by a symbol (14), text and symbol in one
// colour: how a pane offers to add an entry or restore the defaults.
class LinkButton : public QPushButton {
public:
    LinkButton(const QString& symbol, const QString& text, const QColor& color, QWidget* parent = nullptr);
};

} // namespace vextil
