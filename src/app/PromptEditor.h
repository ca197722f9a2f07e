#pragma once
#include <functional>
#include <optional>
#include <string>

#include <QWidget>

#include "app/PromptNavigationItem.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace vextil {

class HotkeyInput;
class StyledTextField;

// Edits one prompt, new or existing, and hands the result back through its
// callbacks; it never touches the settings itself. Leaving it (saveIfNeeded)
// saves valid changes; after a deletion nothing is saved any more.
class PromptEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* newPromptTemplate = "Выполни следующую задачу с текстом {{copied_text}}:\n\n";

    PromptEditor(PromptNavigationItem item, std::function<void()> onBack,
                 std::function<void(const PromptModel&)> onSave, std::function<void(const PromptModel&)> onDelete,
                 QWidget* parent = nullptr);

    void loadItem();
    // Title and text both hold something besides white space.
    bool canSave() const;
    bool hasChanges() const { return hasChanges_; }
    void save();
    void saveIfNeeded();
    void deletePrompt();

    // The fields as edited (the widgets write them on every change).
    void setTitle(const std::string& title);
    void setContent(const std::string& content);
    void setHotkey(const std::string& hotkey);
    void setModel(const std::string& model);
    const std::string& title() const { return title_; }
    const std::string& content() const { return content_; }
    const std::string& model() const { return model_; }

    QPushButton* saveButton() const { return saveButton_; }
    QWidget* deleteButton() const { return deleteButton_; }
    QLabel* validationMessage() const { return validation_; }
    QComboBox* modelPicker() const { return modelPicker_; }

private:
    void buildHeader(QWidget* host);
    QWidget* buildForm();
    void updateHasChanges();
    void showFields();

    PromptNavigationItem item_;
    std::function<void()> onBack_;
    std::function<void(const PromptModel&)> onSave_;
    std::function<void(const PromptModel&)> onDelete_;
    std::string title_, content_, hotkey_, model_ = PromptModel::defaultModel;
    std::optional<PromptModel> currentPrompt_, originalPrompt_;
    bool hasChanges_ = false;
    bool deleted_ = false;
    bool edited_ = false;         // the user changed a field since the editor opened
    bool saveAttempted_ = false;  // Return asked for a save that could not be done
    bool showing_ = false;  // the widgets are being filled from the fields

    QPushButton* saveButton_ = nullptr;
    QWidget* deleteButton_ = nullptr;
    StyledTextField* titleField_ = nullptr;
    HotkeyInput* hotkeyField_ = nullptr;
    QPlainTextEdit* contentEditor_ = nullptr;
    QComboBox* modelPicker_ = nullptr;
    QLabel* validation_ = nullptr;
};

} // namespace vextil
