/*
 * Ties a text field to a SignatureEditor, which holds the text and does the loading and saving.
 * Nothing is read until the first showEvent; from then on edits go to the editor, and hiding,
 * destruction and application quit all end in saveNow. Once discard has been called, saveNow does
 * nothing, whichever of the three comes later.
 */
#include "gui/settings/signature_editor_view.h"

#include "app/app_model.h"
#include "gui/theme/hairline_box.h"
#include "gui/theme/theme_fonts.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tolvex {

namespace {

// The rounded fill behind the editor. The form's section boxes already have the field fill, so inside
// them the editor takes the text fields' base colour with a hairline, like the alias fields beside it.
class FieldFill final : public QWidget {
public:
    explicit FieldFill(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override { paintHairlineBox(*this, 8, palette().color(QPalette::Base)); }
};

} // namespace

SignatureEditorView::SignatureEditorView(std::shared_ptr<AppModel> model, const std::string& email,
                                         QWidget* parent)
    : QWidget(parent), editor_(std::move(model), email) {
    setObjectName("signatureEditor");
    auto* const column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    heading_ = new QLabel(this);
    heading_->setObjectName("signatureHeading");
    heading_->setTextFormat(Qt::PlainText);
    heading_->setFont(themeFont(12, QFont::Medium));
    column->addWidget(heading_);

    auto* const fill = new FieldFill(this);
    auto* const inset = new QVBoxLayout(fill);
    inset->setContentsMargins(6, 6, 6, 6);
    field_ = new QPlainTextEdit(fill);
    field_->setObjectName("signatureField");
    field_->setFont(themeFont(13));
    field_->setFrameShape(QFrame::NoFrame);
    field_->viewport()->setAutoFillBackground(false);
    field_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    field_->setAccessibleName(QStringLiteral("Signature for ") + QString::fromStdString(email));
    // Tab moves on to the next control instead of entering a tab character, so the keyboard can
    // leave the field.
    field_->setTabChangesFocus(true);
    inset->addWidget(field_);
    fill->setMinimumHeight(64);
    fill->setMaximumHeight(120);
    column->addWidget(fill);

    connect(field_, &QPlainTextEdit::textChanged, this,
            [this] { editor_.setText(field_->toPlainText().toStdString()); });
    // Quitting need not hide or destroy the view first, so it gets a save of its own.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            &SignatureEditorView::saveNow);
    setHeading(false);
}

// This save cannot be left to hideEvent: once this body has run, the base destructor no longer
// reaches that override.
SignatureEditorView::~SignatureEditorView() {
    saveNow();
}

void SignatureEditorView::setHeading(bool severalAccounts) {
    heading_->setText(severalAccounts ? QString::fromStdString(editor_.email())
                                      : QStringLiteral("Signature"));
}

void SignatureEditorView::discard() {
    discarded_ = true;
    editor_.discard();
}

void SignatureEditorView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A later show keeps what is in the field and does not read the store again.
    if (editor_.loaded()) {
        return;
    }
    editor_.loadSignature();
    // setPlainText emits textChanged; unblocked, the loaded text would go back to the editor as if
    // it had been typed.
    const QSignalBlocker quiet(field_);
    field_->setPlainText(QString::fromStdString(editor_.text()));
}

void SignatureEditorView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    saveNow();
}

void SignatureEditorView::saveNow() {
    if (!discarded_) {
        editor_.saveNow();
    }
}

} // namespace tolvex
