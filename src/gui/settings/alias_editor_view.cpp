/*
 * Ties a one-line field to an AliasEditor that holds the text between loading and saving. Showing
 * the widget loads the editor and fills the field, user edits are copied into the editor, and
 * save() hands them over unless discard() was called.
 */
#include "gui/settings/alias_editor_view.h"

#include "gui/theme/theme_fonts.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace tolvex {

AliasEditorView::AliasEditorView(std::shared_ptr<AppModel> model, const AccountConfig& account,
                                 QWidget* parent)
    : QWidget(parent), editor_(std::move(model), account) {
    setObjectName("aliasEditor");
    auto* const line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    auto* const label = new QLabel(QString::fromStdString(account.email), this);
    label->setTextFormat(Qt::PlainText);
    label->setFont(themeFont(13));
    line->addWidget(label);
    field_ = new QLineEdit(this);
    field_->setObjectName("aliasField");
    field_->setPlaceholderText(QStringLiteral("No aliases"));
    field_->setAccessibleName(QStringLiteral("Aliases for ") + QString::fromStdString(account.email));
    line->addWidget(field_, 1);
    label->setBuddy(field_);

    connect(field_, &QLineEdit::textEdited, this,
            [this](const QString& text) { editor_.setText(text.toStdString()); });
    connect(field_, &QLineEdit::returnPressed, this, &AliasEditorView::save);
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &AliasEditorView::save);
}

// Saves while editor_ is still alive. Once the base destructor runs, hideEvent() no longer reaches
// this class.
AliasEditorView::~AliasEditorView() {
    save();
}

void AliasEditorView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    editor_.loadAliases();
    // Does not emit textEdited, so loaded text is not sent back to the editor.
    field_->setText(QString::fromStdString(editor_.text()));
}

void AliasEditorView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    save();
}

void AliasEditorView::save() {
    // Return, hiding, quitting and destruction all pass through this check, so one flag stops them
    // together.
    if (!discarded_) {
        editor_.saveAliases();
    }
}

} // namespace tolvex
