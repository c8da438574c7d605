// Decides every request of one message view by the content rules of its newest load. The document of
// that load (its main-frame request) is exempt, as about:blank is for the rules; a request made for any
// other document, or any request while no rules are set, is blocked. Owned by the view's profile; Qt
// calls it on the main thread.
#pragma once

#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

#include <memory>
#include <string_view>

namespace tolvex {

class ContentRuleList;

class MessageRequestInterceptor final : public QWebEngineUrlRequestInterceptor {
public:
    explicit MessageRequestInterceptor(QObject* parent = nullptr);

    // `rules` may be null: then only the document itself loads.
    void setRules(std::shared_ptr<const ContentRuleList> rules, const QUrl& document);

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

    // The rule format's name for a request type of the engine.
    static std::string_view resourceTypeName(int resourceType);

private:
    std::shared_ptr<const ContentRuleList> rules_;
    QUrl document_;
};

} // namespace tolvex
