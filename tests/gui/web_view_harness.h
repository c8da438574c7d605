// Small helpers for tests that drive a MessageWebView: waiting for its document, evaluating a script in
// the application's own world (page scripts are off) and clicking an element with real mouse events.
#pragma once

#include "gui/reader/web/message_web_view.h"

#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <optional>
#include <string>

namespace tolvex::test {

// A new view with `opener` filling `window`, which is resized, shown and waited for: on a loaded machine
// the window system may take long, so the wait ends with the expose event (or the test's own timeout);
// nullptr when the window is never exposed.
inline MessageWebView* fillWithWebView(QWidget& window, int width, int height,
                                       MessageWebView::Opener opener) {
    window.resize(width, height);
    auto* const layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* const view = new MessageWebView(std::move(opener));
    layout->addWidget(view);
    window.show();
    return QTest::qWaitForWindowExposed(&window, std::numeric_limits<int>::max()) ? view : nullptr;
}

// Applies the inputs and waits until the new document is shown; false when it is not within 60 s.
inline bool showAndWait(MessageWebView& view, MessageWebView::Inputs inputs) {
    QSignalSpy shown(&view, &MessageWebView::documentShown);
    view.apply(std::move(inputs));
    return shown.wait(60000);
}

inline MessageWebView::Inputs htmlInputs(std::string html, bool allowRemote = false) {
    MessageWebView::Inputs inputs;
    inputs.html = std::move(html);
    inputs.allowRemote = allowRemote;
    return inputs;
}

inline QVariant evaluate(MessageWebView& view, const QString& script) {
    std::optional<QVariant> result;
    view.page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                               [&result](const QVariant& value) { result = value; });
    if (!QTest::qWaitFor([&result] { return result.has_value(); }, 60000)) {
        ADD_FAILURE() << "no answer from the page";
    }
    return result.value_or(QVariant());
}

// The centre of the element with `id`, in the view's coordinates (page zoom included).
inline QPoint centreOf(MessageWebView& view, const QString& id) {
    const QVariant box = evaluate(
        view, QStringLiteral("(function(){var r=document.getElementById('%1').getBoundingClientRect();"
                             "return [r.left+r.width/2, r.top+r.height/2];})()")
                  .arg(id));
    const QVariantList point = box.toList();
    if (point.size() != 2) {
        ADD_FAILURE() << "no element " << id.toStdString();
        return {};
    }
    const double zoom = view.zoomFactor();
    return QPoint(static_cast<int>(point[0].toDouble() * zoom), static_cast<int>(point[1].toDouble() * zoom));
}

// A press and release on the widget that draws the page, as a user's click gives them.
inline void click(MessageWebView& view, const QPoint& at, Qt::MouseButton button = Qt::LeftButton,
                  Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* const target = view.focusProxy() != nullptr ? view.focusProxy() : &view;
    QTest::mouseMove(target, at);
    QTest::qWait(50);
    QTest::mousePress(target, button, modifiers, at);
    QTest::qWait(30);
    QTest::mouseRelease(target, button, modifiers, at);
}

} // namespace tolvex::test
