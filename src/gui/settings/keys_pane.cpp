/*
 * Builds two sections in a SettingsForm: a switch for single-key shortcuts with the list of keys,
 * and a caption on the search filters. The switch is read from the defaults once, at construction,
 * and written back on each toggle. The click handler keeps a reference to the defaults, so they
 * must outlive this pane.
 */
#include "gui/settings/keys_pane.h"

#include "gui/settings/settings_form.h"
#include "platform/user_defaults.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

namespace tolvex {

KeysPane::KeysPane(UserDefaults& defaults, QWidget* parent) : QWidget(parent) {
    setObjectName("keysPane");
    auto* const column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* const form = new SettingsForm(this);
    column->addWidget(form);

    QVBoxLayout* const keyboard = form->addSection(QStringLiteral("Keyboard"));
    auto* const single = new QCheckBox(QStringLiteral("Single-key shortcuts (Gmail style)"), this);
    single->setObjectName("singleKeyShortcuts");
    const std::optional<nlohmann::json> stored = defaults.value("singleKeyShortcuts");
    // On unless a stored boolean says false: a missing value or one of another type, such as a
    // string, counts as on. The type is tested first because get<bool>() throws on anything but a
    // boolean. Set before the connect below, so building the pane writes nothing.
    single->setChecked(!stored || !stored->is_boolean() || stored->get<bool>());
    connect(single, &QCheckBox::toggled, this,
            [&defaults](bool on) { defaults.set("singleKeyShortcuts", on); });
    keyboard->addWidget(single);
    keyboard->addWidget(SettingsForm::caption(
        QStringLiteral(
            "In the message list: j/k next and previous, e archive, # trash, s flag, I/U read/unread, r "
            "reply, a reply all, f forward, c compose, / search, z undo."),
        this));

    QVBoxLayout* const search = form->addSection(QStringLiteral("Search"));
    search->addWidget(SettingsForm::caption(
        QStringLiteral(
            "Combine words with filters: from:name, is:unread, is:read, is:flagged, has:attachment. For "
            "example: invoice from:northwind has:attachment"),
        this));
}

} // namespace tolvex
