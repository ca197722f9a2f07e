#pragma once
#include <optional>
#include <vector>

#include <QWidget>

#include "model/Uuid.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace vextil {

class ApplicationCatalog;
class EmptyStateView;
class ExclusionStore;
class ProgramSelector;
struct ProgramInfo;

// The "Исключения" pane: the programs in which the layout-switch hotkey does
// nothing, each with its switch; adding, selecting and removing entries. Every
// change goes through the store, which saves it; the pane keeps only the
// selected row. The store must outlive the pane.
class ExclusionsPane : public QWidget {
    Q_OBJECT
public:
    ExclusionsPane(ExclusionStore& store, ApplicationCatalog& catalog, QWidget* parent = nullptr);
    ~ExclusionsPane() override;

    void addProgram(const ProgramInfo& program);
    // Removes the selected entry and clears the selection; nothing when none.
    void removeSelectedProgram();
    // A tap on a row: selects it, or clears the selection when it was selected.
    void tapRow(const Uuid& id);
    void setEnabled(const Uuid& id, bool enabled);

    const std::optional<Uuid>& selectedProgramId() const { return selectedProgramId_; }
    bool showsEmptyState() const;
    QPushButton* removeButton() const { return removeButton_; }
    ProgramSelector* listSelector() const { return listSelector_; }
    ProgramSelector* emptyStateSelector() const { return emptySelector_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    class Row;
    void refresh();
    void rebuildRows();
    void updateSelection();

    ExclusionStore& store_;
    ApplicationCatalog& catalog_;
    std::optional<Uuid> selectedProgramId_;
    EmptyStateView* emptyState_;
    ProgramSelector* emptySelector_;
    QWidget* listBox_;
    QVBoxLayout* rowsLayout_;
    ProgramSelector* listSelector_;
    QPushButton* removeButton_;
    std::vector<Row*> rows_;
};

} // namespace vextil
