// The message list's search field, which is a button: it opens the search palette wherever it is clicked
// but on its clear button. It shows "Search everything" and the shortcut's key cap, or while searching
// the search text and a clear button. Main thread.
#pragma once

#include <QAbstractButton>

#include <functional>
#include <optional>
#include <string>

class QLabel;

namespace tolvex {

class ClearButton;
class KeyCap;

class ListSearchField final : public QAbstractButton {
public:
    ListSearchField(std::function<void()> open, std::function<void()> clear, QWidget* parent = nullptr);

    // None: browsing.
    void setSearch(const std::optional<std::string>& text);

    QLabel* textLabel() const { return text_; }
    ClearButton* clearButton() const { return clear_; }
    KeyCap* keyCap() const { return keyCap_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyColours();

    QLabel* symbol_ = nullptr;
    QLabel* text_ = nullptr;
    ClearButton* clear_ = nullptr;
    KeyCap* keyCap_ = nullptr;
    bool searching_ = false;
};

} // namespace tolvex
