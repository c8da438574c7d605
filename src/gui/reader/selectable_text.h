// Read-only plain text that can be selected and copied, wrapping at word boundaries and, for a word
// longer than the line, anywhere, so it never widens its host; as tall as its text at the given width.
// Mail texts are set as plain text, never interpreted as markup. Main thread.
#pragma once

#include <QTextEdit>

namespace tolvex {

class SelectableText final : public QTextEdit {
    Q_OBJECT
public:
    SelectableText(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);

    QString text() const { return toPlainText(); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

} // namespace tolvex
