#pragma once
#include <set>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "app/PromptEditor.h"
#include "app/PromptNavigationItem.h"
#include "model/PromptModel.h"

class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace vextil {

class EmptyStateView;
class KeyValueStoreProtocol;
class NotificationCenter;
class PromptStoreProtocol;

// The "Промпты" pane: the user's prompts, the editor for a new or an existing
// one, deletion, and the presets put back when missing. It keeps its own copy
// of the list and, after every change the user makes, writes it under
// "customPrompts" and posts "promptsDidChange"; opening the pane writes nothing.
class PromptLibraryPane : public QWidget {
    Q_OBJECT
public:
    // `presets` are the store's preset prompts, in their order.
    PromptLibraryPane(PromptStoreProtocol& store, std::vector<PromptModel> presets, KeyValueStoreProtocol& defaults,
                      NotificationCenter& center, QWidget* parent = nullptr);
    // An open editor's valid changes are saved first.
    ~PromptLibraryPane() override;

    void loadFromStore();
    void checkMissingSeedPrompts();
    void restoreMissingSeedPrompts();
    void upsertPrompt(const PromptModel& prompt);
    void deletePrompt(const Uuid& id);
    void deletePrompts(const std::set<size_t>& offsets);
    void startEditing(const PromptModel& prompt);
    void startNewPrompt();
    void closeEditor();
    // The row subtitle: the first 80 characters and "..." for longer texts,
    // "Пустой промпт" for an empty one.
    static std::string contentPreview(const std::string& content);

    const std::vector<PromptModel>& allPrompts() const { return allPrompts_; }
    bool hasMissingSeedPrompts() const { return hasMissingSeedPrompts_; }
    bool showsEmptyState() const;
    PromptEditor* editor() const { return editor_; }
    // The prompt rows as shown, in list order.
    const std::vector<QWidget*>& rows() const { return rows_; }
    QPushButton* addButton() const { return addButton_; }
    QPushButton* restoreButton() const { return restoreButton_; }

private:
    void setPrompts(std::vector<PromptModel> prompts);
    void savePrompts();
    void rebuildRows();
    void openEditor(PromptNavigationItem item);

    PromptStoreProtocol& store_;
    std::vector<PromptModel> presets_;
    KeyValueStoreProtocol& defaults_;
    NotificationCenter& center_;
    std::vector<PromptModel> allPrompts_;
    bool hasMissingSeedPrompts_ = false;
    QStackedWidget* stack_;
    QWidget* listPage_;
    EmptyStateView* emptyState_;
    QWidget* rowsBox_;
    QVBoxLayout* rowsLayout_;
    QPushButton* addButton_;
    QPushButton* restoreButton_;
    std::vector<QWidget*> rows_;
    QPointer<PromptEditor> editor_;
};

} // namespace vextil
