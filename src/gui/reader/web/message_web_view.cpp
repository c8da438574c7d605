/*
 * Shows a message's HTML in a web view with a profile of its own. apply() wraps the HTML and, if
 * the result differs from what is loaded, queues load() under a new generation number. load()
 * gives the interceptor, the document handler and the page the same new address before it starts
 * the navigation, since each of them refuses any other. finished() then checks that address,
 * measures the height and emits documentShown. Compiled rule lists are shared by all views of the
 * process.
 */
#include "gui/reader/web/message_web_view.h"

#include "gui/logic/content_rule_list.h"
#include "gui/reader/web/cid_scheme_handler.h"
#include "gui/reader/web/message_document_handler.h"
#include "gui/reader/web/message_request_interceptor.h"
#include "gui/reader/web/message_web_page.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QTimer>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlScheme>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace tolvex {

namespace {

// The content's height, which unlike the scroll height never takes the viewport's: the root element's,
// or the body's bottom and margin when larger (an empty body's two margins collapse into one).
const QString heightScript = QStringLiteral(
    "(function(){var d=document.documentElement,b=document.body,t=d.getBoundingClientRect().top,"
    "h=d.getBoundingClientRect().height;if(b){h=Math.max(h,b.getBoundingClientRect().bottom-t+"
    "parseFloat(getComputedStyle(b).marginBottom))}return h})()");

// The message's markup follows this style sheet, so its own rules win over these at equal
// specificity. Images wider than the body are scaled down and keep their proportions.
const std::string shellHead =
    "<!doctype html><html><head><meta charset=\"utf-8\"><meta name=\"color-scheme\" "
    "content=\"light\">\n<style>html{background:#fff}body{margin:16px;font:14px "
    "-apple-system,sans-serif;color:#141414;word-wrap:break-word}img{max-width:"
    "100%;height:auto}</style>\n</head><body>";
const std::string shellTail = "</body></html>";

// Compiled lists are keyed by whether remote content is allowed, so there are at most two. When
// texts is set, it supplies the rule text in place of the built-in ones.
struct RuleCache {
    std::map<bool, std::shared_ptr<const ContentRuleList>> compiled;
    std::optional<std::function<std::string(bool)>> texts;
};

RuleCache& ruleCache() {
    static RuleCache cache;
    return cache;
}

// Applied to the profile's settings and again to the page's, so both agree.
void configure(QWebEngineSettings& settings) {
    using Setting = QWebEngineSettings;
    // This stops scripts in the page's main world only; measureHeight runs its script in the
    // application world, which still works.
    settings.setAttribute(Setting::JavascriptEnabled, false);
    settings.setAttribute(Setting::JavascriptCanOpenWindows, false);
    settings.setAttribute(Setting::JavascriptCanAccessClipboard, false);
    settings.setAttribute(Setting::JavascriptCanPaste, false);
    settings.setAttribute(Setting::AllowWindowActivationFromJavaScript, false);
    settings.setAttribute(Setting::LocalStorageEnabled, false);
    settings.setAttribute(Setting::LocalContentCanAccessRemoteUrls, false);
    settings.setAttribute(Setting::LocalContentCanAccessFileUrls, false);
    settings.setAttribute(Setting::HyperlinkAuditingEnabled, false);
    settings.setAttribute(Setting::PluginsEnabled, false);
    settings.setAttribute(Setting::PdfViewerEnabled, false);
    settings.setAttribute(Setting::WebGLEnabled, false);
    settings.setAttribute(Setting::Accelerated2dCanvasEnabled, false);
    settings.setAttribute(Setting::DnsPrefetchEnabled, false);
    settings.setAttribute(Setting::AutoLoadIconsForPage, false);
    settings.setAttribute(Setting::TouchIconsEnabled, false);
    settings.setAttribute(Setting::NavigateOnDropEnabled, false);
    settings.setAttribute(Setting::ErrorPageEnabled, false);
    settings.setAttribute(Setting::FullScreenSupportEnabled, false);
    settings.setAttribute(Setting::ScreenCaptureEnabled, false);
    settings.setAttribute(Setting::AllowRunningInsecureContent, false);
    settings.setAttribute(Setting::AllowGeolocationOnInsecureOrigins, false);
    settings.setAttribute(Setting::FocusOnNavigationEnabled, false);
    settings.setAttribute(Setting::PlaybackRequiresUserGesture, true);
    settings.setAttribute(Setting::WebRTCPublicInterfacesOnly, true);
    // Other schemes reach the navigation check only from a user's click, and are refused there.
    settings.setUnknownUrlSchemePolicy(Setting::AllowUnknownUrlSchemesFromUserInteraction);
}

} // namespace

// Has to run before the application object is created, because the engine takes its schemes and Qt
// the context sharing attribute only up to then. Further calls return at once.
void MessageWebView::prepareProcess() {
    static bool prepared = false;
    if (prepared) {
        return;
    }
    prepared = true;
    QWebEngineUrlScheme cid("cid");
    // A cid address has no host part, only the ID after the colon.
    cid.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::registerScheme(cid);
    // One host for every document, so that a new document of a view stays in its page's process.
    QWebEngineUrlScheme documents(documentScheme);
    documents.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    QWebEngineUrlScheme::registerScheme(documents);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

// Chromium does not start as root with its sandbox on, so a notice is returned only for the
// effective user root when neither variable turns the sandbox off.
std::optional<std::string> MessageWebView::unavailableNotice() {
    if (geteuid() != 0) {
        return std::nullopt;
    }
    const char* const disabled = std::getenv("QTWEBENGINE_DISABLE_SANDBOX");
    const char* const flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // An empty value and "0" count as not set: QTWEBENGINE_DISABLE_SANDBOX=0 still gives the
    // notice, while 1 returns nothing. The flags are searched for the switch anywhere in the
    // string.
    if ((disabled != nullptr && disabled[0] != '\0' && std::string_view(disabled) != "0") ||
        (flags != nullptr && std::string_view(flags).find("--no-sandbox") != std::string_view::npos)) {
        return std::nullopt;
    }
    return "This message is shown as plain text: Tolvex Mail runs as root, where its web engine starts "
           "only with QTWEBENGINE_DISABLE_SANDBOX=1 set.";
}

// The HTML goes in unescaped, so callers pass markup and not plain text. Reserving the full length
// first lets the string grow without reallocating.
std::string MessageWebView::document(const std::string& html) {
    std::string text;
    text.reserve(shellHead.size() + html.size() + shellTail.size());
    text += shellHead;
    text += html;
    text += shellTail;
    return text;
}

std::string MessageWebView::errorDocument() {
    return document("<p>This message cannot be shown: network blocking could not be set up.</p>");
}

// Compiles on first use and answers from the cache afterwards. A null result means that the text
// did not compile, and load() then shows the error document.
std::shared_ptr<const ContentRuleList> MessageWebView::ruleList(bool allowRemote) {
    RuleCache& cache = ruleCache();
    if (const auto found = cache.compiled.find(allowRemote); found != cache.compiled.end()) {
        return found->second;
    }
    const std::string text =
        cache.texts ? (*cache.texts)(allowRemote)
                    : (allowRemote ? ContentRuleList::imagesOnlyRules : ContentRuleList::blockAllRules);
    try {
        auto compiled = std::make_shared<const ContentRuleList>(ContentRuleList::compile(text));
        // Only a success is stored, so after a failure the next call compiles again.
        cache.compiled[allowRemote] = compiled;
        return compiled;
    } catch (const ContentRuleList::Failure& failure) {
        std::fprintf(stderr, "[tolvex-mail] content rule list failed to compile: %s\n", failure.what());
        return nullptr;
    }
}

void MessageWebView::overrideRuleTexts(std::optional<std::function<std::string(bool)>> texts) {
    ruleCache().texts = std::move(texts);
    // Without this, lists compiled from the former texts would still be handed out. Views already
    // loaded keep theirs through the shared pointer until their next load.
    ruleCache().compiled.clear();
}

// The profile has no storage name, so it is off the record and belongs to this view alone. The
// handlers and the interceptor are its children, and members are initialized in declaration order,
// so profile_ has to be declared before them.
MessageWebView::MessageWebView(Opener opener, QWidget* parent)
    : QWebEngineView(parent), opener_(std::move(opener)), profile_(new QWebEngineProfile),
      cidHandler_(new CidSchemeHandler(profile_)), documents_(new MessageDocumentHandler(profile_)),
      interceptor_(new MessageRequestInterceptor(profile_)) {
    profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile_->setSpellCheckEnabled(false);
    profile_->setUrlRequestInterceptor(interceptor_);
    profile_->installUrlSchemeHandler("cid", cidHandler_);
    profile_->installUrlSchemeHandler(documentScheme, documents_);
    connect(profile_, &QWebEngineProfile::downloadRequested, this,
            [](QWebEngineDownloadRequest* download) { download->cancel(); });
    configure(*profile_->settings());

    // opener_ is read at each click and not copied into the page, so a new opener takes effect
    // without a new page.
    page_ = new MessageWebPage(profile_, [this](const QUrl& url) {
        if (opener_) {
            opener_(url.toString(QUrl::FullyEncoded).toStdString(), linkReason);
        }
    });
    configure(*page_->settings());
    // The document paints its own white; the view paints nothing behind it.
    page_->setBackgroundColor(Qt::transparent);
    setPage(page_);
    setAcceptDrops(false);
    connect(page_, &QWebEnginePage::loadFinished, this, &MessageWebView::finished);
    // A reflow (a new width, a late image) can change the height.
    connect(page_, &QWebEnginePage::contentsSizeChanged, this, [this] { measureHeight(); });
}

MessageWebView::~MessageWebView() {
    // The page goes before its profile.
    delete page_;
    // Deleting the profile also deletes the two handlers and the interceptor, its children.
    delete profile_;
}

// The images, the callback and the zoom are taken over even when the document is unchanged, but
// none of them starts a load by itself.
void MessageWebView::apply(Inputs inputs) {
    cidHandler_->setImages(std::move(inputs.inlineImages));
    onContentHeight_ = std::move(inputs.onContentHeight);
    if (!(zoomFactor() == inputs.zoom)) {
        // The document stays loaded, but its height in the widget changes with the zoom, so it is
        // measured again.
        setZoomFactor(inputs.zoom);
        measureHeight();
    }
    Loaded next{document(inputs.html), inputs.allowRemote};
    // Both the text and the remote flag count: allowing remote content for the same HTML loads
    // again, since other rules apply.
    if (loaded_ == next) {
        return;
    }
    loaded_ = std::move(next);
    const std::uint64_t generation = ++generation_;
    // The load waits for the event loop, so several apply() calls in a row lead to one load: if
    // they raise the generation to 6 and then 7, the timer for 6 finds 7 and returns. The text is
    // captured by value because loaded_ may have changed by then, and the view as context drops
    // the timer when it goes.
    QTimer::singleShot(0, this,
                       [this, generation, allowRemote = loaded_->allowRemote, text = loaded_->document] {
                           load(generation, allowRemote, text);
                       });
}

void MessageWebView::load(std::uint64_t generation, bool allowRemote, const std::string& text) {
    if (generation != generation_) {
        return;
    }
    const std::shared_ptr<const ContentRuleList> rules = ruleList(allowRemote);
    // Each load gets an address of its own, with generation 7 ending in message/7, so late
    // requests from an earlier document match neither the handler nor the interceptor.
    documentUrl_ = QUrl(QStringLiteral("%1://message/%2").arg(QLatin1String(documentScheme)).arg(generation));
    interceptor_->setRules(rules, documentUrl_);
    // Without rules the message is never shown unprotected: the error document has nothing to load.
    documents_->setDocument(documentUrl_, QByteArray::fromStdString(rules ? text : errorDocument()));
    page_->expectDocument(documentUrl_);
    // Comes last: the navigation is checked against the expected address, the interceptor's rules
    // and the handler's document, which must all be in place.
    page_->load(documentUrl_);
}

void MessageWebView::finished(bool /*ok*/) {
    // A load that a newer one replaced can still report its end; its address no longer matches, so
    // it is not announced as the current document.
    if (documentUrl_.isEmpty() || page_->url() != documentUrl_) {
        return;
    }
    measureHeight();
    emit documentShown();
}

// The script's result arrives later through the callback, so the height is not known when this
// returns. Without a listener or a document no script is run.
void MessageWebView::measureHeight() {
    if (!onContentHeight_ || documentUrl_.isEmpty()) {
        return;
    }
    // The script measures in CSS pixels and the listener gets widget pixels: 400 at a zoom of 1.25
    // becomes 500. The zoom is captured here so that the result is scaled by the value in force
    // when the measuring began.
    const double zoom = zoomFactor();
    page_->runJavaScript(heightScript, QWebEngineScript::ApplicationWorld,
                         [view = QPointer<MessageWebView>(this), zoom](const QVariant& result) {
                             bool number = false;
                             const double height = result.toDouble(&number);
                             if (view && view->onContentHeight_ && number &&
                                 (result.typeId() == QMetaType::Double || result.typeId() == QMetaType::Int ||
                                  result.typeId() == QMetaType::LongLong)) {
                                 view->onContentHeight_(height * zoom);
                             }
                         });
}

// With null, the page gets the wheel back and scrolls itself.
void MessageWebView::setWheelTarget(QWidget* target) {
    wheelTarget_ = target;
}

// ChildPolished comes once the child is fully constructed, so the cast to QQuickWidget below can
// work; when a child is merely added, its constructor may still be running.
bool MessageWebView::event(QEvent* event) {
    // The page is drawn by a child widget made by the engine; it gets the keys and the wheel.
    if (event->type() == QEvent::ChildPolished) {
        QObject* const child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType()) {
            // Removed first, so a child polished more than once still has the filter only once.
            child->removeEventFilter(this);
            child->installEventFilter(this);
        }
        // Under X11 the first frames of the first view in a window never reach the screen by themselves
        // (an empty white box until something else repaints): each finished frame repaints the view.
        if (auto* const quick = qobject_cast<QQuickWidget*>(child); quick != nullptr && !framesWatched_) {
            // The flag limits this to one connection per view, made for the first such child. The
            // connection is queued, so the repaint is asked for from the event loop and not in the
            // middle of the frame.
            framesWatched_ = true;
            connect(
                quick->quickWindow(), &QQuickWindow::afterFrameEnd, this, [this] { update(); },
                Qt::QueuedConnection);
        }
    }
    return QWebEngineView::event(event);
}

bool MessageWebView::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // Undo and redo belong to the mail actions, not to the page: let the shortcut through.
        auto* const key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo)) {
            // Accepting this event would claim the key for the page. Left ignored and kept from
            // the page by returning true, it goes on to Qt's shortcut handling.
            event->ignore();
            return true;
        }
        break;
    }
    case QEvent::Wheel:
        if (wheelTarget_) {
            // The event is delivered at once, and returning true keeps the page from scrolling as
            // well.
            QCoreApplication::sendEvent(wheelTarget_, event);
            return true;
        }
        break;
    default:
        break;
    }
    return QWebEngineView::eventFilter(watched, event);
}

// Builds a menu for this one request; exec() returns when it closes, so the menu can live on the
// stack.
void MessageWebView::contextMenuEvent(QContextMenuEvent* event) {
    const QWebEngineContextMenuRequest* const request = lastContextMenuRequest();
    QMenu menu(this);
    const auto add = [&menu, this](const QString& title, QWebEnginePage::WebAction action) {
        QAction* const item = menu.addAction(title, this, [this, action] { page_->triggerAction(action); });
        // Takes over the state of the page's own action, so Copy is greyed out when nothing is
        // selected.
        item->setEnabled(page_->action(action)->isEnabled());
    };
    add(QStringLiteral("Copy"), QWebEnginePage::Copy);
    if (request != nullptr && !request->linkUrl().isEmpty()) {
        add(QStringLiteral("Copy Link Address"), QWebEnginePage::CopyLinkToClipboard);
    }
    add(QStringLiteral("Select All"), QWebEnginePage::SelectAll);
    menu.exec(event->globalPos());
}

} // namespace tolvex
