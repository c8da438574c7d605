#include "gui/settings/segmented_control.h"

#include "gui/model_watch.h"
#include "gui/theme/theme_colors.h"

#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>

namespace tolvex {

SegmentedControl::SegmentedControl(const std::vector<QString>& labels, std::optional<int> selected,
                                   std::function<void(int)> chosen, QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this)) {
    auto* const line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    group_->setExclusive(true);
    for (std::size_t index = 0; index < labels.size(); ++index) {
        auto* const segment = new QPushButton(labels[index], this);
        segment->setCheckable(true);
        segment->setAutoDefault(false);
        segment->setMinimumWidth(72);
        group_->addButton(segment, static_cast<int>(index));
        line->addWidget(segment);
        segments_.push_back(segment);
    }
    setSelected(selected);
    connect(group_, &QButtonGroup::idClicked, this,
            [chosen = std::move(chosen)](int index) { chosen(index); });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    applyLook();
    ModelWatch::watch(this, [this] { applyLook(); });
    qApp->installEventFilter(this);
}

void SegmentedControl::applyLook() {
    // The chosen segment in the accent, the way the look's own buttons would not show it; the others in
    // the colours of the look in effect, named here: a style sheet keeps the palette it was first set in.
    const QPalette look = QApplication::palette();
    const QString sheet =
        QStringLiteral("QPushButton { padding: 3px 10px; background: %2; color: %3; border: 1px solid %4; } "
                       "QPushButton:checked { background: %1; color: white; border: 1px solid %1; "
                       "border-radius: 5px; }")
            .arg(accentColor(this).name(), look.color(QPalette::Button).name(),
                 look.color(QPalette::ButtonText).name(), look.color(QPalette::Mid).name());
    if (sheet != styleSheet()) {
        setStyleSheet(sheet);
    }
}

bool SegmentedControl::eventFilter(QObject* watched, QEvent* event) {
    // The segments' palettes are their style sheet's own, so the application's new palette never reaches
    // this widget: the application tells it.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) {
        applyLook();
    }
    return QWidget::eventFilter(watched, event);
}

void SegmentedControl::setSelected(std::optional<int> index) {
    // An exclusive group keeps one button on: let go while none should be.
    group_->setExclusive(false);
    for (std::size_t at = 0; at < segments_.size(); ++at) {
        segments_[at]->setChecked(index && static_cast<std::size_t>(*index) == at);
    }
    group_->setExclusive(true);
}

std::optional<int> SegmentedControl::selected() const {
    const int id = group_->checkedId();
    return id < 0 ? std::nullopt : std::optional(id);
}

} // namespace tolvex
