#pragma once

#include <QPushButton>

namespace tolvex {

// A button drawn as a text link in the accent colour. Main thread.
class LinkButton final : public QPushButton {
public:
    LinkButton(const QString& title, double pixelSize, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void recolour();
};

} // namespace tolvex
