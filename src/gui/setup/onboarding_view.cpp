/*
 * Shows the first run as a view over OnboardingFlow, which decides the buttons, the status line
 * and the next step, while this code turns the answers into widgets. A click goes through act to
 * advance, a permission request, the settings or the model. goToStep builds the new page, hands it
 * to the page host and refreshes everything around it. Outside changes come in through
 * setNotifications and accountsChanged. statusLine_ and accountList_ point into the current page,
 * so they are null on steps without them and have to be cleared before the next page is built.
 */
#include "gui/setup/onboarding_view.h"

#include "app/app_model.h"
#include "app/notification_permission.h"
#include "app/ports/mail_notifier.h"
#include "app/theme/palette.h"
#include "app/theme/theme_settings.h"
#include "gui/logic/shortcut_text.h"
#include "gui/model_watch.h"
#include "gui/setup/capsule_button.h"
#include "gui/setup/notification_demo.h"
#include "gui/setup/onboarding_page_host.h"
#include "gui/setup/provider_tile.h"
#include "gui/setup/step_dots.h"
#include "gui/system/reduced_motion.h"
#include "gui/theme/card_style.h"
#include "gui/theme/round_icon_button.h"
#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"
#include "gui/theme/window_background.h"
#include "platform/async/spawn.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace tolvex {

namespace {

using Step = OnboardingFlow::Step;

// The result becomes part of the page's object name, as in page-welcome. The ready step leaves the
// switch and shares the final return, so every path returns a name.
const char* pageName(Step step) {
    switch (step) {
    case Step::welcome:
        return "welcome";
    case Step::promise:
        return "promise";
    case Step::notifications:
        return "notifications";
    case Step::accounts:
        return "accounts";
    case Step::ready:
        break;
    }
    return "ready";
}

QColor secondaryText(const QWidget* widget) {
    return primaryText(widget, 0.55);
}

QLabel* label(const QString& text, const QFont& font, QWidget* parent) {
    auto* made = new QLabel(text, parent);
    // By default a QLabel guesses the format from its content, so a text that looks like markup
    // would be rendered as such. Account addresses pass through here too.
    made->setTextFormat(Qt::PlainText);
    made->setFont(font);
    return made;
}

// Works on a copy of the label's own palette and changes a single role, so its other colours stay
// as they were.
void paintText(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

QWidget* pageHeader(const QString& title, const QString& subtitle, QWidget* parent) {
    auto* header = new QWidget(parent);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* heading = label(title, themeFont(26, QFont::Bold), header);
    heading->setObjectName("title");
    heading->setAlignment(Qt::AlignHCenter);
    heading->setWordWrap(true);
    auto* below = label(subtitle, themeFont(14.5), header);
    below->setObjectName("subtitle");
    below->setAlignment(Qt::AlignHCenter);
    below->setWordWrap(true);
    paintText(below, secondaryText(header));
    column->addWidget(heading);
    column->addWidget(below);
    return header;
}

QLabel* symbol(const std::string& name, int size, const QColor& color, QWidget* parent) {
    auto* image = new QLabel(parent);
    image->setPixmap(SymbolRegistry::pixmap(name, size, color, parent->devicePixelRatioF()));
    // Held to the symbol's size, so that a layout cannot stretch the label.
    image->setFixedSize(size, size);
    image->setAlignment(Qt::AlignCenter);
    return image;
}

QFrame* rule(int leadingInset, QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    // A frame without a shape draws nothing itself: the line is the widget's background, filled
    // from the Window role set below.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, resolved(hairlineColor, parent));
    line->setPalette(palette);
    line->setContentsMargins(leadingInset, 0, 0, 0);
    return line;
}

// Rows stacked on a card with hairlines between them, the rules inset by `ruleInset` on the leading edge.
CardStyle* panel(const std::vector<QWidget*>& rows, int ruleInset, QWidget* parent) {
    auto* card = new CardStyle([] { return surfaceColor(ThemeSettings::shared()); }, parent);
    auto* column = new QVBoxLayout(card->content());
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(0);
    for (std::size_t index = 0; index < rows.size(); ++index) {
        // A rule goes above each row but the first, so four rows get three rules. The inset comes
        // from a layout around the rule, which shortens the rule itself.
        if (index > 0) {
            auto* inset = new QHBoxLayout;
            inset->setContentsMargins(ruleInset, 0, 0, 0);
            inset->addWidget(rule(0, card->content()));
            column->addLayout(inset);
        }
        // Adding the row also makes the card's content its parent, whatever parent it was built
        // with.
        column->addWidget(rows[index]);
    }
    return card;
}

QWidget* promiseRow(const std::string& symbolName, const QString& title, const QString& text,
                    QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, 11, 16, 11);
    line->setSpacing(14);
    auto* tile = new QLabel(row);
    tile->setFixedSize(30, 30);
    tile->setAlignment(Qt::AlignCenter);
    tile->setPixmap(SymbolRegistry::pixmap(symbolName, 15, accentColor(row), row->devicePixelRatioF()));
    // HexArgb keeps the alpha of the tint, which the plain name of a colour would drop.
    tile->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 8px;").arg(accentTint(row).name(QColor::HexArgb)));
    // Aligned to the top, so that the tile stays beside the title when the text below wraps over
    // several lines.
    line->addWidget(tile, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(label(title, themeFont(13.5, QFont::DemiBold), row));
    auto* body = label(text, themeFont(12.5), row);
    body->setWordWrap(true);
    paintText(body, secondaryText(row));
    texts->addWidget(body);
    line->addLayout(texts, 1);
    return row;
}

QWidget* keyHintRow(const QString& keys, const QString& description, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, 8, 16, 8);
    line->setSpacing(14);
    auto* chip = label(
        keys,
        [] {
            QFont font = themeFont(12, QFont::DemiBold);
            // The hint guides the font matching when no family of the name below is found.
            font.setStyleHint(QFont::Monospace);
            font.setFamily(QStringLiteral("monospace"));
            return font;
        }(),
        row);
    // One fixed size for the chips lets the descriptions start at the same place in each row,
    // however short the keys are.
    chip->setFixedSize(54, 24);
    chip->setAlignment(Qt::AlignCenter);
    chip->setStyleSheet(QStringLiteral("background: %1; border-radius: 6px;")
                            .arg(resolved(fieldFillColor, row).name(QColor::HexArgb)));
    line->addWidget(chip);
    auto* text = label(description, themeFont(13), row);
    text->setWordWrap(true);
    line->addWidget(text, 1);
    return row;
}

// Returns the page and hands back its empty layout through `column`, to which the caller adds the
// content. `column` has to point to a variable, as it is written without a check.
QWidget* page(int spacing, QWidget* parent, QVBoxLayout** column) {
    auto* made = new QWidget(parent);
    *column = new QVBoxLayout(made);
    (*column)->setContentsMargins(0, 0, 0, 0);
    (*column)->setSpacing(spacing);
    return made;
}

// The status may arrive after the view has been deleted; the guarded pointer is then null and the
// status is dropped.
Task<void> readPermission(std::shared_ptr<MailNotifier> notifier, QPointer<OnboardingView> view,
                          bool checkBadge) {
    return readNotificationPermission(std::move(notifier), checkBadge,
                                      [view](NotificationAuthorization status) {
                                          if (view) {
                                              view->setNotifications(status);
                                          }
                                      });
}

// Both pointers are taken by value, so the coroutine holds its own copies: the notifier stays
// alive until the end, and the view can be checked for deletion.
Task<void> allowNotifications(std::shared_ptr<MailNotifier> notifier, QPointer<OnboardingView> view) {
    // Refused or failed alike: the status is read again and the page moves on.
    NotificationAuthorization status = NotificationAuthorization::notDetermined;
    // Without a notifier the status stays notDetermined, and the page moves on all the same.
    if (notifier) {
        (void)notifier->requestAuthorization();
        status = notifier->notificationSettings();
    }
    if (view) {
        view->setNotifications(status);
        view->advance();
    }
    co_return;
}

} // namespace

// Members are initialised in the order of their declaration, so navigation_ has to be declared
// ahead of navigationRow_, whose constructor takes it.
OnboardingView::OnboardingView(std::shared_ptr<AppModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), background_(new WindowBackground(this)),
      pages_(new OnboardingPageHost(this)), navigation_(new QWidget(this)),
      navigationRow_(new QHBoxLayout(navigation_)), dots_(new StepDots(OnboardingFlow::stepCount, this)) {
    setObjectName("onboarding");
    setAutoFillBackground(false);
    // The background is not in the layout: it is put beneath its siblings here and sized by hand
    // in resizeEvent.
    background_->lower();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(40, 0, 40, 0);
    column->setSpacing(0);
    // The equal stretches above and below the page centre it in the spare height, while buttons
    // and dots keep to the bottom. The fixed spacings remain when no height is spare.
    column->addStretch(1);
    column->addSpacing(40);
    column->addWidget(pages_);
    column->addSpacing(24);
    column->addStretch(1);
    // A fixed height holds the row's place while refreshNavigation empties and refills it, so the
    // page above does not jump.
    navigation_->setFixedHeight(40);
    navigationRow_->setContentsMargins(0, 0, 0, 0);
    navigationRow_->setSpacing(12);
    column->addWidget(navigation_, 0, Qt::AlignHCenter);
    column->addSpacing(18);
    column->addWidget(dots_, 0, Qt::AlignHCenter);
    column->addSpacing(34);

    // Return presses the page's primary button.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        // The shortcut works while the focus is on the view or on one of its children, not
        // elsewhere in the window.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // Looked up at each press, because refreshNavigation replaces the buttons and a stored
            // pointer would go stale. With no primary button, or a disabled one, the key has no
            // effect.
            if (auto* primary = navigation_->findChild<CapsuleButton*>("primary");
                primary && primary->isEnabled()) {
                primary->click();
            }
        });
    }

    // There is no page to leave yet, so the first one appears without a slide.
    pages_->setPage(makePage(step_), true, false);
    ModelWatch::watch(this, [this] { accountsChanged(); });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // The permission can be changed in the system's settings while the app is in the
        // background, so it is read again on return.
        if (state == Qt::ApplicationActive) {
            spawn(model_->loop(), readPermission(model_->environment().notifier, this, true));
        }
    });
    refresh();
}

OnboardingView::~OnboardingView() {
    appearTask_.cancel();
}

void OnboardingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each showing starts its own reading; one left over from an earlier showing is cancelled
    // first.
    appearTask_.cancel();
    appearTask_ = spawn(model_->loop(), readPermission(model_->environment().notifier, this, false));
}

void OnboardingView::hideEvent(QHideEvent* event) {
    appearTask_.cancel();
    QWidget::hideEvent(event);
}

void OnboardingView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    background_->setGeometry(rect());
}

// Readings and requests both deliver their result here. The status line and the buttons depend on
// it, and the call is valid on every step, since refreshStatusLine returns early when the page has
// no line.
void OnboardingView::setNotifications(NotificationAuthorization status) {
    notifications_ = status;
    refreshStatusLine();
    refreshNavigation();
}

void OnboardingView::advance() {
    goToStep(OnboardingFlow::advanced(step_));
}

void OnboardingView::goToStep(Step target) {
    // The direction follows the numeric order of the steps: a target with a lower value gives
    // false, and the page slides in the other way. Reordering the enum would therefore change the
    // slides.
    forward_ = static_cast<int>(step_) < static_cast<int>(target);
    if (target == step_) {
        return;
    }
    step_ = target;
    // Both point into the page about to leave, and makePage sets them only on the steps that use
    // them. They are cleared first, or the refreshes would go on writing to the old page.
    statusLine_ = nullptr;
    accountList_ = nullptr;
    pages_->setPage(makePage(step_), forward_, !reduceMotion());
    // The new page comes without status text or account rows; this fills them in and brings dots
    // and buttons to the new step.
    refresh();
}

void OnboardingView::accountsChanged() {
    const std::size_t count = model_->accounts.get().size();
    // The first call only notes the count, so accounts that were there beforehand are not taken
    // for newly added ones.
    if (!accountsSeen_) {
        accountsSeen_ = true;
        accountCount_ = count;
        return;
    }
    // With the same number an account may still differ, for instance in its address, so the list
    // is rebuilt but the step and the buttons stay.
    if (count == accountCount_) {
        refreshAccountList();
        return;
    }
    // The flow compares the old count with the new, as in 0 and 1 for a first account, so
    // accountCount_ is updated only after this call. If it names a step, goToStep does the
    // refreshing; otherwise the list and the buttons are refreshed in place.
    const std::optional<Step> move = OnboardingFlow::afterAccountsChanged(step_, accountCount_, count);
    accountCount_ = count;
    if (move) {
        goToStep(*move);
    } else {
        refreshAccountList();
        refreshNavigation();
    }
}

void OnboardingView::refresh() {
    // The cast relies on the constructor having made dots_ a StepDots.
    static_cast<StepDots*>(dots_)->setCurrent(static_cast<int>(step_),
                                              QString::fromStdString(OnboardingFlow::dotsLabel(step_)));
    refreshNavigation();
    refreshStatusLine();
    refreshAccountList();
}

void OnboardingView::refreshNavigation() {
    // takeAt passes the layout item to this loop, which has to delete it, and returns null once
    // the row is empty.
    while (QLayoutItem* item = navigationRow_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // A button may be the one being clicked: gone from the view now, deleted later.
            widget->hide();
            // Without a parent the old button is also out of reach of findChild, so the Return
            // shortcut cannot find a primary button that is waiting for deletion.
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    // The row is worked out afresh from the step, the permission and the number of accounts, so a
    // change to one of them has to lead here.
    const OnboardingFlow::Navigation row = OnboardingFlow::navigation(
        step_, OnboardingFlow::classify(notifications_), model_->accounts.get().size());
    if (row.back) {
        auto* back = new RoundIconButton(
            model_->loop(), "chevron.left", QStringLiteral("Back"), false, true, Tip::Anchor::center,
            [this] { goToStep(OnboardingFlow::backed(step_)); }, navigation_);
        back->setObjectName("back");
        back->setAccessibleName(QStringLiteral("Back"));
        navigationRow_->addWidget(back);
    }
    for (const OnboardingFlow::Button& button : row.buttons) {
        const QString title = QString::fromStdString(button.title);
        QAbstractButton* made = nullptr;
        if (button.primary) {
            made = new CapsuleButton(title, button.prominent, navigation_);
            // The Return shortcut looks for a CapsuleButton of this name, so type and name have to
            // stay in step with the constructor.
            made->setObjectName("primary");
            made->setFixedHeight(40);
        } else {
            auto* secondary = new QPushButton(title, navigation_);
            secondary->setFlat(true);
            secondary->setObjectName("secondary");
            secondary->setFont(themeFont(13.5, QFont::Medium));
            secondary->setStyleSheet(
                QStringLiteral("QPushButton { border: none; padding: 0 8px; color: %1; }")
                    .arg(secondaryText(navigation_).name(QColor::HexArgb)));
            secondary->setCursor(Qt::PointingHandCursor);
            made = secondary;
        }
        made->setEnabled(button.enabled);
        // The action is copied into the lambda, because `row` and its buttons are gone by the time
        // of a click.
        connect(made, &QAbstractButton::clicked, this, [this, action = button.action] { act(action); });
        navigationRow_->addWidget(made);
    }
}

void OnboardingView::act(OnboardingFlow::Action action) {
    switch (action) {
    case OnboardingFlow::Action::advance:
        advance();
        return;
    case OnboardingFlow::Action::requestPermission:
        // The step does not change here: allowNotifications advances once the request is done,
        // whatever the answer.
        spawn(model_->loop(), allowNotifications(model_->environment().notifier, this));
        return;
    case OnboardingFlow::Action::openSettings:
        // The function may be unset, so it is tested before the call.
        if (openNotificationSettings) {
            openNotificationSettings();
        }
        return;
    case OnboardingFlow::Action::finish:
        // The view neither hides nor closes itself; it only tells the model.
        model_->finishOnboarding();
        return;
    }
}

void OnboardingView::refreshStatusLine() {
    // Null on the steps without a status line, so refresh can call this on any step.
    if (!statusLine_) {
        return;
    }
    const OnboardingFlow::StatusLine line =
        OnboardingFlow::statusLine(OnboardingFlow::classify(notifications_));
    const QString text = QString::fromStdString(line.text);
    statusLine_->setText(text);
    // Wrapped labels ask for little width: give it the text's, up to the page's.
    statusLine_->setMinimumWidth(
        std::min(480, QFontMetrics(statusLine_->font()).horizontalAdvance(text) + 2));
    // Keeps the symbol's name readable on the label, as a pixmap does not carry it. The picture
    // itself goes to the label named statusSymbol, found through the parent the two share.
    statusLine_->setProperty("symbol", QString::fromStdString(line.symbol));
    if (auto* image = statusLine_->parentWidget()->findChild<QLabel*>("statusSymbol")) {
        image->setPixmap(SymbolRegistry::pixmap(line.symbol, 13, secondaryText(this), devicePixelRatioF()));
    }
}

void OnboardingView::refreshAccountList() {
    if (!accountList_) {
        return;
    }
    // The rows are thrown away and built again, so their order and addresses follow the model
    // without a record of which row belongs to which account.
    while (QLayoutItem* item = accountList_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // A button may be the one being clicked: gone from the view now, deleted later.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    // For a layout, parentWidget is the widget it was set on; the new rows become its children.
    QWidget* const owner = accountList_->parentWidget();
    for (const AccountConfig& account : model_->accounts.get()) {
        auto* row = new QWidget(owner);
        row->setObjectName("addedAccount");
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        line->addWidget(symbol("checkmark.circle.fill", 13, accentColor(this), row));
        auto* address = label(QString::fromStdString(account.email), themeFont(13), row);
        paintText(address, accentColor(this));
        line->addWidget(address);
        line->addStretch(1);
        accountList_->addWidget(row);
    }
    // The page's height changes with the number of rows, so the host has to announce its new size
    // hint to the view's layout.
    pages_->updateGeometry();
}

// Builds the fixed parts of a step's page and sets statusLine_ or accountList_ where the step has
// one. Their content is left to the refresh methods, which have to run afterwards.
QWidget* OnboardingView::makePage(Step step) {
    QVBoxLayout* column = nullptr;
    QWidget* const made = page(step == Step::welcome ? 18 : 22, pages_, &column);
    made->setObjectName(QStringLiteral("page-%1").arg(pageName(step)));
    switch (step) {
    case Step::welcome: {
        auto* icon = new QLabel(made);
        icon->setObjectName("appIcon");
        icon->setPixmap(QApplication::windowIcon().pixmap(96, 96));
        icon->setFixedSize(96, 96);
        // QIcon may return a pixmap smaller than asked for; scaling the contents makes it fill the
        // label.
        icon->setScaledContents(true);
        column->addWidget(icon, 0, Qt::AlignHCenter);
        column->addWidget(
            pageHeader(QStringLiteral("Welcome to Tolvex Mail"),
                       QStringLiteral("A desktop mail app whose privacy you can check for yourself. "
                                      "It is open source, and it shows you every connection it makes."),
                       made));
        break;
    }
    case Step::promise:
        column->addWidget(pageHeader(QStringLiteral("What it does with your mail"),
                                     QStringLiteral("Four things that stay true, and where to check them."),
                                     made));
        column->addWidget(panel(
            {promiseRow(
                 "server.rack", QStringLiteral("Talks to your mail provider"),
                 QStringLiteral("Nothing else is contacted unless you click something that needs it, such as "
                                "a link or Load Images, or switch it on in Settings."),
                 made),
             promiseRow(
                 "lock", QStringLiteral("Keeps mail encrypted on this computer"),
                 QStringLiteral("There is no Tolvex Mail account and no server of ours. The key is in your "
                                "keyring."),
                 made),
             promiseRow("eye.slash", QStringLiteral("Removes trackers"),
                        QStringLiteral(
                            "Tracking pixels are taken out of messages, and remote images stay off unless "
                            "you load them or turn them on in Settings."),
                        made),
             promiseRow(
                 "list.bullet.rectangle", QStringLiteral("Shows its connections"),
                 QStringLiteral("Window › Network Activity lists every connection the app caused, with the "
                                "reason."),
                 made)},
            52, made));
        break;
    case Step::notifications: {
        // Nothing here starts the demo: it plays from its own show event, and anew on each visit,
        // since the page is built again.
        auto* demo = new NotificationDemo(model_->loop(), made);
        demo->setObjectName("notificationDemo");
        column->addWidget(demo, 0, Qt::AlignHCenter);
        column->addWidget(
            pageHeader(QStringLiteral("Know when someone writes"),
                       QStringLiteral("Only mail from people, never newsletters or receipts. A "
                                      "notification shows the sender and subject, not the message text."),
                       made));
        auto* status = new QWidget(made);
        auto* line = new QHBoxLayout(status);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        // This stretch and the one at the end centre the symbol and the text as a pair.
        line->addStretch(1);
        auto* image = new QLabel(status);
        // refreshStatusLine finds the label by this name and gives it its picture.
        image->setObjectName("statusSymbol");
        image->setFixedSize(13, 13);
        line->addWidget(image, 0, Qt::AlignTop);
        statusLine_ = label({}, themeFont(12.5), status);
        statusLine_->setObjectName("statusLine");
        statusLine_->setWordWrap(true);
        statusLine_->setAlignment(Qt::AlignHCenter);
        paintText(statusLine_, secondaryText(this));
        line->addWidget(statusLine_, 0);
        line->addStretch(1);
        column->addWidget(status);
        break;
    }
    case Step::accounts: {
        column->addWidget(
            pageHeader(QStringLiteral("Add your mail account"),
                       QStringLiteral("Pick your provider. You can add more accounts later from the "
                                      "sidebar."),
                       made));
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(12);
        grid->setVerticalSpacing(12);
        int index = 0;
        for (const MailProvider provider : allMailProviders) {
            auto* tile = new ProviderTile(provider, made);
            tile->setObjectName(QStringLiteral("tile-%1").arg(
                QString::fromUtf8(rawValue(provider).data(), static_cast<int>(rawValue(provider).size()))));
            connect(tile, &QAbstractButton::clicked, this, [this, provider] {
                // The provider is stored before the flag is raised, so that whatever reacts to the
                // flag finds the right one. A flag already up is not set a second time.
                model_->addAccountProvider = provider;
                if (!model_->showAddAccount.get()) {
                    model_->showAddAccount = true;
                }
            });
            // Three tiles to a row: index 4 lands in row 1, column 1.
            grid->addWidget(tile, index / 3, index % 3);
            ++index;
        }
        // The grid gets a widget of its own, so that the tiles can be centred as a block.
        auto* gridHolder = new QWidget(made);
        gridHolder->setLayout(grid);
        grid->setContentsMargins(0, 0, 0, 0);
        column->addWidget(gridHolder, 0, Qt::AlignHCenter);
        auto* accounts = new QWidget(made);
        // Starts empty; refreshAccountList adds one row for each account and empties it again
        // before each rebuild.
        accountList_ = new QVBoxLayout(accounts);
        accountList_->setContentsMargins(0, 0, 0, 0);
        accountList_->setSpacing(6);
        column->addWidget(accounts, 0, Qt::AlignHCenter);
        break;
    }
    case Step::ready: {
        column->addWidget(symbol("checkmark.circle.fill", 44, accentColor(this), made), 0, Qt::AlignHCenter);
        column->addWidget(
            pageHeader(QStringLiteral("You are set"),
                       QStringLiteral("Your mail is downloading now. A few keys worth knowing:"), made));
        auto* hints = panel(
            {keyHintRow(QStringLiteral("Ctrl+N"), QStringLiteral("Write a new message"), made),
             // The key the search box itself names.
             keyHintRow(QString::fromUtf8(shortcutText(ShortcutCommand::search).data(),
                                          qsizetype(shortcutText(ShortcutCommand::search).size())),
                        QStringLiteral("Search, with filters such as from: and is:unread"), made),
             keyHintRow(QStringLiteral("J  K"), QStringLiteral("Move down and up the list"), made),
             keyHintRow(QStringLiteral("E  #"), QStringLiteral("Archive, move to Trash"), made),
             keyHintRow(QStringLiteral("Ctrl+,"),
                        QStringLiteral("Settings: appearance, signatures, AI (off until you turn it on)"),
                        made)},
            0, made);
        // Centred, the panel would take its narrower preferred width while its height was reckoned for
        // the page's: the wrapped last row lost its second line.
        const int hintsWidth = 460 + 2 * CardStyle::shadowMargin;
        // The shadow margins on both sides come on top of the 460.
        hints->setFixedWidth(hintsWidth);
        if (hints->hasHeightForWidth()) {
            // The height is reckoned for exactly the width fixed above, so both calls have to use
            // the same number.
            hints->setMinimumHeight(hints->heightForWidth(hintsWidth));
        }
        column->addWidget(hints, 0, Qt::AlignHCenter);
        break;
    }
    }
    return made;
}

} // namespace tolvex
