/*
 * Turns the result of an update check into a message box. headline and explanation map the outcome
 * to text, the constructor assembles the box from them, and present replaces the box on screen and
 * decides whether the new one may take the focus. The outcome also decides whether the explanation
 * is markup or plain text, so explanation and the constructor must agree on it.
 */
#include "app/UpdateAnswerBox.h"

#include <QLabel>
#include <QPointer>

namespace vextil {
namespace {

// Becomes null by itself when the box is deleted, so current never returns a dangling pointer.
QPointer<UpdateAnswerBox> shownBox;

QString qs(const std::string& s) { return QString::fromStdString(s); }

} // namespace

QString UpdateAnswerBox::headline(const UpdateCheckResult& result) {
    using Outcome = UpdateCheckResult::Outcome;
    switch (result.outcome) {
    case Outcome::upToDate: return QStringLiteral("Установлена последняя версия");
    case Outcome::updateAvailable:
        // An updateAvailable result must carry a release; it is dereferenced here and in
        // explanation without a check.
        return QStringLiteral("Доступна новая версия %1").arg(qs(result.release->version.text()));
    default: return QStringLiteral("Не удалось проверить обновления");
    }
}

QString UpdateAnswerBox::explanation(const UpdateCheckResult& result) {
    using Outcome = UpdateCheckResult::Outcome;
    switch (result.outcome) {
    case Outcome::upToDate:
        return QStringLiteral("Версия %1 — самая новая. Обновление не требуется.").arg(qs(result.currentVersion));
    case Outcome::updateAvailable: {
        const UpdateRelease& release = *result.release;
        // This outcome is shown as rich text, so inserted values are escaped. In the notes the
        // escaping comes before the line breaks become tags, or those tags would be escaped too.
        QString html = QStringLiteral("У вас установлена версия %1.").arg(qs(result.currentVersion).toHtmlEscaped());
        if (!release.notes.empty())
            html += QStringLiteral("<br><br>") + qs(release.notes).toHtmlEscaped().replace('\n', QStringLiteral("<br>"));
        // Escaping also covers double quotes, so one in the address cannot end the href attribute
        // early.
        const QString url = qs(release.url).toHtmlEscaped();
        html += QStringLiteral("<br><br>Скачать: <a href=\"%1\">%1</a>").arg(url);
        return html;
    }
    case Outcome::serverError:
        return QStringLiteral("Сервер обновлений ответил ошибкой (HTTP %1). Попробуйте позже.").arg(result.status);
    case Outcome::unreadableFeed:
        return QStringLiteral("Сервер обновлений прислал ответ, который не удалось прочитать. Попробуйте позже.");
    case Outcome::unreachable:
        break;
    }
    return QStringLiteral("Сервер обновлений недоступен. Проверьте подключение к интернету и попробуйте позже.");
}

UpdateAnswerBox::UpdateAnswerBox(const UpdateCheckResult& result, QWidget* parent) : QMessageBox(parent) {
    const bool failed = result.outcome != UpdateCheckResult::Outcome::upToDate &&
                        result.outcome != UpdateCheckResult::Outcome::updateAvailable;
    setIcon(failed ? QMessageBox::Warning : QMessageBox::Information);
    setWindowTitle(QString::fromUtf8(title));
    setTextFormat(Qt::PlainText);
    setText(headline(result));
    // Must precede the label lookup below, because QMessageBox creates that label only when
    // informative text is set.
    setInformativeText(explanation(result));
    setStandardButtons(QMessageBox::Ok);
    // Only the new version's text is markup; the rest is shown as it is.
    if (auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setTextFormat(result.outcome == UpdateCheckResult::Outcome::updateAvailable ? Qt::RichText
                                                                                           : Qt::PlainText);
        label->setOpenExternalLinks(true);
        label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    }
}

UpdateAnswerBox* UpdateAnswerBox::present(const UpdateCheckResult& result, bool userAsked) {
    if (shownBox) {
        shownBox->close();
        // With WA_DeleteOnClose, close only schedules the deletion. Deleting at once clears
        // shownBox and keeps two boxes from existing together.
        delete shownBox.data();
    }
    auto* box = new UpdateAnswerBox(result);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // A box nobody asked for must not take the keys the user is typing into
    // another program: it never takes the focus (its button still clicks).
    box->setAttribute(Qt::WA_ShowWithoutActivating, !userAsked);
    // Set before show, since changing window flags on a visible widget hides it.
    box->setWindowFlag(Qt::WindowDoesNotAcceptFocus, !userAsked);
    shownBox = box;
    box->show();
    box->raise();
    if (userAsked) box->activateWindow();
    return box;
}

UpdateAnswerBox* UpdateAnswerBox::current() { return shownBox.data(); }

} // namespace vextil
