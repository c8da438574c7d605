/*
 * Builds the row of formatting buttons and the matching keyboard shortcuts, and sends both through
 * one switch that calls the shared controller. Adding a link takes a detour through a prompt,
 * which hands the typed text back to the controller. The icons are pixmaps drawn in the palette's
 * colour, so the bar remembers which symbol belongs to which button and redraws them when the
 * palette changes.
 */
#include "gui/compose/editor/format_bar.h"

#include "gui/compose/editor/format_shortcut.h"
#include "gui/compose/editor/link_prompt.h"
#include "gui/compose/editor/rich_text_controller.h"
#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_colors.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QShortcut>
#include <QToolButton>

namespace tolvex {
namespace {

QString help(const char* text, ShortcutCommand command) {
    return QString::fromStdString(withShortcut(text, command));
}

} // namespace

// `controller` must not be null, since the commands dereference it directly. The prompt's
// callbacks capture the bar and reach the controller when they run; the one for inserting passes
// the controller's result back to the prompt.
FormatBar::FormatBar(std::shared_ptr<RichTextController> controller, QWidget* parent)
    : QWidget(parent), controller_(std::move(controller)), row_(new QHBoxLayout(this)),
      linkPrompt_(new LinkPrompt([this](const QString& typed) { return controller_->insertLink(typed); },
                                 [this] { controller_->removeLink(); }, this)) {
    row_->setContentsMargins(10, 4, 10, 4);
    row_->setSpacing(2);
    // Makes an action bound to one command, so a button and its shortcut end in the same call of
    // run().
    const auto command = [this](ShortcutCommand which) { return [this, which] { run(which); }; };
    buttons_[ShortcutCommand::bold] =
        addButton("bold", help("Bold", ShortcutCommand::bold), command(ShortcutCommand::bold));
    buttons_[ShortcutCommand::italic] =
        addButton("italic", help("Italic", ShortcutCommand::italic), command(ShortcutCommand::italic));
    buttons_[ShortcutCommand::underline] = addButton(
        "underline", help("Underline", ShortcutCommand::underline), command(ShortcutCommand::underline));
    buttons_[ShortcutCommand::strikethrough] =
        addButton("strikethrough", help("Strikethrough", ShortcutCommand::strikethrough),
                  command(ShortcutCommand::strikethrough));
    addDivider();
    buttons_[ShortcutCommand::bulletedList] =
        addButton("list.bullet", help("Bulleted list", ShortcutCommand::bulletedList),
                  command(ShortcutCommand::bulletedList));
    buttons_[ShortcutCommand::numberedList] =
        addButton("list.number", help("Numbered list", ShortcutCommand::numberedList),
                  command(ShortcutCommand::numberedList));
    addDivider();
    buttons_[ShortcutCommand::addLink] =
        addButton("link", help("Add link", ShortcutCommand::addLink), command(ShortcutCommand::addLink));
    // Calls the controller directly instead of going through run(), so this button has its own
    // member and is not found by button().
    clearFormatting_ = addButton("textformat", QStringLiteral("Clear formatting"),
                                 [this] { controller_->clearFormatting(); });
    // The stretch takes the free width, which pushes a rewrite menu added later to the far end of
    // the row.
    row_->addStretch(1);
    // Needs the buttons to exist already, as it walks the list that addButton fills.
    paintIcons();
    for (const FormatShortcut& shortcut : FormatShortcut::all()) {
        auto* const keys = new QShortcut(this);
        keys->setKeys(shortcut.keys);
        // Window scope lets the keys work while the focus is in the editor, not just in the bar.
        keys->setContext(Qt::WindowShortcut);
        connect(keys, &QShortcut::activated, this, [this, which = shortcut.command] { run(which); });
    }
}

// Gives null for a command without a button here, so callers asking for other commands must check.
QAbstractButton* FormatBar::button(ShortcutCommand command) const {
    const auto found = buttons_.find(command);
    return found == buttons_.end() ? nullptr : found->second;
}

void FormatBar::openLinkPrompt() {
    linkPrompt_->open(button(ShortcutCommand::addLink));
}

// The bar deletes the menu it replaces, so pointers to the old one must not be kept. Deletion
// waits for the event loop, which lets a handler of the old menu that is still running finish.
// Null empties the slot.
void FormatBar::setRewriteMenu(QWidget* menu) {
    if (rewriteMenu_ != nullptr) {
        row_->removeWidget(rewriteMenu_);
        rewriteMenu_->deleteLater();
    }
    rewriteMenu_ = menu;
    if (menu != nullptr) {
        row_->addWidget(menu);
    }
}

QAbstractButton* FormatBar::addButton(const char* symbol, const QString& help, std::function<void()> action) {
    auto* const button = new QToolButton(this);
    button->setAutoRaise(true);
    // A click must not take the keyboard focus from the editor, where typing goes on after the
    // command.
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(26, 22);
    button->setIconSize(QSize(16, 16));
    button->setToolTip(help);
    button->setAccessibleName(help);
    connect(button, &QToolButton::clicked, this, std::move(action));
    row_->addWidget(button, 0, Qt::AlignVCenter);
    // Recorded so that paintIcons can draw this button's symbol again later.
    symbols_.emplace_back(button, symbol);
    return button;
}

// Colour and pixel ratio are fixed in the pixmap when it is made, so a change of palette needs new
// pixmaps.
void FormatBar::paintIcons() {
    const QColor color = primaryText(this, 0.78);
    for (const auto& [button, symbol] : symbols_) {
        button->setIcon(QIcon(SymbolRegistry::pixmap(symbol, 16, color, devicePixelRatioF())));
    }
}

void FormatBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) {
        paintIcons();
    }
}

void FormatBar::addDivider() {
    auto* const divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedHeight(16);
    row_->addSpacing(2);
    row_->addWidget(divider, 0, Qt::AlignVCenter);
    row_->addSpacing(2);
}

void FormatBar::run(ShortcutCommand command) {
    switch (command) {
    case ShortcutCommand::bold:
        controller_->toggleTrait(RichTextController::Trait::bold);
        break;
    case ShortcutCommand::italic:
        controller_->toggleTrait(RichTextController::Trait::italic);
        break;
    case ShortcutCommand::underline:
        controller_->toggleAttribute(RichTextController::Attribute::underline);
        break;
    case ShortcutCommand::strikethrough:
        controller_->toggleAttribute(RichTextController::Attribute::strikethrough);
        break;
    case ShortcutCommand::bulletedList:
        controller_->toggleList(RichText::Kind::bullet);
        break;
    case ShortcutCommand::numberedList:
        controller_->toggleList(RichText::Kind::numbered);
        break;
    case ShortcutCommand::addLink:
        // Opens the prompt and changes no text itself; the edit follows from the prompt's
        // callback.
        openLinkPrompt();
        break;
    // Commands that the bar does not handle are ignored.
    default:
        break;
    }
}

} // namespace tolvex
