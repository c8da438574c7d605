/*
 * Judges each request in three steps: the newest document's own main-frame load passes, requests
 * from another page or without rules are blocked, and the rest go to the rule list under a
 * resource type name. The rules and the document address are set together before a load, since
 * each request is checked against both.
 */
#include "gui/reader/web/message_request_interceptor.h"

#include "gui/logic/content_rule_list.h"

#include <QWebEngineUrlRequestInfo>

#include <utility>

namespace tolvex {

MessageRequestInterceptor::MessageRequestInterceptor(QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent) {}

void MessageRequestInterceptor::setRules(std::shared_ptr<const ContentRuleList> rules, const QUrl& document) {
    rules_ = std::move(rules);
    document_ = document;
}

// Several engine types share one name, such as the worker kinds under script. A type not listed
// becomes "other", so the rules still get to judge it.
std::string_view MessageRequestInterceptor::resourceTypeName(int resourceType) {
    switch (resourceType) {
    case QWebEngineUrlRequestInfo::ResourceTypeMainFrame:
    case QWebEngineUrlRequestInfo::ResourceTypeSubFrame:
    case QWebEngineUrlRequestInfo::ResourceTypeNavigationPreloadMainFrame:
    case QWebEngineUrlRequestInfo::ResourceTypeNavigationPreloadSubFrame:
        return "document";
    case QWebEngineUrlRequestInfo::ResourceTypeStylesheet:
        return "style-sheet";
    case QWebEngineUrlRequestInfo::ResourceTypeScript:
    case QWebEngineUrlRequestInfo::ResourceTypeWorker:
    case QWebEngineUrlRequestInfo::ResourceTypeSharedWorker:
    case QWebEngineUrlRequestInfo::ResourceTypeServiceWorker:
        return "script";
    case QWebEngineUrlRequestInfo::ResourceTypeImage:
        return "image";
    case QWebEngineUrlRequestInfo::ResourceTypeFontResource:
        return "font";
    case QWebEngineUrlRequestInfo::ResourceTypeSubResource:
    case QWebEngineUrlRequestInfo::ResourceTypePrefetch:
        return "raw";
    case QWebEngineUrlRequestInfo::ResourceTypeMedia:
        return "media";
    case QWebEngineUrlRequestInfo::ResourceTypeXhr:
        return "fetch";
    case QWebEngineUrlRequestInfo::ResourceTypePing:
    case QWebEngineUrlRequestInfo::ResourceTypeCspReport:
        return "ping";
    case QWebEngineUrlRequestInfo::ResourceTypeWebSocket:
        return "websocket";
    default:
        // Favicons, plugin objects and their resources, and whatever the engine cannot name.
        return "other";
    }
}

void MessageRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
    const bool isDocument = !document_.isEmpty() && info.requestUrl() == document_;
    // Both the address and the type must match: the same address asked for as a subframe goes on
    // to the checks below.
    if (isDocument && info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame) {
        return;
    }
    // Late requests of a page that a newer load replaced are not that load's to decide.
    if (!rules_ || info.firstPartyUrl() != document_) {
        info.block(true);
        return;
    }
    // The rules see the percent-encoded form. The array must stay a named local, because the
    // string_view below points into it.
    const QByteArray url = info.requestUrl().toEncoded();
    if (rules_->blocks(std::string_view(url.constData(), static_cast<std::size_t>(url.size())),
                       resourceTypeName(info.resourceType()))) {
        info.block(true);
    }
}

} // namespace tolvex
