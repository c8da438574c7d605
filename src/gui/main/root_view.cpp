/*
 * Builds the layers of the main window once and then lets watches on the model drive them.
 * showLayers() decides which layers are visible, placePanes() computes the geometry of the three
 * panes, and both can run again at any time without side effects on the settings. The sidebar's
 * position is a single number, sidebarShown_, which the spring animation moves between 0 and 1 and
 * which each layout pass reads. The sidebar card exists only while it is in place or moving, so
 * code that touches it checks for null first.
 */
#include "gui/main/root_view.h"

#include "app/app_model.h"
#include "app/notification_settings.h"
#include "app/theme/palette.h"
#include "app/theme/theme_settings.h"
#include "gui/list/message_list_view.h"
#include "gui/logic/pane_widths.h"
#include "gui/main/no_account_view.h"
#include "gui/main/preview_presenter.h"
#include "gui/main/spring_animation.h"
#include "gui/main/window_dialogs.h"
#include "gui/model_watch.h"
#include "gui/reader/reader_view.h"
#include "gui/search/search_modal.h"
#include "gui/setup/add_account_presenter.h"
#include "gui/setup/onboarding_view.h"
#include "gui/sidebar/sidebar_view.h"
#include "gui/theme/card_style.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/window_background.h"
#include "platform/user_defaults.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>
#include <utility>

namespace tolvex {

namespace {

constexpr int searchFadeMilliseconds = 120;
constexpr int onboardingFadeMilliseconds = 250;

QRect cardRect(double x, double y, double width, double height) {
    const int margin = CardStyle::shadowMargin;
    return QRect(static_cast<int>(std::lround(x)) - margin, static_cast<int>(std::lround(y)) - margin,
                 static_cast<int>(std::lround(width)) + 2 * margin,
                 static_cast<int>(std::lround(height)) + 2 * margin);
}

// The fill is passed as a function, not a colour, so the card can ask for the current one when the
// theme changes. Adding the content to the layout also gives it its parent, which is why callers
// may create it without one.
CardStyle* makeCard(QWidget* parent, std::function<ColorPair()> fill, QWidget* content) {
    auto* const card = new CardStyle(std::move(fill), parent);
    auto* const layout = new QVBoxLayout(card->content());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    return card;
}

ColorPair surface() {
    return surfaceColor(ThemeSettings::shared());
}

ColorPair sidebarSurface() {
    return sidebarSurfaceColor(ThemeSettings::shared());
}

} // namespace

RootView::RootView(std::shared_ptr<AppModel> model, OpenWindow openWindow, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), openWindow_(std::move(openWindow)) {
    sidebarCollapsed_ = model_->defaults().boolForKey(sidebarCollapsedKey);
    // At rest the value is exactly 0 or 1, matching the stored setting, so a window opened with a
    // collapsed sidebar starts that way without motion.
    sidebarShown_ = sidebarCollapsed_ ? 0 : 1;

    background_ = new WindowBackground(this);
    panes_ = new QWidget(this);
    list_ = new MessageListView(model_, openWindow_);
    list_->setSidebarCollapsed(sidebarCollapsed_);
    list_->setExpandSidebar([this] { expandSidebar(); });
    listCard_ = makeCard(panes_, surface, list_);
    reader_ = new ReaderView(model_, openWindow_, panes_);
    // Comes after the list card and the reader, because makeSidebar() ends in placePanes(), which
    // uses both.
    if (!sidebarCollapsed_) {
        makeSidebar();
    }

    noAccount_ = new NoAccountView(model_, openWindow_);
    noAccountCard_ = makeCard(this, surface, noAccount_);
    search_ = new SearchModal(model_, this);
    // Search and onboarding stay hidden until the first showLayers() has asked the model about
    // them.
    search_->hide();
    onboarding_ = new OnboardingView(model_, this);
    onboarding_->openNotificationSettings = [] { openNotificationSettings(); };
    onboarding_->hide();

    // Starts with equal ends and is not started here; setSidebarCollapsed() sets the real range
    // for each move.
    sidebarMotion_ = springAnimation(this, sidebarShown_, sidebarShown_);
    connect(sidebarMotion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        sidebarShown_ = value.toDouble();
        if (sidebarCard_ != nullptr) {
            if (auto* const effect = qobject_cast<QGraphicsOpacityEffect*>(sidebarCard_->graphicsEffect())) {
                // The spring overshoots, so the value can pass 1 or drop below 0. Opacity is
                // clamped to its valid range, while placePanes() gets the raw value and shows the
                // bounce.
                effect->setOpacity(std::clamp(sidebarShown_, 0.0, 1.0));
            }
        }
        placePanes();
    });
    connect(sidebarMotion_, &QVariantAnimation::finished, this, [this] {
        // Snaps to the exact end, whatever the curve's last sample was, so no pane rests a
        // fraction off its place.
        sidebarShown_ = sidebarCollapsed_ ? 0 : 1;
        if (sidebarCard_ != nullptr) {
            if (sidebarCollapsed_) {
                // The card could not go earlier, since it had to stay visible while sliding out.
                // Deletion is deferred, and the pointer is cleared at once so that placePanes()
                // below skips it.
                sidebarCard_->deleteLater();
                sidebarCard_ = nullptr;
            } else {
                // Removes the opacity effect once the sidebar is fully in place, which spares
                // drawing it through an offscreen buffer.
                sidebarCard_->setGraphicsEffect(nullptr);
            }
        }
        placePanes();
    });

    // The watches start only now because their callbacks use the views created above.
    ModelWatch::watch(this, [this] { showLayers(); });
    ModelWatch::watch(this, [this] {
        (void)*ThemeSettings::shared().accent;
        tint();
    });
    // A draft already set when the view is built counts as seen; only a later change opens a
    // compose window.
    lastDraftToOpen_ = model_->draftToOpen.get();
    ModelWatch::watch(this, [this] { openHandedOverDraft(); });

    dialogs_ = WindowDialogs::attach(this, model_);
    presentPreview(this, model_);
    presentAddAccountSheet(this, model_);
}

void RootView::tint() {
    // The accent tints every control of the window.
    tinting_ = true;
    // Starts from the current palette, so only the highlight and link colours change and the rest
    // keeps following the light or dark look.
    QPalette tinted = palette();
    const QColor accent = accentColor(this);
    tinted.setColor(QPalette::Highlight, accent);
    tinted.setColor(QPalette::Link, accent);
    // setPalette() sends PaletteChange to this widget before it returns. Without tinting_,
    // changeEvent() would answer with another tint().
    setPalette(tinted);
    tinting_ = false;
}

void RootView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A new look (light or dark) takes the accent's colour of that look.
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) &&
        !tinting_) {
        tint();
    }
}

void RootView::collapseSidebar() {
    setSidebarCollapsed(true);
}

void RootView::expandSidebar() {
    setSidebarCollapsed(false);
}

void RootView::setSidebarCollapsed(bool collapsed) {
    // Stored before the early return and before the motion, so the setting is right even if the
    // window closes halfway through the slide.
    model_->defaults().set(sidebarCollapsedKey, collapsed);
    if (collapsed == sidebarCollapsed_) {
        return;
    }
    sidebarCollapsed_ = collapsed;
    list_->setSidebarCollapsed(collapsed);
    if (!collapsed && sidebarCard_ == nullptr) {
        makeSidebar();
    }
    if (sidebar_ != nullptr && collapsed) {
        sidebar_ = nullptr;
    }
    // A move that interrupts another finds the effect still attached and keeps it, so the opacity
    // does not jump.
    if (sidebarCard_ != nullptr && sidebarCard_->graphicsEffect() == nullptr) {
        auto* const effect = new QGraphicsOpacityEffect(sidebarCard_);
        effect->setOpacity(std::clamp(sidebarShown_, 0.0, 1.0));
        sidebarCard_->setGraphicsEffect(effect);
    }
    // Stopping midway does not emit finished, so the card survives a reversal. The new move begins
    // at the present position: a collapse interrupted at 0.4 springs from 0.4 back to 1.
    sidebarMotion_->stop();
    sidebarMotion_->setStartValue(sidebarShown_);
    sidebarMotion_->setEndValue(collapsed ? 0.0 : 1.0);
    sidebarMotion_->start();
}

void RootView::makeSidebar() {
    sidebar_ = new SidebarView(model_, openWindow_, [this] { collapseSidebar(); });
    sidebarCard_ = makeCard(panes_, sidebarSurface, sidebar_);
    sidebarCard_->show();
    // Gives the new card its geometry for the current sidebarShown_ at once; when expanding from
    // rest that is 0, the starting point of the slide.
    placePanes();
}

// Compares the layers wanted now with those of the previous run, so a model change that leaves a
// layer alone neither restarts its fade nor takes the focus again.
void RootView::showLayers() {
    const RootLayers wanted = RootLayers::of(model_->showOnboarding.get(), model_->accountsLoaded.get(),
                                             !model_->accounts.get().empty(), model_->showSearch.get());
    const RootLayers before = layers_;
    const bool first = !layersShown_;
    layersShown_ = true;
    layers_ = wanted;
    panes_->setVisible(wanted.panes);
    noAccountCard_->setVisible(wanted.noAccountCard);
    if (wanted.noAccountCard && !before.noAccountCard) {
        // Return is the card's default action.
        noAccount_->setFocus();
    }
    // The first run sets visibility directly: the window should open in its final state instead of
    // fading into it.
    if (first) {
        search_->setVisible(wanted.searchPalette);
        onboarding_->setVisible(wanted.onboarding);
    } else {
        if (wanted.searchPalette != before.searchPalette) {
            fade(search_, wanted.searchPalette, searchFadeMilliseconds);
        }
        if (wanted.onboarding != before.onboarding) {
            fade(onboarding_, wanted.onboarding, onboardingFadeMilliseconds);
        }
    }
    // The order sets the stacking: onboarding is raised last and so covers the search palette.
    search_->raise();
    onboarding_->raise();
}

void RootView::fade(QWidget* overlay, bool shown, int milliseconds) {
    // An effect still present means a fade is under way. Its opacity is then the starting value,
    // so a palette closed at 0.6 fades out from 0.6 and not from 1.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(overlay->graphicsEffect());
    if (effect == nullptr) {
        effect = new QGraphicsOpacityEffect(overlay);
        effect->setOpacity(shown ? 0 : 1);
        overlay->setGraphicsEffect(effect);
    }
    auto* const animation = new QPropertyAnimation(effect, "opacity", overlay);
    animation->setDuration(milliseconds);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(effect->opacity());
    animation->setEndValue(shown ? 1.0 : 0.0);
    // Needed for fading out as well, since a hidden overlay would have nothing to fade; it is
    // hidden when the animation ends.
    overlay->setVisible(true);
    QObject::connect(animation, &QPropertyAnimation::finished, overlay, [overlay, shown, animation] {
        animation->deleteLater();
        // Only the fade that ran last decides; an earlier one that ends later must not hide the overlay.
        if (overlay->property("fadeTarget").toBool() == shown) {
            overlay->setVisible(shown);
            overlay->setGraphicsEffect(nullptr);
        }
    });
    overlay->setProperty("fadeTarget", shown);
    animation->start();
}

void RootView::openHandedOverDraft() {
    const std::optional<std::int64_t> draft = model_->draftToOpen.get();
    if (draft == lastDraftToOpen_) {
        return;
    }
    // Recorded before the model is written, so a watch run caused by that write sees a change to
    // empty and stops at the check below.
    lastDraftToOpen_ = draft;
    if (!draft) {
        return;
    }
    model_->draftToOpen = std::nullopt;
    // Forgetting the id lets the same draft be handed over again: 7, then empty, then 7 opens a
    // window both times. The local copy keeps the id for the call below.
    lastDraftToOpen_ = std::nullopt;
    if (openWindow_) {
        openWindow_(QStringLiteral("compose"), *draft);
    }
}

void RootView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    background_->setGeometry(rect());
    panes_->setGeometry(rect());
    search_->setGeometry(rect());
    onboarding_->setGeometry(rect());
    const double margin = PaneWidths::margin;
    noAccountCard_->setGeometry(cardRect(margin, margin, width() - 2 * margin, height() - 2 * margin));
    placePanes();
}

// Runs on each resize and each animation step. The sidebar keeps its full width and only its x
// moves, so its content is not laid out anew during the slide, while the list and reader take the
// widths computed for that step.
void RootView::placePanes() {
    const PaneWidths widths = PaneWidths::of(width(), sidebarShown_);
    const double margin = PaneWidths::margin;
    const double height = this->height() - 2 * margin;
    if (sidebarCard_ != nullptr) {
        sidebarCard_->setGeometry(cardRect(widths.sidebarX, margin, PaneWidths::sidebar, height));
    }
    listCard_->setGeometry(cardRect(widths.listX, margin, widths.listWidth, height));
    reader_->setGeometry(cardRect(widths.readerX, margin, widths.readerWidth, height));
}

} // namespace tolvex
