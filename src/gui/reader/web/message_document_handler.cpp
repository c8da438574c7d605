/*
 * Keeps one address with its document and answers a request only when the address matches exactly;
 * setting a new pair makes the former address fail.
 */
#include "gui/reader/web/message_document_handler.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>

#include <utility>

namespace tolvex {

MessageDocumentHandler::MessageDocumentHandler(QObject* parent) : QWebEngineUrlSchemeHandler(parent) {}

void MessageDocumentHandler::setDocument(const QUrl& url, QByteArray document) {
    url_ = url;
    document_ = std::move(document);
}

void MessageDocumentHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    if (url_.isEmpty() || job->requestUrl() != url_) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto* const buffer = new QBuffer(job);
    // The buffer shares the byte array's data, so a later setDocument leaves a running reply
    // intact.
    buffer->setData(document_);
    buffer->open(QIODevice::ReadOnly);
    job->reply(QByteArrayLiteral("text/html;charset=utf-8"), buffer);
}

} // namespace tolvex
