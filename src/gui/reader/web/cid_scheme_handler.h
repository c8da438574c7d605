// Answers the cid: requests of one message view from the message's inline image parts, in memory. The
// table is replaced whole on every update of the view; requests made afterwards see the new one. Owned by
// the view's profile. Main thread.
#pragma once

#include "content/inline_image.h"

#include <QWebEngineUrlSchemeHandler>

#include <map>
#include <string>

namespace tolvex {

class CidSchemeHandler final : public QWebEngineUrlSchemeHandler {
public:
    explicit CidSchemeHandler(QObject* parent = nullptr);

    void setImages(std::map<std::string, InlineImage> images) { images_ = std::move(images); }

    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    std::map<std::string, InlineImage> images_;
};

} // namespace tolvex
