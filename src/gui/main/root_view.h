// The whole content of the main window: the three panes (sidebar, message list, reader) or, once the
// accounts file has been read and holds no account, the no-account card; over them the search palette
// and the first-run pages. It owns the sidebar's collapsed state (the "sidebarCollapsed" setting), hosts
// the add-account sheet, the preview window and the window's dialogs, and opens a compose window when
// the model hands over a draft. Everything it shows follows from the model. Main thread.
#pragma once

#include "gui/logic/root_layers.h"
#include "gui/open_window.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QVariantAnimation;

namespace tolvex {

class AppModel;
class CardStyle;
class MessageListView;
class NoAccountView;
class OnboardingView;
class ReaderView;
class SearchModal;
class SidebarView;
class WindowBackground;
class WindowDialogs;

class RootView final : public QWidget {
public:
    static constexpr const char* sidebarCollapsedKey = "sidebarCollapsed";

    RootView(std::shared_ptr<AppModel> model, OpenWindow openWindow, QWidget* parent = nullptr);

    bool sidebarCollapsed() const { return sidebarCollapsed_; }
    // Both animate with the sidebar's spring and store the setting at once.
    void collapseSidebar();
    void expandSidebar();

    // What the model asks to be shown now (fades may still be running).
    RootLayers layers() const { return layers_; }

    // The views laid out now; the sidebar is null while collapsed.
    SidebarView* sidebar() const { return sidebar_; }
    MessageListView* messageList() const { return list_; }
    ReaderView* reader() const { return reader_; }
    NoAccountView* noAccountView() const { return noAccount_; }
    SearchModal* searchModal() const { return search_; }
    OnboardingView* onboarding() const { return onboarding_; }
    WindowDialogs* dialogs() const { return dialogs_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void tint();
    void showLayers();
    void setSidebarCollapsed(bool collapsed);
    void makeSidebar();
    void placePanes();
    void openHandedOverDraft();
    // Fades the overlay in or out over `milliseconds` with an ease-out curve.
    static void fade(QWidget* overlay, bool shown, int milliseconds);

    std::shared_ptr<AppModel> model_;
    OpenWindow openWindow_;
    bool sidebarCollapsed_ = false;
    // 1 while the sidebar is in place, 0 when it is gone; between the two while it moves.
    double sidebarShown_ = 1;
    RootLayers layers_;
    bool layersShown_ = false;
    bool tinting_ = false;
    std::optional<std::int64_t> lastDraftToOpen_;

    WindowBackground* background_;
    QWidget* panes_;
    QPointer<CardStyle> sidebarCard_;
    SidebarView* sidebar_ = nullptr;
    CardStyle* listCard_;
    MessageListView* list_;
    ReaderView* reader_;
    CardStyle* noAccountCard_;
    NoAccountView* noAccount_;
    SearchModal* search_;
    OnboardingView* onboarding_;
    QVariantAnimation* sidebarMotion_;
    WindowDialogs* dialogs_;
};

} // namespace tolvex
