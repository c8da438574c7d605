/*
 * Shows a command in a label beside a button that copies it. The label holds the only copy of the
 * text, so command() and copy() both read it back from there.
 */
#include "gui/settings/command_row.h"
#include "gui/theme/control_look.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace tolvex {

CommandRow::CommandRow(const QString& command, QWidget* parent) : QWidget(parent) {
    auto* const line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    line_ = new QLabel(command, this);
    line_->setObjectName("command");
    // Plain text keeps characters such as < and & as typed instead of letting Qt detect markup.
    line_->setTextFormat(Qt::PlainText);
    line_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    line_->setWordWrap(true);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    line_->setFont(mono);
    // Caps the label at two lines plus two pixels: with a line spacing of 14 the limit is 2 * 14 +
    // 2 = 30 pixels. A longer command is cut off on screen but still copied whole.
    line_->setMaximumHeight(2 * QFontMetrics(mono).lineSpacing() + 2);
    line_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    copy_ = new QPushButton(QStringLiteral("Copy"), this);
    applyControlLook(*copy_);
    copy_->setObjectName("copy");
    copy_->setAutoDefault(false);
    connect(copy_, &QPushButton::clicked, this, &CommandRow::copy);
    line->addWidget(line_, 1, Qt::AlignVCenter);
    line->addWidget(copy_, 0, Qt::AlignVCenter);
}

QString CommandRow::command() const {
    return line_->text();
}

void CommandRow::copy() {
    QClipboard* const clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(line_->text());
    copy_->setText(QStringLiteral("Copied"));
}

} // namespace tolvex
