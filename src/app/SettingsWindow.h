#pragma once
#include <array>
#include <functional>
#include <memory>

#include <QAbstractButton>
#include <QWidget>

#include "core/NotificationCenter.h"
#include "core/Scheduler.h"
#include "keyboard/ExclusionStore.h"
#include "keyboard/SymbolReplacementStore.h"
#include "model/KeyValueStoreProtocol.h"
#include "model/SettingsSection.h"

class QVBoxLayout;

namespace vextil {

class SettingsWindow;

// One row of the settings sidebar: the section's symbol and title; the whole
// row takes the click.
class SettingsSidebarRow : public QAbstractButton {
    Q_OBJECT
public:
    SettingsSidebarRow(SettingsSection section, QWidget* parent = nullptr);
    SettingsSection section() const { return section_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SettingsSection section_;
};

// The settings window: a sidebar of the sections in their order and the pane
// of the selected one. It owns the two stores that the exclusions and symbol
// panes edit, so that switching sections keeps them; each selection builds its
// pane afresh through the factory given for that section. Closing the window
// saves a symbol edit that is still waiting.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* windowTitleText = "Настройки";

    // Builds the pane of one section; the window owns what it returns.
    using PaneFactory = std::function<QWidget*(SettingsWindow& window)>;

    SettingsWindow(KeyValueStoreProtocol& defaults, NotificationCenter& center, Scheduler& scheduler,
                   QWidget* parent = nullptr);
    ~SettingsWindow() override;

    // Takes effect at the section's next selection (the current one is rebuilt).
    void setPaneFactory(SettingsSection section, PaneFactory factory);

    SettingsSection selectedSection() const { return selectedSection_; }
    void selectSection(SettingsSection section);
    QWidget* currentPane() const { return pane_; }
    SettingsSidebarRow* sidebarRow(SettingsSection section) const;

    ExclusionStore& exclusionStore() { return *exclusionStore_; }
    SymbolReplacementStore& symbolReplacementStore() { return *symbolReplacementStore_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void showPane();

    KeyValueStoreProtocol& defaults_;
    std::unique_ptr<ExclusionStore> exclusionStore_;
    std::unique_ptr<SymbolReplacementStore> symbolReplacementStore_;
    std::array<PaneFactory, allSettingsSections.size()> factories_;
    std::array<SettingsSidebarRow*, allSettingsSections.size()> rows_{};
    SettingsSection selectedSection_ = SettingsSection::general;
    QVBoxLayout* detailLayout_ = nullptr;
    QWidget* pane_ = nullptr;
};

} // namespace vextil
