#pragma once
#include <vector>

#include <QWidget>

#include "model/Uuid.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vextil {

class EmptyStateView;
class SymbolReplacementStore;

// The "Автоподмена" pane: the symbol pairs as an editable two-column list.
// Edits go straight into the store, which saves typed text after its debounce
// and adding, deleting and restoring at once; the pane keeps no copy. The
// store must outlive the pane.
class SymbolReplacementPane : public QWidget {
    Q_OBJECT
public:
    explicit SymbolReplacementPane(SymbolReplacementStore& store, QWidget* parent = nullptr);
    ~SymbolReplacementPane() override;

    void addReplacement();
    void restoreDefaults();
    void deleteReplacement(const Uuid& id);

    bool hasMissingDefaults() const { return hasMissingDefaults_; }
    bool showsEmptyState() const;
    // Shown while some pair has an empty trigger or replacement (it does nothing).
    bool showsIncompleteNotice() const;
    QPushButton* addButton() const { return addButton_; }
    QPushButton* restoreButton() const { return restoreButton_; }

private:
    class Row;
    void refresh();
    void rebuildRows();
    void checkMissingDefaults();
    void revealLastRow(bool focus);
    void editPair(const Uuid& id, const QString& symbol, const QString& replacement);

    SymbolReplacementStore& store_;
    bool hasMissingDefaults_ = false;
    EmptyStateView* emptyState_;
    QWidget* listBox_;
    QVBoxLayout* rowsLayout_;
    QLabel* incompleteNotice_;
    QPushButton* addButton_;
    QPushButton* restoreButton_;
    std::vector<Row*> rows_;
};

} // namespace vextil
