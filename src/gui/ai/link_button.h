// A button drawn as a link: its text in the accent colour, no bezel. Main thread.
#pragma once

#include <QFont>
#include <QPushButton>

namespace tolvex {

class LinkButton final : public QPushButton {
public:
    LinkButton(const QString& text, const QFont& font, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tolvex
