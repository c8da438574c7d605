// Serves the document of one message view under the view's own scheme: only the address of the newest
// load answers, with that load's document; every other address fails. Owned by the view's profile. Main
// thread.
#pragma once

#include <QByteArray>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

namespace tolvex {

class MessageDocumentHandler final : public QWebEngineUrlSchemeHandler {
public:
    explicit MessageDocumentHandler(QObject* parent = nullptr);

    void setDocument(const QUrl& url, QByteArray document);

    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    QUrl url_;
    QByteArray document_;
};

} // namespace tolvex
