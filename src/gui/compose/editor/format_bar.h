// The row of formatting buttons above the compose editor: bold, italic, underline, strikethrough, the two
// lists, the link prompt and clear formatting, then a slot at the end for the rewrite menu. Each button and
// its shortcut (active while the bar's window is active) run one command of the RichTextController. The
// bar keeps no copy of the text and shows no on or off state. Main thread.
#pragma once

#include "gui/logic/shortcut_text.h"

#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QAbstractButton;
class QHBoxLayout;

namespace tolvex {

class LinkPrompt;
class RichTextController;

class FormatBar final : public QWidget {
public:
    explicit FormatBar(std::shared_ptr<RichTextController> controller, QWidget* parent = nullptr);

    // The button of a command that has a shortcut (bold … addLink).
    QAbstractButton* button(ShortcutCommand command) const;
    QAbstractButton* clearFormattingButton() const { return clearFormatting_; }
    LinkPrompt* linkPrompt() const { return linkPrompt_; }
    void openLinkPrompt();
    // The editor the buttons act on; the rewrite menu works on the same one.
    const std::shared_ptr<RichTextController>& controller() const { return controller_; }
    // Puts `menu` into the slot at the end of the row (the bar takes it); a second call replaces the first.
    void setRewriteMenu(QWidget* menu);
    QWidget* rewriteMenu() const { return rewriteMenu_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void paintIcons();
    QAbstractButton* addButton(const char* symbol, const QString& help, std::function<void()> action);
    void addDivider();
    void run(ShortcutCommand command);

    std::shared_ptr<RichTextController> controller_;
    QHBoxLayout* row_;
    std::map<ShortcutCommand, QAbstractButton*> buttons_;
    std::vector<std::pair<QAbstractButton*, std::string>> symbols_;
    QAbstractButton* clearFormatting_ = nullptr;
    LinkPrompt* linkPrompt_;
    QWidget* rewriteMenu_ = nullptr;
};

} // namespace tolvex
