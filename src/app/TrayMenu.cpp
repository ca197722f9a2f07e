/*
 * Owns the tray item and its menu and keeps both in step with notifications. Processing
 * notifications change the icon through showIcon, while request and settings changes build a new
 * menu in updateMenu, which attachMenu puts in place of the old one. The prompt section is also
 * compared with the store whenever the menu is about to open. The warning item comes from
 * showPermissionRequiredStatusItem, and setupStatusItem later replaces it with the normal one.
 * Work posted to the scheduler holds a QPointer, because this object may be gone when it runs.
 */
#include "app/TrayMenu.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMessageBox>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QWidget>

#include <iostream>

#include "core/HotkeyDisplayText.h"
#include "model/SettingsKeys.h"
#include "services/RequestManager.h"

namespace vextil {
namespace {

constexpr const char* supportEmail = "support@vextil.app";
constexpr const char* websiteURL = "https://vextil.app";

} // namespace

TrayMenu::TrayMenu(Dependencies deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {
    // self turns null when this object is destroyed, so a notification still waiting for the main
    // thread is dropped instead of reaching a dead object.
    QPointer<TrayMenu> self(this);
    auto onMain = [self](void (TrayMenu::*handler)()) {
        return [self, handler](const Notification&) {
            if (self) (self->*handler)();
        };
    };
    auto& center = deps_.notifications;
    startObserver_ = center.observe(startProcessingNotification, Delivery::MainThread,
                                    onMain(&TrayMenu::handleStartProcessing));
    stopObserver_ = center.observe(stopProcessingNotification, Delivery::MainThread,
                                   onMain(&TrayMenu::handleStopProcessing));
    requestsObserver_ = center.observe(requestsChangedNotification, Delivery::MainThread,
                                       onMain(&TrayMenu::handleRequestsChanged));
    openSettingsObserver_ = center.observe(openSettingsNotification, Delivery::MainThread,
                                           onMain(&TrayMenu::openSettings));
}

TrayMenu::~TrayMenu() {
    if (statusItem_) statusItem_->hide();
    // The menu is created without a parent and QSystemTrayIcon does not take ownership of its
    // context menu, so it is deleted here. The tray item is a child of this object and goes with
    // it.
    delete menu_;
}

// Tries three sources in order: the program's own image file, the desktop theme's icon, then the
// style's standard pixmap given by fallback. Without a style the result is an empty icon.
QIcon TrayMenu::loadIcon(const char* fileName, const char* themeName, int fallback) const {
    if (deps_.paths)
        if (auto file = deps_.paths->findResource(fileName, "icons")) {
            QIcon icon(QString::fromStdString(file->string()));
            if (!icon.isNull()) return icon;
        }
    QIcon themed = QIcon::fromTheme(QString::fromLatin1(themeName));
    if (!themed.isNull()) return themed;
    return QApplication::style() ? QApplication::style()->standardIcon(static_cast<QStyle::StandardPixmap>(fallback))
                                 : QIcon();
}

void TrayMenu::makeStatusItem() {
    // A new item replaces the earlier one (the warning item), which leaves the tray.
    if (statusItem_) {
        // Hiding takes the item out of the tray at once, while deleteLater waits for the event
        // loop.
        statusItem_->hide();
        statusItem_->deleteLater();
    }
    statusItem_ = new QSystemTrayIcon(this);
    // The desktop shows the menu on the secondary button; the primary one
    // opens it as well, as a status item does.
    connect(statusItem_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && menu_) menu_->popup(QCursor::pos());
    });
    // makeStatusItem can run more than once, so the flag limits the message to one. The item is
    // created even without a tray, which lets the other methods work on it as usual.
    if (!QSystemTrayIcon::isSystemTrayAvailable() && !saidNoTray_) {
        saidNoTray_ = true;
        std::ostream& out = deps_.diagnostics ? *deps_.diagnostics : std::cout;
        out << "Vextil: the desktop has no system tray; the program runs without its menu\n";
    }
}

void TrayMenu::showIcon(IconState state) {
    if (!statusItem_) return;
    // The state is recorded before the icon changes. handleStartProcessing and
    // handleStopProcessing read it to tell whether the permission warning is up.
    iconState_ = state;
    switch (state) {
    case IconState::normal:
        // This icon was loaded once by setupStatusItem, so the return from processing needs no new
        // search.
        statusItem_->setIcon(originalIcon_);
        statusItem_->setToolTip(normalToolTip);
        break;
    case IconState::permissionRequired:
        statusItem_->setIcon(loadIcon("tray-permission.png", "dialog-warning", QStyle::SP_MessageBoxWarning));
        statusItem_->setToolTip(permissionToolTip);
        break;
    case IconState::processing:
        statusItem_->setIcon(loadIcon("tray-processing.png", "view-refresh", QStyle::SP_BrowserReload));
        statusItem_->setToolTip(processingToolTip);
        break;
    case IconState::hidden: break;
    }
    statusItem_->show();
}

void TrayMenu::showPermissionRequiredStatusItem() {
    makeStatusItem();
    showIcon(IconState::permissionRequired);
    auto* menu = new QMenu;
    QAction* warning = menu->addAction("⚠️ Требуются разрешения Accessibility");
    warning->setEnabled(false);
    menu->addSeparator();
    QAction* quit = menu->addAction("Выйти", this, &TrayMenu::quitApp);
    quit->setShortcut(QKeySequence("Ctrl+Q"));
    attachMenu(menu);
}

void TrayMenu::setupStatusItem() {
    makeStatusItem();
    // Must come before showIcon, which takes the normal state's image from originalIcon_.
    originalIcon_ = loadIcon("tray-normal.png", "input-keyboard", QStyle::SP_ComputerIcon);
    isProcessing_ = false;
    showIcon(IconState::normal);
    updateMenu();
    // Settings are observed from here on and not from the constructor, so a settings change does
    // not replace the warning menu before setup. The check keeps a repeated setup from replacing
    // the existing observer.
    if (!settingsObserver_) {
        QPointer<TrayMenu> self(this);
        settingsObserver_ = deps_.notifications.observe(settingsDidChangeNotification, Delivery::MainThread,
                                                        [self](const Notification&) {
                                                            if (self) self->scheduleMenuUpdate();
                                                        });
    }
}

void TrayMenu::updateMenu() {
    auto* menu = new QMenu;
    // The cancel entry exists only while requests are active. It comes and goes because
    // handleRequestsChanged rebuilds the menu.
    if (deps_.requests && deps_.requests->hasActiveRequests()) {
        menu->addAction("Отменить запрос", this, &TrayMenu::cancelAllRequests);
        menu->addSeparator();
    }
    menu->addAction("О программе", this, &TrayMenu::showAbout);
    menu->addSeparator();
    QAction* autoReplacement = menu->addAction("Автоподмена слов", this, &TrayMenu::toggleAutoReplacement);
    autoReplacement->setCheckable(true);
    // addAction connects the slot to triggered, which setChecked does not emit. Showing the stored
    // value therefore does not toggle the setting back.
    autoReplacement->setChecked(deps_.defaults.boolean(SettingsKeys::autoReplacementEnabled));
    QAction* lists = menu->addAction("Автопродолжение списков", this, &TrayMenu::toggleListContinuation);
    lists->setCheckable(true);
    lists->setChecked(deps_.defaults.boolean(SettingsKeys::listContinuationEnabled));

    // The separator is added first because the prompt entries are inserted before it. It stays in
    // the menu when there are no prompts, so refreshPromptSection can add the section later.
    QAction* updatesSeparator = menu->addSeparator();
    insertPromptSection(menu, updatesSeparator);
    promptAnchor_ = updatesSeparator;
    menu->addAction("Проверить обновления...", this, &TrayMenu::checkForUpdates);
    menu->addSeparator();
    menu->addAction("Настройки...", this, &TrayMenu::openSettings)->setShortcut(QKeySequence("Ctrl+,"));
    menu->addSeparator();
    menu->addAction("Выйти", this, &TrayMenu::quitApp)->setShortcut(QKeySequence("Ctrl+Q"));
    attachMenu(menu);
}

// The prompt store takes in a changed list on its own, after the settings
// write that rebuilt the menu; the section catches up when the menu opens.
void TrayMenu::insertPromptSection(QMenu* menu, QAction* before) {
    // The copy is what refreshPromptSection later compares with the store, so it is updated even
    // when the list is empty.
    shownPrompts_ = deps_.prompts ? deps_.prompts->loadedPrompts() : std::vector<PromptModel>{};
    // Only the pointers are dropped here. The actions themselves belong to the replaced menu, or
    // refreshPromptSection has already scheduled their deletion.
    promptActions_.clear();
    if (shownPrompts_.empty()) return;
    auto add = [&](QAction* action) {
        menu->insertAction(before, action);
        promptActions_.push_back(action);
    };
    auto* separator = new QAction(menu);
    separator->setSeparator(true);
    add(separator);
    auto* header = new QAction("Доступные промпты:", menu);
    header->setEnabled(false);
    add(header);
    for (const auto& prompt : shownPrompts_) {
        // A prompt titled "Fix" with the hotkey "Control+Shift+S" reads "Fix • Ctrl+Shift+S" after
        // two spaces of indent; with an empty hotkey text the bullet is left out too.
        QString title = "  " + QString::fromStdString(prompt.title);
        QString hotkey = hotkeyDisplayString(QString::fromStdString(prompt.hotkey));
        if (!hotkey.isEmpty()) title += " • " + hotkey;
        auto* item = new QAction(title, menu);
        item->setEnabled(false);
        add(item);
    }
}

void TrayMenu::refreshPromptSection() {
    // promptAnchor_ becomes null once its menu is deleted, but a replaced menu lives on until the
    // event loop runs. The contains check covers that interval, when the anchor still exists but
    // belongs to another menu.
    if (!menu_ || !promptAnchor_ || !menu_->actions().contains(promptAnchor_.data())) return;  // the warning menu
    if (!deps_.prompts || deps_.prompts->loadedPrompts() == shownPrompts_) return;
    for (QAction* action : promptActions_) {
        // removeAction takes the entry out before the menu is drawn but does not delete it, hence
        // the deleteLater. The pointer list is cleared afterwards by insertPromptSection.
        menu_->removeAction(action);
        action->deleteLater();
    }
    insertPromptSection(menu_, promptAnchor_);
}

// Makes menu the current one and takes over its ownership. The aboutToShow handler compares it
// with menu_, because a replaced menu can still emit the signal before its deferred deletion.
void TrayMenu::attachMenu(QMenu* menu) {
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        if (menu == menu_) refreshPromptSection();
    });
    QMenu* old = menu_;
    menu_ = menu;
    if (statusItem_) statusItem_->setContextMenu(menu);
    // The old menu may still be on its way out of an action it ran.
    if (old) old->deleteLater();
}

void TrayMenu::scheduleMenuUpdate() {
    // Changes that arrive before the rebuild runs are all shown by that one rebuild.
    if (menuUpdatePending_) return;
    menuUpdatePending_ = true;
    QPointer<TrayMenu> self(this);
    deps_.scheduler.postMain([self] {
        if (!self) return;
        // Cleared before the rebuild, so a change reported while updateMenu runs schedules another
        // rebuild instead of being lost.
        self->menuUpdatePending_ = false;
        self->updateMenu();
    });
}

void TrayMenu::handleRequestsChanged() { updateMenu(); }

void TrayMenu::handleStartProcessing() {
    // While the permission warning is up, both processing handlers leave the icon and
    // isProcessing_ as they are. Before the first item exists there is nothing to update.
    if (!statusItem_ || iconState_ == IconState::permissionRequired) return;
    isProcessing_ = true;
    showIcon(IconState::processing);
}

void TrayMenu::handleStopProcessing() {
    if (!statusItem_ || iconState_ == IconState::permissionRequired) return;
    isProcessing_ = false;
    showIcon(IconState::normal);
}

void TrayMenu::cancelAllRequests() {
    if (deps_.requests) deps_.requests->cancelAll();
}

QString TrayMenu::aboutText() {
    return QStringList{"Переключение раскладки выделенного текста и AI обработка.", "",
                       "В случае возникновения проблем, пожалуйста, обратитесь в нашу поддержку.",
                       QString("Поддержка: ") + supportEmail, QString("Вебсайт: ") + websiteURL}
        .join('\n');
}

void TrayMenu::showAbout() {
    // A supplied presentAbout replaces the built-in box entirely. The built-in one runs its own
    // event loop in exec and returns when the user closes it.
    if (deps_.presentAbout) {
        deps_.presentAbout("Vextil", aboutText());
        return;
    }
    QMessageBox box(QMessageBox::Information, "Vextil", "Vextil", QMessageBox::Ok);
    box.setInformativeText(aboutText());
    box.exec();
}

// Inverts the stored value rather than reading the action's tick, so the store alone decides the
// result.
void TrayMenu::toggle(const char* key) { deps_.defaults.set(key, !deps_.defaults.boolean(key)); }
void TrayMenu::toggleAutoReplacement() { toggle(SettingsKeys::autoReplacementEnabled); }
void TrayMenu::toggleListContinuation() { toggle(SettingsKeys::listContinuationEnabled); }

void TrayMenu::checkForUpdates() {
    if (deps_.checkForUpdates) deps_.checkForUpdates();
}

void TrayMenu::openSettings() {
    QPointer<TrayMenu> self(this);
    // Posted, so the window is built and shown after the current menu action or notification has
    // returned. A second request finds the window in settingsWindow_ and only brings it forward.
    // That QPointer turns null when the closed window is deleted, which leads to a new one next
    // time.
    deps_.scheduler.postMain([self] {
        if (!self) return;
        if (!self->settingsWindow_ && self->deps_.makeSettingsWindow) {
            QWidget* window = self->deps_.makeSettingsWindow();
            if (!window) return;
            // Closing it ends it; the next opening builds it afresh on its first section.
            window->setAttribute(Qt::WA_DeleteOnClose);
            self->settingsWindow_ = window;
        }
        if (!self->settingsWindow_) return;
        // show alone would leave a minimised window minimised.
        if (self->settingsWindow_->isMinimized()) self->settingsWindow_->showNormal();
        self->settingsWindow_->show();
        self->settingsWindow_->raise();
        self->settingsWindow_->activateWindow();
    });
}

void TrayMenu::quitApp() {
    if (deps_.quit) deps_.quit();
    else QCoreApplication::quit();
}

QString TrayMenu::hotkeyDisplayString(const QString& hotkey) {
    return QString::fromStdString(HotkeyDisplayText::of(hotkey.toStdString()));
}

} // namespace vextil
