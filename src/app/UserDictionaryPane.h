#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QWidget>

#include "core/Clock.h"
#include "core/NotificationCenter.h"
#include "core/Result.h"
#include "core/Scheduler.h"

class QLabel;
class QPlainTextEdit;

namespace vextil {

class DictionaryManagerProtocol;
class UserDictionaryProtocol;

// The "Словарь" pane: the user's word list as plain text, one word per line,
// saved by itself 2 s after the last change through its own user dictionary,
// then reloaded into the dictionary manager. A save writes only the pane's own
// changes, onto the file as it is then, so words that another writer (the
// synchronisation) put there meanwhile stay; a reload brings only the file's
// changes into the editor and leaves the user's text, caret and focus alone. Lines that are not words are
// named and block the save until fixed; a failed read locks the editor (so
// that an empty text never replaces a file that could not be read) and a
// failed write keeps the changes marked unsaved. Changes still pending when
// the pane goes away are saved then.
class UserDictionaryPane : public QWidget {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<UserDictionaryProtocol> userDictionary;  // the pane's own instance; required
        DictionaryManagerProtocol* dictionaryManager = nullptr;  // reloaded after each save
        NotificationCenter* center = nullptr;                    // "dictionariesDidReload"; required
        Scheduler* scheduler = nullptr;                          // required
        const Clock* clock = nullptr;                            // required
        std::function<void()> performSync;                       // run when the application becomes active
    };
    static constexpr double saveDebounceSeconds = 2.0;

    explicit UserDictionaryPane(Dependencies deps, QWidget* parent = nullptr);
    ~UserDictionaryPane() override;

    void loadDictionary();
    void handleDictionariesReload();
    void handleApplicationActivated();
    // The non-empty, non-comment lines, trimmed, as typed.
    std::vector<std::string> parseWords() const;
    // Non-empty lines, comments and repeats included.
    int wordCount() const;

    QString text() const;
    void setText(const QString& text);  // as if the user typed it
    bool isLoading() const { return isLoading_; }
    bool hasUnsavedChanges() const { return hasUnsavedChanges_; }
    bool isSaving() const { return saving_; }
    // What the pane tells the user about a problem, or "" when there is none.
    QString problemText() const;
    QString badgeText() const;
    QPlainTextEdit* editor() const { return editor_; }

private:
    void textDidChange();
    void scheduleSave();
    void cancelPendingSave();
    void savePendingChanges();
    void saveDictionary();
    void finishSave(const Status<>& status, const QString& savedText, const std::vector<std::string>& savedWords);
    void readFile(std::function<void(const Result<std::vector<std::string>>&)> then);
    void applyLoadedContent(const Result<std::vector<std::string>>& words);
    void applyReloadedContent(const Result<std::vector<std::string>>& words);
    // 1-based numbers of the lines that hold no valid word.
    std::vector<int> invalidLines() const;
    void refreshStatus();

    Dependencies deps_;
    std::shared_ptr<SerialQueue> fileQueue_;  // reads and writes in order
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    ObserverToken reloadObserver_;
    // The words the editor's text was loaded from or last saved as: a save
    // writes only what changed since.
    std::vector<std::string> baseWords_;
    TaskHandlePtr saveTask_;
    bool isLoading_ = false;
    bool hasUnsavedChanges_ = false;
    bool isProgrammaticUpdate_ = false;
    bool saving_ = false;
    bool readFailed_ = false;
    bool saveFailed_ = false;
    Seconds lastSaved_{0};

    QLabel* badge_;
    QLabel* badgeDot_;
    QPlainTextEdit* editor_;
    QLabel* footerState_;
    QLabel* problem_;
    QLabel* count_;
};

} // namespace vextil
