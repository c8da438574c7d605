/*
 * Turns the address of a cid: request into a content ID, looks it up in the image table and
 * replies with the bytes and type found there.
 */
#include "gui/reader/web/cid_scheme_handler.h"

#include "content/inline_images.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>

#include <optional>

namespace tolvex {

CidSchemeHandler::CidSchemeHandler(QObject* parent) : QWebEngineUrlSchemeHandler(parent) {}

void CidSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    const std::optional<std::string> contentID =
        url.isEmpty() ? std::nullopt
                      : InlineImages::contentID(url.toString(QUrl::FullyEncoded).toStdString());
    // An address without a content ID ends up at end() too, so both kinds of miss fail alike
    // below.
    const auto found = contentID ? images_.find(*contentID) : images_.end();
    if (found == images_.end()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The job reads the buffer after this returns; the buffer goes with the job.
    auto* const buffer = new QBuffer(job);
    // The bytes are copied, so replacing the table does not disturb a reply still being read.
    buffer->setData(reinterpret_cast<const char*>(found->second.data.data()),
                    static_cast<qsizetype>(found->second.data.size()));
    buffer->open(QIODevice::ReadOnly);
    job->reply(QByteArray::fromStdString(found->second.mimeType), buffer);
}

} // namespace tolvex
