/*
 * Builds the appearance form from small helpers that turn an array of enum cases into a segmented
 * control or a combo box. Most controls read and assign properties of the shared ThemeSettings
 * directly, while the light or dark look is stored in the user defaults and applied separately.
 * The account colour rows depend on the account list, so they sit in their own container and are
 * thrown away and rebuilt from the ModelWatch callback.
 */
#include "gui/settings/appearance_pane.h"

#include "app/app_model.h"
#include "app/settings/account_colors.h"
#include "app/theme/app_appearance.h"
#include "app/theme/theme_settings.h"
#include "gui/model_watch.h"
#include "gui/settings/segmented_control.h"
#include "gui/settings/settings_form.h"
#include "gui/theme/accent_picker.h"
#include "gui/theme/account_color_picker.h"
#include "gui/theme/appearance.h"
#include "gui/theme/control_look.h"
#include "platform/user_defaults.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace tolvex {

namespace {

// Turns a raw value such as "glass" into the label "Glass". The empty check keeps text[0] in
// range.
QString capitalised(const std::string& raw) {
    QString text = QString::fromStdString(raw);
    if (!text.isEmpty()) {
        text[0] = text[0].toUpper();
    }
    return text;
}

// Gives the position of a value, 0 for the first case, or nothing when the array lacks it, so
// callers can leave the control without a selection.
template <class Enum, std::size_t N>
std::optional<int> indexOf(const std::array<Enum, N>& cases, Enum value) {
    const auto found = std::find(cases.begin(), cases.end(), value);
    return found == cases.end() ? std::nullopt : std::optional(static_cast<int>(found - cases.begin()));
}

// Labels are made in the order of the cases, so a segment index maps straight back to a value. The
// control's callback owns copies of the array and the setter because it outlives this call.
// Callers name Enum explicitly, as it cannot be deduced from a lambda passed for a std::function.
template <class Enum, std::size_t N>
SegmentedControl* segments(const std::array<Enum, N>& cases, Enum current, std::function<void(Enum)> set,
                           std::function<QString(Enum)> label) {
    std::vector<QString> labels;
    for (const Enum value : cases) {
        labels.push_back(label(value));
    }
    return new SegmentedControl(labels, indexOf(cases, current), [cases, set = std::move(set)](int index) {
        set(cases[static_cast<std::size_t>(index)]);
    });
}

// The handler keeps a reference to the property, so the property must outlive the combo box. A
// value outside the listed sizes gives index -1, which leaves nothing selected.
QComboBox* textSizes(AssignedProperty<TextSize>& property) {
    auto* const combo = new QComboBox;
    applyControlLook(*combo);
    for (const TextSize size : allTextSizeCases) {
        combo->addItem(QString::fromStdString(title(size)));
    }
    combo->setCurrentIndex(indexOf(allTextSizeCases, *property).value_or(-1));
    QObject::connect(combo, &QComboBox::activated, combo, [&property](int index) {
        property = allTextSizeCases[static_cast<std::size_t>(index)];
    });
    return combo;
}

// There is no default label, so a compiler that checks enum switches can point out a case added
// later. Dark leaves the switch for the final return, which also gives every path a value.
QString appearanceLabel(AppAppearance appearance) {
    switch (appearance) {
    case AppAppearance::system:
        return QStringLiteral("Match System");
    case AppAppearance::light:
        return QStringLiteral("Light");
    case AppAppearance::dark:
        break;
    }
    return QStringLiteral("Dark");
}

} // namespace

AppearancePane::AppearancePane(std::shared_ptr<AppModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    setObjectName("appearancePane");
    ThemeSettings& theme = ThemeSettings::shared();
    auto* const column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* const form = new SettingsForm(this);
    column->addWidget(form);

    QVBoxLayout* const first = form->addSection();
    const std::optional<std::string> stored = model_->defaults().stringForKey("appearance");
    // A missing entry and a text that fromRaw() does not recognise both end as "Match System".
    const AppAppearance appearance =
        stored ? fromRaw<AppAppearance>(*stored).value_or(AppAppearance::system) : AppAppearance::system;
    auto* const look = segments<AppAppearance>(
        allAppAppearanceCases, appearance,
        [model = model_](AppAppearance chosen) {
            // Storing and applying are two separate steps: the first writes the key read above,
            // the second changes the running application.
            model->defaults().set("appearance", toRaw(chosen));
            Appearance::instance().apply(chosen);
        },
        appearanceLabel);
    look->setObjectName("theme");
    first->addWidget(SettingsForm::row(QStringLiteral("Theme"), look));
    // Capturing the local reference theme by reference binds to the shared object itself, so these
    // callbacks stay valid after the constructor returns, for as long as that object lives.
    auto* const accent = new AccentPicker([&theme] { return *theme.accent; },
                                          [&theme](AccentChoice chosen) { theme.accent = chosen; });
    accent->setObjectName("accent");
    first->addWidget(SettingsForm::row(QStringLiteral("Accent colour"), accent,
                                       QStringLiteral("Buttons, selection and unread marks.")));
    auto* const background = segments<WindowBackgroundStyle>(
        allWindowBackgroundStyleCases, *theme.background,
        [&theme](WindowBackgroundStyle chosen) { theme.background = chosen; },
        [](WindowBackgroundStyle style) { return capitalised(toRaw(style)); });
    background->setObjectName("background");
    first->addWidget(SettingsForm::row(QStringLiteral("Window background"), background,
                                       QStringLiteral("Glass lets your desktop show through.")));

    QVBoxLayout* const list = form->addSection(QStringLiteral("Message list"));
    auto* const density = segments<ListDensity>(
        allListDensityCases, *theme.density, [&theme](ListDensity chosen) { theme.density = chosen; },
        [](ListDensity value) { return capitalised(toRaw(value)); });
    density->setObjectName("density");
    list->addWidget(SettingsForm::row(QStringLiteral("Density"), density,
                                      QStringLiteral("Compact shows sender and subject only, so more "
                                                     "conversations fit.")));
    QComboBox* const listSize = textSizes(theme.listTextSize);
    listSize->setObjectName("listTextSize");
    list->addWidget(SettingsForm::row(QStringLiteral("Text size"), listSize));

    QVBoxLayout* const messages = form->addSection(QStringLiteral("Messages"));
    QComboBox* const messageSize = textSizes(theme.messageTextSize);
    messageSize->setObjectName("messageTextSize");
    messages->addWidget(SettingsForm::row(QStringLiteral("Text size"), messageSize));
    messages->addWidget(SettingsForm::caption(
        QStringLiteral("Applies to the message you are reading, designed mail included. It does not change "
                       "what you send."),
        this));

    accounts_ = form->addSection(QStringLiteral("Account colours"));
    // The rows get a container of their own, so a rebuild can empty its layout without touching
    // the section's caption.
    accountRows_ = new QWidget(this);
    auto* const rows = new QVBoxLayout(accountRows_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    accounts_->addWidget(accountRows_);
    accounts_->addWidget(SettingsForm::caption(
        QStringLiteral("The ring around a sender's picture and the dot beside an account's name, wherever "
                       "accounts are mixed."),
        this));
    // Both inputs of the rows are read up front. With no accounts the loop in rebuildAccounts()
    // has no passes and would not look up a colour.
    ModelWatch::watch(this, [this] {
        (void)model_->accounts.get();
        (void)*ThemeSettings::shared().accountColors;
        rebuildAccounts();
    });
}

// Empties the container, then adds one row per account in the model's order. The cast holds
// because the constructor gave accountRows_ a QVBoxLayout.
void AppearancePane::rebuildAccounts() {
    auto* const rows = static_cast<QVBoxLayout*>(accountRows_->layout());
    while (QLayoutItem* item = rows->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // A row's picker can itself set off the rebuild by changing a colour, so its handler
            // may still be running. The widget is hidden and detached at once, but deleted only
            // when control returns to the event loop.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // takeAt() hands over the layout item, and deleting that item does not delete its widget.
        delete item;
    }
    const std::vector<AccountConfig>& accounts = model_->accounts.get();
    SettingsForm::setSectionVisible(accounts_, !accounts.empty());
    ThemeSettings& theme = ThemeSettings::shared();
    for (const AccountConfig& account : accounts) {
        // Copied because the picker's callback keeps the address, while account refers into a list
        // that may change during the picker's life.
        const std::string address = account.email;
        const int selected =
            accountColorIndex(storedAccountColor(theme, address), model_->accountIndex(address));
        auto* const picker = new AccountColorPicker(
            selected, [address](int index) { chooseAccountColor(ThemeSettings::shared(), address, index); });
        picker->setObjectName(QStringLiteral("accountColor:%1").arg(QString::fromStdString(address)));
        rows->addWidget(SettingsForm::row(QString::fromStdString(model_->accountLabel(address)), picker));
    }
}

} // namespace tolvex
