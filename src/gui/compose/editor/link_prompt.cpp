/*
 * Lays out the link popup and passes its actions to the two callbacks given at construction.
 * Return in the field and the Add button both end in add(), where the callback's answer decides
 * between closing the popup and showing the refusal line.
 */
#include "gui/compose/editor/link_prompt.h"

#include "gui/theme/theme_fonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace tolvex {

// Both callbacks are called without a test, so each must hold a target; an empty std::function
// throws when called.
LinkPrompt::LinkPrompt(std::function<bool(const QString&)> add, std::function<void()> removeLink,
                       QWidget* parent)
    : QFrame(parent, Qt::Popup), add_(std::move(add)), removeLink_(std::move(removeLink)),
      field_(new QLineEdit(this)),
      error_(new QLabel(QStringLiteral("Only web (https) and email links can be added."), this)),
      removeButton_(new QPushButton(QStringLiteral("Remove Link"), this)),
      addButton_(new QPushButton(QStringLiteral("Add"), this)) {
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto* const column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    field_->setFixedWidth(260);
    field_->setPlaceholderText(QStringLiteral("https://\u2026 or name@example.com"));
    column->addWidget(field_);
    error_->setFont(themeFont(11));
    QPalette errorPalette = error_->palette();
    errorPalette.setColor(QPalette::WindowText, QColor(255, 59, 48));
    error_->setPalette(errorPalette);
    error_->setVisible(false);
    column->addWidget(error_);
    auto* const buttons = new QHBoxLayout;
    buttons->addWidget(removeButton_);
    buttons->addStretch(1);
    addButton_->setDefault(true);
    buttons->addWidget(addButton_);
    column->addLayout(buttons);
    connect(field_, &QLineEdit::returnPressed, this, &LinkPrompt::add);
    connect(addButton_, &QPushButton::clicked, this, &LinkPrompt::add);
    connect(removeButton_, &QPushButton::clicked, this, &LinkPrompt::removeLink);
}

void LinkPrompt::open(QWidget* anchor) {
    field_->clear();
    errorShown_ = false;
    error_->setVisible(false);
    // A hidden label takes no room in the layout, so the popup is sized anew once the refusal line
    // is gone.
    adjustSize();
    if (anchor != nullptr) {
        // A popup is a window of its own and is placed in screen coordinates, here 4 pixels below
        // the anchor's lower left corner. Without an anchor it is not moved.
        move(anchor->mapToGlobal(QPoint(0, anchor->height() + 4)));
    }
    show();
    field_->setFocus(Qt::PopupFocusReason);
}

void LinkPrompt::add() {
    if (add_(field_->text())) {
        hide();
        return;
    }
    // Kept apart from the label's own visibility, which also reads false while the popup is
    // hidden.
    errorShown_ = true;
    error_->setVisible(true);
    adjustSize();
}

void LinkPrompt::removeLink() {
    removeLink_();
    hide();
}

bool LinkPrompt::errorShown() const {
    return errorShown_;
}

} // namespace tolvex
