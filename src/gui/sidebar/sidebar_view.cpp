/*
 * Lays out the sidebar pane once and replaces its list of rows whenever that list must change. The
 * constructor stacks a scroll area, the New Message bar, a divider and a bottom bar, then
 * registers two watches, one for rebuild and one for applyLook. rebuild turns the model and
 * expanded_ into headers and rows on a fresh widget, and sections_ points at the one now shown.
 * Clicks travel the other way: a row's callbacks reach rowClicked, which writes to the model or
 * opens a window, or toggle, which edits expanded_ and rebuilds.
 */
#include "gui/sidebar/sidebar_view.h"

#include "app/app_model.h"
#include "app/theme/palette.h"
#include "app/theme/theme_settings.h"
#include "gui/logic/shortcut_text.h"
#include "gui/logic/sidebar_date_texts.h"
#include "gui/main/spring_animation.h"
#include "gui/model_watch.h"
#include "gui/sidebar/sidebar_row.h"
#include "gui/theme/focus_ring.h"
#include "gui/theme/round_icon_button.h"
#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"
#include "gui/theme/tip.h"
#include "platform/async/spawn.h"

#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <utility>

namespace tolvex {

namespace {

// The parameters are taken by value so that the coroutine owns them across the wait: the model and
// the window callback stay usable even if the sidebar is gone before the draft exists. No draft
// means no window.
Task<void> newMessageTask(std::shared_ptr<AppModel> model, OpenWindow openWindow) {
    Task<std::optional<std::int64_t>> creating = AppModel::createDraft(model, std::nullopt);
    const std::optional<std::int64_t> draft = co_await std::move(creating);
    if (draft && openWindow) {
        openWindow(QStringLiteral("compose"), *draft);
    }
}

// The settings link: the gear in a 34-point circle on the surface colour with a hairline.
class SettingsLink final : public QPushButton {
public:
    explicit SettingsLink(QWidget* parent) : QPushButton(parent) {
        setFixedSize(34, 34);
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QStringLiteral("Settings"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Inset by half the 0.5 pen, so the stroke's outer edge runs from 0 to 34 and is not
        // clipped by the widget.
        const QRectF circle(0.25, 0.25, 33.5, 33.5);
        painter.setBrush(resolved(surfaceColor(ThemeSettings::shared()), this));
        painter.setPen(QPen(resolved(hairlineColor, this), 0.5));
        painter.drawEllipse(circle);
        const QPixmap gear =
            SymbolRegistry::pixmap("gearshape", 13, primaryText(this, 0.75), devicePixelRatioF());
        // Centred: (34 - 13) / 2 = 10.5. The source rectangle is in the pixmap's own pixels, so a
        // high-density pixmap still fills 13 points.
        painter.drawPixmap(QRectF(10.5, 10.5, 13, 13), gear, QRectF(gear.rect()));
        if (hasFocus()) {
            paintFocusRing(painter, QRectF(rect()), 17, this);
        }
    }
};

// The colour is worked out once and stored in the label's palette, so a change of look needs a new
// header; changeEvent gets one through rebuild. Plain text keeps a title with angle brackets from
// being read as markup.
QLabel* sectionHeader(const std::string& title, QWidget* parent) {
    auto* const header = new QLabel(QString::fromStdString(title).toUpper(), parent);
    header->setTextFormat(Qt::PlainText);
    QFont font = themeFont(10.5, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    header->setFont(font);
    header->setContentsMargins(10, 14, 0, 4);
    QPalette secondary = header->palette();
    secondary.setColor(QPalette::WindowText, primaryText(header, 0.55));
    header->setPalette(secondary);
    return header;
}

} // namespace

SidebarView::SidebarView(std::shared_ptr<AppModel> model, OpenWindow openWindow,
                         std::function<void()> collapse, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), openWindow_(std::move(openWindow)),
      collapse_(std::move(collapse)) {
    auto* const layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll_->viewport()->setAutoFillBackground(false);
    layout->addWidget(scroll_, 1);
    FocusRing::attach(scroll_, 10);

    auto* const newMessageBar = new QWidget(this);
    auto* const newMessageLayout = new QVBoxLayout(newMessageBar);
    newMessageLayout->setContentsMargins(10, 8, 10, 8);
    newMessage_ = new QPushButton(SymbolRegistry::icon("square.and.pencil"), QStringLiteral("New Message"),
                                  newMessageBar);
    newMessage_->setFixedHeight(34);
    newMessage_->setFont(themeFont(13.5, QFont::DemiBold));
    newMessage_->setCursor(Qt::PointingHandCursor);
    Tip::attach(newMessage_, model_->loop(),
                QString::fromStdString(withShortcut("New message", ShortcutCommand::newMessage)), true,
                Tip::Anchor::center);
    connect(newMessage_, &QPushButton::clicked, this, [this] { startNewMessage(); });
    newMessageLayout->addWidget(newMessage_);
    // Clear of the accent face.
    FocusRing::attach(newMessage_, 13, QMargins(3, 3, 3, 3));
    layout->addWidget(newMessageBar);

    divider_ = new QFrame(this);
    divider_->setFixedHeight(1);
    layout->addWidget(divider_);

    auto* const bottom = new QWidget(this);
    auto* const bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(12, 10, 12, 10);
    bottomLayout->setSpacing(8);
    settings_ = new SettingsLink(bottom);
    Tip::attach(settings_, model_->loop(),
                QString::fromStdString(withShortcut("Settings", ShortcutCommand::settings)), true,
                Tip::Anchor::leading);
    connect(settings_, &QPushButton::clicked, this, [this] {
        if (openWindow_) {
            openWindow_(QStringLiteral("settings"), std::nullopt);
        }
    });
    bottomLayout->addWidget(settings_);
    bottomLayout->addStretch(1);
    hide_ = new RoundIconButton(model_->loop(), "sidebar.left", QStringLiteral("Hide sidebar"), false, true,
                                Tip::Anchor::trailing, [this] {
                                    if (collapse_) {
                                        collapse_();
                                    }
                                });
    bottomLayout->addWidget(hide_);
    layout->addWidget(bottom);

    // Registered last because the two callbacks use scroll_, newMessage_ and divider_, which have
    // no value until the code above has set them.
    ModelWatch::watch(this, [this] { rebuild(); });
    // The accent is read and its value dropped: the read itself is what ties this watch to the
    // accent.
    ModelWatch::watch(this, [this] {
        (void)*ThemeSettings::shared().accent;
        applyLook();
    });
}

// Colours here are written into style sheets and a pixmap as fixed values, so they follow neither
// the accent nor the palette by themselves; this must run again after either changes.
void SidebarView::applyLook() {
    // White on the accent at 4.5:1 at least, also in the dark look's lighter accents.
    const QColor accent = accentFill(this);
    newMessage_->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none;"
                                              " border-radius: 10px; }"
                                              " QPushButton:focus { outline: none; }"
                                              " QPushButton:disabled { background: %2; }")
                                   .arg(accent.name(), accent.lighter(140).name()));
    // Replaces the constructor's icon with a white one drawn for the current device pixel ratio,
    // to match the button's white text.
    newMessage_->setIcon(
        QIcon(SymbolRegistry::pixmap("square.and.pencil", 14, Qt::white, devicePixelRatioF())));
    divider_->setStyleSheet(QStringLiteral("background: %1;").arg(resolved(hairlineColor, this).name()));
}

void SidebarView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A new look: the headers and the buttons take its colours.
    if (event->type() == QEvent::PaletteChange) {
        applyLook();
        rebuild();
    }
}

// Builds the complete new list before touching the old one, then swaps them and restores the
// scroll position. expanded_ is the view's own state and not the model's, which is why toggle
// calls this directly.
void SidebarView::rebuild() {
    const std::vector<SidebarSection> sections =
        SidebarSections::of(*model_, expanded_, SidebarDateTexts::formats());
    (void)*ThemeSettings::shared().accent;
    newMessage_->setEnabled(!model_->accounts->empty());

    auto* const content = new QWidget;
    content->setAutoFillBackground(false);
    auto* const layout = new QVBoxLayout(content);
    layout->setContentsMargins(10, 0, 10, 8);
    layout->setSpacing(2);
    for (const SidebarSection& section : sections) {
        layout->addWidget(sectionHeader(section.title, content));
        for (const SidebarEntry& entry : section.rows) {
            // Stays empty for rows other than accounts, which leaves them without a toggle. The
            // address is copied into the callback because `sections` ends with this method while
            // the row lives on.
            std::function<void()> disclose;
            if (entry.kind == SidebarEntry::Kind::account && entry.account) {
                disclose = [this, address = entry.account->email] { toggle(address); };
            }
            // The callback holds its own copy of the entry for the same reason. That copy also
            // stays valid when the click changes the model and the list is rebuilt, since the old
            // row is deleted later.
            auto* const row = new SidebarRow(
                entry, [this, entry] { rowClicked(entry); }, disclose, content);
            if (entry.kind == SidebarEntry::Kind::account && entry.account) {
                // Owned by the row and gone with it. Triggering it only records the account in
                // accountToRemove; nothing is removed here.
                auto* const remove = new QAction(QStringLiteral("Remove Account…"), row);
                connect(remove, &QAction::triggered, this,
                        [this, account = *entry.account] { model_->accountToRemove = account; });
                row->addAction(remove);
                row->setContextMenuPolicy(Qt::ActionsContextMenu);
            }
            layout->addWidget(row);
            // Set only while toggle runs, so a rebuild caused by the model shows its rows at once,
            // without animation.
            if (turning_) {
                animateDisclosure(*row);
            }
        }
    }
    // Takes up the spare height when the list is shorter than the viewport, so the rows stay
    // packed at the top.
    layout->addStretch(1);
    // The old rows may be running the click that led here.
    const int scrolled = scroll_->verticalScrollBar()->value();
    // takeWidget hands ownership back to this code, so the old list must be deleted here;
    // deleteLater waits until control is back in the event loop.
    if (QWidget* const old = scroll_->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    scroll_->setWidget(content);
    // The scroll area fills its widget; the card's surface shows through instead.
    content->setAutoFillBackground(false);
    // Must move to the new widget in the same step, as rows() and headers() walk its children and
    // the old one is about to be deleted.
    sections_ = content;
    // A scroll bar clamps its value to its range, and the range follows the content's size, so the
    // size is settled before the position is restored. With a saved position of 300 and a new
    // maximum of 120, the list ends up at 120.
    content->adjustSize();
    scroll_->verticalScrollBar()->setValue(scrolled);
}

// erase returns 1 when the address was in the set and 0 when it was not, so one call both tests
// and closes; only an account that was closed is then inserted.
void SidebarView::toggle(const std::string& address) {
    const bool wasOpen = expanded_.erase(address) > 0;
    if (!wasOpen) {
        expanded_.insert(address);
    }
    // Holds only for the rebuild on the next line, which runs to its end before the reset;
    // animateDisclosure dereferences it.
    turning_ = address;
    rebuild();
    turning_.reset();
}

void SidebarView::animateDisclosure(SidebarRow& row) {
    const SidebarEntry& entry = row.entry();
    if (entry.kind == SidebarEntry::Kind::account && entry.account && entry.account->email == *turning_) {
        // The entry already carries the new state, so the turn starts from the opposite one: an
        // account that has just opened starts at 0 degrees, one that has just closed at 90.
        row.turnChevronFrom(entry.disclosure == SidebarEntry::Disclosure::open ? 0 : 90);
    } else if (entry.kind == SidebarEntry::Kind::folder && entry.selects &&
               entry.selects->account == *turning_) {
        // The folder rows of the account that opened unfold with the chevron's turn.
        const int height = row.sizeHint().height();
        // The height cap starts at 0, so the row takes no room in the layout before the first
        // animation step; sizeHint is read first to know where to stop.
        row.setMaximumHeight(0);
        QVariantAnimation* const unfold = springAnimation(&row, 0, height);
        // A spring can swing past its ends, and a widget's maximum height must not be negative,
        // hence the floor at 0. With the row as context, the connection ends when the row is
        // destroyed, so the captured reference is not used afterwards.
        connect(unfold, &QVariantAnimation::valueChanged, &row, [&row](const QVariant& value) {
            row.setMaximumHeight(std::max(0, static_cast<int>(value.toDouble())));
        });
        // Lifts the cap once the spring rests; otherwise the row would stay limited to the height
        // measured at the start.
        connect(unfold, &QVariantAnimation::finished, &row,
                [&row] { row.setMaximumHeight(QWIDGETSIZE_MAX); });
        unfold->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

// Does not touch the rows itself: a new selection shows up through the model. Optional fields are
// tested before use, so an entry that lacks its target makes the click do nothing.
void SidebarView::rowClicked(const SidebarEntry& entry) {
    switch (entry.kind) {
    case SidebarEntry::Kind::smartMailbox:
    case SidebarEntry::Kind::account:
    case SidebarEntry::Kind::folder:
        // An account without a known inbox selects nothing.
        if (entry.selects) {
            model_->selectedFolder = entry.selects;
        }
        break;
    case SidebarEntry::Kind::addAccount:
        model_->showAddAccount = true;
        break;
    case SidebarEntry::Kind::outbox:
        if (entry.scheduled) {
            model_->editScheduled(*entry.scheduled);
        }
        break;
    case SidebarEntry::Kind::draft:
        if (entry.draftID && openWindow_) {
            openWindow_(QStringLiteral("compose"), *entry.draftID);
        }
        break;
    }
}

// Returns before the draft exists; the window opens later, from the task on the model's loop.
void SidebarView::startNewMessage() {
    spawn(model_->loop(), newMessageTask(model_, openWindow_));
}

std::vector<SidebarRow*> SidebarView::rows() const {
    std::vector<SidebarRow*> found;
    if (sections_ == nullptr) {
        return found;
    }
    // Children are listed in the order they were created, and rebuild creates the rows in display
    // order. SidebarRow has no Q_OBJECT, so qobject_cast could not tell it apart and dynamic_cast
    // is needed.
    for (QObject* child : sections_->children()) {
        if (auto* const row = dynamic_cast<SidebarRow*>(child)) {
            found.push_back(row);
        }
    }
    return found;
}

// Titles need not be unique: with a folder of the same name under two accounts, the upper one is
// returned.
SidebarRow* SidebarView::row(const std::string& title) const {
    for (SidebarRow* candidate : rows()) {
        if (candidate->entry().title == title) {
            return candidate;
        }
    }
    return nullptr;
}

std::vector<QString> SidebarView::headers() const {
    std::vector<QString> found;
    if (sections_ == nullptr) {
        return found;
    }
    // Looks at direct children only, so a label nested inside a row would not be taken for a
    // header.
    for (QObject* child : sections_->children()) {
        if (auto* const header = qobject_cast<QLabel*>(child)) {
            found.push_back(header->text());
        }
    }
    return found;
}

} // namespace tolvex
