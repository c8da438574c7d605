// The preview of one file, as a window over the main window: an image fitted to the window, a PDF
// page by page, text as plain text (the first 2 MB), anything else as its icon, name and size. Shows
// what the file holds without running or loading anything it points to. `closed` runs when the user
// closes the window, not when it is dismissed. Main thread.
#pragma once

#include <QWidget>

#include <filesystem>
#include <functional>

namespace tolvex {

class PreviewWindow final : public QWidget {
public:
    enum class Kind { image, pdf, text, other };

    PreviewWindow(const std::filesystem::path& file, std::function<void()> closed, QWidget* parent = nullptr);

    const std::filesystem::path& file() const { return file_; }
    Kind kind() const { return kind_; }
    // Closes the window without running `closed`.
    void dismiss();

    static Kind kindOf(const std::filesystem::path& file);
    static constexpr qint64 textLimit = 2 * 1024 * 1024;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* makeImage();
    QWidget* makePdf();
    QWidget* makeText();
    QWidget* makeOther();

    std::filesystem::path file_;
    std::function<void()> closed_;
    Kind kind_;
    bool byUser_ = true;
};

} // namespace tolvex
