/*
 * Builds the common frame of a settings pane: a column of sections, each an optional header over a
 * painted rounded box. addSection() returns the layout inside the box, and callers fill it with
 * rows, captions or controls of their own. That same layout later identifies the section to
 * setSectionVisible(), which climbs from it to the widgets around it.
 */
#include "gui/settings/settings_form.h"

#include "gui/theme/muted_label.h"

#include "app/theme/palette.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tolvex {

namespace {

// The rounded box of a section's rows.
class SectionBox final : public QFrame {
public:
    explicit SectionBox(QWidget* parent) : QFrame(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // Inset by half a pixel so that the thin outline, centred on the path, stays inside the
        // widget: a box of 200 by 50 gets a path from 0.5 to 199.5 across and 0.5 to 49.5 down.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.fillPath(shape, resolved(fieldFillColor, this));
        painter.setPen(QPen(resolved(hairlineColor, this), 0.5));
        painter.drawPath(shape);
    }
};

} // namespace

SettingsForm::SettingsForm(QWidget* parent) : QWidget(parent) {
    auto* const column = new QVBoxLayout(this);
    column->setContentsMargins(16, 4, 16, 16);
    column->setSpacing(14);
    // Takes up the spare height so that sections stay at the top. addSection() counts on it being
    // the last item.
    column->addStretch(1);
}

QVBoxLayout* SettingsForm::addSection(const QString& header) {
    // The cast holds because the constructor installs a QVBoxLayout; the form's layout must not be
    // replaced by another kind. With the stretch alone the count is 1 and the first section goes
    // in at index 0, the second at index 1.
    auto* const column = static_cast<QVBoxLayout*>(layout());
    auto* const section = new QWidget(this);
    auto* const stack = new QVBoxLayout(section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    if (!header.isEmpty()) {
        auto* const title = new QLabel(header, section);
        title->setObjectName("sectionHeader");
        title->setTextFormat(Qt::PlainText);
        title->setFont(themeFont(12.5, QFont::DemiBold));
        title->setContentsMargins(4, 0, 0, 0);
        stack->addWidget(title);
    }
    auto* const box = new SectionBox(section);
    auto* const rows = new QVBoxLayout(box);
    rows->setContentsMargins(12, 10, 12, 10);
    rows->setSpacing(10);
    stack->addWidget(box);
    // Before the closing stretch.
    column->insertWidget(column->count() - 1, section);
    return rows;
}

// Expects a layout from addSection(): its parent widget is the box, and the box's parent is the
// section that also holds the header, so hiding that one hides both.
void SettingsForm::setSectionVisible(QVBoxLayout* rows, bool visible) {
    if (QWidget* const box = rows->parentWidget()) {
        if (QWidget* const section = box->parentWidget()) {
            section->setVisible(visible);
        }
    }
}

// The row comes back without a parent, so the caller must add it to a layout or own it.
QWidget* SettingsForm::row(const QString& label, QWidget* control, const QString& description) {
    auto* const made = new QWidget;
    auto* const line = new QHBoxLayout(made);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    auto* const texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* const title = new QLabel(label, made);
    title->setTextFormat(Qt::PlainText);
    title->setFont(themeFont(13));
    texts->addWidget(title);
    if (!description.isEmpty()) {
        texts->addWidget(caption(description, made));
    }
    line->addLayout(texts, 1);
    // A null control gives a row of text only. Otherwise the row becomes the control's parent and
    // deletes it along with itself.
    if (control) {
        control->setParent(made);
        line->addWidget(control, 0, Qt::AlignRight | Qt::AlignVCenter);
    }
    return made;
}

QLabel* SettingsForm::caption(const QString& text, QWidget* parent) {
    auto* const label = new MutedLabel(text, 0.55, parent);
    label->setWordWrap(true);
    label->setFont(themeFont(11.5));
    return label;
}

} // namespace tolvex
