// A toolbar button drawn by a ToolIcon, with a hover tip and its help as accessible name. Main thread.
#pragma once

#include "gui/theme/tip.h"
#include "gui/theme/tool_icon.h"

#include <functional>
#include <string>

namespace tolvex {

class RunLoop;

class ToolButton final : public ToolIcon {
public:
    ToolButton(RunLoop& loop, std::string systemImage, const QString& help, bool active, bool tipAbove,
               Tip::Anchor tipAnchor, std::function<void()> action, QWidget* parent = nullptr);

    Tip* tip() const { return tip_; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> action_;
    Tip* tip_;
};

} // namespace tolvex
