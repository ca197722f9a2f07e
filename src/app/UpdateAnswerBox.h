#pragma once
#include <QMessageBox>
#include <QString>

#include "services/UpdateCheckResult.h"

namespace vextil {

// What an update check found, told in a message box that does not block:
// the newest version with a link to its page, that this one is the newest,
// or why the check failed. Only one is open at a time.
class UpdateAnswerBox : public QMessageBox {
    Q_OBJECT
public:
    static constexpr const char* title = "Проверка обновлений";

    explicit UpdateAnswerBox(const UpdateCheckResult& result, QWidget* parent = nullptr);

    // Replaces the box shown before, if any; the box deletes itself on close.
    // A box the user did not ask for leaves the focus where it is.
    static UpdateAnswerBox* present(const UpdateCheckResult& result, bool userAsked);
    static UpdateAnswerBox* current();

    // The headline and the explanation (rich text for a new version, every
    // part from the feed escaped).
    static QString headline(const UpdateCheckResult& result);
    static QString explanation(const UpdateCheckResult& result);
};

} // namespace vextil
