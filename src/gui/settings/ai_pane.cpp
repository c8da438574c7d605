/*
 * Builds the AI settings form and keeps it in step with the model's AI configuration. Provider,
 * model and server edits copy the configuration, change one field and assign the copy back, while
 * follow(), the callback given to ModelWatch, carries the configuration into the widgets. The API
 * key takes a separate path: typed text goes into keyState_, and showKeyRow() draws the key row
 * from it. Key state is refreshed only while the pane is visible or being shown.
 */
#include "gui/settings/ai_pane.h"

#include "app/app_model.h"
#include "app/on_device_model.h"
#include "app/settings/ai_settings.h"
#include "gui/model_watch.h"
#include "gui/settings/settings_form.h"
#include "gui/theme/control_look.h"
#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_fonts.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tolvex {

namespace {

const QColor warningOrange(0xFF, 0x95, 0x00);

QLineEdit* textField(const char* name, QWidget* parent) {
    auto* const field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setMinimumWidth(280);
    applyControlLook(*field);
    return field;
}

// Sets the field's text only when it differs, so the cursor stays where the user types.
void showText(QLineEdit* field, const std::string& text) {
    const QString value = QString::fromStdString(text);
    if (field->text() != value) {
        // setText() does not emit textEdited, so filling a field from here never runs the handlers
        // that write typed text back.
        field->setText(value);
    }
}

} // namespace

// model_ is declared before keyState_, so it is already initialised when keyState_ takes its loop
// and keychain; the parameter has been moved from by then. The callback dereferences widgets
// created in the body, so it must not run before they exist.
AIPane::AIPane(std::shared_ptr<AppModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)),
      keyState_(model_->loop(), model_->keychain(), [this] { showKeyRow(); }) {
    setObjectName("aiPane");
    auto* const column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* const form = new SettingsForm(this);
    column->addWidget(form);
    QVBoxLayout* const rows = form->addSection();

    provider_ = new QComboBox(this);
    provider_->setObjectName("provider");
    provider_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    applyControlLook(*provider_);
    // Items go in by the order of allAIProviderKinds, so a combo index is also an array index. The
    // handler below and follow() both depend on that.
    for (const AIProviderKind kind : allAIProviderKinds) {
        provider_->addItem(QString::fromStdString(AISettings::optionText(kind)));
    }
    // activated comes only from a user's choice, not from setCurrentIndex(), so follow() can
    // select an entry without writing the configuration again.
    connect(provider_, &QComboBox::activated, this, [this](int index) {
        // The whole configuration is copied and assigned back with only the kind replaced, so the
        // model name and server address carry over to the new provider.
        AIConfig config = model_->aiConfig.get();
        config.kind = allAIProviderKinds[static_cast<std::size_t>(index)];
        model_->aiConfig = config;
    });
    rows->addWidget(SettingsForm::row(QStringLiteral("Provider"), provider_));

    warning_ = new QWidget(this);
    warning_->setObjectName("onDeviceWarning");
    auto* const warningLine = new QHBoxLayout(warning_);
    warningLine->setContentsMargins(0, 0, 0, 0);
    warningLine->setSpacing(6);
    auto* const symbol = new QLabel(warning_);
    symbol->setPixmap(
        SymbolRegistry::pixmap("exclamationmark.triangle", 13, warningOrange, devicePixelRatioF()));
    warningText_ = SettingsForm::caption({}, warning_);
    QPalette orange = warningText_->palette();
    orange.setColor(QPalette::WindowText, warningOrange);
    warningText_->setPalette(orange);
    warningLine->addWidget(symbol, 0, Qt::AlignTop);
    warningLine->addWidget(warningText_, 1);
    rows->addWidget(warning_);

    keyRow_ = new QWidget(this);
    auto* const keyColumn = new QVBoxLayout(keyRow_);
    keyColumn->setContentsMargins(0, 0, 0, 0);
    keyColumn->setSpacing(4);
    auto* const keyLine = new QHBoxLayout;
    keyLine->setSpacing(10);
    keyField_ = new QLineEdit(keyRow_);
    keyField_->setObjectName("apiKey");
    keyField_->setEchoMode(QLineEdit::Password);
    keyField_->setAccessibleName(QStringLiteral("API key"));
    applyControlLook(*keyField_);
    save_ = new QPushButton(QStringLiteral("Save"), keyRow_);
    save_->setObjectName("saveKey");
    // Buttons inside a dialog are auto-default unless told otherwise, and Return in a text field
    // could then press Save.
    save_->setAutoDefault(false);
    applyControlLook(*save_);
    keyLine->addWidget(keyField_, 1, Qt::AlignVCenter);
    keyLine->addWidget(save_, 0, Qt::AlignVCenter);
    keyColumn->addLayout(keyLine);
    keyStatus_ = SettingsForm::caption({}, keyRow_);
    keyStatus_->setObjectName("keyStatus");
    keyColumn->addWidget(keyStatus_);
    rows->addWidget(keyRow_);
    // Typed text reaches keyState_ only, not the AI configuration. The button is updated after
    // setKey() because canSave() is asked about the new text.
    connect(keyField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        keyState_.setKey(text.toStdString());
        save_->setEnabled(keyState_.canSave());
    });
    connect(save_, &QPushButton::clicked, this, [this] { keyState_.save(); });

    modelField_ = textField("model", this);
    connect(modelField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        AIConfig config = model_->aiConfig.get();
        config.model = text.toStdString();
        model_->aiConfig = config;
    });
    modelRow_ = SettingsForm::row(QStringLiteral("Model"), modelField_);
    rows->addWidget(modelRow_);
    serverField_ = textField("server", this);
    connect(serverField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        AIConfig config = model_->aiConfig.get();
        config.baseURL = text.toStdString();
        model_->aiConfig = config;
    });
    serverRow_ = SettingsForm::row(QStringLiteral("Server"), serverField_);
    rows->addWidget(serverRow_);

    explanation_ = SettingsForm::caption({}, this);
    explanation_->setObjectName("explanation");
    rows->addWidget(explanation_);

    // Comes last because follow() dereferences the widgets built above; an earlier call would use
    // unset pointers.
    ModelWatch::watch(this, [this] { follow(); });
}

// Catches up with a provider change made while the pane was hidden, since follow() skips the key
// refresh then.
void AIPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    keyState_.refresh(model_->aiConfig->kind);
    showKeyRow();
}

void AIPane::follow() {
    const AIConfig& config = model_->aiConfig.get();
    const AIProviderKind kind = config.kind;
    const std::optional<std::string> unavailable = onDeviceModelUnavailableReason();
    const AISettings::Rows shown = AISettings::rows(kind, unavailable);
    // The position in the array selects the combo entry: for the third kind the distance from
    // begin() is 2, so entry 2 becomes current.
    const auto index = std::find(allAIProviderKinds.begin(), allAIProviderKinds.end(), kind);
    provider_->setCurrentIndex(static_cast<int>(index - allAIProviderKinds.begin()));
    warning_->setVisible(shown.onDeviceWarning);
    // With no reason given the text becomes empty; whether the row shows at all is decided by the
    // rows computed above, not by this text.
    warningText_->setText(QString::fromStdString(unavailable.value_or(std::string())));
    keyRow_->setVisible(shown.keyRow);
    modelRow_->setVisible(shown.modelField);
    modelField_->setPlaceholderText(QString::fromStdString(AISettings::modelPlaceholder(kind)));
    showText(modelField_, config.model);
    serverRow_->setVisible(shown.serverField);
    serverField_->setPlaceholderText(QString::fromStdString(AISettings::serverPlaceholder(kind)));
    showText(serverField_, config.baseURL);
    explanation_->setText(QString::fromStdString(AISettings::explanation(kind)));
    // A new provider: its own key state, nothing typed, no status.
    if (kind != keyState_.kind() && isVisible()) {
        // Refreshed before drawing, so the row shows the new provider's state. Once kind()
        // matches, later runs of follow() leave a half-typed key alone.
        keyState_.refresh(kind);
        showKeyRow();
    }
}

// Draws the key row from keyState_ alone. It runs from the key state's callback, on show and after
// a provider change, so it has to give the same result however often it is called.
void AIPane::showKeyRow() {
    keyField_->setPlaceholderText(QString::fromStdString(keyState_.fieldTitle()));
    keyField_->setAccessibleName(QString::fromStdString(keyState_.fieldTitle()));
    showText(keyField_, keyState_.key());
    save_->setEnabled(keyState_.canSave());
    const std::optional<std::string>& status = keyState_.keyStatus();
    keyStatus_->setVisible(status.has_value());
    keyStatus_->setText(QString::fromStdString(status.value_or(std::string())));
}

} // namespace tolvex
