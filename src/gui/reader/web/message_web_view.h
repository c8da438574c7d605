// The one place where mail HTML is shown: the cleaned HTML of one message in a sandboxed web view. Each
// view has its own off-the-record profile (nothing is kept), its own cid: answers from the message's
// inline images and its own request filter with the content rules: without remote permission nothing but
// cid: and data: URLs loads, with it only images reach the network. Page scripts never run; the view
// never navigates away from its document, and clicked links go to the opener with the reason "Link
// clicked in a message". The content height (in view pixels, zoom included) is reported after each
// finished load, each zoom change and each reflow. Main thread.
//
// prepareProcess() must run before the QApplication is made.
#pragma once

#include "content/inline_image.h"

#include <QPointer>
#include <QUrl>
#include <QWebEngineView>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QWebEngineProfile;

namespace tolvex {

class CidSchemeHandler;
class ContentRuleList;
class MessageDocumentHandler;
class MessageRequestInterceptor;
class MessageWebPage;

class MessageWebView final : public QWebEngineView {
    Q_OBJECT
public:
    // Hands a link to the desktop, given the link and the reason.
    using Opener = std::function<void(const std::string& url, const std::string& reason)>;

    struct Inputs {
        std::string html;
        bool allowRemote = false;
        // Keyed by Content-ID without angle brackets.
        std::map<std::string, InlineImage> inlineImages;
        std::function<void(double height)> onContentHeight;
        double zoom = 1.0;
    };

    // What was last handed to a load; equal inputs load nothing.
    struct Loaded {
        std::string document;
        bool allowRemote = false;
        bool operator==(const Loaded&) const = default;
    };

    static constexpr const char* linkReason = "Link clicked in a message";
    static constexpr const char* documentScheme = "tolvex-message";

    // Registers the cid: scheme and the view's own scheme with the web engine and lets it share OpenGL
    // contexts; before the QApplication exists, once (later calls do nothing).
    static void prepareProcess();

    // Why no web view can run in this process, or none when one can: as root the web engine refuses to
    // start (and ends the whole program) unless its sandbox is switched off.
    static std::optional<std::string> unavailableNotice();

    // The complete document for a message body, and the one shown when the rules cannot be set up.
    static std::string document(const std::string& html);
    static std::string errorDocument();

    // The compiled rules for each choice, compiled at most once per process while compiling succeeds.
    // A failure writes "[tolvex-mail] content rule list failed to compile: " and the reason to standard
    // error and gives null; nothing is kept, so the next load compiles again.
    static std::shared_ptr<const ContentRuleList> ruleList(bool allowRemote);
    // Replaces the rule texts (a test's way to make compiling fail); none restores the built-in ones.
    // Forgets what was compiled.
    static void overrideRuleTexts(std::optional<std::function<std::string(bool allowRemote)>> texts);

    explicit MessageWebView(Opener opener, QWidget* parent = nullptr);
    ~MessageWebView() override;

    // Applies the inputs: reloads only when the document or allowRemote changed; a new zoom re-measures.
    void apply(Inputs inputs);

    void setOpener(Opener opener) { opener_ = std::move(opener); }

    // Wheel events over the page go to `target` (the scroll bar of an outer scroll area) instead.
    void setWheelTarget(QWidget* target);

    const std::optional<Loaded>& loaded() const { return loaded_; }
    // Loads started so far; the newest is the only one that takes effect.
    std::uint64_t loadCount() const { return generation_; }

signals:
    // The newest load finished (the message or the error document is on screen).
    void documentShown();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void load(std::uint64_t generation, bool allowRemote, const std::string& document);
    void finished(bool ok);
    void measureHeight();

    Opener opener_;
    QWebEngineProfile* profile_;
    CidSchemeHandler* cidHandler_;
    MessageDocumentHandler* documents_;
    MessageRequestInterceptor* interceptor_;
    MessageWebPage* page_;
    std::optional<Loaded> loaded_;
    std::function<void(double)> onContentHeight_;
    std::uint64_t generation_ = 0;
    QUrl documentUrl_;
    QPointer<QWidget> wheelTarget_;
    bool framesWatched_ = false;
};

} // namespace tolvex
