/*
 * Every navigation comes to acceptNavigationRequest, which hands clicked links to the opener and
 * admits only the address last given to expectDocument. Requests for a new window go to a second,
 * unseen page of the same class, whose first navigation is judged and refused before it deletes
 * itself. The constructor answers the engine's other requests with a refusal, so none of them
 * waits for a prompt.
 */
#include "gui/reader/web/message_web_page.h"

#include <QAuthenticator>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineQuotaRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>

#include <utility>

namespace tolvex {

MessageWebPage::MessageWebPage(QWebEngineProfile* profile, LinkOpener openLink, QObject* parent)
    : QWebEnginePage(profile, parent), openLink_(std::move(openLink)) {
    connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
        // The new window's first navigation tells a link from a form; a page that shows nothing takes it
        // and goes.
        auto* const catcher = new MessageWebPage(this->profile(), openLink_, this);
        catcher->catching_ = true;
        // Frees a catcher whose navigation does not come within ten seconds. If it has gone
        // earlier, the timer does nothing, as the catcher is its context object; as a child it
        // also goes with this page.
        QTimer::singleShot(10000, catcher, &QObject::deleteLater);
        request.openIn(catcher);
    });
    connect(this, &QWebEnginePage::certificateError, this, [](const QWebEngineCertificateError& error) {
        // The signal passes a const reference and rejecting is not const, so a copy is made;
        // copies share one underlying error, so this rejects the original.
        QWebEngineCertificateError(error).rejectCertificate();
    });
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, QWebEnginePage::Feature feature) {
                setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
            });
    connect(this, &QWebEnginePage::fullScreenRequested, this,
            [](QWebEngineFullScreenRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::quotaRequested, this,
            [](QWebEngineQuotaRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
            [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    // Assigning a null authenticator cancels the sign-in.
    connect(this, &QWebEnginePage::authenticationRequired, this,
            [](const QUrl&, QAuthenticator* authenticator) { *authenticator = QAuthenticator(); });
    connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
            [](const QUrl&, QAuthenticator* authenticator, const QString&) {
                *authenticator = QAuthenticator();
            });
}

// Must be called before the load starts; a second call replaces an address that has not been used
// yet.
void MessageWebPage::expectDocument(const QUrl& url) {
    expected_ = url;
}

bool MessageWebPage::opensOutside(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
           scheme == QLatin1String("mailto");
}

bool MessageWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    if (catching_) {
        // A form submission has another navigation type, so it opens nothing, and the catcher goes
        // either way. deleteLater is needed because the engine is still inside a call on this
        // page.
        if (type == NavigationTypeLinkClicked && opensOutside(url) && openLink_) {
            openLink_(url);
        }
        deleteLater();
        return false;
    }
    // The answer is false whether or not the link was opened, so the shown message stays; a
    // clicked ftp link, for example, simply does nothing.
    if (type == NavigationTypeLinkClicked) {
        if (opensOutside(url) && openLink_) {
            openLink_(url);
        }
        return false;
    }
    // A load started by the program arrives as typed. Clearing the address uses the permission up,
    // so a second navigation to the same address is refused, as are redirects, reloads and history
    // steps.
    if (isMainFrame && type == NavigationTypeTyped && !expected_.isEmpty() && url == expected_) {
        expected_ = QUrl();
        return true;
    }
    return false;
}

// No window is made here; the newWindowRequested handler deals with such requests.
QWebEnginePage* MessageWebPage::createWindow(WebWindowType /*type*/) {
    return nullptr;
}

QStringList MessageWebPage::chooseFiles(FileSelectionMode /*mode*/, const QStringList& /*oldFiles*/,
                                        const QStringList& /*acceptedMimeTypes*/) {
    // An empty list means that no file was chosen.
    return {};
}

void MessageWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel /*level*/,
                                              const QString& /*message*/, int /*lineNumber*/,
                                              const QString& /*sourceID*/) {
    // A message's page has nothing to say on standard error.
}

} // namespace tolvex
