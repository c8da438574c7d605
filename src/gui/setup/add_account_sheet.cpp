/*
 * Shows an AddAccountForm as widgets and starts the sign-ins. User edits are written to form_, and
 * refresh then sets the widgets from form_ and the model, so the form holds the state and the
 * widgets follow it. The three start methods check the form again and spawn a task that works on
 * the same form; its changed hook brings the results back through refresh. Closing runs through
 * the model's showAddAccount flag, which reject clears. The destructor unhooks the form, because a
 * running task may still use it.
 */
#include "gui/setup/add_account_sheet.h"

#include "app/app_model.h"
#include "app/setup/add_account_sign_in.h"
#include "app/setup/google_data_notice.h"
#include "app/theme/palette.h"
#include "gui/ai/spinner.h"
#include "gui/model_watch.h"
#include "gui/theme/control_look.h"
#include "gui/theme/focus_cycle.h"
#include "gui/theme/hairline_box.h"
#include "gui/theme/round_icon_button.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"
#include "platform/async/spawn.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace tolvex {

namespace {

// The ARGB form keeps the alpha in the style sheet: black at alpha 128 becomes #80000000, where
// the default form would give an opaque #000000.
QString css(const QColor& colour) {
    return colour.name(QColor::HexArgb);
}

// A 1-point line in the hairline colour of the look in effect.
class Hairline final : public QWidget {
public:
    explicit Hairline(QWidget* parent) : QWidget(parent) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), resolved(hairlineColor, this)); }
};

// Sign In: white text on a 34-high capsule in the accent, read at every drawing.
class AccentCapsule final : public QPushButton {
public:
    explicit AccentCapsule(QWidget* parent) : QPushButton(parent) {
        setFont(themeFont(13.5, QFont::DemiBold));
        setCursor(Qt::PointingHandCursor);
    }
    // The width follows the text, with 20 on either side: a text 50 wide gives 90 × 34. The
    // minimum is the same, so a layout cannot squeeze the longer text shown while signing in.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 2 * 20, 34}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // A radius of half the height makes the ends half circles, 17 at the usual height of 34.
    // Nothing here draws a disabled look; refresh fades the whole button through setOpacity
    // instead.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        painter.fillPath(capsule, accentFill(this));
        if (isDown()) {
            painter.fillPath(capsule, QColor(0, 0, 0, 30));
        }
        painter.setPen(Qt::white);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

// The colour is a palette role, so it follows a palette change without being set again. Labels
// wrap unless the caller turns that off, as the single-line ones do.
QLabel* secondary(const QString& text, QWidget* parent, double size = 11.5,
                  QFont::Weight weight = QFont::Normal) {
    auto* label = new QLabel(text, parent);
    label->setFont(themeFont(size, weight));
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QLineEdit* field(const QString& placeholder, const char* name, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(placeholder);
    // Matches the style sheet in applyLook: a content height of 32 plus a 1-pixel border above and
    // below.
    edit->setMinimumHeight(34);
    return edit;
}

// Each item carries its enum value as data. Reading and selecting both go by that value, so the
// items can be reordered without changing what is chosen.
QComboBox* securityPicker(const char* name, QWidget* parent) {
    auto* picker = new QComboBox(parent);
    picker->setObjectName(name);
    picker->setAccessibleName("Security");
    picker->addItem("TLS", static_cast<int>(TransportSecurity::implicitTLS));
    picker->addItem("STARTTLS", static_cast<int>(TransportSecurity::startTLS));
    picker->addItem("None (local test)", static_cast<int>(TransportSecurity::plainText));
    picker->setFixedWidth(130);
    applyControlLook(*picker);
    return picker;
}

// Equal text is left alone because refresh runs at each keystroke: QLineEdit::setText moves the
// cursor to the end and clears the undo history, which would disturb typing in the middle of a
// server name.
void setText(QLineEdit* edit, const std::string& text) {
    const QString value = QString::fromStdString(text);
    if (edit->text() != value) {
        edit->setText(value);
    }
}

// Selecting from code does not emit activated, so this never writes back to the form. A value
// without an item gives index -1, which shows no selection.
void setSecurity(QComboBox* picker, TransportSecurity security) {
    picker->setCurrentIndex(picker->findData(static_cast<int>(security)));
}

// A widget holds one graphics effect, and setting another deletes the first. The effect is
// therefore made on the first call and only adjusted on later ones.
void setOpacity(QWidget* widget, double opacity) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

} // namespace

AddAccountSheet::AddAccountSheet(std::shared_ptr<AppModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    setObjectName("addAccountSheet");
    // 480 × 620; lower in a window too low for it, the form scrolling between the head and the foot.
    setFixedWidth(480);
    // A maximum and not a fixed height, so that the backdrop that places the sheet can make it
    // lower in a low window.
    setMaximumHeight(fullHeight);
    resize(480, fullHeight);
    setFont(themeFont(13.5));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(22, 20, 22, 14);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(3);
    title_ = new QLabel(this);
    title_->setObjectName("title");
    title_->setFont(themeFont(17, QFont::DemiBold));
    titles->addWidget(title_);
    titles->addWidget(secondary("Tolvex Mail talks only to your mail provider.", this, 12.5));
    header->addLayout(titles, 1);
    header->addWidget(new RoundIconButton(
                          model_->loop(), "xmark", "Cancel", false, false, Tip::Anchor::trailing,
                          [this] { reject(); }, this),
                      0, Qt::AlignTop);
    column->addLayout(header);

    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll_);
    auto* form = new QVBoxLayout(body);
    form->setContentsMargins(22, 0, 22, 16);
    form->setSpacing(14);
    // The form grows with what it shows (the servers, an error) and scrolls; it is never squeezed.
    form->setSizeConstraint(QLayout::SetMinimumSize);
    scroll_->setWidget(body);
    // The sheet's surface shows through the form.
    scroll_->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    column->addWidget(scroll_, 1);

    form->addWidget(secondary("Email address", body, 11.5, QFont::Medium));
    email_ = field("", "email", body);
    form->addWidget(email_);
    form->addWidget(oauthRow("Continue with Google", "Gmail, Google Workspace", "googleRow", &googleSubtitle_,
                             &googleRow_));
    form->addWidget(oauthRow("Continue with Microsoft", "Outlook.com, Microsoft 365", "microsoftRow",
                             &microsoftSubtitle_, &microsoftRow_));
    oauthHelp_ = secondary("", body);
    oauthHelp_->setObjectName("oauthHelp");
    form->addWidget(oauthHelp_);

    separator_ = new QWidget(body);
    auto* separatorRow = new QHBoxLayout(separator_);
    separatorRow->setContentsMargins(0, 0, 0, 0);
    separatorRow->setSpacing(10);
    // Parts 0 and 2 are the lines, which share the spare width equally; part 1 is the text between
    // them.
    for (int part = 0; part < 3; ++part) {
        if (part == 1) {
            auto* text = secondary("or use an app password", separator_);
            text->setWordWrap(false);
            separatorRow->addWidget(text);
            continue;
        }
        separatorRow->addWidget(new Hairline(separator_), 1);
    }
    form->addWidget(separator_);

    form->addWidget(secondary("App password", body, 11.5, QFont::Medium));
    password_ = field("From your provider's security settings", "password", body);
    password_->setEchoMode(QLineEdit::Password);
    form->addWidget(password_);
    passwordHelp_ = secondary("", body);
    passwordHelp_->setObjectName("passwordHelp");
    form->addWidget(passwordHelp_);

    serversButton_ = new QPushButton(body);
    serversButton_->setObjectName("serversButton");
    serversButton_->setFlat(true);
    form->addWidget(serversButton_);
    servers_ = new QWidget(body);
    servers_->setObjectName("servers");
    auto* groups = new QVBoxLayout(servers_);
    groups->setContentsMargins(0, 0, 0, 0);
    groups->setSpacing(10);
    // The pointers are taken by reference, so each call fills its own set of members. The prefix
    // makes the object names: "imap" gives imapHost, imapPort and imapSecurity. The temporary
    // strings behind c_str() last until the call ends, and QObject keeps its own copy of the name.
    auto group = [&](const QString& caption, QLineEdit*& host, QLineEdit*& port, QComboBox*& security,
                     const char* prefix) {
        groups->addWidget(secondary(caption, servers_, 11.5, QFont::Medium));
        auto* row = new QHBoxLayout();
        row->setSpacing(8);
        host = field("Server", (std::string(prefix) + "Host").c_str(), servers_);
        port = field("Port", (std::string(prefix) + "Port").c_str(), servers_);
        port->setFixedWidth(70);
        security = securityPicker((std::string(prefix) + "Security").c_str(), servers_);
        row->addWidget(host, 1);
        row->addWidget(port);
        row->addWidget(security);
        groups->addLayout(row);
    };
    group("Incoming mail (IMAP)", host_, port_, security_, "imap");
    group("Outgoing mail (SMTP)", smtpHost_, smtpPort_, smtpSecurity_, "smtp");
    form->addWidget(servers_);

    error_ = new QLabel(body);
    error_->setObjectName("error");
    error_->setWordWrap(true);

    form->addWidget(error_);

    notice_ = new QFrame(body);
    notice_->setObjectName("googleNotice");
    auto* noticeColumn = new QVBoxLayout(notice_);
    noticeColumn->setContentsMargins(12, 12, 12, 12);
    noticeColumn->setSpacing(4);
    noticeColumn->addWidget(secondary(GoogleDataNotice::text, notice_));
    // Without an address for the site no link is made, and the notice stands alone. The click
    // handler captures the address by value, since this variable ends with the block.
    if (const auto address = GoogleDataNotice::privacyAddress(model_->buildValue("TolvexSiteHost"))) {
        privacyLink_ = new QPushButton(GoogleDataNotice::linkTitle, notice_);
        privacyLink_->setFlat(true);
        noticeColumn->addWidget(privacyLink_, 0, Qt::AlignLeft);
        connect(privacyLink_, &QPushButton::clicked, this,
                [this, address] { model_->openInBrowser(*address, GoogleDataNotice::linkReason); });
    }
    form->addWidget(notice_);
    form->addStretch();

    column->addWidget(new Hairline(this));
    auto* footer = new QHBoxLayout();
    footer->setContentsMargins(22, 14, 22, 14);
    spinner_ = new Spinner(16, this);
    footer->addWidget(spinner_);
    footer->addStretch();
    signIn_ = new AccentCapsule(this);
    signIn_->setObjectName("signIn");
    footer->addWidget(signIn_);
    column->addLayout(footer);

    // textEdited comes from the user's typing and not from setText, so refresh can fill fields
    // without starting another round. The address goes through setEmail instead of a plain member
    // write, and refresh then shows whatever else that call changed in the form.
    connect(email_, &QLineEdit::textEdited, this, [this](const QString& text) {
        form_->setEmail(text.toStdString());
        refresh();
    });
    // The inner handler captures the member pointer by value, because bind and its parameters are
    // gone when the user types.
    auto bind = [this](QLineEdit* edit, std::string AddAccountForm::*member) {
        connect(edit, &QLineEdit::textEdited, this, [this, member](const QString& text) {
            (*form_).*member = text.toStdString();
            refresh();
        });
    };
    bind(password_, &AddAccountForm::password);
    bind(host_, &AddAccountForm::host);
    bind(port_, &AddAccountForm::port);
    bind(smtpHost_, &AddAccountForm::smtpHost);
    bind(smtpPort_, &AddAccountForm::smtpPort);
    // activated reports a choice made by the user, so setSecurity in refresh does not come back
    // through here.
    connect(security_, &QComboBox::activated, this,
            [this] { form_->security = static_cast<TransportSecurity>(security_->currentData().toInt()); });
    connect(smtpSecurity_, &QComboBox::activated, this, [this] {
        form_->smtpSecurity = static_cast<TransportSecurity>(smtpSecurity_->currentData().toInt());
    });
    connect(serversButton_, &QPushButton::clicked, this, [this] {
        form_->showServers = !form_->showServers;
        refresh();
    });
    connect(googleRow_, &QPushButton::clicked, this, [this] { startGoogle(); });
    connect(microsoftRow_, &QPushButton::clicked, this, [this] { startMicrosoft(); });
    connect(signIn_, &QPushButton::clicked, this, [this] { startPassword(); });
    // The signal belongs to the application, which outlives the sheet; naming this as the receiver
    // ends the connection when the sheet is deleted.
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { keepFocusInside(now); });

    // Hooked up after the widgets are built, because refresh touches nearly all of them and may
    // run from here on. The hook holds a bare this, which the destructor has to clear.
    form_->changed = [this] { refresh(); };
    ModelWatch::watch(this, [this] { refresh(); });
    applyLook();
}

// Accepting the override makes Qt deliver the key as an ordinary press. That is how Escape and
// Return reach keyPressEvent even where the window behind has a shortcut on the same key.
bool AddAccountSheet::event(QEvent* event) {
    // A key that no field takes comes to the sheet as a key press, never to a shortcut of the window.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void AddAccountSheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The sheet opens ready for typing the address.
    if (!event->spontaneous()) {
        email_->setFocus(Qt::OtherFocusReason);
    }
}

void AddAccountSheet::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        reject();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A focused button is pressed; from anywhere else Return signs in.
        if (auto* const button = qobject_cast<QAbstractButton*>(focusWidget()); button && button != signIn_) {
            // click() does nothing on a disabled button, so Return cannot start a provider's
            // sign-in that the row itself refuses.
            button->click();
        } else {
            startPassword();
        }
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void AddAccountSheet::paintEvent(QPaintEvent*) {
    paintHairlineBox(*this, cornerRadius, resolved(cardColor, this));
}

bool AddAccountSheet::focusNextPrevChild(bool next) {
    return cycleFocus(*this, next);
}

// Brings the focus back to the address when it lands on a widget of the window behind. It stays
// out of the way when the application loses focus, when the sheet is hidden or a window of its
// own, and when the focus is in another window, such as the open list of a security picker.
void AddAccountSheet::keepFocusInside(QWidget* now) {
    if (!now || isWindow() || !isVisible() || isAncestorOf(now) || now->window() != window()) {
        return;
    }
    email_->setFocus(Qt::OtherFocusReason);
}

void AddAccountSheet::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // setPalette in applyLook raises a palette change itself; without the flag that would call
    // applyLook again from inside.
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) &&
        !applyingLook_) {
        applyLook();
    }
}

void AddAccountSheet::applyLook() {
    applyingLook_ = true;
    const QColor surface = resolved(cardColor, this);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, surface);
    setPalette(colours);
    // In the style sheet below, %1 is the field fill, %2 the text, %3 the hairline and %4 the
    // error colour. They are fixed into the string, so a new look takes effect only when this
    // method runs again.
    const QColor text = primaryText(this, 1);
    const QColor field = resolved(fieldFillColor, this);
    const QColor hairline = resolved(hairlineColor, this);
    // The field box and the OAuth rows of the form, in the colours of the look.
    setStyleSheet(
        QStringLiteral(
            "QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 9px;"
            " padding: 0 11px; min-height: 32px; }"
            "QPushButton#googleRow, QPushButton#microsoftRow { background: %1; border: 1px solid %3;"
            " border-radius: 10px; }"
            "QPushButton#serversButton { background: transparent; border: none; color: %2;"
            " text-align: left; padding: 2px 0; }"
            "QLabel#error { color: %4; }")
            .arg(css(field), css(text), css(hairline), css(resolved(errorColor, this))));
    applyingLook_ = false;
}

// A spawned sign-in was given the form as well and may finish after the sheet is gone. Clearing
// changed keeps it from calling refresh on a deleted sheet, and sheetOpen lets it see that the
// sheet has closed.
AddAccountSheet::~AddAccountSheet() {
    form_->sheetOpen = false;
    form_->changed = nullptr;
}

// Clearing the flag lets the presenter take down the backdrop with this sheet in it. The presenter
// defers the deletion, so the hide() that follows still acts on a live object.
void AddAccountSheet::reject() {
    model_->showAddAccount = false;
    hide();
}

// Both out parameters are set before the return, so refresh can reach the row and its subtitle
// later. The object name is also the selector in applyLook's style sheet: a renamed row loses its
// box. The labels on top let mouse presses through to the button, and adding the row to the form's
// layout gives it its final parent.
QWidget* AddAccountSheet::oauthRow(const QString& title, const QString& subtitle, const char* name,
                                   QLabel** subtitleLabel, QPushButton** button) {
    auto* row = new QPushButton(this);
    row->setObjectName(name);
    row->setMinimumHeight(40);
    row->setFlat(true);
    auto* parts = new QHBoxLayout(row);
    parts->setContentsMargins(12, 0, 12, 0);
    parts->setSpacing(10);
    parts->addWidget(new QLabel(title, row));
    *subtitleLabel = secondary(subtitle, row, 12);
    (*subtitleLabel)->setObjectName("subtitle");
    (*subtitleLabel)->setWordWrap(false);
    parts->addWidget(*subtitleLabel);
    parts->addStretch();
    parts->addWidget(secondary("\u2197", row));
    *button = row;
    return row;
}

// Read from the model at each call, so a start method judges by the present state and not by the
// last refresh.
AddAccountContext AddAccountSheet::context() const {
    return {model_->addAccountProvider.get(), model_->hasGoogleClientID(), model_->hasMicrosoftClientID()};
}

// Can run at any time and any number of times, since it only carries state from the form and the
// model to the widgets. The typed address and password are not written back; the server fields
// are, because they can change without being typed in.
void AddAccountSheet::refresh() {
    const AddAccountContext now = context();
    const AddAccountForm& form = *form_;
    title_->setText(QString::fromStdString(AddAccountForm::title(now)));
    email_->setPlaceholderText(QString::fromStdString(AddAccountForm::addressPlaceholder(now)));

    googleRow_->setVisible(AddAccountForm::showsGoogleRow(now));
    const bool googleEnabled = form.googleRowEnabled(now);
    googleRow_->setEnabled(googleEnabled);
    // The row's colours come from the style sheet, which has no rule for the disabled state, so
    // the fading is what shows it.
    setOpacity(googleRow_, googleEnabled ? 1.0 : 0.5);
    googleSubtitle_->setText(now.googleAvailable ? "Gmail, Google Workspace" : "not set up in this build");
    microsoftRow_->setVisible(AddAccountForm::showsMicrosoftRow(now));
    const bool microsoftEnabled = form.microsoftRowEnabled(now);
    microsoftRow_->setEnabled(microsoftEnabled);
    setOpacity(microsoftRow_, microsoftEnabled ? 1.0 : 0.5);

    const bool oauth = AddAccountForm::offersOAuth(now);
    oauthHelp_->setVisible(oauth);
    oauthHelp_->setText(QString::fromStdString(form.oauthHelpText(now)));
    separator_->setVisible(oauth);
    passwordHelp_->setText(QString::fromStdString(AddAccountForm::passwordHelpLine(now)));

    serversButton_->setText(QString(form.showServers ? "\u25BE" : "\u25B8") + "  Server settings   " +
                            QString::fromStdString(form.serversSummary()));
    servers_->setVisible(form.showServers);
    setText(host_, form.host);
    setText(port_, form.port);
    setSecurity(security_, form.security);
    setText(smtpHost_, form.smtpHost);
    setText(smtpPort_, form.smtpPort);
    setSecurity(smtpSecurity_, form.smtpSecurity);

    const QString errorText = form.error ? "\u26A0 " + QString::fromStdString(*form.error) : QString();
    // Compared before setText replaces the old message. Only a message that differs scrolls the
    // form; otherwise each keystroke made while an error stands would pull the view back down to
    // it.
    const bool newError = !errorText.isEmpty() && errorText != error_->text();
    error_->setVisible(form.error.has_value());
    error_->setText(errorText);
    notice_->setVisible(AddAccountForm::showsGoogleNotice(now));

    spinner_->setVisible(form.working);
    signIn_->setText(form.working ? "Signing in\u2026" : "Sign In");
    const bool canSignIn = form.canSignIn();
    signIn_->setEnabled(canSignIn);
    setOpacity(signIn_, canSignIn ? 1.0 : 0.35);

    // A failure shows under the form, often below the fold: bring it into view.
    if (newError) {
        // A label just made visible has no place until the layout runs, so the layout is forced
        // before scrolling to it.
        scroll_->widget()->layout()->activate();
        scroll_->ensureWidgetVisible(error_, 0, 16);
        // Again once the form has taken its new height.
        QTimer::singleShot(0, this, [this] { scroll_->ensureWidgetVisible(error_, 0, 16); });
    }
}

// Checked again here because the row's enabled state dates from the last refresh, and the model
// may have changed since.
void AddAccountSheet::startGoogle() {
    if (!form_->googleRowEnabled(context())) {
        return;
    }
    spawn(model_->loop(), AddAccountSignIn::google(model_, form_));
}

void AddAccountSheet::startMicrosoft() {
    if (!form_->microsoftRowEnabled(context())) {
        return;
    }
    spawn(model_->loop(), AddAccountSignIn::microsoft(model_, form_));
}

// Return calls this directly from keyPressEvent, past the disabled Sign In button, so this check
// is what stops an incomplete form.
void AddAccountSheet::startPassword() {
    if (!form_->canSignIn()) {
        return;
    }
    spawn(model_->loop(), AddAccountSignIn::password(model_, form_));
}

} // namespace tolvex
