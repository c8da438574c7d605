// The page of a message view: it admits exactly one navigation, the view's own load of its newest
// document, and refuses every other one without a word. A clicked http, https or mailto link, and a link
// that asks for a new window (target="_blank", middle click), goes to the opener instead; the page stays.
// A form never leaves, whatever its target.
// Downloads, permissions, certificate errors, sign-in prompts and full screen are refused. Main thread.
#pragma once

#include <QUrl>
#include <QWebEnginePage>

#include <functional>

class QWebEngineProfile;

namespace tolvex {

class MessageWebPage final : public QWebEnginePage {
public:
    // Called with the link's address.
    using LinkOpener = std::function<void(const QUrl& url)>;

    MessageWebPage(QWebEngineProfile* profile, LinkOpener openLink, QObject* parent = nullptr);

    // The next typed main-frame navigation to `url` is allowed, once.
    void expectDocument(const QUrl& url);

    // Whether a link with this address may leave the message (http, https, mailto).
    static bool opensOutside(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                            const QStringList& acceptedMimeTypes) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override;

private:
    LinkOpener openLink_;
    QUrl expected_;
    // A page that only takes the first navigation of a window the message asked for, then goes.
    bool catching_ = false;
};

} // namespace tolvex
